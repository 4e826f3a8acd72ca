// The page renderer: what a page output device offers to those who print on
// it (the scripting host draws the language's print-out through it).  The
// printer, preview, file and PDF renderers implement it.
//
// A renderer is a component: it has a name and its owner frees it.  The
// operations below come in their fixed order; the base answers the page
// and resolution questions for a device of 254 units per inch and a page
// of 1000 by 1000 units, and the rest is the concrete renderer's.
//
// Coordinates are logical units of the renderer (MapMode), from the top
// left corner of the sheet, x to the right and y downwards.  The renderer
// keeps a pen position: MoveTo sets it, LineTo draws from it and moves it,
// TextOut writes a text with its top left corner there and leaves the pen
// at the text's right end.  Texts are UTF-16.
//
// Calls come in this order: BeginDoc; per page BeginPage, drawing and
// measuring, EndPage; EndDoc.  A renderer may serve several documents in
// turn.
//
// The class holds no Qt and its bodies are inline, so the scripting host
// draws through it without linking the report platform.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/classlib/Components.h"
#include "platform/classlib/SysUtils.h"

// Style bits of SetFontStyle.
constexpr int32_t cvFontBold = 1;
constexpr int32_t cvFontItalic = 2;
constexpr int32_t cvFontUnderline = 4;
constexpr int32_t cvFontStrikeOut = 8;

// Picture kinds of DrawGraphic; other kinds draw nothing.
constexpr int32_t cvPictureBitmap = 1;
constexpr int32_t cvPictureMetafile = 4;
constexpr int32_t cvPictureGif = 5;
constexpr int32_t cvPictureJpeg = 6;

// A width and a height, or a point (x, y), in logical units.
struct TcvExtent {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TcvExtent&) const = default;
};

// The unit of the logical coordinates: device pixels, or 254 units per
// inch (a tenth of a millimetre).  Only the printer renderer reads it.
enum TcvRenderMapMode : int32_t { drmPixel = 0, drmLowMetric = 1 };

class TcvRenderer;

// Draws page PageNo on request; its answer is RenderPage's.
using TcvRenderPageEvent = std::function<int32_t(TcvRenderer& Renderer, int32_t PageNo)>;
// Asks the owner for the size of sheet PageNo.  Declared for renderers
// that need it; none raises it now.
using TcvSheetSizeNeeded = std::function<void(TcvRenderer& Renderer, int32_t PageNo, TcvExtent& Size)>;

class TcvRenderer : public TComponent {
public:
  explicit TcvRenderer(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  TcvRenderMapMode MapMode = drmPixel;
  TcvRenderPageEvent OnRenderPage;
  TcvSheetSizeNeeded OnSheetSizeNeeded;

  // 1-6: the font of the following texts, a face name, a size in points
  // and the style bits above.  A renderer that cannot change fonts ignores
  // the setters.
  virtual std::u16string GetFontName() = 0;
  virtual void SetFontName(const std::u16string& Name) = 0;
  virtual int32_t GetFontSize() = 0;
  virtual void SetFontSize(int32_t Size) = 0;
  virtual int32_t GetFontStyle() = 0;
  virtual void SetFontStyle(int32_t Style) = 0;
  // 7: the pen position.
  virtual TcvExtent GetPenPos() = 0;
  // 8: writes Text in the current font at the pen position.
  virtual void TextOut(const std::u16string& Text) = 0;
  // 9: draws Count bytes of a picture of Kind into the box of Width by
  // Height whose top left corner is the pen position.  Answers false when
  // it drew nothing: a kind it does not read or bytes that are not such a
  // picture.
  virtual bool DrawGraphic(const uint8_t* Bytes, size_t Count, int32_t Kind, int32_t Width, int32_t Height) = 0;
  // 10, 11
  virtual void MoveTo(int32_t X, int32_t Y) = 0;
  virtual void LineTo(int32_t X, int32_t Y) = 0;
  // 12: the width and height of Text in the current font: its first Count
  // characters (at most the whole text), the whole text for a negative
  // Count.  MeasuredText gives that part.
  virtual TcvExtent TextExtent(const std::u16string& Text, int32_t Count) = 0;
  // 13: the average character width and the line height of the current
  // font.
  virtual TcvExtent GetAverageCharSize() = 0;

  // 14: asks OnRenderPage to draw page PageNo and answers what it answers.
  // Raises Exception "Renderer %s has no OnRenderPage event." with the
  // renderer's name without a handler.
  virtual int32_t RenderPage(int32_t PageNo) {
    if (!OnRenderPage) throw Exception(Format("Renderer %s has no OnRenderPage event.", {Name()}));
    return OnRenderPage(*this, PageNo);
  }
  // 15: logical units per inch, horizontally and vertically.
  virtual TcvExtent GetResolution() { return {254, 254}; }
  // 16: the size of page PageNo (from 1) in the device's own units.
  virtual TcvExtent GetPageSize(int32_t /*PageNo*/) { return {1000, 1000}; }
  // 17: the usable size of page PageNo in logical units, what a caller
  // lays out against.
  virtual TcvExtent GetMappedPageSize(int32_t /*PageNo*/) { return {1000, 1000}; }
  // 18-21: document and page brackets.
  virtual void BeginDoc() {}
  virtual void EndDoc() {}
  virtual void BeginPage() = 0;
  // Answers 0.
  virtual int32_t EndPage() = 0;

  // The part of Text that TextExtent measures for Count.
  static std::u16string_view MeasuredText(const std::u16string& Text, int32_t Count) {
    if (Count < 0) return Text;
    return std::u16string_view(Text).substr(0, std::min(Text.size(), static_cast<size_t>(Count)));
  }
};
