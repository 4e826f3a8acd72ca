/*
 * Runs the picture classes through the same checks with one sample of each. Loading and saving
 * must give back the bytes read, also from a clone and from the graphic inside a TPicture; a cut
 * file must raise and leave the former picture and bytes in place. The last test covers the choice
 * of class by extension and loads real files from a temporary directory, where each failure must
 * keep the picture already loaded.
 */
#include "platform/ui/GraphicFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "platform/classlib/tests/support/StringStream.h"
#include "platform/ui/GIFImage.h"
#include "platform/ui/JPEGImage.h"
#include "platform/ui/Pcxctrl.h"
#include "platform/ui/tests/support/PcxFixtures.h"
#include "platform/ui/tests/support/PictureFixtures.h"

namespace {

std::string Saved(const TGraphic& Graphic) {
  TStringStream Stream;
  Graphic.SaveToStream(Stream);
  return Stream.Bytes();
}

struct TClassCase {
  const char* Name;
  TGraphicClass Class;
  std::string Bytes;
};

// One picture of each class, in bytes that the class would not write
// itself (Qt writes a 4-bit BMP with 8 bits per pixel).
std::vector<TClassCase> ClassCases() {
  return {{"bmp", &MakeGraphic<TBitmap>, Pcx16FixtureAsBmp()},
          {"pcx", &MakeGraphic<TPCXBitmap>, Pcx256Fixture()},
          {"jpeg", &MakeGraphic<TJPEGImage>, JpegQuartersFixture()},
          {"gif", &MakeGraphic<TGIFImage>, GifTransparentFixture()}};
}

}  // namespace

TEST(GraphicFilesTest, EveryPictureClassWritesTheBytesItWasReadAndSoDoesItsClone) {
  for (const TClassCase& Case : ClassCases()) {
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<TGraphic> Graphic = Case.Class();
    // A graphic that has read nothing writes nothing.
    EXPECT_EQ(Saved(*Graphic), "");
    LoadGraphicBytes(*Graphic, Case.Bytes);
    EXPECT_TRUE(Saved(*Graphic) == Case.Bytes);
    std::unique_ptr<TGraphic> Clone = Graphic->Clone();
    // typeid looks through the reference at the object itself, so a clone cut down to a base class
    // would show.
    EXPECT_EQ(typeid(*Clone), typeid(*Graphic));
    EXPECT_TRUE(Saved(*Clone) == Case.Bytes);
    TPicture Picture;
    Picture.SetGraphic(Graphic.get());
    EXPECT_TRUE(Saved(*Picture.Graphic()) == Case.Bytes);
    EXPECT_EQ(Picture.Graphic()->Image(), Graphic->Image());
  }

  // A bitmap drawn on is written as a new BMP file of what it shows.
  TBitmap Bitmap;
  LoadGraphicBytes(Bitmap, Pcx256FixtureAsBmp());
  TBitmap Drawn(Bitmap);
  Drawn.SetSize(2, 2);
  Drawn.Canvas().Brush.Color = clRed;
  Drawn.Canvas().FillRect(QRect(0, 0, 1, 1));
  const std::string Changed = Saved(Drawn);
  TBitmap Again;
  LoadGraphicBytes(Again, Changed);
  EXPECT_EQ(Again.Width(), 2);
  // The mask drops the alpha, leaving red in the high byte of the colour.
  EXPECT_EQ(Again.Image().pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  // The bitmap it was copied from still writes what it read.
  EXPECT_TRUE(Saved(Bitmap) == Pcx256FixtureAsBmp());
}

TEST(GraphicFilesTest, CompressedPicturesCutAtEveryOffsetRaiseAndKeepTheGraphic) {
  for (const TClassCase& Case : ClassCases()) {
    // A class not derived from TCompressedGraphic is passed over; the graphic made for the
    // question is dropped at once.
    if (!dynamic_cast<TCompressedGraphic*>(Case.Class().get())) continue;
    SCOPED_TRACE(Case.Name);
    std::unique_ptr<TGraphic> Graphic = Case.Class();
    LoadGraphicBytes(*Graphic, Case.Bytes);
    const QImage Before = Graphic->Image();
    // A GIF is complete without its trailer byte.
    const size_t Whole = Case.Bytes.size() - (std::string(Case.Name) == "gif" ? 1 : 0);
    for (size_t Cut = 0; Cut < Whole; ++Cut) {
      SCOPED_TRACE(Cut);
      EXPECT_THROW(LoadGraphicBytes(*Graphic, Case.Bytes.substr(0, Cut)), EInvalidGraphic);
      EXPECT_TRUE(Graphic->Image() == Before);
      EXPECT_TRUE(Saved(*Graphic) == Case.Bytes);
    }
  }
}

TEST(GraphicFilesTest, TheClassFollowsTheFileExtension) {
  struct TCase {
    const char* Extension;
    TGraphicClass Class;
  };
  const TCase Cases[] = {{"bmp", &MakeGraphic<TBitmap>},     {".BMP", &MakeGraphic<TBitmap>},
                         {"pcx", &MakeGraphic<TPCXBitmap>},  {"Gif", &MakeGraphic<TGIFImage>},
                         {"jpg", &MakeGraphic<TJPEGImage>},  {".jpeg", &MakeGraphic<TJPEGImage>},
                         {"wmf", nullptr},                   {"wav", nullptr},
                         {"", nullptr},                      {"jpe", nullptr}};
  // Entries are compared as function pointers; "jpe" shows that the whole extension must match,
  // not its start.
  for (const TCase& Case : Cases) EXPECT_EQ(GraphicClassOfExtension(Case.Extension), Case.Class) << Case.Extension;

  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  auto Write = [&](const char* Name, const std::string& Bytes) {
    const QString Path = Dir.filePath(Name);
    QFile File(Path);
    // EXPECT rather than ASSERT, as the latter returns nothing and this lambda returns a path.
    EXPECT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Bytes.data(), static_cast<qint64>(Bytes.size()));
    return Path.toStdString();
  };
  TPicture Picture;
  LoadPictureFromFile(Picture, Write("Bild.JPG", JpegQuartersFixture()));
  ASSERT_NE(dynamic_cast<TJPEGImage*>(Picture.Graphic()), nullptr);
  EXPECT_EQ(Picture.Width(), 16);

  // Failures keep the picture.
  const std::string Failing[] = {Write("Bild.gif", JpegQuartersFixture()), Write("Bild.wav", "RIFF"),
                                 Write("ohne", GifTransparentFixture()), Dir.filePath("fehlt.gif").toStdString()};
  // The causes differ: JPEG data under .gif, an extension no class reads, none at all, and a file
  // that is not there. They raise different classes, so only the base Exception is expected.
  for (const std::string& Name : Failing) {
    SCOPED_TRACE(Name);
    EXPECT_THROW(LoadPictureFromFile(Picture, Name), Exception);
    EXPECT_NE(dynamic_cast<TJPEGImage*>(Picture.Graphic()), nullptr);
  }
  // The loop has already shown that this call raises; here only the text counts.
  try {
    LoadPictureFromFile(Picture, Failing[1]);
  } catch (const EInvalidGraphic& Error) {
    EXPECT_STREQ(Error.what(), "Unknown picture file extension (.wav)");
  }
}
