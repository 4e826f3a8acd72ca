/*
 * Checks the command table for clashes and then the actions made from it in a real window. The
 * table test needs no window. The fixture's tests create the actions on a shown window with a
 * focused edit, send it key presses and count the handler runs, and look at captions, ids and
 * visibility.
 */
#include "app/datawindows/DataWindowActions.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <set>
#include <string>

#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"

namespace {

// A set's insert reports false in second when the value is already there, so a repeated entry
// fails with the action's name.
TEST(DataWindowActions, NamesCommandIdsAndShortcutsAreEachUsedOnce) {
  std::set<std::string> names;
  std::set<int32_t> ids;
  std::set<TShortCut> shortCuts;
  for (const THldActionDefinition& action : DataWindowActionDefinitions()) {
    EXPECT_TRUE(names.insert(action.Name).second) << action.Name;
    EXPECT_EQ(std::string(action.Name).rfind("Act", 0), 0u) << action.Name;
    // 0 means no id and occurs in several rows, so it is exempt from the check.
    if (action.CommandId != 0) {
      EXPECT_TRUE(ids.insert(action.CommandId).second) << action.Name;
    }
    for (TShortCut shortCut : action.ShortCuts) {
      if (shortCut != 0) {
        EXPECT_TRUE(shortCuts.insert(shortCut).second) << action.Name;
      }
    }
  }
  // Adding or removing a command means changing this number too.
  EXPECT_EQ(names.size(), 69u);
}

// A window with the actions, shown and active, its focus in an edit.
class DataWindowActionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    FWindow.resize(300, 200);
    FEdit = new QLineEdit(&FWindow);
    FActions = CreateDataWindowActions(FList, &FWindow);
    FWindow.show();
    QApplication::setActiveWindow(&FWindow);
    FEdit->setFocus();
    // Shortcuts are matched against the active window, so the key presses must wait until the
    // window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FWindow));
  }

  TAction* Find(const char* Name) {
    for (TAction* action : FActions)
      if (action->Name() == Name) return action;
    return nullptr;
  }

  QWidget FWindow;
  QLineEdit* FEdit = nullptr;
  TActionList FList{nullptr};
  std::vector<TAction*> FActions;
};

TEST_F(DataWindowActionsTest, ShortcutsRunTheirActionsWithoutAMenu) {
  struct Case {
    const char* Action;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
  } cases[] = {
      {"ActSearchNext", Qt::Key_PageDown, Qt::ControlModifier},
      {"ActSearchPrevious", Qt::Key_PageUp, Qt::ControlModifier},
      {"ActEditEditRecords", Qt::Key_E, Qt::ControlModifier},
      {"ActEditEditRecords", Qt::Key_Adiaeresis, Qt::ControlModifier},
      {"ActSearchSwitchMark", Qt::Key_F8, Qt::NoModifier},
      {"ActViewMarkedOnly", Qt::Key_F7, Qt::ControlModifier},
      {"ActViewAllRecords", Qt::Key_F7, Qt::AltModifier},
      {"ActEditAppendRecords", Qt::Key_N, Qt::ControlModifier},
      {"ActEditUndoRecord", Qt::Key_Escape, Qt::NoModifier},
      {"ActEditGetCachedValue", Qt::Key_K, Qt::ControlModifier},
  };
  for (const Case& c : cases) {
    TAction* action = Find(c.Action);
    ASSERT_NE(action, nullptr) << c.Action;
    int runs = 0;
    action->OnExecute = [&](TObject*) { ++runs; };
    // The key goes to the edit, not the window, to show that a focused input field does not keep
    // the shortcut from its action.
    QTest::keyClick(FEdit, c.Key, c.Modifiers);
    EXPECT_EQ(runs, 1) << c.Action;
    // The handler refers to runs, which ends with this turn of the loop, so it is removed first.
    action->OnExecute = nullptr;
  }
}

TEST_F(DataWindowActionsTest, CaptionsAndCommandIds) {
  TAction* edit = Find("ActEditEditRecords");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(AnsiToUtf8(edit->Caption()), "Datensätze &ändern");
  EXPECT_EQ(edit->Tag(), 10511);
  EXPECT_EQ(FList.FindByTag(10512)->Name(), "ActEditDeleteRecord");
  // Commands without an id and the invisible one.
  EXPECT_EQ(Find("ActSearchRecordId")->Tag(), 0);
  EXPECT_FALSE(Find("ActSearchSortMarkedRecords")->Visible());
  // An action without a handler does nothing.
  EXPECT_FALSE(Find("ActPrintFonts")->Execute());
}

}  // namespace
