// The picture view over blob fields, and the report classes' registration.
#include "app/reports/HldPictureView.h"

#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

#include "app/dataui/KdbBlobProvider.h"
#include "app/reports/HldReport.h"
#include "foundation/MemoryStream.h"
#include "platform/data/DataSet.h"
#include "platform/report/ReportAddIns.h"
#include "platform/report/ReportPictures.h"
#include "platform/report/ReportRichText.h"
#include "platform/ui/GIFImage.h"
#include "platform/ui/JPEGImage.h"
#include "platform/ui/Pcxctrl.h"
#include "platform/ui/RtfDocument.h"

namespace {

constexpr const char* SNotPrintable = "Bildformat nicht druckbar";

// The bytes are copied out of the stream's own memory, so the string outlives the stream.
std::string BitmapBytes(const TBitmap& Bitmap) {
  TcvMemoryStream stream;
  Bitmap.SaveToStream(stream);
  return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
}

// The tool button: a framed landscape, 16 x 16.
std::string ButtonPicture() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setPen(QColor(64, 64, 64));
  painter.setBrush(QColor(200, 230, 255));
  painter.drawRect(1, 2, 13, 11);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 140, 60));
  const QPoint hills[] = {{2, 13}, {6, 7}, {9, 10}, {11, 8}, {14, 13}};
  painter.drawPolygon(hills, 5);
  painter.setBrush(QColor(240, 200, 0));
  painter.drawEllipse(QPoint(11, 5), 1, 1);
  // The painter must let go of the image before it is saved.
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::string(png.constData(), size_t(png.size()));
}

}  // namespace

// ConvertLegacyReport puts the same object type on the plain picture views it makes.
THldPictureView::THldPictureView() { ObjectType = rpObjectAddIn; }

// Copying as THldPictureView keeps the derived type, which a copy through TRpView would cut off.
std::unique_ptr<TRpView> THldPictureView::Clone() const { return std::make_unique<THldPictureView>(*this); }

// The blob provider's rules are asked first, by the first four bytes; file signatures decide only
// when no rule gives a usable kind. Bytes that match neither are Unknown, while None is kept for
// empty input.
THldBlobFormat THldPictureView::FormatOf(std::string_view Bytes) {
  if (Bytes.empty()) return THldBlobFormat::None;
  if (Bytes.size() >= 4) {
    // Going through uint8_t stops a byte such as 0xFF from widening with its sign and setting the
    // upper bits of the marker.
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(Bytes[i])); };
    // The first byte is the lowest: "GIF8" (47 49 46 38) gives 0x38464947.
    const uint32_t marker = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    if (const TImageFormatRule* rule = TKdbBlobProvider::FindBlobFormat(marker)) {
      // Only 1 to 6 are named formats here; a rule with another kind falls through to the
      // signatures.
      if (rule->Kind >= 1 && rule->Kind <= 6) return THldBlobFormat(rule->Kind);
    }
  }
  if (Bytes.rfind("GIF8", 0) == 0) return THldBlobFormat::Gif;
  if (Bytes.rfind("\xFF\xD8\xFF", 0) == 0) return THldBlobFormat::Jpeg;
  if (Bytes.rfind("BM", 0) == 0) return THldBlobFormat::Bitmap;
  // A single byte is a weak signature, so it counts only when a whole 128-byte PCX header can be
  // present.
  if (Bytes[0] == '\x0A' && Bytes.size() >= 128) return THldBlobFormat::Pcx;
  return THldBlobFormat::Unknown;
}

