// The data window's menus, tool bars, user modes, pages and simple
// commands, as a user meets them: the window opened as an MDI child of a
// host whose menu bar shows the merged menus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QWidgetAction>
#include <memory>
#include <string>
#include <vector>

#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldMenuBuilder.h"
#include "app/datawindows/tests/support/DataViewOpening.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldLookupTableEdit.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFilters.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldDefaultForms.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HelpRouter.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/UiStrings.h"

namespace {

using TStrings = std::vector<std::string>;

// An MDI host that keeps the messages posted to it instead of acting.
class TRecordingHost : public TMdiHostForm {
public:
  TRecordingHost() : TMdiHostForm(nullptr) {}
  // The base is not called, so a posted WM_CLOSE or tile command leaves the host as it is and can
  // be read from Messages.
  void Dispatch(TMessage& Message) override { Messages.push_back(Message); }
  std::vector<TMessage> Messages;
};

// The texts are turned to UTF-8 so that they compare with the literals in this source, such as
// "A&usführen".
TStrings BarTexts(QMenuBar* Bar) {
  TStrings texts;
  for (QAction* action : Bar->actions()) texts.push_back(AnsiToUtf8(QStringToAnsi(action->text())));
  return texts;
}

class DataWindowCommandsTest : public DataWindowTest {
protected:
  void SetUp() override {
    DataWindowTest::SetUp();
    // The host has to be the main form before a window opens, since the commands post to
    // MainForm() and the window becomes its MDI child.
    Host = new TRecordingHost;
    SetMainForm(Host);
    Host->resize(900, 700);
    Host->Show();
  }
  void TearDown() override {
    // The window goes before the host it is a child of, and the main form is cleared once the host
    // is gone. No event loop runs between tests, so deletions that Qt has deferred are carried out
    // by hand before the base fixture ends.
    FWindow.reset();
    delete Host;
    SetMainForm(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DataWindowTest::TearDown();
  }

  // The form with Kunde's default entry page.
  static void DefaultForm(THldMask& Form) {
    THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""},
                              {"Name", uint8_t(THldColumnType::String), 0, ""},
                              {"Ort", uint8_t(THldColumnType::String), 0, ""}};
    CreateDefaultEntryForm(Form, &columns);
  }

  // Opens the window as the main window does, in user mode Mode, as the
  // active MDI child of the host.
  THldDataWindow& OpenAs(int32_t Mode, const std::string& FormFile = {}, bool AllowClose = true) {
    // The reference returned is to FWindow and ends with the next OpenAs or a reset. An empty
    // FormFile stands for the default form.
    FWindow = std::make_unique<THldDataWindow>(nullptr);
    FWindow->SetFormStyle(TFormStyle::fsMDIChild);
    FWindow->ElementName = "Kunde";
    FWindow->WindowKind = 4;
    FWindow->SetTable(NewTable());
    FWindow->SetRights(hrAppend | hrEdit | hrDelete);
    FWindow->SetAllowClose(AllowClose);
    FWindow->LoadForm(FormFile.empty() ? WriteDefaultForm() : FormFile);
    FWindow->OpenTables();
    // After LoadForm, since the user menu and bar are built from the filters the form brings, and
    // before Show, so that the window appears with them.
    FWindow->SetUserMode(Mode);
    FWindow->PrepareDataSet("");
    FWindow->Show();
    FWindow->AfterOpen();
    // The host merges the menus of the active child, so the tests of the menu bar depend on this
    // activation.
    Host->MDIArea()->setActiveSubWindow(FWindow->MDIFrame());
    return *FWindow;
  }

  TAction* Action(const char* Name) { return FWindow->ActionByName(Name); }

  TRecordingHost* Host = nullptr;
};

