/*
 * Checks the captions, and that text set, typed and cleared in the memo comes back through both
 * the string and the line access.
 */
#include "app/designers/HldStringEditorDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

TEST(HldStringEditorDialogTest, TextAndLinesOfTheMemo) {
  THldStringEditorDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Texteingabe");
  EXPECT_EQ(dialog.findChild<QLabel*>("TextLabel")->text(), "Text");
  EXPECT_EQ(dialog.OKBtn->text(), "OK");
  EXPECT_EQ(dialog.CancelBtn->text(), "Abbrechen");

  // The literal is split after \xDF because the hex escape would otherwise take in the following e
  // as another digit.
  dialog.SetText("Stra\xDF" "e\r\nOrt");
  EXPECT_EQ(dialog.Lines(), (std::vector<std::string>{"Stra\xDF" "e", "Ort"}));
  dialog.show();
  // Setting the text leaves the cursor at the start, so it has to go to the end before typing.
  dialog.Memo->moveCursor(QTextCursor::End);
  QTest::keyClick(dialog.Memo, Qt::Key_Return);
  QTest::keyClicks(dialog.Memo, "PLZ");
  EXPECT_EQ(dialog.Text(), "Stra\xDF" "e\r\nOrt\r\nPLZ");
  dialog.SetLines({});
  EXPECT_TRUE(dialog.Lines().empty());
  EXPECT_EQ(dialog.Text(), "");
}

}  // namespace