// The field's bytes are read whole, then either stored undecoded, replaced by a message bitmap, or
// left out with the kind rpPictureNone.
void THldPictureView::LoadFromField(TRpPictureView& View, TDataSet& Set, TField& Field) {
  std::string bytes;
  if (!Field.IsNull()) {
    std::unique_ptr<TStream> stream = Set.CreateBlobStream(&Field, bmRead);
    const int64_t size = stream->GetSize();
    // A blob of MaxSize or more is not read; its bytes stay empty and the view ends up empty like
    // that of a null field.
    if (size > 0 && size < int64_t(TcvMemoryStream::MaxSize)) {
      bytes.resize(size_t(size));
      stream->Seek(0, TSeekOrigin::soBeginning);
      // The string shrinks to what was really read; a negative result becomes 0, as it would turn
      // into a huge size_t.
      bytes.resize(size_t(std::max(stream->Read(bytes.data(), int32_t(size)), 0)));
    }
  }
  const THldBlobFormat format = FormatOf(bytes);
  View.BlobType = format == THldBlobFormat::Jpeg ? 1 : 0;
  if (format == THldBlobFormat::None) {
    View.Picture.clear();
    View.PictureKind = rpPictureNone;
    return;
  }
  const bool printable =
      format == THldBlobFormat::Bitmap || format == THldBlobFormat::Jpeg || format == THldBlobFormat::Gif;
  // The trial decoding tells a damaged picture from a readable one; PCX never gets here, although
  // ReadPicture can decode it.
  if (printable && !ReadPicture(bytes).isNull()) {
    View.Picture.assign(bytes.begin(), bytes.end());
    View.PictureKind = format == THldBlobFormat::Bitmap ? rpPictureBitmap
                       : format == THldBlobFormat::Jpeg ? rpPictureJpeg
                                                        : rpPictureGif;
    return;
  }
  const std::string message = BitmapBytes(*TKdbBlobProvider::CreateMessageBitmap(SNotPrintable));
  View.Picture.assign(message.begin(), message.end());
  View.PictureKind = rpPictureBitmap;
}

QImage THldPictureView::ReadPicture(std::string_view Bytes) {
  // Loading a view reads its picture, and preparing it reads the same bytes
  // again for their size: the last picture read is kept for that.
  struct TLastRead {
    std::string Bytes;
    QImage Image;
  };
  // One entry per thread needs no lock.
  static thread_local TLastRead last;
  // Without the test for empty, empty bytes would match the key the entry starts with.
  if (!Bytes.empty() && Bytes == last.Bytes) return last.Image;
  std::unique_ptr<TGraphic> graphic;
  switch (FormatOf(Bytes)) {
    case THldBlobFormat::Bitmap: graphic = std::make_unique<TBitmap>(); break;
    case THldBlobFormat::Pcx: graphic = std::make_unique<TPCXBitmap>(); break;
    case THldBlobFormat::Gif: graphic = std::make_unique<TGIFImage>(); break;
    case THldBlobFormat::Jpeg: graphic = std::make_unique<TJPEGImage>(); break;
    default: return {};
  }
  if (Bytes.size() >= size_t(TcvMemoryStream::MaxSize)) return {};
  TcvMemoryStream stream;
  stream.Write(Bytes.data(), int32_t(Bytes.size()));
  // Writing leaves the position at the end, and loading has to start at the first byte.
  stream.Seek(0, TSeekOrigin::soBeginning);
  try {
    graphic->LoadFromStream(stream);
  } catch (const EInvalidGraphic&) {
    // A failed picture is not remembered: the entry keeps the last one that loaded, and the same
    // bytes are tried anew next time.
    return {};
  }
  last.Bytes.assign(Bytes);
  last.Image = graphic->Image();
  return last.Image;
}

void RegisterReportClasses() {
  RpSetPictureReader(&THldPictureView::ReadPicture);
  // Rich-text views read their RTF as the memo does.
  RpSetRichTextReader([](std::string_view Rtf, QTextDocument& Document) { ReadRtfDocument(Rtf, Document); });
  RpRegisterAddIn(TcvReport::PictureAddInIndex(),
                  {"THldPictureView", "Bild", ButtonPicture(), [] { return std::make_unique<THldPictureView>(); }});
}