TEST_F(DataWindowCommandsTest, DesignModeMergesItsFourMenusAndShowsTheBarWithImages) {
  // The host gets menus of its own here, at groups 0 and 50, to show that the window's groups 2 to
  // 5 are merged between them.
  auto* own = new TMainMenu(Host);
  for (auto [caption, group] : {std::pair{"&Datei", 0}, std::pair{"&Fenster", 50}}) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(caption);
    item->SetGroupIndex(group);
    own->Items()->Add(item);
  }
  Host->SetMainMenu(own);
  OpenAs(0);
  EXPECT_EQ(BarTexts(Host->MenuBar()),
            (TStrings{"&Datei", "&Bearbeiten", "&Suchen", "&Ansicht", "A&usführen", "&Fenster"}));
  // The design menu has none of the window arrangement commands, so no window menu is found in it.
  EXPECT_EQ(FWindow->GetWindowMenu(), nullptr);
  EXPECT_FALSE(FWindow->UserMode);

  // The standard items carry their command ids; submenus -1, lines 0.
  TMenuItem* first = TcvMenuUtils::FindMenuItem(FWindow->NoUserModeMenu(), 10524);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Parent()->Caption(), "&Gehe zu");
  EXPECT_EQ(first->Parent()->Tag(), MenuTagSubMenu);
  // Items(0) is "&Bearbeiten"; its list starts with two undo actions, so index 2 is the first
  // separator.
  EXPECT_EQ(FWindow->NoUserModeMenu()->Items()->Items(0)->Items(2)->Tag(), MenuTagSeparator);

  // The design bar: every button shows its 20 x 20 image and carries its
  // action's command id; the sort-order box stands on it, 145 wide.
  TToolBar* bar = FWindow->NoUserModeToolBar();
  ASSERT_EQ(FWindow->CurrentToolBar(), bar);
  EXPECT_TRUE(bar->isVisible());
  int32_t buttons = 0;
  for (int32_t i = 0; i < bar->ButtonCount(); ++i) {
    const TToolButton& button = bar->Buttons(i);
    if (button.Separator) continue;
    ++buttons;
    ASSERT_NE(button.Action, nullptr);
    EXPECT_GT(button.Tag, 0);
    EXPECT_EQ(button.Tag, button.Action->Tag());
    EXPECT_FALSE(button.Item->icon().isNull()) << button.Action->Name();
    ASSERT_GE(button.ImageIndex, 0) << button.Action->Name();
    EXPECT_EQ(FWindow->NoUserModeImageList()->Images(button.ImageIndex).size(), QSize(20, 20));
  }
  // NavigationButtons has 26 entries; without its two separators and the sort-order box, which the
  // bar does not count as a button, 23 remain.
  EXPECT_EQ(buttons, 23);
  // The window grew by the bar: the whole form still shows.
  QCoreApplication::processEvents();
  // The heights can be compared only because the events were processed just before, which lets the
  // layout settle.
  EXPECT_GE(FWindow->Page()->parentWidget()->height(), FWindow->Page()->height());
  EXPECT_TRUE(bar->isAncestorOf(FWindow->SortOrderComboBox()));
  EXPECT_TRUE(FWindow->SortOrderComboBox()->isVisible());
  EXPECT_EQ(FWindow->SortOrderComboBox()->width(), 145);

  // Another child active: the four menus go; back again they return.
  auto* other = new TForm(nullptr);
  other->SetFormStyle(TFormStyle::fsMDIChild);
  other->Show();
  Host->MDIArea()->setActiveSubWindow(other->MDIFrame());
  EXPECT_EQ(BarTexts(Host->MenuBar()), (TStrings{"&Datei", "&Fenster"}));
  Host->MDIArea()->setActiveSubWindow(FWindow->MDIFrame());
  EXPECT_EQ(BarTexts(Host->MenuBar()).size(), 6u);
  // Deleted here, while the host it is a child of still exists.
  delete other;
}

