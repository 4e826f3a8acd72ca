// The pictures as a user meets them: the sample made by kdb_make_sample,
// its table Kunde opened through the database and table components, the
// pictures fixture's controls made by the factory with the table's data
// source, read through the pixels they show.
#include <QTest>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "access/KdbDatabase.h"
#include "access/KdbTableComponent.h"
#include "access/tests/support/AccessFixture.h"
#include "app/dataui/KdbBlobProvider.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldFieldButtons.h"
#include "app/forms/HldImage.h"
#include "app/forms/HldImageEditorForm.h"
#include "app/forms/HldMemo.h"
#include "app/forms/HldMemoEditorForm.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/tests/support/ControlsFixtureForm.h"
#include "app/forms/tests/support/TestControls.h"
#include "platform/ui/UiGraphics.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

const QRgb PictureRed = qRgb(255, 0, 0), PictureGreen = qRgb(0, 255, 0), PictureBlue = qRgb(0, 0, 255),
           PictureYellow = qRgb(255, 255, 0);

// Whether two colours are near each other (JPEG and scaling move them).
bool PictureNear(QRgb A, QRgb B) {
  return std::abs(qRed(A) - qRed(B)) < 60 && std::abs(qGreen(A) - qGreen(B)) < 60 &&
         std::abs(qBlue(A) - qBlue(B)) < 60;
}

// The pixels DX across and DY down or up from the middle of Shown: top
// left, top right, bottom left, bottom right.
void ExpectQuarters(const QImage& Shown, int DX, int DY, std::array<QRgb, 4> Colours) {
  const int x = Shown.width() / 2, y = Shown.height() / 2;
  const QPoint points[] = {{x - DX, y - DY}, {x + DX, y - DY}, {x - DX, y + DY}, {x + DX, y + DY}};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(PictureNear(Shown.pixel(points[i]), Colours[i])) << i << " " << std::hex << Shown.pixel(points[i]);
}

class HldPicturesUserTest : public AccessTest {
protected:
  void SetUp() override {
    AccessTest::SetUp();
    const std::string sample = FDir / "Muster";
    const std::string command = std::string(KDB_MAKE_SAMPLE) + " '" + sample + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    RegisterTestControlClasses();
    InitializeHldControls();
    SetScaleFactors(96, 240, 96, 240);
    Database.SetDatabaseName("Muster");
    Database.SetLocation(sample + "/Daten");
    Database.Open();
    Table.SetDatabaseName("Muster");
    Table.SetTableName("Kunde");
    Table.Open();
    Source.SetDataSet(&Table);
    Form = new TTestFormHost(nullptr);
    Form->resize(600, 280);
    THldMask mask;
    BuildPicturesFixtureForm(mask, Logos(sample));
    for (const auto& element : mask.GetPage(0)->Elements)
      if (TComponent* control = CreateMaskControl(*element, Form, Form, &Source)) Controls[element->Name] = control;
    Form->show();
  }
  void TearDown() override {
    delete Form;
    RunDeferredDeletes();
    UnregisterTestControlClasses();
    Source.SetDataSet(nullptr);
    Table.Close();
    Database.Close();
    AccessTest::TearDown();
  }
  // The sample's BMP, JPEG and GIF of records 1 to 3 and its logo file.
  TPicturesFixtureLogos Logos(const std::string& Sample) {
    TPicturesFixtureLogos logos;
    GoTo(1);
    for (std::string* picture : {&logos.Bmp, &logos.Jpeg, &logos.Gif}) {
      const std::vector<uint8_t> bytes = StoredPicture();
      picture->assign(bytes.begin() + 2, bytes.end());
      Table.Next();
    }
    GoTo(1);
    logos.PcxFile = Sample + "/Bilder/Logo.pcx";
    return logos;
  }
  template <class T>
  T* Control(const std::string& Name) {
    auto* control = dynamic_cast<T*>(Controls[Name]);
    EXPECT_NE(control, nullptr) << Name;
    return control;
  }
  void GoTo(int Record) {
    Table.First();
    if (Record > 1) Table.MoveBy(Record - 1);
  }
  std::vector<uint8_t> StoredPicture() { return Table.GetBlobData(Table.FieldByName("Bild"), Table.ActiveBuffer()); }

