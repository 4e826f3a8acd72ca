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
#include <functional>
#include <memory>
#include <string>

#include "platform/classlib/Classes.h"
#include "platform/classlib/Graphics.h"
#include "platform/classlib/SysUtils.h"

KDB_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

class QByteArray;

// The rest of Stream from its position; EInvalidGraphic beyond 2 GB.
QByteArray ReadGraphicBytes(TStream& Stream);

// Whether a reader makes a picture of that size: sides from 1 to 32,767
// pixels and at most 100 million pixels.  Readers ask before they allocate
// the picture.
bool GraphicSizeAccepted(int64_t Width, int64_t Height);
// Raises EInvalidGraphic for a size that GraphicSizeAccepted refuses.
void CheckGraphicSize(int64_t Width, int64_t Height);

// How many pictures the graphic classes decoded from bytes in this
// process; tests and benchmarks count decodes with it.
int64_t GraphicDecodeCount();

class TGraphic : public TObject {
public:
  virtual bool Empty() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) const = 0;
  // A new graphic of the same class showing the same image, keeping the
  // bytes it was read from.
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  // The pixels shown; a null image while empty.
  virtual const QImage& Image() const = 0;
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
// QImage.  The bitmap keeps the bytes it was read from and writes them
// again while its image is unchanged; a bitmap made in memory, or drawn on
// since, is written as a new BMP file.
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
  // The bytes read while the image is unchanged, else the image as a BMP
  // file; nothing for an empty bitmap.
  void SaveToStream(TStream& Stream) const override;
  std::unique_ptr<TGraphic> Clone() const override;

  TCanvas& Canvas() { return FCanvas; }
  const QImage& Image() const override { return FImage; }

protected:
  // Reads the bytes of a BMP file; EInvalidGraphic, the bitmap kept, when
  // they are none.
  void LoadFromBmpBytes(const QByteArray& Bytes);
  // Keeps Bytes as the data the current image was read from.
  void KeepSourceBytes(const QByteArray& Bytes);
  // Takes an image a subclass decoded itself.
  void SetDecodedImage(QImage Image);

private:
  QImage FImage;
  TCanvas FCanvas;
  QByteArray FSourceBytes;
  // The image as read, to tell whether it was changed since.
  QImage FLoadedImage;
};

// A graphic decoded from compressed bytes (JPEG, GIF).  It has no canvas,
// so its image never changes: it writes the bytes it was read from.
class TCompressedGraphic : public TGraphic {
public:
  bool Empty() const override { return FImage.isNull(); }
  int32_t Width() const override { return FImage.width(); }
  int32_t Height() const override { return FImage.height(); }
  // Decodes the rest of Stream; EInvalidGraphic, the graphic kept, when the
  // bytes are damaged, cut short or too large a picture.
  void LoadFromStream(TStream& Stream) override;
  // The bytes read; nothing while empty.
  void SaveToStream(TStream& Stream) const override;
  const QImage& Image() const override { return FImage; }

protected:
  // The picture in Bytes; raises EInvalidGraphic when there is none.
  virtual QImage Decode(const QByteArray& Bytes) const = 0;

private:
  QByteArray FSourceBytes;
  QImage FImage;
};

// Holds a copy of the graphic it is given, of the same class.
class TPicture : public TObject {
public:
  // The graphic shown; nil while the picture is empty.
  TGraphic* Graphic() const { return FGraphic.get(); }
  // Takes a copy of Graphic; nil empties the picture.  Tells OnChange.
  void SetGraphic(const TGraphic* Graphic);
  int32_t Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int32_t Height() const { return FGraphic ? FGraphic->Height() : 0; }

  // The graphic was replaced.
  std::function<void()> OnChange;

private:
  std::unique_ptr<TGraphic> FGraphic;
};