TEST_F(DataWindowCommandsTest, UserModeTwoShowsTheEightStandardMenusAndACopyOfTheUserBar) {
  OpenAs(2, {}, false);
  EXPECT_TRUE(FWindow->UserMode);
  EXPECT_EQ(BarTexts(Host->MenuBar()), (TStrings{"&Tabelle", "&Bearbeiten", "&Suchen", "&Ansicht", "A&usführen",
                                                 "&Drucken", "&Fenster", "&Hilfe"}));
  ASSERT_NE(FWindow->GetWindowMenu(), nullptr);
  EXPECT_EQ(FWindow->GetWindowMenu()->Caption(), "&Fenster");

  TToolBar* bar = FWindow->UserModeToolBar();
  const TToolBar* standard = FWindow->UserModeToolBarStandard();
  ASSERT_EQ(FWindow->CurrentToolBar(), bar);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_FALSE(FWindow->NoUserModeToolBar()->isVisible());
  // The counts are equal although the sort-order box stands on the user bar alone: the box is not
  // among the bar's buttons.
  ASSERT_EQ(bar->ButtonCount(), standard->ButtonCount());
  for (int32_t i = 0; i < bar->ButtonCount(); ++i) {
    EXPECT_EQ(bar->Buttons(i).Tag, standard->Buttons(i).Tag) << i;
    if (!bar->Buttons(i).Separator) {
      EXPECT_FALSE(bar->Buttons(i).Item->icon().isNull()) << i;
    }
  }
  EXPECT_EQ(bar->Buttons(0).Tag, 12002);
  EXPECT_EQ(bar->Buttons(bar->ButtonCount() - 1).Tag, 12013);
  // The form shows its sort-order box: last on the user bar.
  EXPECT_TRUE(bar->isAncestorOf(FWindow->SortOrderComboBox()));
  EXPECT_EQ(qobject_cast<QWidgetAction*>(bar->actions().last())->defaultWidget(), FWindow->SortOrderComboBox());

  // Without AllowClose the frame has no close button; the window
  // commands stay in mode 2.
  EXPECT_FALSE(FWindow->MDIFrame()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  // Only the close button goes in mode 2; taking all border icons is left to mode 1.
  EXPECT_TRUE(FWindow->MDIFrame()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(Action("ActWindowCloseAll")->Visible());
}

TEST_F(DataWindowCommandsTest, UserModeOneTakesTheBorderIconsAndTheWindowCommands) {
  OpenAs(1);
  const Qt::WindowFlags flags = FWindow->MDIFrame()->windowFlags();
  for (Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                              Qt::WindowCloseButtonHint})
    EXPECT_FALSE(flags.testFlag(hint)) << hint;
  for (const char* name : {"ActWindowTileVertical", "ActWindowTileHorizontal", "ActWindowCascade",
                           "ActWindowArrangeIcons", "ActWindowCloseAll"}) {
    EXPECT_FALSE(Action(name)->Visible()) << name;
    EXPECT_FALSE(Action(name)->Enabled()) << name;
  }
  // "ActWindowClose" is not one of the five, so the window menu keeps an entry and all eight menus
  // stay.
  EXPECT_TRUE(Action("ActWindowClose")->Visible());
  EXPECT_EQ(BarTexts(Host->MenuBar()).size(), 8u);
}

TEST_F(DataWindowCommandsTest, OwnFiltersBuildTheUserMenuAndBarAndAnEmptyOneShowsOneDisabledItem) {
  struct Case {
    const char* Name;
    bool EmptyMenu;
  };
  // Both forms also carry an entry that no action answers to. One menu item therefore means
  // different things: in "Leer" it is the disabled item SetUserMode puts into an empty menu, in
  // "Eigen" it is the form's own entry.
  for (const Case c : {Case{"Leer", true}, Case{"Eigen", false}}) {
    THldMask form;
    DefaultForm(form);
    form.MenuFilter->UseStandard = false;
    form.ToolbarFilter->UseStandard = false;
    form.AccelFilter->UseStandard = false;
    form.ShowSortOrderList = 0;
    // An id no action has leaves its entry out.
    auto unknown = std::make_unique<TFilterItem>();
    unknown->Code = 9999;
    unknown->Caption = "Nichts";
    form.MenuFilter->Items.push_back(std::move(unknown));
    if (!c.EmptyMenu) {
      auto user = std::make_unique<TAdditionalFilterItem>();
      user->Caption = "&Zwei Worte";
      user->Command = "Modul.Zwei_Worte";
      form.MenuFilter->Items.push_back(std::move(user));
      auto tool = std::make_unique<TToolDef>();
      tool->Code = 10526;
      form.ToolbarFilter->Items.push_back(std::move(tool));
    }
    OpenAs(2, WriteForm(form, std::string(c.Name) + ".frm"));
    SCOPED_TRACE(c.Name);
    TMenu* menu = FWindow->UserModeMenu();
    ASSERT_EQ(menu->Items()->Count(), 1);
    TMenuItem* item = menu->Items()->Items(0);
    if (c.EmptyMenu) {
      EXPECT_EQ(item->Caption(), "");
      EXPECT_FALSE(item->Enabled());
      EXPECT_FALSE(Host->MenuBar()->actions().at(0)->isEnabled());
      EXPECT_EQ(FWindow->CurrentToolBar(), nullptr);
    } else {
      EXPECT_EQ(item->Caption(), "&Zwei Worte");
      EXPECT_EQ(item->Tag(), MenuTagUserAction);
      ASSERT_EQ(FWindow->CurrentToolBar(), FWindow->UserModeToolBar());
      EXPECT_EQ(FWindow->UserModeToolBar()->ButtonCount(), 1);
      EXPECT_FALSE(FWindow->UserModeToolBar()->Buttons(0).Item->icon().isNull());
    }
    // The host has no menus of its own in this test, so the one entry is the window's.
    EXPECT_EQ(BarTexts(Host->MenuBar()).size(), 1u);
    // The own empty shortcut filter leaves the actions without shortcuts.
    EXPECT_EQ(Action("ActViewForm")->ShortCut(), 0);
    // Without the flag the sort-order box stays on the hidden design bar.
    EXPECT_TRUE(FWindow->NoUserModeToolBar()->isAncestorOf(FWindow->SortOrderComboBox()));
    // OpenAs makes the new window before its assignment drops the old one; the reset keeps two
    // from existing side by side. menu and item must not be used after it.
    FWindow.reset();
  }
}

TEST_F(DataWindowCommandsTest, CommandsPostToTheMainFormAndCallTheirHooks) {
  OpenAs(2);
  // Converted to TForm* first, as in ConnectCommands, or the two addresses might not compare
  // equal.
  const intptr_t self = reinterpret_cast<intptr_t>(static_cast<TForm*>(FWindow.get()));
  struct Case {
    const char* Action;
    uint32_t Msg;
    intptr_t WParam;
  };
  const Case cases[] = {
      {"ActFileExit", WM_CLOSE, 0},
      {"ActWindowArrangeIcons", WM_MDIICONARRANGE, 0},
      {"ActWindowCascade", WM_MDICASCADE, 0},
      {"ActWindowTileHorizontal", WM_MDITILE, MDITILE_VERTICAL},  // "Nebeneinander": side by side
      {"ActWindowTileVertical", WM_MDITILE, MDITILE_HORIZONTAL},  // "Übereinander": one above the other
      {"ActWindowCloseAll", WM_USER + 2, 0},
      {"ActWindowClose", WM_USER + 3, self},
  };
  for (const Case& c : cases) {
    // The case before, or the opening of the window, may have left messages behind.
    Host->Messages.clear();
    Run(c.Action);
    // The command only posts, so its message reaches Messages once the host's posted events are
    // delivered.
    QCoreApplication::sendPostedEvents(Host);
    ASSERT_EQ(Host->Messages.size(), 1u) << c.Action;
    EXPECT_EQ(Host->Messages[0].Msg, c.Msg) << c.Action;
    EXPECT_EQ(Host->Messages[0].WParam, c.WParam) << c.Action;
  }
  EXPECT_EQ(Action("ActWindowTileHorizontal")->Tag(), 24363);

  TStrings calls;
  THldDataWindowHooks& hooks = FWindow->Hooks();
  hooks.OnShowInfo = [&](IHldDataWindow&) { calls.push_back("Info"); };
  hooks.OnSettings = [&](IHldDataWindow&) { calls.push_back("Einstellungen"); };
  hooks.OnSetupPrinter = [&](IHldDataWindow&) { calls.push_back("Drucker"); };
  hooks.OnRunJob = [&](IHldDataWindow&, const std::string& Job, TKdbEasyModule* Module) {
    // A wrong module would add " ?" to the text and fail the comparison below.
    calls.push_back("Job " + Job + (Module == FWindow->FormModule() ? "" : " ?"));
  };
  hooks.OnRunAction = [&](IHldDataWindow&, TKdbEasyModule*, bool Ask, bool Debug, int32_t, const std::string& Text) {
    // Ask and Debug are written into the text, so the one list checks the flags along with the
    // order of the calls.
    calls.push_back(std::string(Ask ? "Fragen " : "Aktion ") + Text + (Debug ? " debug" : ""));
  };
  Run("ActHelpInfo");
  Run("ActFileSettings");
  Run("ActFileSetupPrinter");
  Run("ActRunMacro");
  TMenuItem job(nullptr);
  job.SetCaption("Kundenliste");
  FWindow->ActPrintJobListExecute(&job);
  TMenuItem macro(nullptr);
  macro.SetCaption("Zwei Worte drei");
  FWindow->ActRunMacroListExecute(&macro);
  FWindow->ActPrintJobListExecute(FWindow.get());  // not a menu item: nothing
  // "Fragen " ends in a blank because "ActRunMacro" passes no text. The macro's blanks have become
  // underscores, the job's name is taken as it is, and the call with the window as sender has left
  // no line.
  EXPECT_EQ(calls, (TStrings{"Info", "Einstellungen", "Drucker", "Fragen ", "Job Kundenliste",
                             "Aktion Zwei_Worte_drei"}));

  // Help opens the help file's topics; "Makro abbrechen" without a debug
  // run does nothing.
  std::vector<QUrl> opened;
  // The opener records the addresses instead of opening them. It refers to the local opened, so
  // the previous one has to be put back before the test ends.
  auto previous = HelpRouter::SetUrlOpener([&](const QUrl& Url) {
    opened.push_back(Url);
    return true;
  });
  HelpRouter::SetHelpFile("/hilfe/dataview.html");
  Run("ActHelpContent");
  Run("ActHelpUsage");
  Run("ActRunStopMacro");
  HelpRouter::SetHelpFile({});
  HelpRouter::SetUrlOpener(previous);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].path(), "/hilfe/dataview.html");
  EXPECT_TRUE(opened[0].fragment().isEmpty());
  EXPECT_FALSE(opened[1].fragment().isEmpty());
}

