// Graphics, bitmaps and pictures; see Pictures.h.
#include "platform/ui/Pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <algorithm>
#include <limits>

#include "platform/ui/UiGraphics.h"
#include "platform/ui/UiStrings.h"

namespace {

int64_t& DecodeCounter() {
  static int64_t Count = 0;
  return Count;
}

// The readers count before they decode, so a refused picture counts too; SetDecodedImage counts an
// image that is decoded already.
void CountDecode() { ++DecodeCounter(); }

}  // namespace

int64_t GraphicDecodeCount() { return DecodeCounter(); }

// The stream's size is taken as a hint, not as a promise. If it says 1000 bytes and gives 600, the
// result has 600; if it gives more, the chunk loop collects the rest.
QByteArray ReadGraphicBytes(TStream& Stream) {
  constexpr int64_t Limit = std::numeric_limits<int32_t>::max();
  // Read in one piece what the stream says it holds; then whatever more it
  // gives.
  const int64_t Expected = std::clamp<int64_t>(Stream.GetSize() - Stream.GetPosition(), 0, Limit);
  QByteArray Bytes(static_cast<qsizetype>(Expected), Qt::Uninitialized);
  qsizetype Filled = 0;
  // One read may return less than asked for, so it goes on until the buffer is full or nothing
  // more comes.
  while (Filled < Bytes.size()) {
    const int32_t Got = Stream.Read(Bytes.data() + Filled, static_cast<int32_t>(Bytes.size() - Filled));
    if (Got <= 0) break;
    Filled += Got;
  }
  Bytes.truncate(Filled);
  char Chunk[65536];
  for (;;) {
    const int32_t Got = Stream.Read(Chunk, sizeof(Chunk));
    if (Got <= 0) break;
    // Checked before the append, so the result stays within 2^31 - 1 bytes, and the saving methods
    // can pass its size as int32_t.
    if (Bytes.size() > Limit - Got) throw EInvalidGraphic(std::string("Bitmap image is not valid"));
    Bytes.append(Chunk, Got);
  }
  return Bytes;
}

bool GraphicSizeAccepted(int64_t Width, int64_t Height) {
  constexpr int64_t MaxSide = 32767;
  constexpr int64_t MaxPixels = 100'000'000;
  // The sides are tested before the product: 10000 x 10000 passes exactly, 32767 x 3052 is
  // 100,004,884 and fails.
  return Width >= 1 && Height >= 1 && Width <= MaxSide && Height <= MaxSide && Width * Height <= MaxPixels;
}

void CheckGraphicSize(int64_t Width, int64_t Height) {
  if (!GraphicSizeAccepted(Width, Height))
    throw EInvalidGraphic(Format("Picture size %d x %d is not supported", {Width, Height}));
}

void TCanvas::FillRect(const QRect& Rect) {
  if (FImage.isNull()) return;
  // Painting gives FImage pixels of its own if it shares them, so a bitmap's FLoadedImage keeps
  // the picture as read and the change can be noticed on saving.
  QPainter Painter(&FImage);
  Painter.fillRect(Rect, ColorToQColor(Brush.Color));
}

void TCanvas::DrawWrappedText(const QRect& Rect, const std::string& Text) {
  if (FImage.isNull()) return;
  QPainter Painter(&FImage);
  Painter.setFont(FontToQFont(Font));
  Painter.setPen(ColorToQColor(Font.Color));
  Painter.setClipRect(Rect);
  Painter.drawText(Rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   AnsiToQString(Text));
}

TBitmap::TBitmap() : FCanvas(FImage) {}

// The canvas holds a reference, so it must be bound to this object's image; a member by member
// copy would draw on Other. That is why brush and font are copied by hand.
TBitmap::TBitmap(const TBitmap& Other)
    : TGraphic(), FImage(Other.FImage), FCanvas(FImage), FSourceBytes(Other.FSourceBytes),
      FLoadedImage(Other.FLoadedImage) {
  FCanvas.Brush = Other.FCanvas.Brush;
  FCanvas.Font = Other.FCanvas.Font;
}

void TBitmap::SetSize(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) {
    FImage = QImage();
    return;
  }
  // Built aside and moved in last, so a failed allocation leaves the old image.
  QImage Image(Width, Height, QImage::Format_RGB32);
  if (Image.isNull()) throw EInvalidGraphic(std::string("Out of system resources"));
  Image.fill(Qt::white);
  FImage = std::move(Image);
}

void TBitmap::LoadFromStream(TStream& Stream) {
  const QByteArray Bytes = ReadGraphicBytes(Stream);
  // Must come before KeepSourceBytes: when it throws, the old image and its old bytes stay
  // together.
  LoadFromBmpBytes(Bytes);
  KeepSourceBytes(Bytes);
}

void TBitmap::KeepSourceBytes(const QByteArray& Bytes) {
  FSourceBytes = Bytes;
  FLoadedImage = FImage;
}

void TBitmap::LoadFromBmpBytes(const QByteArray& Bytes) {
  CountDecode();
  QImage Image;
  if (!Image.loadFromData(Bytes, "BMP") || Image.isNull())
    throw EInvalidGraphic(std::string("Bitmap image is not valid"));
  FImage = std::move(Image);
}

void TBitmap::SetDecodedImage(QImage Image) {
  CountDecode();
  FImage = std::move(Image);
}

void TBitmap::SaveToStream(TStream& Stream) const {
  if (FImage.isNull()) return;
  // An image shared with the one read compares at once; a changed one
  // compares its pixels.
  if (!FSourceBytes.isEmpty() && FImage == FLoadedImage) {
    Stream.WriteBuffer(FSourceBytes.constData(), static_cast<int32_t>(FSourceBytes.size()));
    return;
  }
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  if (!FImage.save(&Buffer, "BMP")) throw EInvalidGraphic(std::string("Bitmap image is not valid"));
  Stream.WriteBuffer(Bytes.constData(), static_cast<int32_t>(Bytes.size()));
}

std::unique_ptr<TGraphic> TBitmap::Clone() const {
  // Makes a plain TBitmap, so a subclass has to override this to keep its class inside a TPicture.
  return std::make_unique<TBitmap>(*this);
}

void TCompressedGraphic::LoadFromStream(TStream& Stream) {
  QByteArray Bytes = ReadGraphicBytes(Stream);
  CountDecode();
  // Decode throws before either field is touched; the bytes are moved last because it still needs
  // them.
  FImage = Decode(Bytes);
  FSourceBytes = std::move(Bytes);
}

void TCompressedGraphic::SaveToStream(TStream& Stream) const {
  if (FImage.isNull()) return;
  Stream.WriteBuffer(FSourceBytes.constData(), static_cast<int32_t>(FSourceBytes.size()));
}

void TPicture::SetGraphic(const TGraphic* Graphic) {
  // The copy is finished before the old graphic is freed, so a picture can be given its own
  // Graphic().
  FGraphic = Graphic ? Graphic->Clone() : nullptr;
  if (OnChange) OnChange();
}
