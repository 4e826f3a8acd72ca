// Pictures of the class library: the graphic base, the bitmap with its
// canvas, and the picture that holds a graphic of its own.
//
// A graphic reads itself from a stream (from the stream's position to its
// end) and writes itself into one.  Bytes that are no such graphic raise
// EInvalidGraphic and leave the graphic as it was.  A graphic class is a
// maker of empty graphics of that class, so that a format table can name
// the class that reads a format.
#pragma once

#include <QImage>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/Classes.h"
#include "platform/classlib/Graphics.h"
#include "platform/classlib/SysUtils.h"

KDB_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

class QByteArray;

// The rest of Stream from its position; EInvalidGraphic beyond 2 GB.
QByteArray ReadGraphicBytes(TStream& Stream);

class TGraphic : public TObject {
public:
  virtual bool Empty() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) const = 0;
  // A new graphic of the same class showing the same image.
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
};

using TGraphicClass = std::unique_ptr<TGraphic> (*)();
template <class TClass>
std::unique_ptr<TGraphic> MakeGraphic() {
  return std::make_unique<TClass>();
}

struct TBrush {
  TColor Color = clWhite;
};

// Drawing on a bitmap's pixels.
class TCanvas {
public:
  TBrush Brush;
  TFont Font;

  // Fills Rect with the brush colour.
  void FillRect(const QRect& Rect);
  // Draws Text (Windows-1252) in the font inside Rect, broken into lines
  // between words and clipped to Rect (a word wider than Rect is cut at its
  // edge); the background stays.
  void DrawWrappedText(const QRect& Rect, const std::string& Text);

private:
  friend class TBitmap;
  explicit TCanvas(QImage& Image) : FImage(Image) {}
  QImage& FImage;
};

// A device-independent bitmap; BMP files are read and written through
// QImage.
class TBitmap : public TGraphic {
public:
  TBitmap();
  TBitmap(const TBitmap& Other);
  TBitmap& operator=(const TBitmap&) = delete;

  bool Empty() const override { return FImage.isNull(); }
  int32_t Width() const override { return FImage.width(); }
  int32_t Height() const override { return FImage.height(); }
  // A new white image of that size (empty for a size not above 0).
  void SetSize(int32_t Width, int32_t Height);
  void LoadFromStream(TStream& Stream) override;
  // Writes the image as a BMP file; nothing for an empty bitmap.
  void SaveToStream(TStream& Stream) const override;
  std::unique_ptr<TGraphic> Clone() const override;

  TCanvas& Canvas() { return FCanvas; }
  const QImage& Image() const { return FImage; }

protected:
  // Reads the bytes of a BMP file; EInvalidGraphic, the bitmap kept, when
  // they are none.
  void LoadFromBmpBytes(const QByteArray& Bytes);

private:
  QImage FImage;
  TCanvas FCanvas;
};

// Holds a copy of the graphic it is given, of the same class.
class TPicture : public TObject {
public:
  // The graphic shown; nil while the picture is empty.
  TGraphic* Graphic() const { return FGraphic.get(); }
  // Takes a copy of Graphic; nil empties the picture.
  void SetGraphic(const TGraphic* Graphic);
  int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

private:
  std::unique_ptr<TGraphic> FGraphic;
};