TEST_F(DataWindowCommandsTest, UserActionsOfTheMenuRunTheirProcedureAndDialTakesTheEditsText) {
  THldMask form;
  DefaultForm(form);
  form.MenuFilter->UseStandard = false;
  auto user = std::make_unique<TAdditionalFilterItem>();
  user->Caption = "&Zwei Worte";
  user->Command = "Modul.Zwei_Worte";
  form.MenuFilter->Items.push_back(std::move(user));
  OpenAs(2, WriteForm(form, "Eigen.frm"));
  TStrings calls;
  FWindow->Hooks().OnRunAction = [&](IHldDataWindow&, TKdbEasyModule*, bool, bool, int32_t, const std::string& Text) {
    calls.push_back(Text);
  };
  FWindow->Hooks().OnDial = [&](IHldDataWindow&, const std::string& Number) { calls.push_back("Wählen " + Number); };
  // The host has no menus of its own, so index 0 is the form's entry. It runs the entry's Command,
  // not its caption with underscores as an item of the macro list would.
  Host->MenuBar()->actions().at(0)->trigger();
  EXPECT_EQ(calls, (TStrings{"Modul.Zwei_Worte"}));

  // "Wählen..." dials the text of the current edit, and only from an edit.
  calls.clear();
  // The enabled state is brought up to date by UpdateActions, so the call is repeated after the
  // focus has moved.
  FWindow->ActionList()->UpdateActions();
  EXPECT_FALSE(Action("ActRunDial")->Enabled());
  QWidget* editor = EditorOf("Ort");
  ASSERT_NE(editor, nullptr);
  // Qt gives a widget the focus only in the active window, so the host is made active first; the
  // assertion below stops the test where that fails.
  QApplication::setActiveWindow(Host);
  editor->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), editor);
  FWindow->ActionList()->UpdateActions();
  EXPECT_TRUE(Action("ActRunDial")->Enabled());
  Run("ActRunDial");
  // The edit's text is in the ANSI code page, so the expected town is converted from UTF-8.
  EXPECT_EQ(calls, (TStrings{"Wählen " + Utf8ToAnsi("München")}));
}

