// The page renderer: what a page output device offers to those who print on
// it (the scripting host draws the language's print-out through it).  The
// printer, preview, file and PDF renderers implement it.
//
// Coordinates are device units of the renderer's resolution, from the top
// left corner of the page.  The renderer keeps a current point: MoveTo sets
// it, LineTo draws from it and moves it, and TextOut writes a text with its
// top left corner there.  Texts are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Style bits of SetFontStyle.
constexpr int32_t cvFontBold = 1;
constexpr int32_t cvFontItalic = 2;
constexpr int32_t cvFontUnderline = 4;

// Picture kinds of DrawGraphic; other kinds draw nothing.
constexpr int32_t cvPictureBitmap = 1;
constexpr int32_t cvPictureMetafile = 4;
constexpr int32_t cvPictureGif = 5;
constexpr int32_t cvPictureJpeg = 6;

// A width and a height, or a horizontal and a vertical value.
struct TcvExtent {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TcvExtent&) const = default;
};

class TcvRenderer {
public:
  virtual ~TcvRenderer() = default;

  // Document and page brackets.  BeginDoc starts the first page.
  virtual void BeginDoc() = 0;
  virtual void EndDoc() = 0;
  virtual void BeginPage() = 0;
  virtual void EndPage() = 0;

  // The font of the following texts: a face name, a size in points and the
  // style bits above.
  virtual void SetFontName(const std::u16string& Name) = 0;
  virtual void SetFontSize(int32_t Size) = 0;
  virtual void SetFontStyle(int32_t Style) = 0;

  // Writes Text in the current font at the current point.
  virtual void TextOut(const std::u16string& Text) = 0;
  // Draws Count bytes of a picture of Kind with its top left corner at the
  // current point, scaled to Width by Height.  Answers false when it drew
  // nothing: a kind it does not read or bytes that are not such a picture.
  virtual bool DrawGraphic(const uint8_t* Bytes, size_t Count, int32_t Kind, int32_t Width, int32_t Height) = 0;
  virtual void MoveTo(int32_t X, int32_t Y) = 0;
  virtual void LineTo(int32_t X, int32_t Y) = 0;

  // The width and height of the first Length characters of Text in the
  // current font.
  virtual TcvExtent TextExtent(const std::u16string& Text, int32_t Length) = 0;
  // The average width and the height of a character of the current font.
  virtual TcvExtent GetAverageCharSize() = 0;
  // Dots per inch, horizontal and vertical.
  virtual TcvExtent GetResolution() = 0;
  // The page's width and height in device units (Mode 1: the printable
  // page as the print-out maps it).
  virtual TcvExtent GetMappedPageSize(int32_t Mode) = 0;
};
