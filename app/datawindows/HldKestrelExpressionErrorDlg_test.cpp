// The expression error dialog: its caption and its help topic both carry
// the negated error number.
#include "app/datawindows/HldKestrelExpressionErrorDlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <vector>

#include "platform/ui/HelpRouter.h"

namespace {

// Puts a recording opener into the help router, so that a click on the help button leaves its
// address in FOpened for the test to read. TearDown undoes the shared state that SetUp and the
// tests change.
class ExpressionErrorDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    FPrevious = HelpRouter::SetUrlOpener([this](const QUrl& Url) {
      FOpened.push_back(Url);
      return true;
    });
    HelpRouter::SetHelpFile("/opt/kdb/studio.html");
  }
  void TearDown() override {
    // The installed opener captures this fixture and must not outlive it.
    HelpRouter::SetUrlOpener(FPrevious);
    HelpRouter::SetHelpFile({});
    // The dialog is shared by the whole program; freeing it keeps one test's title, number and
    // texts out of the next.
    ResetKestrelExpressionErrorDialog();
  }
  HelpRouter::TUrlOpener FPrevious;
  std::vector<QUrl> FOpened;
};

// The numbers cover padding to three digits, a number longer than that, and zero. The title is set
// once before the loop, so each caption also shows that a new number keeps it.
TEST_F(ExpressionErrorDialogTest, CaptionAndHelpTopicCarryTheNegatedErrorNumber) {
  struct Case {
    int32_t Number;
    const char* Caption;
    const char* Topic;
  } cases[] = {
      {-61, "Kestrel Expression Fehler [61]", "ctxErr061"},
      {-7, "Kestrel Expression Fehler [7]", "ctxErr007"},
      {-1234, "Kestrel Expression Fehler [1234]", "ctxErr1234"},
      {0, "Kestrel Expression Fehler [0]", "ctxErr000"},
  };
  THldKestrelExpressionErrorDialog& dialog = KestrelExpressionErrorDialog();
  dialog.SetTitle("Kestrel Expression Fehler");
  for (const Case& c : cases) {
    dialog.SetErrorNumber(c.Number);
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.Caption);
    dialog.HelpButton->click();
    // Stops the test here when nothing was opened, because back() on an empty vector is undefined.
    ASSERT_FALSE(FOpened.empty());
    // The help topic travels as the fragment of the opened address.
    EXPECT_EQ(FOpened.back().fragment().toStdString(), c.Topic);
  }
  // A new title keeps the number.
  dialog.SetErrorNumber(-44);
  dialog.SetTitle("Formel");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Formel [44]");
}

TEST_F(ExpressionErrorDialogTest, ShowsReasonElementExpressionAndTheTextBehind) {
  THldKestrelExpressionErrorDialog& dialog = KestrelExpressionErrorDialog();
  // A second call must give the same object, not an equal one.
  EXPECT_EQ(&KestrelExpressionErrorDialog(), &dialog);
  dialog.SetReason("Unbekannter Bezeichner\r\nZeile 2");
  dialog.ElementEdit->setText("BetragEdit");
  dialog.SetExpressionText("$Betrg * 2");
  dialog.SetBehindText("$Betrg");
  EXPECT_EQ(dialog.ReasonMemo->toPlainText().toStdString(), "Unbekannter Bezeichner\nZeile 2");
  EXPECT_TRUE(dialog.ReasonMemo->isReadOnly());
  EXPECT_EQ(dialog.ErrorLineEdit->text().toStdString(), "$Betrg * 2");
  EXPECT_EQ(dialog.ModulEdit->text().toStdString(), "$Betrg");
  ResetKestrelExpressionErrorDialog();
  // The dialog is fetched anew because the reference above ended with the reset. The empty field
  // shows that a new instance was made.
  EXPECT_EQ(KestrelExpressionErrorDialog().ErrorLineEdit->text().toStdString(), "");
}

}  // namespace
