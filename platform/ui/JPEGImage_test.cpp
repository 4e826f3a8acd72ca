/*
 * Checks the JPEG reader on a small picture of four coloured quarters, first intact and then
 * damaged. The intact one is compared with the expected colours and with Qt's own reader. The
 * damaged ones must either raise EInvalidGraphic and leave the graphic empty or decode to a
 * bounded size.
 */
#include "platform/ui/JPEGImage.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/ui/tests/support/PictureFixtures.h"

namespace {

// JPEG is lossy, so each colour channel may differ by Tolerance. Alpha is not compared.
bool Near(QRgb Pixel, QRgb Expected, int Tolerance) {
  return std::abs(qRed(Pixel) - qRed(Expected)) <= Tolerance &&
         std::abs(qGreen(Pixel) - qGreen(Expected)) <= Tolerance &&
         std::abs(qBlue(Pixel) - qBlue(Expected)) <= Tolerance;
}

// The fixture's start-of-frame segment, where height and width stand.
size_t FrameHeaderAt(const std::string& Jpeg) { return Jpeg.find("\xFF\xC0"); }

}  // namespace

TEST(JPEGImageTest, TheQuartersDecodeInPlaceAsQtReadsThem) {
  TJPEGImage Image;
  EXPECT_TRUE(Image.Empty());
  LoadGraphicBytes(Image, JpegQuartersFixture());
  ASSERT_EQ(Image.Width(), 16);
  ASSERT_EQ(Image.Height(), 16);
  const QImage& Pixels = Image.Image();
  EXPECT_TRUE(Near(Pixels.pixel(3, 3), qRgb(255, 0, 0), 24));
  EXPECT_TRUE(Near(Pixels.pixel(12, 3), qRgb(0, 255, 0), 24));
  EXPECT_TRUE(Near(Pixels.pixel(3, 12), qRgb(0, 0, 255), 24));
  EXPECT_TRUE(Near(Pixels.pixel(12, 12), qRgb(255, 255, 0), 24));

  // Qt's own reader is the independent reference for every pixel.
  QImage Reference;
  ASSERT_TRUE(Reference.loadFromData(QByteArray::fromStdString(JpegQuartersFixture()), "JPG"));
  for (int Y = 0; Y < 16; ++Y)
    for (int X = 0; X < 16; ++X) EXPECT_TRUE(Near(Pixels.pixel(X, Y), Reference.pixel(X, Y), 4)) << X << "," << Y;
}

TEST(JPEGImageTest, HostileHeadersAndFlippedBytesRaiseAndNeverEndTheProgram) {
  const std::string Fixture = JpegQuartersFixture();
  const size_t Frame = FrameHeaderAt(Fixture);
  // Without the marker the offsets below would index outside the string.
  ASSERT_NE(Frame, std::string::npos);
  auto WithSize = [&](int Width, int Height) {
    std::string Bytes = Fixture;
    // After the two marker bytes come a two-byte length and one byte of precision, so height
    // starts at 5 and width at 7, high byte first: 60000 is stored as EA 60.
    Bytes[Frame + 5] = static_cast<char>(Height >> 8);
    Bytes[Frame + 6] = static_cast<char>(Height & 0xFF);
    Bytes[Frame + 7] = static_cast<char>(Width >> 8);
    Bytes[Frame + 8] = static_cast<char>(Width & 0xFF);
    return Bytes;
  };
  std::string NoMarker = Fixture;
  NoMarker[1] = 'X';
  // 40000 x 8 is only 320,000 pixels, so it tests a single long side, while 20000 x 20000 tests
  // the total. The two lone bytes start a picture and then end.
  const std::string Cases[] = {WithSize(60000, 60000), WithSize(40000, 8), WithSize(20000, 20000), WithSize(0, 16),
                               NoMarker, "\xFF\xD8", "GIF89a"};
  for (const std::string& Bytes : Cases) {
    TJPEGImage Image;
    EXPECT_THROW(LoadGraphicBytes(Image, Bytes), EInvalidGraphic);
    EXPECT_TRUE(Image.Empty());
  }

  // Damaged data decodes to the picture's size or raises, never more.
  std::mt19937 Random(82);
  // The fixed seed makes every run damage the same bytes, so a reported round can be repeated.
  // Flips may hit one byte twice, so up to four bytes change.
  for (int Round = 0; Round < 300; ++Round) {
    std::string Bytes = Fixture;
    for (int Flip = 0; Flip < 4; ++Flip)
      Bytes[Random() % Bytes.size()] = static_cast<char>(Random() & 0xFF);
    SCOPED_TRACE(Round);
    TJPEGImage Image;
    try {
      LoadGraphicBytes(Image, Bytes);
      EXPECT_LE(Image.Width() * Image.Height(), 100'000'000);
    } catch (const EInvalidGraphic&) {
      EXPECT_TRUE(Image.Empty());
    }
  }
}
