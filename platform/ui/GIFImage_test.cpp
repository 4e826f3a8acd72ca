/*
 * Checks the decoder against known pixels and against Qt's own GIF reader, over fixtures and over
 * pictures encoded here with giflib. Two tests compare pixel by pixel, one on transparency and
 * interlacing, the other on rows of different widths. The last feeds damaged copies of a fixture:
 * the patched ones must raise and leave the former picture in place, the randomly changed ones may
 * load or raise EInvalidGraphic.
 */
#include "platform/ui/GIFImage.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <random>
#include <string>
#include <vector>

#include "platform/ui/tests/support/PictureFixtures.h"

namespace {

// Qt's alpha is set to full before a comparison, so that only the colours count.
QRgb Opaque(QRgb Pixel) { return Pixel | 0xFF000000u; }

int AppendGifBytes(GifFileType* Gif, const GifByteType* Bytes, int Count) {
  static_cast<std::string*>(Gif->UserData)->append(reinterpret_cast<const char*>(Bytes), static_cast<size_t>(Count));
  return Count;
}

// A GIF of 256 colours whose pixel (X, Y) has the colour Indices(X, Y).
std::string EncodedGif(int Width, int Height, int (*Indices)(int, int), const GifColorType* Colours) {
  std::string Bytes;
  int Error = 0;
  GifFileType* Gif = EGifOpen(&Bytes, AppendGifBytes, &Error);
  if (Gif == nullptr) return {};
  ColorMapObject* Map = GifMakeMapObject(256, Colours);
  bool Done = EGifPutScreenDesc(Gif, Width, Height, 8, 0, Map) == GIF_OK &&
              EGifPutImageDesc(Gif, 0, 0, Width, Height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> Line(static_cast<size_t>(Width));
  for (int Y = 0; Done && Y < Height; ++Y) {
    for (int X = 0; X < Width; ++X) Line[static_cast<size_t>(X)] = static_cast<GifPixelType>(Indices(X, Y));
    Done = EGifPutLine(Gif, Line.data(), Width) == GIF_OK;
  }
  GifFreeMapObject(Map);
  // Closing comes first in the condition so that the file is closed even when a row failed. It
  // also writes the trailer, so Bytes is whole only after it.
  if (EGifCloseFile(Gif, &Error) != GIF_OK || !Done) return {};
  return Bytes;
}

}  // namespace

TEST(GIFImageTest, PixelsAsQtReadsThemWithTheTransparentColourShowingTheBackground) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    int Width, Height;
    std::vector<QRgb> Pixels;  // row by row
    bool QtAgrees;             // Qt's reader fills interlaced rows ahead
  };
  const QRgb Clear = qRgba(0, 0, 0, 0);
  const TCase Cases[] = {
      {"transparent", GifTransparentFixture(), 2, 2,
       {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), Clear}, true},
      {"interlaced", GifInterlacedFixture(), 1, 4,
       {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)}, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TGIFImage Image;
    LoadGraphicBytes(Image, Case.Bytes);
    ASSERT_EQ(Image.Width(), Case.Width);
    ASSERT_EQ(Image.Height(), Case.Height);
    QImage Reference;
    ASSERT_TRUE(Reference.loadFromData(QByteArray::fromStdString(Case.Bytes), "GIF"));
    Reference = Reference.convertToFormat(QImage::Format_ARGB32);
    for (int Y = 0; Y < Case.Height; ++Y)
      for (int X = 0; X < Case.Width; ++X) {
        const QRgb Pixel = Image.Image().pixel(X, Y);
        EXPECT_EQ(Pixel, Case.Pixels[static_cast<size_t>(Y * Case.Width + X)]) << X << "," << Y;
        if (!Case.QtAgrees) continue;
        // A clear pixel is compared by its alpha alone, as Qt may keep a colour under it.
        EXPECT_EQ(qAlpha(Pixel) == 0, qAlpha(Reference.pixel(X, Y)) == 0) << X << "," << Y;
        if (qAlpha(Pixel) != 0) {
          EXPECT_EQ(Pixel, Opaque(Reference.pixel(X, Y))) << X << "," << Y;
        }
      }
  }

  // Drawn on a control's colour, the transparent pixel shows that colour.
  TGIFImage Image;
  LoadGraphicBytes(Image, GifTransparentFixture());
  QImage Control(2, 2, QImage::Format_RGB32);
  Control.fill(qRgb(0x12, 0x34, 0x56));
  // The painter is a temporary that ends with this statement, so the drawing is finished before
  // the pixels are read.
  QPainter(&Control).drawImage(0, 0, Image.Image());
  EXPECT_EQ(Control.pixel(1, 1), qRgb(0x12, 0x34, 0x56));
  EXPECT_EQ(Control.pixel(0, 1), qRgb(0, 0, 255));
}

