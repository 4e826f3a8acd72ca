#include "platform/ui/GIFImage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <random>
#include <string>

#include "platform/ui/tests/support/PictureFixtures.h"

namespace {

QRgb Opaque(QRgb Pixel) { return Pixel | 0xFF000000u; }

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
  QPainter(&Control).drawImage(0, 0, Image.Image());
  EXPECT_EQ(Control.pixel(1, 1), qRgb(0x12, 0x34, 0x56));
  EXPECT_EQ(Control.pixel(0, 1), qRgb(0, 0, 255));
}

TEST(GIFImageTest, HostileSizesAndBrokenCodesRaiseWithoutAllocating) {
  const std::string Fixture = GifTransparentFixture();
  auto Patched = [&](size_t At, std::string Bytes) {
    std::string Result = Fixture;
    Result.replace(At, Bytes.size(), Bytes);
    return Result;
  };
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
    LoadGraphicBytes(Image, GifInterlacedFixture());
    EXPECT_THROW(LoadGraphicBytes(Image, Case.Bytes), EInvalidGraphic);
    EXPECT_EQ(Image.Height(), 4);
  }

  std::mt19937 Random(82);
  for (int Round = 0; Round < 300; ++Round) {
    std::string Bytes = Fixture;
    for (int Flip = 0; Flip < 3; ++Flip) Bytes[Random() % Bytes.size()] = static_cast<char>(Random() & 0xFF);
    SCOPED_TRACE(Round);
    TGIFImage Image;
    try {
      LoadGraphicBytes(Image, Bytes);
    } catch (const EInvalidGraphic&) {
      EXPECT_TRUE(Image.Empty());
    }
  }
}