// "Wählen..." dials the text of a lookup edit as it does an edit's.
TEST_F(DataWindowCommandsTest, DialTakesTheLookupEditsText) {
  THldMask form;
  DefaultForm(form);
  // Finds the input field of column "Ort" and makes it a lookup field before the form is written,
  // so that the window creates the lookup edit when it loads the form. The outer loop stops at the
  // page that had the field.
  THldInputField* town = nullptr;
  for (int32_t i = 0; i < form.GetPageCount() && town == nullptr; ++i)
    for (int32_t j = 0; j < form.GetPage(i)->GetElementCount(); ++j)
      if (auto* input = dynamic_cast<THldInputField*>(form.GetPage(i)->GetElement(j)); input && input->DataField == "Ort")
        town = input;
  ASSERT_NE(town, nullptr);
  town->SetLookupTable("Orte");
  OpenAs(2, WriteForm(form, "Nachschlagen.frm"));
  TStrings calls;
  FWindow->Hooks().OnDial = [&](IHldDataWindow&, const std::string& Number) { calls.push_back("Wählen " + Number); };
  THldDBLookupTableEdit* lookup = nullptr;
  for (TComponent* control : FWindow->FormControls())
    if (auto* edit = dynamic_cast<THldDBLookupTableEdit*>(control)) lookup = edit;
  ASSERT_NE(lookup, nullptr);
  QApplication::setActiveWindow(Host);
  // The focus sits in the edit inside the lookup control, and dialling must still find the control
  // around it.
  lookup->InnerEdit()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), lookup->InnerEdit());
  FWindow->ActionList()->UpdateActions();
  EXPECT_TRUE(Action("ActRunDial")->Enabled());
  Run("ActRunDial");
  EXPECT_EQ(calls, (TStrings{"Wählen " + Utf8ToAnsi("München")}));
}

