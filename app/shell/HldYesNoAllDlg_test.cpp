// The four-answer question and the folder chooser.
#include <gtest/gtest.h>

#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "app/shell/HldChooseFolderDlg.h"
#include "app/shell/HldYesNoAllDlg.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

TEST(YesNoAllDialog, EachWayOfAnsweringGivesItsResult) {
  struct Case {
    const char* Way;
    int Result;
  } cases[] = {{"Ja", 6}, {"Nein", 7}, {"Ja alle", 10}, {"Nein alle", 9}, {"Return", 10}, {"Escape", 7},
               {"Schliessen", 7}};
  // A new dialog for each case, so that no result is carried over from the one before.
  for (const Case& c : cases) {
    THldYesNoAllDialog dialog;
    dialog.InfoLabel->setText("Tabelle 'Kunde' ist schreibgesch\xC3\xBCtzt.");
    // QDialog calls reject() on closing only while it is visible, so the "Schliessen" case needs
    // the dialog shown.
    dialog.show();
    const std::string way = c.Way;
    if (way == "Return" || way == "Escape") {
      // The key goes to the dialog and not to a button; Return must find the default button by
      // itself and give 10.
      QTest::keyClick(&dialog, way == "Return" ? Qt::Key_Return : Qt::Key_Escape);
    } else if (way == "Schliessen") {
      dialog.close();
    } else {
      // The button is found by its caption. A wrong caption clicks nothing and leaves the result
      // 0, which no case expects.
      for (QPushButton* button : {dialog.YesButton, dialog.NoButton, dialog.YesAllButton, dialog.NoAllButton})
        if (button->text().toStdString() == way) button->click();
    }
    EXPECT_EQ(dialog.result(), c.Result) << c.Way;
  }
}

TEST(ChooseFolderDialog, SetPathSelectsTheFolderAndGetPathGivesItBack) {
  TTempDir scratch;
  const std::string child = scratch / "Kind";
  std::filesystem::create_directories(child + "/Enkel");
  THldChooseFolderDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Ordner suchen");
  dialog.SetPath(child);
  EXPECT_EQ(dialog.GetPath(), child);
  // The parent must be open in the tree, or the selected folder would not be seen.
  EXPECT_TRUE(dialog.FolderTree->isExpanded(dialog.Folders->index(QString::fromStdString(scratch.Path()))));
  dialog.OKButton->click();
  // 1 is QDialog's Accepted.
  EXPECT_EQ(dialog.result(), 1);
}

}  // namespace
