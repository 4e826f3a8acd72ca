// The report model: a report of pages, each page holding bands and views in
// paint order, the report datasets that data bands iterate, and the events
// through which a caller resolves bracketed expressions and follows a run.
//
// Positions and sizes are report pixels of 5/18 mm (3.6 pixels per mm);
// only the paper size is kept in 1/10 mm.  Texts are single-byte
// (Windows-1252).  The model holds no drawing types: layout and drawing
// read it from their own files.
//
// Ownership: the report owns its pages and report datasets, a page owns its
// objects.  A view's Parent and the report's DataSet are plain pointers into
// what the report owns; removing the band or the dataset clears them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Graphics.h"
#include "platform/classlib/Variants.h"

class TDataSet;
class TDataSource;
class TRpBand;
class TRpPage;
class TRpReport;

// The fill and frame colour that means none.
constexpr TColor rpNoColor = 0x1FFFFFFF;

// Band types, in the order the designer lists them.
enum TRpBandType : int32_t {
  btReportTitle = 0,
  btReportSummary = 1,
  btPageHeader = 2,
  btPageFooter = 3,
  btMasterHeader = 4,
  btMasterData = 5,
  btMasterFooter = 6,
  btDetailHeader = 7,
  btDetailData = 8,
  btDetailFooter = 9,
  btSubDetailHeader = 10,
  btSubDetailData = 11,
  btSubDetailFooter = 12,
  btOverlay = 13,
  btColumnHeader = 14,
  btColumnFooter = 15,
  btGroupHeader = 16,
  btGroupFooter = 17,
  btCrossHeader = 18,
  btCrossData = 19,
  btCrossFooter = 20,
  btChild = 21,
  btNone = 22,
};
constexpr int32_t rpLastBandType = btNone;

// FrameTyp bits.
constexpr int32_t frbRight = 1;
constexpr int32_t frbBottom = 2;
constexpr int32_t frbLeft = 4;
constexpr int32_t frbTop = 8;
constexpr int32_t frbAll = 15;

// Frame styles.
constexpr int32_t fsSolid = 0;
constexpr int32_t fsDash = 1;
constexpr int32_t fsDot = 2;
constexpr int32_t fsDashDot = 3;
constexpr int32_t fsDashDotDot = 4;
constexpr int32_t fsDouble = 5;

// Text alignment bits; neither 1 nor 2 is left, neither 8 nor 16 is top.
constexpr int32_t rpAlignRight = 1;
constexpr int32_t rpAlignCenter = 2;
constexpr int32_t rpAlignVCenter = 8;
constexpr int32_t rpAlignBottom = 16;

// Alignment of a view in its band, 0 to 7.
enum TRpAlignInBand : int32_t {
  aibNone = 0,
  aibLeft = 1,
  aibRight = 2,
  aibCenter = 3,
  aibWidth = 4,
  aibBottom = 5,
  aibTop = 6,
  aibRest = 7,
};

// Display format kinds of a text view.  Number: the format text is the
// count of decimals; date: a FormatDateTime pattern; Boolean: "true
// text;false text".
constexpr int32_t dfDefault = 0;
constexpr int32_t dfNumber = 1;
constexpr int32_t dfDateTime = 2;
constexpr int32_t dfBoolean = 3;

// Picture kinds of a picture view (as the page renderers number them).
constexpr int32_t rpPictureNone = 0;
constexpr int32_t rpPictureBitmap = 1;
constexpr int32_t rpPictureMetafile = 4;
constexpr int32_t rpPictureGif = 5;
constexpr int32_t rpPictureJpeg = 6;

// Object type codes of picture views: the engine's own picture, and an
// add-in object whose picture the report's OnLoadAddIn hook supplies.
constexpr int32_t rpObjectPicture = 1;
constexpr int32_t rpObjectAddIn = 10;

enum class TRpObjectKind : uint8_t { Band, Text, Picture, Line, RichText, SubReport };

enum class TRpOrientation : uint8_t { Portrait = 0, Landscape = 1 };

// Legacy units (1/10 mm) to report pixels: round(x / 10 / 5 * 18), halves to
// even.
int32_t RpTenthMmToPixels(int32_t TenthMm);

// What every object on a page has: a band is one too.
class TRpView {
public:
  virtual ~TRpView() = default;
  TRpObjectKind Kind() const { return FKind; }
  // A copy of this object with the same properties; Parent stays as it is.
  virtual std::unique_ptr<TRpView> Clone() const = 0;

  // The memo lines joined by CR LF, without a final line break.
  std::string MemoText() const;
  // Splits Text at CR LF, LF or CR into the memo lines.
  void SetMemoText(std::string_view Text);