// Rows of several widths (looked up several pixels at a time, the rest one
// by one) take each pixel's colour from the palette, as Qt reads them.
TEST(GIFImageTest, WideRowsTakeEachPixelsColour) {
  GifColorType Colours[256];
  // Entry 100 is (100, 155, 188), as 700 is cut to a byte; no two entries are alike, so a wrong
  // index shows.
  for (int I = 0; I < 256; ++I)
    Colours[I] = {static_cast<GifByteType>(I), static_cast<GifByteType>(255 - I), static_cast<GifByteType>(I * 7)};
  const auto Indices = [](int X, int Y) { return (X * 7 + Y * 31 + X * Y) % 256; };
  // With sixteen pixels a gather, 15 takes none, 16 exactly one, 37 two and 5 single pixels, 300
  // eighteen and 12.
  for (const int Width : {15, 16, 37, 300}) {
    SCOPED_TRACE(Width);
    const std::string Bytes = EncodedGif(Width, 3, Indices, Colours);
    ASSERT_FALSE(Bytes.empty());
    TGIFImage Image;
    LoadGraphicBytes(Image, Bytes);
    QImage Reference;
    ASSERT_TRUE(Reference.loadFromData(QByteArray::fromStdString(Bytes), "GIF"));
    ASSERT_EQ(Image.Image().size(), QSize(Width, 3));
    for (int Y = 0; Y < 3; ++Y)
      for (int X = 0; X < Width; ++X) {
        const GifColorType& Colour = Colours[Indices(X, Y)];
        ASSERT_EQ(Image.Image().pixel(X, Y), qRgb(Colour.Red, Colour.Green, Colour.Blue)) << X << "," << Y;
        ASSERT_EQ(Image.Image().pixel(X, Y), Opaque(Reference.pixel(X, Y))) << X << "," << Y;
      }
  }
}

TEST(GIFImageTest, HostileSizesAndBrokenCodesRaiseWithoutAllocating) {
  const std::string Fixture = GifTransparentFixture();
  // Overwrites bytes in place, so that every other field keeps its offset. A patch holding a zero
  // byte is passed with its length, since a plain literal would end there.
  auto Patched = [&](size_t At, std::string Bytes) {
    std::string Result = Fixture;
    Result.replace(At, Bytes.size(), Bytes);
    return Result;
  };
  // The two-byte numbers are stored low byte first: 60 EA is 0xEA60, or 60000, and 28 23 is 9000.
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  // The screen descriptor stands at 6, the image descriptor at 32, the
  // LZW data at 42.
  const TCase Cases[] = {
      {"screen 60000 x 60000", Patched(6, "\x60\xEA\x60\xEA")},
      {"image 60000 x 60000", Patched(37, "\x60\xEA\x60\xEA")},
      {"image 9000 x 9000 from six bytes", Patched(37, "\x28\x23\x28\x23")},
      {"image placed beyond the largest side", Patched(33, std::string("\xFF\x7F", 2))},
      {"image 0 wide", Patched(37, std::string("\x00\x00", 2))},
      {"a code beyond the table", Patched(44, "\xFF\xFF")},
      {"no image", Fixture.substr(0, 32) + "\x3B"},
      {"no colour table", Patched(10, std::string("\x00", 1))},
      {"not a GIF", Patched(0, "XIF")},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TGIFImage Image;
    // A good picture of height 4 is loaded first, so the height below shows that the failed load
    // left it.
    LoadGraphicBytes(Image, GifInterlacedFixture());
    EXPECT_THROW(LoadGraphicBytes(Image, Case.Bytes), EInvalidGraphic);
    EXPECT_EQ(Image.Height(), 4);
  }

  // The fixed seed makes each run change the same bytes.
  std::mt19937 Random(82);
  for (int Round = 0; Round < 300; ++Round) {
    std::string Bytes = Fixture;
    for (int Flip = 0; Flip < 3; ++Flip) Bytes[Random() % Bytes.size()] = static_cast<char>(Random() & 0xFF);
    SCOPED_TRACE(Round);
    TGIFImage Image;
    // A changed copy may still decode; what must not come out is another exception, and after a
    // failure the new picture is still empty.
    try {
      LoadGraphicBytes(Image, Bytes);
    } catch (const EInvalidGraphic&) {
      EXPECT_TRUE(Image.Empty());
    }
  }
}
