// The sample's Kunde form gets a menu item, a tool button and a shortcut
// from the menu designer, opened as the form editor opens it; started as
// its users see it, the window runs the module's procedure from all three.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/designers/HldMenuEditFrm.h"
#include "app/forms/model/HldFilters.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/shell/HldFrame.h"
#include "app/shell/StudioParts.h"
#include "app/shell/tests/support/ProjectFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/Fields.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Menus.h"

namespace {

// Checks designed menu entries from the dialog to their effect in the database.
// StartCustomerWindow starts a frame from a command line and is used twice: first for a window
// whose form model the designer changes and saves, then, after that frame is deleted, for one that
// loads the saved file. MovedCity reads the customer's city and sets it back, so the menu item,
// the shortcut and the tool button are judged from the same starting point.
class MenuDesignSampleTest : public ProjectFixture {
protected:
  void SetUp() override {
    ProjectFixture::SetUp();
    if (HasFatalFailure()) return;
    RegisterStudioParts();
  }

  THldDataWindow* StartCustomerWindow() {
    MakeProjectFrame();
    // The frame gets its project as a program start does, through the command line, so StartUp
    // opens the project and the form's window.
    Frame->CommandLine = {Sample, "/P"};
    Frame->StartUp();
    return dynamic_cast<THldDataWindow*>(Frame->FindElementWindow("Kunde.Kunde", wkForm, false));
  }

  // The city of customer 1, read again; set back to München afterwards.
  std::string MovedCity() {
    KdbDataSet::TKdbTable& customers = *Frame->FamilyTables().at(0);
    customers.Refresh();
    customers.First();
    const std::string city = AnsiToUtf8(customers.FieldByName("Ort")->AsString());
    // Setting the city back is part of the check: without it the Hamburg left by one trigger would
    // let the next one pass without having run.
    customers.Edit();
    customers.FieldByName("Ort")->SetAsString(Utf8ToAnsi("München"));
    customers.Post();
    return city;
  }
};

TEST_F(MenuDesignSampleTest, DesignedEntriesRunTheModulesProcedure) {
  THldDataWindow* window = StartCustomerWindow();
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  // Counted before the change, because the designed menu is added behind the standard ones: its
  // index in the second start is this number.
  const int32_t standardMenus = window->UserModeMenuStandard()->Items()->Count();
  {
    THldMask& form = window->FormModel();
    THldMenuEditForm dialog;
    dialog.SetDataWindow(*window);
    dialog.AddUserCommand("Kunden.Umziehen");
    dialog.FillPages();
    dialog.SelectNode(dialog.RootNode());
    dialog.MenuSubordinate();
    ASSERT_TRUE(dialog.SetEntryValue(*dialog.SelectedNode(), "Caption", "&Extras"));
    // Extras is still selected, so this second entry becomes its child and not another menu on the
    // bar.
    dialog.MenuSubordinate();
    ASSERT_TRUE(dialog.SetEntryValue(*dialog.SelectedNode(), "Caption", "&Umziehen"));
    ASSERT_TRUE(dialog.SetEntryValue(*dialog.SelectedNode(), "Command", "Kunden.Umziehen"));
    dialog.ToolAppend();
    ASSERT_TRUE(dialog.SetEntryValue(dialog.Tools(dialog.ToolIndex()), "Command", "Kunden.Umziehen"));
    dialog.AccelAppend();
    TAccelListEntry& accel = dialog.Accels(dialog.AccelIndex());
    ASSERT_TRUE(dialog.SetEntryValue(accel, "Command", "Kunden.Umziehen"));
    ASSERT_TRUE(dialog.SetEntryValue(accel, "Key", "U"));
    ASSERT_TRUE(dialog.SetEntryValue(accel, "AdditionalKeys", "[Strg]"));
    ASSERT_TRUE(dialog.CheckAccels()) << testing::PrintToString(Boxes.Shown());
    // The order matters: StoreFilters puts the dialog's entries into the form model, and
    // SaveFormFile writes that model to the file.
    dialog.StoreFilters();
    SaveFormFile(form, window->FormFileName());
  }
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
  // The window goes with its frame, so both pointers are set anew by the second start before they
  // are used.
  delete Frame;
  Frame = nullptr;

  window = StartCustomerWindow();
  ASSERT_NE(window, nullptr) << testing::PrintToString(Boxes.Shown());
  TMenuItem* bar = window->UserModeMainMenu()->Items();
  ASSERT_EQ(bar->Count(), standardMenus + 1);
  TMenuItem* extras = bar->Items(standardMenus);
  EXPECT_EQ(extras->Caption(), "&Extras");
  ASSERT_EQ(extras->Count(), 1);
  extras->Items(0)->Click();
  EXPECT_EQ(MovedCity(), "Hamburg");

  TAction* action = extras->Items(0)->Action();
  ASSERT_NE(action, nullptr);
  // The key U and the additional key [Strg] entered in the designer come together in one shortcut
  // value.
  EXPECT_EQ(action->ShortCut(), scCtrl | 'U');
  EXPECT_EQ(action->QtAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_U));
  QApplication::setActiveWindow(Frame);
  window->setFocus();
  // The key goes to the widget with the focus, as typing would; the window itself takes it if
  // nothing has the focus.
  QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window, Qt::Key_U,
                  Qt::ControlModifier);
  EXPECT_EQ(MovedCity(), "Hamburg");

  TToolBar* tools = window->UserModeToolBar();
  QAction* button = nullptr;
  for (int32_t i = 0; i < tools->ButtonCount(); ++i)
    if (tools->Buttons(i).Action == action) button = tools->Buttons(i).Item;
  ASSERT_NE(button, nullptr);
  auto* widget = dynamic_cast<QToolButton*>(tools->widgetForAction(button));
  ASSERT_NE(widget, nullptr);
  widget->click();
  EXPECT_EQ(MovedCity(), "Hamburg");
  EXPECT_TRUE(Boxes.Boxes().empty()) << testing::PrintToString(Boxes.Shown());
}

}  // namespace
