// The information box as the about box of the environment and as the
// finished application's box, and its link.
#include "app/shell/HldInfoDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "app/shell/HldShellRegistry.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// Drives the information box through its public widgets with simulated mouse clicks, once with the
// link shown and once with it left off. The fixture swaps the shared address opener for a
// recorder, so a click on the link ends in Opened instead of a browser, and OpenSucceeds decides
// what the recorder answers. Each test sets the texts before it shows the box, and shows it before
// it asks for visible labels, as Qt reports a child of a hidden window as not visible.
class InfoDlgTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The opener is shared by all boxes and outlives the test. The replacement captures this
    // fixture, so the saved one must be put back in TearDown or a later click would call into a
    // destroyed object.
    FSaved = THldInfoDlg::UrlOpener();
    THldInfoDlg::UrlOpener() = [this](const QUrl& Address) {
      Opened.push_back(Address.toString().toStdString());
      return OpenSucceeds;
    };
  }
  void TearDown() override {
    THldInfoDlg::UrlOpener() = FSaved;
    UiFixture::TearDown();
  }

  std::vector<std::string> Opened;
  bool OpenSucceeds = true;

private:
  std::function<bool(const QUrl&)> FSaved;
};

TEST_F(InfoDlgTest, AboutBoxShowsTitleVersionAndOpensTheHomePage) {
  THldInfoDlg dialog;
  THldInfoBoxTexts texts;
  // The literal is split after \xDC because the b that follows is a hex digit and would be read
  // into the escape. The input is single-byte text; the title is compared as UTF-8, where the same
  // letter is C3 9C.
  texts.Caption = "\xDC" "ber KestrelDB Studio";
  texts.Title = "KestrelDB Studio 4";
  texts.Edition = "Version 4.0";
  texts.ShowLink = true;
  dialog.SetTexts(texts);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "\xC3\x9C" "ber KestrelDB Studio");
  EXPECT_EQ(dialog.TitleLabel->text(), "KestrelDB Studio 4");
  EXPECT_EQ(dialog.EditionLabel->text(), "Version 4.0");
  EXPECT_FALSE(dialog.CopyrightLabel->isVisible());
  EXPECT_EQ(dialog.InfoLabel->text(), "Weitere Informationen und Downloads finden Sie unter:");
  ASSERT_TRUE(dialog.CorvaneHomepageLink->isVisible());
  EXPECT_EQ(dialog.CorvaneHomepageLink->text(), "https://www.corvane.example/");
  EXPECT_EQ(dialog.CorvaneHomepageLink->toolTip(), "Start Browser and visit Corvane");
  EXPECT_EQ(dialog.CorvaneHomepageLink->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(dialog.CorvaneHomepageLink->font().underline());
  EXPECT_EQ(dialog.CloseBtn->text().toStdString(), "&Schlie\xC3\x9F" "en");
  QTest::mouseClick(dialog.CorvaneHomepageLink, Qt::LeftButton);
  EXPECT_EQ(Opened, std::vector<std::string>{"https://www.corvane.example/"});
  // A failure to open shows nothing further and keeps the box.
  OpenSucceeds = false;
  QTest::mouseClick(dialog.CorvaneHomepageLink, Qt::LeftButton);
  EXPECT_EQ(Opened.size(), 2u);
  EXPECT_TRUE(dialog.isVisible());
  // Clicking elsewhere opens nothing.
  QTest::mouseClick(dialog.TitleLabel, Qt::LeftButton);
  EXPECT_EQ(Opened.size(), 2u);
  dialog.CloseBtn->click();
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(InfoDlgTest, ApplicationBoxShowsTheProjectTextsWithoutTheLink) {
  THldInfoDlg dialog;
  THldInfoBoxTexts texts;
  texts.Caption = "\xDC" "ber Kunden";
  texts.Title = "Kunden 1.2 Revision 3";
  texts.Edition = "Standard";
  texts.Copyright = "(c) M\xFCller";
  texts.Description = "Kundenverwaltung";
  texts.Info = "Autor(en): Anna";
  dialog.SetTexts(texts);
  dialog.show();
  EXPECT_EQ(dialog.CopyrightLabel->text().toStdString(), "(c) M\xC3\xBCller");
  EXPECT_TRUE(dialog.DescriptionLabel->isVisible());
  EXPECT_EQ(dialog.InfoLabel->text(), "Autor(en): Anna");
  EXPECT_FALSE(dialog.CorvaneHomepageLink->isVisible());
  // A hidden label gets no mouse events, so the click goes to the dialog itself at the label's
  // place. A press handler that compared positions without regard to visibility would fail here.
  QTest::mouseClick(&dialog, Qt::LeftButton, {}, dialog.CorvaneHomepageLink->geometry().center());
  EXPECT_TRUE(Opened.empty());
}

}  // namespace
