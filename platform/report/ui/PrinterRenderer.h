// The printer renderer: draws a job's pages on the global printer, either
// straight away (a print job open while the document is written) or into
// recorded pages that a preview shows and PrintPages prints later.
//
// Logical coordinates count from the corner of the sheet, device pixels
// from the corner of the printable area.  The map factors and the
// printer's physical offsets are taken at every BeginPage; the transforms
// are integer arithmetic truncating toward zero, left to right:
//   x to device       x * NumX / DenX - OffsetX
//   device to logical (x + OffsetX) * DenX / NumX
// (and the same for y), lengths without the offsets.  In drmPixel the
// factors are 1/1, in drmLowMetric the printer's pixels per inch over 254.
//
// A recorded page is a display list of our own in the printer's device
// pixels: text runs with their fonts, lines with their pen width, and
// pictures fitted into their boxes.  One routine (DrawRecordedPage) plays
// it back, 1:1 onto the printer or scaled into a preview; direct drawing
// goes through the same routine one item at a time.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/Renderer.h"

class QPainter;

// One drawing of a recorded page, in device pixels.
struct TcvPageItem {
  enum TKind : uint8_t { ikText, ikLine, ikPicture };
  TKind Kind = ikText;
  uint16_t Font = 0;       // text: index into the page's fonts
  int32_t X = 0, Y = 0;    // text: top left; line: start; picture: top left
  int32_t X2 = 0, Y2 = 0;  // line: end; picture: width and height
  uint32_t First = 0;      // text: first unit in the page's text pool;
  uint32_t Length = 0;     // line: pen width; picture: index of the picture
};

// A font of a recorded page; its size is in device pixels.
struct TcvPageFont {
  std::u16string Name;
  int32_t PixelSize = 0;
  int32_t Style = 0;
  bool operator==(const TcvPageFont&) const = default;
};

struct TcvRecordedPage {
  int32_t Width = 0;  // the printable area in device pixels
  int32_t Height = 0;
  std::vector<TcvPageItem> Items;
  std::vector<TcvPageFont> Fonts;
  std::u16string Texts;
  std::vector<QImage> Pictures;

  // The text of an item.
  std::u16string_view Text(const TcvPageItem& Item) const {
    return std::u16string_view(Texts).substr(Item.First, Item.Length);
  }
  // Bytes the page holds (its pictures not counted).
  size_t MemorySize() const;
};

// Plays one item, or the whole page, back on Painter in the page's device
// pixels (the caller's transform scales it).
void DrawPageItem(QPainter& Painter, const TcvRecordedPage& Page, const TcvPageItem& Item);
void DrawRecordedPage(QPainter& Painter, const TcvRecordedPage& Page);

class TcvPrinterRenderer : public TcvRenderer {
public:
  explicit TcvPrinterRenderer(TComponent* AOwner = nullptr);
  ~TcvPrinterRenderer() override;

  // True (the default): pages are recorded; false: drawn on the printer.
  bool RecordPages = true;
  // The document title of the print job.
  std::u16string Title;

  std::u16string GetFontName() override;
  void SetFontName(const std::u16string& Name) override;
  int32_t GetFontSize() override;
  void SetFontSize(int32_t Size) override;
  int32_t GetFontStyle() override;
  void SetFontStyle(int32_t Style) override;
  TcvExtent GetPenPos() override;
  void TextOut(const std::u16string& Text) override;
  // Fits the picture into the box keeping its aspect ratio.  A picture
  // that cannot be read, or one without size, draws nothing and leaves the
  // pen at the box's lower right corner.
  bool DrawGraphic(const uint8_t* Bytes, size_t Count, int32_t Kind, int32_t Width, int32_t Height) override;
  void MoveTo(int32_t X, int32_t Y) override;
  void LineTo(int32_t X, int32_t Y) override;
  TcvExtent TextExtent(const std::u16string& Text, int32_t Count) override;
  TcvExtent GetAverageCharSize() override;
  // The printer's pixels per inch, in both map modes.
  TcvExtent GetResolution() override;
  // The printer's page in device pixels, for every page.
  TcvExtent GetPageSize(int32_t PageNo) override;
  TcvExtent GetMappedPageSize(int32_t PageNo) override;
  // Recording: forgets the recorded pages.  Direct: starts the printer's
  // document titled Title.
  void BeginDoc() override;
  void EndDoc() override;
  // Recording: raises Exception "Must call EndPage between two calls of
  // BeginPage." while a page is open (it stays open).  Direct: the first
  // page after BeginDoc is the one the document started with.
  void BeginPage() override;
  // Recording: raises Exception "Must call BeginPage before a call to
  // EndPage." without an open page.
  int32_t EndPage() override;

  // The recorded page Index (from 1); raises EListError outside the list.
  const TcvRecordedPage& GetPage(int32_t Index) const;
  int32_t GetPageCount() const { return static_cast<int32_t>(FPages.size()); }
  // The printer's canvas in direct mode while printing, else null (a
  // recorded page is no painter).
  QPainter* GetCanvas();
  // The printer's physical offsets, the same for every page.
  TcvExtent GetPhysicalOffset(int32_t PageNo);
  // Prints the recorded pages as one document titled Title.  Printer
  // errors pass on; a failed print is aborted.
  void PrintPages();

  // The transforms of the page begun last.
  int32_t XToDevice(int32_t X) const;
  int32_t YToDevice(int32_t Y) const;
  int32_t WidthToDevice(int32_t W) const;
  int32_t HeightToDevice(int32_t H) const;
  int32_t XToLogical(int32_t X) const;
  int32_t YToLogical(int32_t Y) const;
  int32_t WidthToLogical(int32_t W) const;
  int32_t HeightToLogical(int32_t H) const;

private:
  void TakeDeviceFactors();
  TcvPageFont CurrentFont() const;
  // Records Item on the open page, or draws it on the printer.
  void Emit(TcvPageItem Item, std::u16string_view Text = {}, const QImage* Picture = nullptr);

  std::vector<std::unique_ptr<TcvRecordedPage>> FPages;
  std::unique_ptr<TcvRecordedPage> FCurrent;
  // Direct mode: the item being drawn with its font, text and picture.
  TcvRecordedPage FScratch;
  bool FPageOpen = false;
  int32_t FOffsetX = 0, FOffsetY = 0;
  int32_t FNumX = 1, FDenX = 1, FNumY = 1, FDenY = 1;
  std::u16string FFontName = u"Arial";
  int32_t FFontSize = 10;
  int32_t FFontStyle = 0;
  int32_t FPenWidth = 1;
  int32_t FPenX = 0, FPenY = 0;  // device pixels
};