  std::string Name;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  // The band the view stands on (null for bands and free views).
  TRpBand* Parent = nullptr;
  int32_t AlignInBand = aibNone;
  bool Stretched = false;
  int32_t FrameTyp = 0;
  double FrameWidth = 1.0;
  TColor FrameColor = clBlack;
  int32_t FrameStyle = fsSolid;
  TColor FillColor = rpNoColor;
  // Text of a text view; "[field]" of a picture view; kept for the others.
  std::vector<std::string> Memo;

protected:
  explicit TRpView(TRpObjectKind Kind) : FKind(Kind) {}
  TRpView(const TRpView&) = default;
  TRpView& operator=(const TRpView&) = default;

private:
  TRpObjectKind FKind;
};

class TRpBand : public TRpView {
public:
  TRpBand() : TRpView(TRpObjectKind::Band) {}
  std::unique_ptr<TRpView> Clone() const override;

  int32_t BandType = btMasterData;
  bool Breaked = false;
  bool OnFirstPage = true;
  bool FormNewPage = false;
  // A group header's condition "[...]", or a data band's dataset "FR_...".
  std::string FormatText;
  // The name of the band printed right after this one.
  std::string ChildBand;
  // Band columns of a data band: Columns cells across, ColumnWidth wide
  // (0: the band's width shared), ColumnGap apart.
  int32_t Columns = 1;
  int32_t ColumnGap = 0;
  int32_t ColumnWidth = 0;
};

class TRpTextView : public TRpView {
public:
  TRpTextView() : TRpView(TRpObjectKind::Text) { Stretched = true; }
  std::unique_ptr<TRpView> Clone() const override;

  TFont Font;
  int32_t Alignment = 0;
  int32_t FormatKind = dfDefault;
  std::string FormatText;
};

class TRpPictureView : public TRpView {
public:
  TRpPictureView() : TRpView(TRpObjectKind::Picture) { Stretched = true; }
  std::unique_ptr<TRpView> Clone() const override;

  // The picture's bytes in the layout of its kind's file; empty for none.
  std::vector<uint8_t> Picture;
  int32_t PictureKind = rpPictureNone;
  bool KeepAspect = true;
  // How a blob field is read: 0 bitmap, 1 JPEG, 3 metafile.
  int32_t BlobType = 0;
  int32_t ObjectType = rpObjectPicture;
};

// One frame line: the top line (FrameTyp 8) or the left line (4).
class TRpLineView : public TRpView {
public:
  TRpLineView() : TRpView(TRpObjectKind::Line) { FrameTyp = frbTop; }
  std::unique_ptr<TRpView> Clone() const override;
};

// Formatted text: its RTF, or the RTF or plain text that its Memo "[...]"
// gives when set (a memo field).
class TRpRichTextView : public TRpView {
public:
  TRpRichTextView() : TRpView(TRpObjectKind::RichText) {}
  std::unique_ptr<TRpView> Clone() const override;

  std::vector<uint8_t> RichText;  // RTF bytes
};

// Prints the data bands of another page of the report inside its own left
// and width, from its top down.
class TRpSubReportView : public TRpView {
public:
  TRpSubReportView() : TRpView(TRpObjectKind::SubReport) {}
  std::unique_ptr<TRpView> Clone() const override;

  int32_t SubPage = 0;  // the index of the page it shows
};

class TRpPage {
public:
  TRpPage() = default;
  TRpPage(const TRpPage&) = delete;
  TRpPage& operator=(const TRpPage&) = delete;

  int32_t ObjectCount() const { return static_cast<int32_t>(FObjects.size()); }
  TRpView* Object(int32_t Index) const;
  // Appends the object (paint order) and returns it.
  TRpView* AddObject(std::unique_ptr<TRpView> Object);
  template <typename T>
  T* Add() {
    return static_cast<T*>(AddObject(std::make_unique<T>()));
  }
  // Frees the object; views that stood on it as a band lose their Parent.
  void RemoveObject(int32_t Index);
  void ClearObjects() { FObjects.clear(); }
  // The index of the object in paint order, -1 when it is not on the page.
  int32_t IndexOf(const TRpView* Object) const;
  // The first object of that name (ignoring case), or null.
  TRpView* FindObject(std::string_view Name) const;
  // The first band of that name (ignoring case), or null.
  TRpBand* FindBand(std::string_view Name) const;

  // The sheet in report pixels, the longer side across in landscape.
  int32_t SheetWidth() const;
  int32_t SheetHeight() const;