TEST_F(DataWindowCommandsTest, TheFormsContextMenuOffersNavigationAndMarks) {
  OpenAs(0);
  FWindow->FormContextPopup(10, 10);
  QMenu* menu = FWindow->PopupMenuNavigation()->QtMenu();
  TStrings texts;
  for (QAction* action : menu->actions())
    texts.push_back(action->isSeparator() ? "-" : AnsiToUtf8(QStringToAnsi(action->text())));
  // The captions come from the actions, as PopupMenuNavigation is filled with names only. Two
  // lines divide the record commands, the moves and the marks.
  EXPECT_EQ(texts, (TStrings{"R&ückgängig: Datensatz", "Datensatz l&öschen", "-", "&Anfang der Tabelle",
                             "&Vorheriger Datensatz", "&Nächster Datensatz", "&Ende der Tabelle",
                             "V&orherige Markierung", "N&ächste Markierung", "-", "Markierung &umschalten",
                             "&Alle Markierungen entfernen"}));
  // An open popup would hold mouse and keyboard input into the next test.
  menu->close();
}

// Four pages: 1 and 4 form pages, 2 the table page, 3 disabled.
class DataWindowPagesTest : public DataWindowCommandsTest {
protected:
  // Three pages join the default one. TablePage counts from 0 in the form, so 1 makes page 2 the
  // table page, and the index 2 disabled below is page 3.
  THldDataWindow& OpenPages() {
    THldMask form;
    DefaultForm(form);
    for (const char* caption : {"Tabelle", "Gesperrt", "Vierte"}) {
      auto page = std::make_unique<THldMaskPage>();
      page->Caption = caption;
      form.AddPage(std::move(page));
    }
    form.TablePage = 1;
    OpenAs(0, WriteForm(form, "Seiten.frm"));
    Pages()->Page(2)->SetHldEnabled(false);
    return *FWindow;
  }
  THldPageControl* Pages() { return FWindow->PageControl(); }
  int32_t Current() { return Pages()->currentIndex() + 1; }
  void Show(int32_t Page) { FWindow->ShowPage(Page, Pages()); }
  // A click on the tab of Page.
  void ClickTab(int32_t Page) { Pages()->setCurrentIndex(Page - 1); }
};

