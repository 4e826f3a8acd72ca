/*
 * Builds a test picture of four coloured quarters and encodes images in memory, each encoder
 * returning the whole file as bytes in a std::string. Qt writes the formats it knows, giflib
 * writes the GIF, and the PCX is put together byte by byte. GIF and PCX store colour indexes, so
 * both first convert their image to 8-bit indexed pixels. Failures are raised as
 * std::runtime_error.
 */
#include "examples/SamplePictures.h"

#include <gif_lib.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace SamplePictures {

namespace {

// giflib's write callback; UserData is the string handed to EGifOpen. giflib takes a return value
// other than Count as a failed write.
int AppendGifBytes(GifFileType* Gif, const GifByteType* Bytes, int Count) {
  static_cast<std::string*>(Gif->UserData)->append(reinterpret_cast<const char*>(Bytes), Count);
  return Count;
}

QImage Indexed(const QImage& Image) {
  return Image.format() == QImage::Format_Indexed8 ? Image
                                                   : Image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
}

}  // namespace

QImage Quarters() {
  QImage image(Width, Height, QImage::Format_Indexed8);
  image.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)});
  // The lower half adds 2 and the right half adds 1: pixel (100, 80) gets 2 + 1 = 3, yellow.
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) image.setPixel(x, y, (y < Height / 2 ? 0 : 2) + (x < Width / 2 ? 0 : 1));
  return image;
}

std::string Encoded(const QImage& Image, const char* Format, int Quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, Format);
  if (Quality >= 0) writer.setQuality(Quality);
  if (!writer.write(Image)) throw std::runtime_error("cannot write the " + std::string(Format) + " picture");
  return bytes.toStdString();
}

std::string Gif(const QImage& Image, int Transparent) {
  const QImage image = Indexed(Image);
  const QList<QRgb> table = image.colorTable();
  // giflib's colour maps hold a power of two of entries.
  int size = 2;
  while (size < table.size()) size *= 2;
  std::vector<GifColorType> colours(size, GifColorType{0, 0, 0});
  for (qsizetype i = 0; i < table.size(); ++i)
    colours[i] = {GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])), GifByteType(qBlue(table[i]))};
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &AppendGifBytes, &error);
  if (gif == nullptr) throw std::runtime_error("cannot start the GIF picture");
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  EGifSetGifVersion(gif, true);
  // Byte 0 flags a transparent colour and byte 3 holds its index: 3 gives 1, 0, 0, 3 and -1 gives
  // four zeros. The extension applies to the image that follows, so it is written before the image
  // descriptor.
  const GifByteType control[4] = {GifByteType(Transparent >= 0 ? 1 : 0), 0, 0, GifByteType(std::max(Transparent, 0))};
  bool ok = map != nullptr && EGifPutScreenDesc(gif, image.width(), image.height(), 8, 0, map) == GIF_OK &&
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, image.width(), image.height(), false, nullptr) == GIF_OK;
  // EGifPutLine wants a writable line and may mask its pixels, so each row goes through a copy.
  std::vector<GifPixelType> line(image.width());
  for (int y = 0; ok && y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    line.assign(row, row + image.width());
    ok = EGifPutLine(gif, line.data(), image.width()) == GIF_OK;
  }
  GifFreeMapObject(map);
  // The close stands left of && so that it also runs after a failed write; it releases the handle.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  if (!ok) throw std::runtime_error("cannot write the GIF picture");
  return out;
}

std::string Pcx16(const QImage& Image) {
  const QImage image = Indexed(Image);
  if (image.colorCount() > 16) throw std::runtime_error("a 16-colour PCX holds at most 16 colours");
  // Lines hold whole bytes, an even number of them.
  const int bytesPerLine = ((image.width() + 15) / 16) * 2;
  std::string out(128, '\0');
  auto word = [&out](int At, int Value) {
    out[At] = static_cast<char>(Value & 0xFF);
    out[At + 1] = static_cast<char>((Value >> 8) & 0xFF);
  };
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version
  out[2] = 1;   // run-length coded
  out[3] = 1;   // bits per pixel and plane
  // The header holds the last column and row, not the size: 160 pixels give 159.
  word(8, image.width() - 1);
  word(10, image.height() - 1);
  word(12, 72);
  word(14, 72);
  for (int i = 0; i < image.colorCount(); ++i) {
    const QRgb colour = image.color(i);
    out[16 + 3 * i] = static_cast<char>(qRed(colour));
    out[17 + 3 * i] = static_cast<char>(qGreen(colour));
    out[18 + 3 * i] = static_cast<char>(qBlue(colour));
  }
  out[65] = 4;  // planes
  word(66, bytesPerLine);
  word(68, 1);  // colour palette
  std::vector<uint8_t> row(bytesPerLine);
  for (int y = 0; y < image.height(); ++y) {
    const uchar* pixels = image.constScanLine(y);
    for (int plane = 0; plane < 4; ++plane) {
      // Clears the bits of the previous plane, and with them the padding at the line's end.
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < image.width(); ++x)
        if ((pixels[x] >> plane) & 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      // Runs of up to 63 equal bytes; a single byte below C0 stands alone.
      for (int x = 0; x < bytesPerLine;) {
        // In the upper quarters plane 0 has ten 00 and ten FF bytes, coded CA 00 CA FF. A lone
        // byte from C0 up gets the count C1 in front, or it would be read as a count itself.
        int run = 1;
        while (x + run < bytesPerLine && run < 63 && row[x + run] == row[x]) ++run;
        if (run > 1 || row[x] >= 0xC0) out += static_cast<char>(0xC0 | run);
        out += static_cast<char>(row[x]);
        x += run;
      }
    }
  }
  return out;
}

}  // namespace SamplePictures