  // Paper: the printer's paper code (kept), its size in 1/10 mm.
  int32_t PaperSize = 9;
  int32_t PaperWidth = 2100;
  int32_t PaperHeight = 2970;
  TRpOrientation Orientation = TRpOrientation::Portrait;
  // Margins in report pixels, used while UseMargins is set.
  int32_t MarginLeft = 0;
  int32_t MarginTop = 0;
  int32_t MarginRight = 0;
  int32_t MarginBottom = 0;
  bool UseMargins = true;
  int32_t Columns = 1;
  int32_t ColumnGap = 0;  // report pixels

private:
  std::vector<std::unique_ptr<TRpView>> FObjects;
};

// A named report dataset over a data source of the data-access layer.
// Preparing moves it with First and Next and stops at Eof; to lay a footer
// out while the row printed before it is current it steps back with Prior,
// and puts a detail run on its last row again with Last.
class TRpDBDataSet {
public:
  TRpDBDataSet(std::string Name, TDataSource* Source) : Name(std::move(Name)), DataSource(Source) {}

  // The source's dataset, or null without source or dataset.
  TDataSet* DataSet() const;
  void First();
  void Next();
  void Prior();
  void Last();
  // True without a dataset.
  bool Eof() const;

  std::string Name;  // "FR_" and the table component's name
  TDataSource* DataSource = nullptr;  // not owned
};

// The value event: Name is the text inside the brackets; the handler sets
// Value and Assigned.  A value left unassigned prints "".  Each text is asked
// for once each time it prints.  While the report's Measuring is set the
// value only measures (the first of two passes, which counts the pages): a
// handler keeps the effects of such an evaluation, a counter it raises, out
// of the pass that prints.
using TRpGetValueEvent = std::function<void(const std::string& Name, TVariant& Value, bool& Assigned)>;
using TRpNotifyEvent = std::function<void()>;
// PageIndex counts from 0.
using TRpBeginPageEvent = std::function<void(int32_t PageIndex)>;
// Fills the picture of an add-in picture view for the current record.
using TRpLoadAddInEvent = std::function<void(TRpPictureView& View)>;

class TRpReport {
public:
  TRpReport() = default;
  TRpReport(const TRpReport&) = delete;
  TRpReport& operator=(const TRpReport&) = delete;

  // --- Pages ---
  int32_t PageCount() const { return static_cast<int32_t>(FPages.size()); }
  TRpPage* Page(int32_t Index) const;
  TRpPage* AddPage();
  void RemovePage(int32_t Index);
  void ClearPages() { FPages.clear(); }
  // Puts Pages in place of the report's pages.
  void ReplacePages(std::vector<std::unique_ptr<TRpPage>> Pages) { FPages = std::move(Pages); }

  // --- Report datasets ---
  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }
  TRpDBDataSet* DataSetAt(int32_t Index) const;
  TRpDBDataSet* AddDataSet(std::string Name, TDataSource* Source);
  // Frees the dataset; the main DataSet is cleared when it was this one.
  void RemoveDataSet(TRpDBDataSet* DataSet);
  void ClearDataSets();
  // The dataset of that name (ignoring case), or null.
  TRpDBDataSet* FindDataSet(std::string_view Name) const;
  // The main dataset, which a master band without a format text iterates.
  TRpDBDataSet* DataSet() const { return FDataSet; }
  // Null or a dataset of this report; another one raises Exception.
  void SetDataSet(TRpDBDataSet* Value);

  // --- Error state; a value handler may set it to stop a run ---
  // Sets ErrorFlag and ErrorText.
  void SetError(std::string Text);
  void ClearError();

  // The job's title (the printer's document name); not stored.
  std::string Title;
  // Prepare twice, the second pass knowing the page count.
  bool DoublePass = false;
  bool Modified = false;
  bool ErrorFlag = false;
  std::string ErrorText;
  // The number of the page being prepared, from 1; 0 outside a run.
  int32_t CurrentPage = 0;
  // The pass being prepared: 0 outside a run, 1 or 2.
  int32_t CurrentPass = 0;
  // Set while the first of two passes runs: it lays the pages out only to
  // count them, and nothing it asks the value event for is printed.
  bool Measuring = false;
  // The view whose text the value event is asked for; null at other times.
  const TRpView* CurrentView = nullptr;

  TRpGetValueEvent OnGetValue;
  TRpNotifyEvent OnBeginDoc;
  TRpBeginPageEvent OnBeginPage;
  TRpNotifyEvent OnEndDoc;
  TRpLoadAddInEvent OnLoadAddIn;

private:
  std::vector<std::unique_ptr<TRpPage>> FPages;
  std::vector<std::unique_ptr<TRpDBDataSet>> FDataSets;
  TRpDBDataSet* FDataSet = nullptr;
};

// The report that the report platform's windows work on now (a preview
// window makes its report the current one); null when there is none.
TRpReport* RpCurrentReport();
void RpSetCurrentReport(TRpReport* Report);