TEST_F(DataWindowPagesTest, ShowPageCodesMoveToEnabledPagesOnly) {
  OpenPages();
  struct Case {
    int32_t From, Code, Shown;
  };
  const Case cases[] = {
      {1, 0, 1},  {2, 0, 2},  {4, -4, 1}, {2, -3, 1}, {1, -3, 1}, {4, -3, 4},  // the page before 4 is disabled
      {1, -2, 2}, {2, -2, 2}, {4, -2, 4}, {1, -1, 4}, {1, 2, 2},  {1, 3, 1}, {1, 4, 4}, {1, 5, 1}, {4, 1, 1},
  };
  // Each case first goes to its From page, which has to be an enabled one, or the assertion ends
  // the test. {1, 3, 1} meets the disabled page and {1, 5, 1} one that does not exist; both stay
  // on 1.
  for (const Case& c : cases) {
    Show(c.From);
    ASSERT_EQ(Current(), c.From);
    EXPECT_EQ(FWindow->ShowPage(c.Code, Pages()), c.Shown) << c.From << " " << c.Code;
    EXPECT_EQ(Current(), c.Shown);
    EXPECT_EQ(FWindow->GetFormView(), c.Shown != 2) << c.From << " " << c.Code;
    EXPECT_EQ(Action("ActViewForm")->Checked(), c.Shown != 2);
  }
  // The default form has a single page and gets no page control, which leads to the null case.
  FWindow.reset();
  OpenAs(0);
  EXPECT_EQ(FWindow->PageControl(), nullptr);
  EXPECT_EQ(FWindow->ShowPage(1, nullptr), 0);
}

