/*
 * Checks the picture control by painting it off screen and reading pixels back. The helpers give
 * each control a yellow ground without a border and load it with a solid bitmap, so a wrong edge
 * shows as a wrong colour. The expected rectangle is compared with PictureRect and then with the
 * painted corners, which ties the computed layout to what is really drawn. ScaleCount shows
 * whether a paint reused the kept scaled picture.
 */
#include "platform/ui/ImageBase.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/classlib/tests/support/StringStream.h"
#include "platform/ui/GIFImage.h"
#include "platform/ui/tests/support/PictureFixtures.h"

namespace {

// The alpha byte is FF because At returns every pixel with full alpha.
constexpr QRgb Back = 0xFFFFFF00;  // the control's colour, yellow

void Borderless(TImageBase& Image) {
  // All four styles are set, so the result does not depend on which one is active while the test
  // runs.
  for (TEditStyleKind Kind :
       {TEditStyleKind::Normal, TEditStyleKind::Disabled, TEditStyleKind::Focused, TEditStyleKind::Hot}) {
    Image.Style(Kind).BorderStyle = TEditBorderStyle::ebsNone;
    Image.Style(Kind).Color = clYellow;
  }
}

// A picture of one colour.
void ShowPlain(TImageBase& Image, int Width, int Height, TColor Color = clRed) {
  TBitmap Bitmap;
  Bitmap.SetSize(Width, Height);
  Bitmap.Canvas().Brush.Color = Color;
  Bitmap.Canvas().FillRect(QRect(0, 0, Width, Height));
  Image.Picture().SetGraphic(&Bitmap);
}

// Each call grabs and so paints the whole control, which also counts for the scaling tests. The
// alpha is forced to FF so that only the colour is compared.
QRgb At(TImageBase& Image, int X, int Y) { return Image.grab().toImage().pixel(X, Y) | 0xFF000000u; }

}  // namespace

TEST(ImageBaseTest, OwnSizeStretchedAndProportionalPicturesInPlace) {
  struct TCase {
    const char* Name;
    int PictureWidth, PictureHeight;
    bool Stretch, Proportional, Center;
    QRect Expected;  // in a 100 x 60 control without a border
  };
  // Fitted and stretched, 40 x 20 grows by the smaller of 100/40 = 2.5 and 60/20 = 3, giving 100 x
  // 50 with (60 - 50) / 2 = 5 above. Centring rounds down: 200 x 50 is halved to 100 x 25 and
  // starts at 17, not 17.5.
  const TCase Cases[] = {
      {"own size", 40, 20, false, false, false, {0, 0, 40, 20}},
      {"own size centred", 40, 20, false, false, true, {30, 20, 40, 20}},
      {"stretched", 40, 20, true, false, false, {0, 0, 100, 60}},
      {"proportional, smaller", 40, 20, false, true, true, {30, 20, 40, 20}},
      {"proportional and stretched: fitted", 40, 20, true, true, true, {0, 5, 100, 50}},
      {"proportional, wider", 200, 50, false, true, true, {0, 17, 100, 25}},
      {"proportional, taller", 30, 120, false, true, true, {42, 0, 15, 60}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TImageBase Image;
    Borderless(Image);
    Image.resize(100, 60);
    Image.SetStretch(Case.Stretch);
    Image.SetProportional(Case.Proportional);
    Image.SetCenter(Case.Center);
    ShowPlain(Image, Case.PictureWidth, Case.PictureHeight);
    EXPECT_EQ(Image.PictureRect(), Case.Expected);
    const QRect& R = Case.Expected;
    EXPECT_EQ(At(Image, R.left(), R.top()), 0xFFFF0000u);
    // QRect's right and bottom are the last pixels inside, so this corner still belongs to the
    // picture.
    EXPECT_EQ(At(Image, R.right(), R.bottom()), 0xFFFF0000u);
    // A picture that reaches column 99 has no neighbour in the control to look at.
    if (R.right() < 99) {
      EXPECT_EQ(At(Image, R.right() + 1, R.bottom()), Back);
    }
    if (R.bottom() < 59) {
      EXPECT_EQ(At(Image, R.left(), R.bottom() + 1), Back);
    }
  }
}

TEST(ImageBaseTest, PaintingReusesTheScaledPictureUntilSizeOrPictureChange) {
  TImageBase Image;
  Borderless(Image);
  Image.resize(100, 60);
  Image.SetStretch(true);
  ShowPlain(Image, 10, 10);
  Image.grab();
  Image.grab();
  EXPECT_EQ(Image.ScaleCount(), 1);
  Image.resize(120, 60);
  Image.grab();
  Image.grab();
  EXPECT_EQ(Image.ScaleCount(), 2);
  // Same size but another colour: a kept picture recognised by its size alone would still show red
  // here.
  ShowPlain(Image, 10, 10, clLime);
  EXPECT_EQ(At(Image, 50, 30), 0xFF00FF00u);
  EXPECT_EQ(Image.ScaleCount(), 3);
  // A picture at its own size is not scaled.
  Image.SetStretch(false);
  Image.grab();
  EXPECT_EQ(Image.ScaleCount(), 3);
}

TEST(ImageBaseTest, TheBorderFramesThePictureAndTransparentPixelsShowTheColour) {
  TImageBase Image;
  Borderless(Image);
  // Only the normal style gets the frame. It takes one pixel on each side, so 20 x 20 leaves 18 x
  // 18 from (1, 1).
  Image.Style().BorderStyle = TEditBorderStyle::ebsSingle;
  Image.resize(20, 20);
  TGIFImage Gif;
  TStringStream Stream(GifTransparentFixture());
  Gif.LoadFromStream(Stream);
  Image.Picture().SetGraphic(&Gif);
  EXPECT_EQ(Image.ContentRect(), QRect(1, 1, 18, 18));
  EXPECT_EQ(Image.PictureRect(), QRect(1, 1, 2, 2));
  EXPECT_EQ(At(Image, 0, 0), EditBorderColors::Frame);
  EXPECT_EQ(At(Image, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(At(Image, 1, 2), 0xFF0000FFu);
  // The lower right pixel of the 2 x 2 picture is transparent, so the yellow ground shows through.
  EXPECT_EQ(At(Image, 2, 2), Back);
  EXPECT_EQ(At(Image, 10, 10), Back);
  Image.Picture().SetGraphic(nullptr);
  EXPECT_TRUE(Image.PictureRect().isEmpty());
  EXPECT_EQ(At(Image, 1, 1), Back);
}
