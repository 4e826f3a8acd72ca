// The KestrelPL error dialog: caption and help topic from the code, the
// position label as line and column are set, and the main window's
// run-time error text read into its fields.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/shell/HldKestrelPLErrorDlg.h"
#include "app/shell/HldShellRegistry.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/UiStrings.h"

namespace {

// Checks the error dialog without showing it, by calling its setters and reading the widgets back.
// Caption, help topic and position are tested on their own first, and then whole reports are sent
// through the fill function, one made by hand and two parsed from text. Expected texts are
// single-byte literals, so the widgets' contents are converted back before most comparisons.
TEST(KestrelPLErrorDialog, CaptionAndHelpTopicFollowTheCode) {
  struct Case {
    int32_t Code;
    const char* Caption;
    const char* Topic;
  } cases[] = {{-61, "Fehler beim \xDC" "bersetzen [61]", "ctxErr061"},
               {-5, "Fehler beim \xDC" "bersetzen [5]", "ctxErr005"},
               {-1234, "Fehler beim \xDC" "bersetzen [1234]", "ctxErr1234"}};
  for (const Case& c : cases) {
    THldKestrelPLErrorDialog dialog;
    dialog.SetTitle("Fehler beim \xDC" "bersetzen");
    dialog.SetErrorCode(c.Code);
    EXPECT_EQ(QStringToAnsi(dialog.windowTitle()), c.Caption);
    EXPECT_EQ(dialog.GetHelpContext(), c.Topic);
  }
}

TEST(KestrelPLErrorDialog, PositionShowsTheOldColumnUntilTheColumnIsSet) {
  THldKestrelPLErrorDialog dialog;
  // The column still has its initial 0 here. The label is rewritten by each setter, not once both
  // values are known.
  dialog.SetLine(3);
  EXPECT_EQ(dialog.PositionLabel->text(), "Zeile 3, Spalte 0");
  dialog.SetColumn(7);
  EXPECT_EQ(dialog.PositionLabel->text(), "Zeile 3, Spalte 7");
}

TEST(KestrelPLErrorDialog, HelpShowsTheErrorsTopic) {
  std::vector<QUrl> opened;
  // The replaced opener records the address, so the click on the help button starts no browser.
  HelpRouter::TUrlOpener previous = HelpRouter::SetUrlOpener([&](const QUrl& Url) {
    opened.push_back(Url);
    return true;
  });
  const std::string file = HelpRouter::HelpFile();
  HelpRouter::SetHelpFile("/tmp/hilfe.html");
  THldKestrelPLErrorDialog dialog;
  dialog.SetTitle("Laufzeitfehler");
  dialog.SetErrorCode(-61);
  dialog.HelpButton->click();
  // File and opener are shared by all dialogs and are restored before the checks: a failing
  // ASSERT_EQ leaves the test at once, and the opener would then keep a reference to the local
  // vector.
  HelpRouter::SetHelpFile(file);
  HelpRouter::SetUrlOpener(previous);
  // This has to be an ASSERT, since the next line reads the first element.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].toString().indexOf("ctxErr061"), -1) << opened[0].toString().toStdString();
}

// The main window's compile report and its run-time error text both fill
// the dialog's fields in the callers' order.
TEST(KestrelPLErrorDialog, ReportsAndRunTimeTextsFillTheFields) {
  THldCompileErrorReport compiled;
  // The title already ends in its code, yet the expected caption shows " [61]" only once, which
  // covers the cut in the fill function.
  compiled.Title = "Fehler beim \xDC" "bersetzen [61]";
  compiled.Reason = "Unbekannter Bezeichner.";
  compiled.ErrorLine = "x := y";
  compiled.Module = "Kunden.mod";
  compiled.Line = 12;
  compiled.Column = 6;
  compiled.Code = 61;
  // The four lines are heading, reason, statement and place. The statement is indented here and
  // expected without the blanks, and the code 5 moves from parentheses into the caption's
  // brackets.
  const THldCompileErrorReport runtime =
      KestrelPLErrorReportFromText("Laufzeitfehler (5)\r\nDivision durch Null.\r\n  n := 7 Div 0\r\n"
                                   "/p/Kunden.mod, Zeile 9, Position 3");
  struct Case {
    THldCompileErrorReport Report;
    const char* Caption;
    const char* Reason;
    const char* Line;
    const char* Module;
    const char* Position;
  } cases[] = {
      {compiled, "Fehler beim \xDC" "bersetzen [61]", "Unbekannter Bezeichner.", "x := y", "Kunden.mod",
       "Zeile 12, Spalte 6"},
      {runtime, "Laufzeitfehler [5]", "Division durch Null.", "n := 7 Div 0", "/p/Kunden.mod", "Zeile 9, Spalte 3"},
      {KestrelPLErrorReportFromText("Etwas anderes"), "Fehler [0]", "Etwas anderes", "", "", "Zeile 0, Spalte 0"},
  };
  // The last case has one line instead of four, so the whole text becomes the reason under
  // "Fehler", with code, line and column at 0 and the module and error line empty.
  for (const Case& c : cases) {
    THldKestrelPLErrorDialog dialog;
    FillKestrelPLErrorDialog(dialog, c.Report);
    EXPECT_EQ(QStringToAnsi(dialog.windowTitle()), c.Caption);
    EXPECT_EQ(QStringToAnsi(dialog.ReasonMemo->toPlainText()), c.Reason);
    EXPECT_EQ(QStringToAnsi(dialog.ErrorLineEdit->text()), c.Line);
    EXPECT_EQ(QStringToAnsi(dialog.ModulEdit->text()), c.Module);
    EXPECT_EQ(QStringToAnsi(dialog.PositionLabel->text()), c.Position);
  }
}

}  // namespace
