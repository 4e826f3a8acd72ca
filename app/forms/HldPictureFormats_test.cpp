/*
 * Checks that the GIF, JPEG and PCX formats registered at start-up are recognised, shown and
 * stored again without change. Each sample becomes a record, and the test walks through the
 * records while a provider fills the picture from the current one.
 */
#include "app/forms/HldPictureFormats.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "app/dataui/tests/support/BlobProviderFixture.h"
#include "app/forms/HldControls.h"
#include "platform/ui/GIFImage.h"
#include "platform/ui/JPEGImage.h"
#include "platform/ui/Pcxctrl.h"
#include "platform/ui/tests/support/PcxFixtures.h"
#include "platform/ui/tests/support/PictureFixtures.h"

namespace {

class HldPictureFormatsTest : public BlobProviderTest {
protected:
  // The format table is shared beyond one test, so it is emptied before start-up registers into it
  // and again after the test.
  void SetUp() override {
    BlobProviderTest::SetUp();
    TKdbBlobProvider::ResetBlobFormats();
    // Start-up may run more than once; the formats stay registered once.
    InitializeHldControls();
    InitializeHldControls();
  }
  void TearDown() override {
    BlobProviderTest::TearDown();
    TKdbBlobProvider::ResetBlobFormats();
  }
};

}  // namespace

TEST_F(HldPictureFormatsTest, FieldsShowGifJpegAndPcxAndPostTheirBytesUnchanged) {
  const std::string Jpeg = JpegQuartersFixture();
  // Half a JPEG still begins with FF D8, so its kind is recognised, but it cannot be shown and a
  // message picture takes its place.
  const std::string HalfJpeg = Jpeg.substr(0, Jpeg.size() / 2);
  struct TCase {
    const char* Name;
    std::string Bytes;
    uint8_t Kind;
    const char* Description;
    const char* Extension;
    const std::type_info* Class;  // nil: the message picture
    QRgb TopLeft;
  };
  const TCase Cases[] = {
      {"gif", GifTransparentFixture(), 5, "Compuserve ", "gif", &typeid(TGIFImage), qRgb(255, 0, 0)},
      {"jpeg", Jpeg, 6, "JPEG", "jpg", &typeid(TJPEGImage), 0},
      {"pcx", Pcx256Fixture(), 2, "PCX", "pcx", &typeid(TPCXBitmap), qRgb(255, 0, 0)},
      {"jpeg cut in half", HalfJpeg, 6, "JPEG", "jpg", nullptr, 0},
  };
  std::vector<std::string> Blobs;
  for (const TCase& Case : Cases) Blobs.push_back(Case.Bytes);
  AddRecords(Blobs);
  TKdbBlobProvider& Shown = Provider(&FPicture);
  TDataSet& Set = *FSource.DataSet();
  Set.First();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Shown.Kind(), Case.Kind);
    EXPECT_EQ(Shown.Description(), Case.Description);
    EXPECT_EQ(Shown.Extension(), Case.Extension);
    ASSERT_NE(FPicture.Graphic(), nullptr);
    if (Case.Class) {
      EXPECT_EQ(typeid(*FPicture.Graphic()), *Case.Class);
      EXPECT_FALSE(Shown.HasRawData());
      // A TopLeft of 0 skips the pixel check, as for the JPEG.
      if (Case.TopLeft) {
        EXPECT_EQ(ImageOf(FPicture).pixel(0, 0) | 0xFF000000u, Case.TopLeft);
      }
    } else {
      EXPECT_TRUE(Shown.HasRawData());
      EXPECT_EQ(ImageOf(FPicture),
                TKdbBlobProvider::CreateMessageBitmap(std::string(Case.Description) + " kann nicht dargestellt werden")
                    ->Image());
    }
    // A post that writes the picture writes its bytes as they were read.
    Set.Edit();
    Set.FieldByName("Nr")->SetAsInteger(Set.FieldByName("Nr")->AsInteger() + 10);
    // Marks the picture as changed, so that the post writes it and not just the number.
    Shown.DataLink().Modified();
    Set.Post();
    // Two bytes precede the picture: twice the kind, then zero. A GIF of kind 5 is stored as 10, 0
    // and its own bytes.
    EXPECT_EQ(Stored(Set), std::string(1, static_cast<char>(Case.Kind * 2)) + '\0' + Case.Bytes);
    Set.Next();
  }
}
