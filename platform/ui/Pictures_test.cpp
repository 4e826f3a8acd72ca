#include "platform/ui/Pictures.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/classlib/tests/support/StringStream.h"

namespace {

// A 2 x 1 bitmap of 24 bits per pixel written by hand: a red and a blue
// pixel, the row padded to 8 bytes.
std::string TwoPixelBmp() {
  const unsigned char Bytes[] = {
      'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,        // file header: size, offset of the pixels
      40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,      // info header: width, height, planes, bits
      0, 0, 0, 0, 8, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0,              // blue, green, red per pixel
  };
  return std::string(reinterpret_cast<const char*>(Bytes), sizeof(Bytes));
}

bool IsWhite(QRgb Pixel) { return (Pixel & 0xFFFFFF) == 0xFFFFFF; }

}  // namespace

TEST(PicturesTest, ABitmapReadsAndWritesBmpFiles) {
  TBitmap Bitmap;
  EXPECT_TRUE(Bitmap.Empty());
  TStringStream Fixture(TwoPixelBmp());
  Bitmap.LoadFromStream(Fixture);
  ASSERT_EQ(Bitmap.Width(), 2);
  ASSERT_EQ(Bitmap.Height(), 1);
  EXPECT_EQ(Bitmap.Image().pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Bitmap.Image().pixel(1, 0) & 0xFFFFFF, 0x0000FFu);

  // Written as a BMP file again, it reads back the same.
  TStringStream Saved;
  Bitmap.SaveToStream(Saved);
  ASSERT_GE(Saved.Bytes().size(), 54u);
  EXPECT_EQ(Saved.Bytes().substr(0, 2), "BM");
  Saved.SetPosition(0);
  TBitmap Again;
  Again.LoadFromStream(Saved);
  EXPECT_EQ(Again.Image().convertToFormat(QImage::Format_RGB32), Bitmap.Image().convertToFormat(QImage::Format_RGB32));

  // Reading starts at the stream's position.
  TStringStream Behind("xyz" + TwoPixelBmp());
  Behind.SetPosition(3);
  TBitmap Third;
  Third.LoadFromStream(Behind);
  EXPECT_EQ(Third.Width(), 2);
}

TEST(PicturesTest, BytesThatAreNoBitmapRaiseAndKeepTheBitmap) {
  std::string Cut = TwoPixelBmp();
  Cut.resize(40);
  // A size no image can have.
  std::string Huge = TwoPixelBmp();
  Huge[20] = Huge[21] = Huge[24] = Huge[25] = '\x7F';
  const std::string Cases[] = {"", std::string("\x42\x00\x01\x02", 4), "BM", Cut, Huge};
  for (const std::string& Bytes : Cases) {
    SCOPED_TRACE(testing::PrintToString(Bytes.substr(0, 8)));
    TBitmap Bitmap;
    Bitmap.SetSize(3, 4);
    TStringStream Stream(Bytes);
    EXPECT_THROW(Bitmap.LoadFromStream(Stream), EInvalidGraphic);
    EXPECT_EQ(Bitmap.Width(), 3);
    EXPECT_EQ(Bitmap.Height(), 4);
  }
}

TEST(PicturesTest, TheCanvasWrapsTextInsideItsRectangle) {
  TBitmap Bitmap;
  Bitmap.SetSize(120, 50);
  Bitmap.Canvas().Brush.Color = clWhite;
  Bitmap.Canvas().FillRect(QRect(0, 0, 120, 50));
  Bitmap.Canvas().Font.Color = clBlack;
  const QRect Box(QPoint(5, 5), QPoint(114, 44));
  Bitmap.Canvas().DrawWrappedText(Box, "Windows Wave kann nicht dargestellt werden");
  int Inked = 0, FirstRow = 50, LastRow = -1;
  for (int Y = 0; Y < 50; ++Y)
    for (int X = 0; X < 120; ++X) {
      if (IsWhite(Bitmap.Image().pixel(X, Y))) continue;
      EXPECT_TRUE(Box.contains(X, Y)) << X << "," << Y;
      ++Inked;
      FirstRow = std::min(FirstRow, Y);
      LastRow = std::max(LastRow, Y);
    }
  EXPECT_GT(Inked, 50);
  // One line of this font is less than 20 pixels high: the text took more.
  EXPECT_GT(LastRow - FirstRow, 20);
}

TEST(PicturesTest, APictureKeepsACopyOfItsGraphic) {
  TBitmap Bitmap;
  Bitmap.SetSize(4, 4);
  TPicture Picture;
  EXPECT_EQ(Picture.Graphic(), nullptr);
  Picture.SetGraphic(&Bitmap);
  ASSERT_NE(Picture.Graphic(), nullptr);
  EXPECT_NE(Picture.Graphic(), &Bitmap);
  EXPECT_NE(dynamic_cast<TBitmap*>(Picture.Graphic()), nullptr);
  Bitmap.Canvas().Brush.Color = clBlack;
  Bitmap.Canvas().FillRect(QRect(0, 0, 4, 4));
  Bitmap.SetSize(8, 8);
  EXPECT_EQ(Picture.Width(), 4);
  EXPECT_TRUE(IsWhite(static_cast<TBitmap*>(Picture.Graphic())->Image().pixel(1, 1)));
  Picture.SetGraphic(nullptr);
  EXPECT_EQ(Picture.Graphic(), nullptr);
  EXPECT_EQ(Picture.Width(), 0);
}