  KdbDataSet::TKdbDatabase Database;
  KdbDataSet::TKdbTable Table;
  TDataSource Source;
  TTestFormHost* Form = nullptr;
  std::map<std::string, TComponent*> Controls;
};

}  // namespace

// The bound control of 320 x 240 shows the 160 x 120 picture at its own
// size in its middle: each quarter's middle lies 40 pixels across and 30
// down or up from the control's middle.
TEST_F(HldPicturesUserTest, EachRecordShowsItsFormatsQuartersAndTheCutJpegItsMessage) {
  auto* image = Control<THldImage>("Bild");
  ASSERT_NE(image, nullptr);
  const QRgb own = ColorToQColor(image->GetColor()).rgb();
  struct Case {
    int Record;
    QRgb TopLeft, TopRight, BottomLeft, BottomRight;
  };
  const Case cases[] = {{1, PictureRed, PictureGreen, PictureBlue, PictureYellow},
                        {2, PictureRed, PictureGreen, PictureBlue, PictureYellow},
                        {3, PictureRed, PictureGreen, PictureBlue, own},
                        {4, PictureRed, PictureGreen, PictureBlue, PictureYellow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Record);
    GoTo(c.Record);
    const QImage shown = image->grab().toImage();
    ExpectQuarters(shown, 40, 30, {c.TopLeft, c.TopRight, c.BottomLeft, c.BottomRight});
  }
  GoTo(5);
  ASSERT_TRUE(image->Provider().HasRawData());
  const std::vector<uint8_t> before = StoredPicture();
  EXPECT_NE(image->Picture().Graphic(), nullptr);
  // Posting another field keeps the cut picture's bytes.
  Table.Edit();
  Table.FieldByName("Ort")->SetAsString("Bremerhaven");
  Table.Post();
  GoTo(5);
  EXPECT_EQ(Table.FieldByName("Ort")->AsString(), "Bremerhaven");
  EXPECT_EQ(StoredPicture(), before);
}

// Logos of 110 x 90, proportional: the 160 x 120 pictures shrink to fill
// their width, in the middle.  The GIF's transparent quarter shows the
// logo's colour.
TEST_F(HldPicturesUserTest, LogosShowTheirEmbeddedAndLinkedPictures) {
  struct Case {
    const char* Name;
    bool Transparent;
  };
  for (const Case& c : {Case{"LogoBmp", false}, Case{"LogoJpeg", false}, Case{"LogoGif", true}, Case{"LogoPcx", false}}) {
    SCOPED_TRACE(c.Name);
    auto* logo = Control<THldImage>(c.Name);
    ASSERT_NE(logo, nullptr);
    const QRgb corner = c.Transparent ? ColorToQColor(logo->GetColor()).rgb() : PictureYellow;
    ExpectQuarters(logo->grab().toImage(), 25, 18, {PictureRed, PictureGreen, PictureBlue, corner});
  }
}

TEST_F(HldPicturesUserTest, TheButtonsOpenTheRecordsMemoAndPicture) {
  GoTo(2);
  auto* memo = Control<THldDBMemoButton>("NotizKnopf");
  auto* picture = Control<THldDBImageButton>("BildKnopf");
  ASSERT_TRUE(memo && picture);
  EXPECT_EQ(memo->Caption(), "Notiz \xF6" "ffnen");
  QTest::mouseClick(memo, Qt::LeftButton);
  QTest::mouseClick(picture, Qt::LeftButton);
  ASSERT_NE(memo->EditorWindow(), nullptr);
  ASSERT_NE(picture->EditorWindow(), nullptr);
  EXPECT_EQ(memo->EditorWindow()->Memo()->StoredValue(), "Liefert montags.\r\nRechnung an die Zentrale.");
  EXPECT_EQ(picture->EditorWindow()->Image()->Picture().Width(), 160);
  EXPECT_EQ(picture->EditorWindow()->Image()->Provider().DataSource(), &Source);
}