TEST_F(DataWindowPagesTest, F7TogglesTheTablePageAndReturnsToTheRememberedFormPage) {
  OpenPages();
  EXPECT_EQ(Current(), 1);
  EXPECT_TRUE(FWindow->GetFormView());
  FWindow->FocusWindow();
  auto f7 = [&] {
    FWindow->ActionList()->UpdateActions();
    Run("ActViewForm");
  };
  f7();
  EXPECT_EQ(Current(), 2);
  EXPECT_FALSE(FWindow->GetFormView());
  f7();
  EXPECT_EQ(Current(), 1);

  // "Nächste Seite" skips the disabled page and stops at the last.
  Run("ActViewNextPage");
  EXPECT_EQ(Current(), 2);
  Run("ActViewNextPage");
  // The step from 2 tries page 3, is refused and goes on to 4; the way back from 4 passes over 3
  // likewise.
  EXPECT_EQ(Current(), 4);
  FWindow->ActionList()->UpdateActions();
  EXPECT_FALSE(Action("ActViewNextPage")->Enabled());
  EXPECT_TRUE(Action("ActViewPrevPage")->Enabled());
  Run("ActViewPrevPage");
  EXPECT_EQ(Current(), 2);
  Run("ActViewLastPage");
  EXPECT_EQ(Current(), 4);
  Run("ActViewFirstPage");
  EXPECT_EQ(Current(), 1);

  // The tab of a disabled page does not change the page.
  ClickTab(3);
  EXPECT_EQ(Current(), 1);
  // Leaving the table page by its tab: that page is shown and remembered.
  f7();
  EXPECT_EQ(Current(), 2);
  // Coming from the table page, the tab handler stores 4 before it moves, so the two F7 below go
  // to 2 and back to 4 instead of to page 1.
  ClickTab(4);
  EXPECT_EQ(Current(), 4);
  EXPECT_TRUE(FWindow->GetFormView());
  f7();
  EXPECT_EQ(Current(), 2);
  f7();
  EXPECT_EQ(Current(), 4);
  // The table page's tab from a form page remembers that form page.
  ClickTab(1);
  // The click on 1 goes from form page to form page and replaces the remembered 4. The click on 2
  // then stores 1, the page being left.
  ClickTab(2);
  EXPECT_FALSE(FWindow->GetFormView());
  f7();
  EXPECT_EQ(Current(), 1);
}

TEST_F(DataWindowPagesTest, F7DoesNothingWithoutATablePage) {
  THldMask form;
  DefaultForm(form);
  auto page = std::make_unique<THldMaskPage>();
  page->Caption = "Zweite";
  form.AddPage(std::move(page));
  // -1 means no table page. The second page makes sure that there is a page control, so the
  // command is off for want of a table page alone.
  form.TablePage = -1;
  OpenAs(0, WriteForm(form, "OhneTabelle.frm"));
  FWindow->ActionList()->UpdateActions();
  EXPECT_FALSE(Action("ActViewForm")->Enabled());
  Run("ActViewForm");
  EXPECT_EQ(Pages()->currentIndex(), 0);
  EXPECT_TRUE(FWindow->GetFormView());
}

TEST_F(DataWindowCommandsTest, TheDataviewHostClosesAllChildrenOrTheOneNamed) {
  TDataViewHost host(nullptr);
  // This host acts on the messages, unlike the recording one, so it takes its place as main form
  // for the test.
  SetMainForm(&host);
  TStrings closed;
  std::vector<TForm*> children;
  for (const char* name : {"A", "B", "C"}) {
    auto* child = new TForm(nullptr);
    child->SetName(name);
    child->SetFormStyle(TFormStyle::fsMDIChild);
    // Notes the name and leaves the close action alone; the forms live on until they are deleted
    // below.
    child->OnClose = [&closed](TObject* Sender, TCloseAction&) {
      closed.push_back(dynamic_cast<TForm*>(Sender)->Name());
    };
    child->Show();
    children.push_back(child);
  }
  PostMessage(&host, WM_USER + 3, reinterpret_cast<intptr_t>(children[1]));
  // The host has to look the value up among its children and not use it as a pointer.
  PostMessage(&host, WM_USER + 3, 12345);  // no window of it: nothing
  QCoreApplication::sendPostedEvents(&host);
  EXPECT_EQ(closed, (TStrings{"B"}));
  closed.clear();
  PostMessage(&host, WM_USER + 2);
  QCoreApplication::sendPostedEvents(&host);
  // B is listed again: its first close did not delete it, so it is still a child.
  EXPECT_EQ(closed, (TStrings{"A", "B", "C"}));
  // The children go before the local host does, and the main form is set back to Host, the one
  // TearDown deletes.
  for (TForm* child : children) delete child;
  SetMainForm(Host);
}

}  // namespace
