// The modal modes as the caller and the user meet them: a test posts its
// steps, then starts the mode; the steps run inside the mode's loop, look
// at the window and answer with keys as a user does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "access/KdbMarkCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/DataWndStatusBar.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldMask.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/ui/Actions.h"
#include "platform/ui/ExceptionBoundary.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Messages.h"
#include "platform/ui/UiStrings.h"

namespace {

using TStrings = std::vector<std::string>;
using TStep = std::function<void()>;

class DataWindowModalTest : public DataWindowTest {
protected:
  THldDataWindow& OpenActive(const std::string& FormFile = {}, const std::string& Table = "Kunde") {
    Open(FormFile, Table);
    FWindow->resize(600, 400);
    QApplication::setActiveWindow(FWindow.get());
    return *FWindow;
  }

  // Starts Mode; each of Steps runs from inside the mode's loop once the
  // one before has returned.  A mode still running after the last step is
  // a failure, and is cancelled.
  int32_t RunMode(int32_t Mode, std::vector<TStep> Steps, THldSelectionList* List = nullptr,
                  const std::string& Key = {}, bool Ids = false) {
    FSteps = std::move(Steps);
    FNextStep = 0;
    if (!FSteps.empty()) PostNextStep();
    THldSelectionList ignored = {-1};
    return FWindow->ExecModal(Utf8ToAnsi("Bitte wählen Sie einen Kunden."), Mode, List ? *List : ignored, Key,
                              Ids);
  }

  // A key with Alt (or Modifiers) where the focus is, as the user types it.
  void Press(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::AltModifier) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : FWindow.get(), Key, Modifiers);
  }
  void Type(const std::string& Field, const std::string& Text) {
    auto* editor = qobject_cast<QLineEdit*>(EditorOf(Field));
    ASSERT_NE(editor, nullptr) << Field;
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, QString::fromStdString(Text));
  }

  // The buttons of the panel, left to right, as "caption x,y wxh".
  TStrings PanelButtons() {
    TStrings buttons;
    QWidget* panel = FWindow->ModalPanel();
    if (panel == nullptr) return buttons;
    QList<QPushButton*> found = panel->findChildren<QPushButton*>();
    std::sort(found.begin(), found.end(), [](QPushButton* A, QPushButton* B) { return A->x() < B->x(); });
    for (QPushButton* button : found) {
      const QRect r = button->geometry();
      const std::string x = std::to_string(r.x() - panel->width());
      buttons.push_back(button->text().toStdString() + " " + x + "," + std::to_string(r.y()) + " " +
                        std::to_string(r.width()) + "x" + std::to_string(r.height()));
    }
    return buttons;
  }
  // The widgets of the window's layout in their order.
  std::vector<QWidget*> LayoutWidgets() {
    std::vector<QWidget*> widgets;
    for (int i = 0; i < FWindow->layout()->count(); ++i) widgets.push_back(FWindow->layout()->itemAt(i)->widget());
    return widgets;
  }
  std::vector<bool> ActionsEnabled() {
    std::vector<bool> enabled;
    for (int32_t i = 0; i < FWindow->ActionList()->ActionCount(); ++i)
      enabled.push_back(FWindow->ActionList()->Actions(i)->Enabled());
    return enabled;
  }
  bool Enabled(const char* Action) { return FWindow->ActionByName(Action)->Enabled(); }

  std::vector<TStep> FSteps;
  size_t FNextStep = 0;

private:
  void PostNextStep() {
    QTimer::singleShot(0, FWindow.get(), [this] {
      FSteps[FNextStep++]();
      if (FNextStep < FSteps.size()) {
        PostNextStep();
      } else if (FWindow->ModalState() == 1) {
        ADD_FAILURE() << "the mode still runs after the last step";
        FWindow->Cancel();
      }
    });
  }
};

// Each mode shows its buttons, 80 x 26, vertically centred in the 40 high
// panel at 90, 180 and 270 from its right edge, the comment left of them;
// and it lets the user do what it is for, and no more.
TEST_F(DataWindowModalTest, EachModeShowsItsButtonsAndAllowsItsCommands) {
  const std::string ok = "&Ok -90,7 80x26";
  struct Case {
    int32_t Mode;
    TStrings Buttons;
    bool Append, Edit, Moving;  // "&Neue Datensätze eingeben", "Datensätze &ändern", the search group
    bool AppendOn, EditOn;      // the mode switched on
  } cases[] = {
      {0, {ok}, false, false, false, false, false},
      {1, {ok}, false, false, true, false, false},
      {2, {"&Neu -270,7 80x26", "&Ok -180,7 80x26", "Abbre&chen -90,7 80x26"}, true, true, true, false, false},
      {3, {"&Neu -270,7 80x26", "&Ok -180,7 80x26", "Abbre&chen -90,7 80x26"}, true, true, true, false, false},
      {4, {"&Ok -180,7 80x26", "Abbre&chen -90,7 80x26"}, true, true, true, false, false},
      {5, {"&Ok -180,7 80x26", "Abbre&chen -90,7 80x26"}, true, true, true, false, false},
      {6, {"&Ok -180,7 80x26", "Abbre&chen -90,7 80x26"}, false, true, false, false, true},
      {7, {ok}, false, true, true, false, true},
      {8, {"&Ok -180,7 80x26", "Abbre&chen -90,7 80x26"}, true, false, false, true, false},
      {9, {ok}, true, false, true, true, false},
      {10, {"&Ok -180,7 80x26", "Abbre&chen -90,7 80x26"}, true, true, true, false, false},
      {11, {ok}, false, false, true, false, false},
  };
  OpenActive();
  RunIdleActions();
  const std::vector<bool> before = ActionsEnabled();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    THldSelectionList list;
    const int32_t result = RunMode(c.Mode, {[&] {
                                     EXPECT_EQ(PanelButtons(), c.Buttons);
                                     QWidget* panel = FWindow->ModalPanel();
                                     ASSERT_NE(panel, nullptr);
                                     EXPECT_EQ(panel->height(), 40);
                                     EXPECT_EQ(panel->width(), FWindow->width());
                                     EXPECT_EQ(panel->y() + panel->height(), FWindow->height());
                                     auto* comment = panel->findChild<QLabel*>("ModalComment");
                                     ASSERT_NE(comment, nullptr);
                                     EXPECT_EQ(comment->text().toStdString(), "Bitte wählen Sie einen Kunden.");
                                     const int32_t leftmost = panel->width() - (c.Mode == 2 || c.Mode == 3 ? 270
                                                                                : c.Buttons.size() == 2 ? 180
                                                                                                        : 90);
                                     EXPECT_EQ(comment->geometry(), QRect(5, 5, leftmost - 15, 30));
                                     EXPECT_TRUE(comment->isVisible());
                                     // The idle pass keeps what the mode disabled.
                                     RunIdleActions();
                                     EXPECT_EQ(Enabled("ActEditAppendRecords"), c.Append);
                                     EXPECT_EQ(Enabled("ActEditEditRecords"), c.Edit);
                                     for (const char* name : {"ActSearchFirst", "ActSearchNext", "ActSearchSwitchMark",
                                                              "ActViewMarkedOnly", "ActEditDeleteRecord"})
                                       EXPECT_EQ(Enabled(name), c.Moving) << name;
                                     EXPECT_EQ(FWindow->AppendMode(), c.AppendOn);
                                     EXPECT_EQ(FWindow->EditMode(), c.EditOn);
                                     EXPECT_EQ(FWindow->ActionByName("ActEditAppendRecords")->Checked(), c.AppendOn);
                                     EXPECT_EQ(FWindow->ActionByName("ActEditEditRecords")->Checked(), c.EditOn);
                                     EXPECT_EQ(FWindow->ModalMode(), c.Mode);
                                   },
                                   [&] { Press(Qt::Key_C); }},
                                   &list);
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(FWindow->ModalState(), 0);
    EXPECT_EQ(FWindow->Table()->State(), TDataSetState::dsBrowse);
    if (FWindow->AppendMode()) FWindow->SetAppendMode(false);
    if (FWindow->EditMode()) FWindow->SetEditMode(false);
    RunIdleActions();
    EXPECT_EQ(ActionsEnabled(), before);
  }
  EXPECT_EQ(StoredColumn("Nr").size(), 5u);
}

// The buttons keep their distance from the right edge when the window
// grows, and the comment widens with it.
TEST_F(DataWindowModalTest, TheButtonsStayAtTheRightEdge) {
  OpenActive();
  RunMode(2, {[&] {
                FWindow->resize(800, 400);
                FWindow->layout()->activate();
                EXPECT_EQ(FWindow->ModalPanel()->width(), 800);
                EXPECT_EQ(PanelButtons(), (TStrings{"&Neu -270,7 80x26", "&Ok -180,7 80x26",
                                                    "Abbre&chen -90,7 80x26"}));
                EXPECT_EQ(FWindow->ModalPanel()->findChild<QLabel*>("ModalComment")->width(), 800 - 270 - 15);
              },
              [&] { Press(Qt::Key_C); }});
}

// The panel's buttons run the mode's commands as the keys do.
TEST_F(DataWindowModalTest, TheButtonsEndTheMode) {
  OpenActive();
  struct Case {
    const char* Button;
    int32_t Result;
  } cases[] = {{"ActModalOk", 1}, {"ActModalCancel", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Button);
    THldSelectionList list;
    const int32_t result = RunMode(4, {[&] {
                                     auto* button = FWindow->ModalPanel()->findChild<QPushButton*>(c.Button);
                                     ASSERT_NE(button, nullptr);
                                     QTest::mouseClick(button, Qt::LeftButton);
                                   }},
                                   &list);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(list, c.Result == 1 ? THldSelectionList{1} : THldSelectionList{});
  }
}

// What a confirmed mode hands back: the current record number (or its
// record id when asked for ids), or the marks in their order.
TEST_F(DataWindowModalTest, ConfirmedModesHandBackTheChosenRecords) {
  OpenActive();
  struct Case {
    int32_t Mode;
    std::vector<const char*> Actions;  // run before Alt+O
    THldSelectionList Expected;
  } cases[] = {
      {4, {"ActSearchNext", "ActSearchNext"}, {3}},
      {2, {"ActSearchLast"}, {5}},
      {5, {}, {}},
      {5,
       {"ActSearchFirst", "ActSearchNext", "ActSearchSwitchMark", "ActSearchLast", "ActSearchPrevious",
        "ActSearchSwitchMark"},
       {2, 4}},
      // In the order they were marked.
      {3, {"ActSearchFirst", "ActSearchSwitchMark"}, {2, 4, 1}},
      {0, {}, {}},
      {7, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    THldSelectionList list = {99};
    const int32_t result = RunMode(c.Mode, {[&] {
                                     for (const char* action : c.Actions) Run(action);
                                     Press(Qt::Key_O);
                                   }},
                                   &list);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(list, c.Expected);
  }
}

// Asked for ids, a choosing mode hands back the record id, which here
// differs from the record number.
TEST_F(DataWindowModalTest, AskedForIdsAChoosingModeHandsBackTheRecordId) {
  MakeTable("Artikel",
            {{"Id", ctRecordId, 1, 0, "Nr,Name"}, {"Nr", ctLongInt, 0, KdbColNullable},
             {"Name", ctString, 30, KdbColNullable}},
            {{{"Nr", "1"}, {"Name", "Schraube"}}, {{"Nr", "2"}, {"Name", "Mutter"}}, {{"Nr", "3"}, {"Name", "Duebel"}}});
  {
    auto table = NewTable("Artikel");
    table->Open();
    table->First();
    table->Delete();
  }
  THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""},
                            {"Name", uint8_t(THldColumnType::String), 0, ""}};
  THldMask form;
  CreateDefaultEntryForm(form, &columns);
  OpenActive(WriteForm(form, "Artikel.frm"), "Artikel");
  // The last record took the place of the deleted first one.
  EXPECT_EQ(FieldText("Name"), "Duebel");
  const int32_t number = static_cast<KdbDataSet::TKdbDataSet*>(FWindow->Table())->GetRecordNumber();
  for (bool ids : {true, false}) {
    SCOPED_TRACE(ids);
    THldSelectionList list;
    EXPECT_EQ(RunMode(2, {[&] { Press(Qt::Key_O); }}, &list, {}, ids), 1);
    ASSERT_EQ(list.size(), 1u);
    if (ids) {
      EXPECT_EQ(list[0], 3);
      EXPECT_NE(list[0], number);
    } else {
      EXPECT_EQ(list[0], number);
    }
  }
  // "&Neu" fills the new record with the key the user typed, by the
  // columns the record id's text is made of.
  THldSelectionList list;
  EXPECT_EQ(RunMode(2,
                    {[&] {
                       Press(Qt::Key_N);
                       EXPECT_TRUE(FWindow->AppendMode());
                       EXPECT_EQ(FieldText("Nr"), "7");
                       EXPECT_EQ(FieldText("Name"), "Neu");
                       Press(Qt::Key_O);
                     }},
                    &list, "7,Neu", true),
            1);
  EXPECT_EQ(list, THldSelectionList{4});
  EXPECT_EQ(StoredColumn("Name", "Artikel"), (TStrings{"Duebel", "Mutter", "Neu"}));
}

// Mode 8 enters one new record: cancelled it is gone, confirmed it is
// stored; a post the key refuses keeps the mode with what was typed.
TEST_F(DataWindowModalTest, AnAppendingModeStoresTheRecordOnlyWhenConfirmed) {
  OpenActive();
  EXPECT_EQ(RunMode(8, {[&] {
                          ASSERT_EQ(FWindow->Table()->State(), TDataSetState::dsInsert);
                          Type("Nr", "6");
                          Type("Name", "Verworfen");
                          Press(Qt::Key_C);
                        }}),
            2);
  EXPECT_EQ(FWindow->Table()->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(StoredColumn("Nr").size(), 5u);

  EXPECT_EQ(RunMode(8, {[&] {
                          Type("Nr", "1");
                          Type("Name", "Doppelt");
                          FBoxes.Answer(IDOK);
                          Press(Qt::Key_O);
                        },
                        [&] {
                          ASSERT_EQ(FBoxes.Boxes().size(), 1u);
                          EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Caption), "Fehler");
                          EXPECT_NE(WideToUtf8(FBoxes.Boxes()[0].Text).find("eindeutig"), std::string::npos)
                              << FBoxes.Shown()[0];
                          EXPECT_EQ(FWindow->ModalState(), 1);
                          EXPECT_EQ(FWindow->Table()->State(), TDataSetState::dsInsert);
                          EXPECT_EQ(FieldText("Nr"), "1");
                          EXPECT_EQ(FieldText("Name"), "Doppelt");
                          Type("Nr", "6");
                          Press(Qt::Key_O);
                        }}),
            1);
  EXPECT_EQ(StoredColumn("Name"), (TStrings{"Bäckerei Huber", "Schmidt & Söhne", "Weber", "Fischer", "Wagner",
                                           "Doppelt"}));
  EXPECT_EQ(FBoxes.Boxes().size(), 1u);
}

// Cancel from a program ends a mode as "Abbre&chen" does, also after an
// earlier mode of the window was confirmed; CloseWnd confirms.
TEST_F(DataWindowModalTest, TheProgramEndsAModeWithCancelOrCloseWnd) {
  OpenActive();
  THldSelectionList list;
  EXPECT_EQ(RunMode(4, {[&] { Press(Qt::Key_O); }}, &list), 1);
  EXPECT_EQ(list, THldSelectionList{1});
  EXPECT_EQ(RunMode(4, {[&] { FWindow->Cancel(); }}, &list), 2);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(FWindow->ModalResultCode(), 2);
  EXPECT_TRUE(FWindow->isVisible());
  EXPECT_TRUE(FWindow->Table()->Active());

  EXPECT_EQ(RunMode(6,
                    {[&] {
                       Type("Ort", "Bonn");
                       FWindow->CloseWnd();
                     }},
                    &list),
            1);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(StoredColumn("Ort")[0], "Bonn");
  EXPECT_TRUE(FWindow->isVisible());
}

// A mode that keeps the user on the record keeps the keys there too:
// Ctrl+End and Ctrl+Home, and Enter in the last field in edit mode.
TEST_F(DataWindowModalTest, AModeThatStaysOnTheRecordKeepsTheKeysThere) {
  OpenActive();
  Run("ActSearchNext");
  THldSelectionList list;
  EXPECT_EQ(RunMode(6,
                    {[&] {
                       EditorOf("Name")->setFocus();
                       Press(Qt::Key_End, Qt::ControlModifier);
                       EXPECT_EQ(FieldText("Nr"), "2");
                       Press(Qt::Key_Home, Qt::ControlModifier);
                       EXPECT_EQ(FieldText("Nr"), "2");
                       Type("Ort", "Bonn");
                       Press(Qt::Key_Return, Qt::NoModifier);
                       EXPECT_EQ(FieldText("Nr"), "2");
                       Press(Qt::Key_O);
                     }},
                    &list),
            1);
  EXPECT_EQ(StoredColumn("Ort")[1], "Bonn");
  EXPECT_EQ(FieldText("Nr"), "2");
  // Outside a mode the keys move as before.
  FWindow->SetEditMode(false);
  EditorOf("Name")->setFocus();
  Press(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(FieldText("Nr"), "5");
}

// While a mode runs, another ExecModal returns 0 at once and closing the
// window is refused with its box; the mode goes on.
TEST_F(DataWindowModalTest, ASecondModeAndClosingAreRefusedWhileAModeRuns) {
  OpenActive();
  THldSelectionList list;
  EXPECT_EQ(RunMode(4,
                    {[&] {
                       THldSelectionList inner = {5};
                       EXPECT_EQ(FWindow->ExecModal("", 5, inner, "", false), 0);
                       EXPECT_TRUE(inner.empty());
                       FBoxes.Answer(IDOK);
                       FWindow->Close();
                       ASSERT_EQ(FBoxes.Boxes().size(), 1u);
                       EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Caption), "Information");
                       EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Text).rfind("Schließen Sie modale Formulare", 0), 0u);
                       EXPECT_EQ(FWindow->ModalState(), 1);
                       EXPECT_NE(FWindow->ModalPanel(), nullptr);
                       Run("ActSearchNext");
                       Press(Qt::Key_O);
                     }},
                    &list),
            1);
  EXPECT_EQ(list, THldSelectionList{2});
  EXPECT_TRUE(FWindow->Table()->Active());
}

// Afterwards the controls stand on the window in their former order, and
// the window has the actions it had; the host heard of the start and end.
TEST_F(DataWindowModalTest, AfterTheModeTheWindowStandsAsBefore) {
  OpenActive();
  FWindow->SetRights(hrAppend);  // no edit, no delete
  // "Wählen" follows the focus, so the focus is set before the actions are read.
  EditorOf("Name")->setFocus();
  RunIdleActions();
  const std::vector<QWidget*> widgets = LayoutWidgets();
  const std::vector<bool> enabled = ActionsEnabled();
  const qsizetype actions = FWindow->actions().size();
  const QSize size = FWindow->size();
  std::vector<std::string> hooks;
  FWindow->Hooks().OnModalBegin = [&](IHldDataWindow&) { hooks.push_back("begin " + std::to_string(FWindow->ModalState())); };
  FWindow->Hooks().OnModalEnd = [&](IHldDataWindow&) { hooks.push_back("end " + std::to_string(FWindow->ModalState())); };
  RunMode(3, {[&] {
                ASSERT_EQ(FWindow->layout()->count(), 2);
                QWidget* client = FWindow->layout()->itemAt(0)->widget();
                EXPECT_EQ(client->objectName().toStdString(), "ModalClientPanel");
                EXPECT_EQ(FWindow->layout()->itemAt(1)->widget(), FWindow->ModalPanel());
                for (QWidget* widget : widgets) EXPECT_EQ(widget->parentWidget(), client);
                EXPECT_TRUE(EditorOf("Name")->isVisible());
                EXPECT_TRUE(FWindow->StatusBar()->isVisible());
                EXPECT_EQ(QApplication::focusWidget(), EditorOf("Name"));
                EXPECT_EQ(FWindow->actions().size(), actions + 3);
                // The window grew by the panel: the form keeps its room.
                EXPECT_EQ(FWindow->size(), size + QSize(0, 40));
                EXPECT_EQ(client->height(), size.height());
                RunIdleActions();
                EXPECT_FALSE(Enabled("ActEditEditRecords"));
                Press(Qt::Key_C);
              }});
  EXPECT_EQ(hooks, (TStrings{"begin 0", "end 0"}));
  EXPECT_EQ(LayoutWidgets(), widgets);
  for (QWidget* widget : widgets) EXPECT_EQ(widget->parentWidget(), FWindow.get());
  EXPECT_EQ(FWindow->findChild<QWidget*>("ModalClientPanel"), nullptr);
  EXPECT_EQ(FWindow->findChild<QWidget*>("ModalPanel"), nullptr);
  EXPECT_EQ(FWindow->ModalPanel(), nullptr);
  EXPECT_EQ(FWindow->ModalActionList(), nullptr);
  EXPECT_EQ(FWindow->actions().size(), actions);
  EXPECT_EQ(FWindow->size(), size);
  EXPECT_TRUE(EditorOf("Name")->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), EditorOf("Name"));
  EXPECT_TRUE(FWindow->updatesEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  RunIdleActions();
  EXPECT_EQ(ActionsEnabled(), enabled);
  EXPECT_TRUE(FWindow->NewRecordKey().empty());
}

// Without the panel the window keeps its controls as they are and only
// the shortcuts end the mode; "&Neu" is Alt+N.
TEST_F(DataWindowModalTest, WithoutThePanelOnlyTheShortcutsWork) {
  OpenActive();
  FWindow->SetShowPanel(false);
  const std::vector<QWidget*> widgets = LayoutWidgets();
  THldSelectionList list;
  EXPECT_EQ(RunMode(2,
                    {[&] {
                       EXPECT_EQ(FWindow->ModalPanel(), nullptr);
                       EXPECT_EQ(LayoutWidgets(), widgets);
                       EXPECT_TRUE(FWindow->findChildren<QPushButton*>().isEmpty());
                       Press(Qt::Key_N);
                       EXPECT_TRUE(FWindow->AppendMode());
                       Press(Qt::Key_N);
                       EXPECT_FALSE(FWindow->AppendMode());
                       Run("ActSearchFirst");
                       Run("ActSearchNext");
                       Press(Qt::Key_O);
                     }},
                    &list),
            1);
  EXPECT_EQ(list, THldSelectionList{2});
  EXPECT_EQ(StoredColumn("Nr").size(), 5u);
  EXPECT_EQ(RunMode(4, {[&] { Press(Qt::Key_C); }}), 2);
}

// Without the append right "&Neu" enters nothing.
TEST_F(DataWindowModalTest, NewNeedsTheAppendRight) {
  OpenActive();
  FWindow->SetRights(hrEdit);
  EXPECT_EQ(RunMode(2,
                    {[&] {
                       auto* button = FWindow->ModalPanel()->findChild<QPushButton*>("ActModalNew");
                       ASSERT_NE(button, nullptr);
                       EXPECT_FALSE(button->isEnabled());
                       Press(Qt::Key_N);
                       EXPECT_FALSE(FWindow->AppendMode());
                       Press(Qt::Key_C);
                     }}),
            2);
  EXPECT_EQ(StoredColumn("Nr").size(), 5u);
}

// A command that fails inside the loop shows one "Fehler" box; the mode
// goes on.
TEST_F(DataWindowModalTest, AFailingCommandInsideTheModeShowsOneBoxAndTheModeGoesOn) {
  OpenActive();
  FWindow->ActionByName("ActSearchSwitchMark")->OnExecute = [](TObject*) { throw Exception("Kaputt"); };
  FBoxes.Answer(IDOK);
  THldSelectionList list;
  EXPECT_EQ(RunMode(4,
                    {[&] { Press(Qt::Key_F8, Qt::NoModifier); },
                     [&] {
                       EXPECT_EQ(FBoxes.Shown(), TStrings{"Fehler: Kaputt"});
                       EXPECT_EQ(FWindow->ModalState(), 1);
                       Press(Qt::Key_O);
                     }},
                    &list),
            1);
  EXPECT_EQ(list, THldSelectionList{1});
}

// A failure while the panel is built leaves the window as it was: drawing
// and cursor back, controls in their place, no mode.
TEST_F(DataWindowModalTest, AFailureWhileThePanelIsBuiltStartsNoMode) {
  OpenActive();
  const std::vector<QWidget*> widgets = LayoutWidgets();
  const qsizetype actions = FWindow->actions().size();
  bool begun = false;
  FWindow->Hooks().OnModalBegin = [&](IHldDataWindow&) { begun = true; };
  FWindow->ModalPanelCheck = [] { throw Exception("Kein Platz"); };
  THldSelectionList list = {1};
  EXPECT_THROW(FWindow->ExecModal("", 4, list, "7", false), Exception);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(begun);
  EXPECT_EQ(FWindow->ModalState(), 0);
  EXPECT_TRUE(FWindow->updatesEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(LayoutWidgets(), widgets);
  for (QWidget* widget : widgets) EXPECT_EQ(widget->parentWidget(), FWindow.get());
  EXPECT_EQ(FWindow->findChild<QWidget*>("ModalPanel"), nullptr);
  EXPECT_EQ(FWindow->findChild<QWidget*>("ModalClientPanel"), nullptr);
  EXPECT_EQ(FWindow->actions().size(), actions);
  EXPECT_TRUE(FWindow->NewRecordKey().empty());
  FWindow->ModalPanelCheck = nullptr;
  EXPECT_EQ(RunMode(4, {[&] { Press(Qt::Key_O); }}), 1);
  EXPECT_TRUE(begun);
}

// Outside a mode, Cancel and CloseWnd close the window: Cancel drops a
// pending record, CloseWnd posts it.  A close the record refuses shows the
// window again with what was typed.
TEST_F(DataWindowModalTest, OutsideAModeCancelAndCloseWndCloseTheWindow) {
  struct Case {
    bool Cancel;
    const char* Nr;
    bool Closes;
    size_t Stored;
  } cases[] = {{true, "1", true, 5}, {false, "6", true, 6}, {false, "1", false, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Cancel ? "Cancel " : "CloseWnd ") + c.Nr);
    FBoxes.Clear();
    OpenActive();
    Run("ActEditAppendRecords");
    Type("Nr", c.Nr);
    Type("Name", "Neu");
    if (c.Cancel)
      FWindow->Cancel();
    else
      FWindow->CloseWnd();
    EXPECT_FALSE(FWindow->isVisible());
    if (!c.Closes) FBoxes.Answer(IDOK);
    QCoreApplication::sendPostedEvents(FWindow.get(), TMessageEvent::EventType());
    EXPECT_EQ(FWindow->Table()->Active(), !c.Closes);
    EXPECT_EQ(FWindow->isVisible(), !c.Closes);
    if (!c.Closes) {
      ASSERT_EQ(FBoxes.Boxes().size(), 1u);
      EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Caption), "Fehler");
      EXPECT_TRUE(FWindow->AppendMode());
      EXPECT_EQ(FieldText("Nr"), "1");
      EXPECT_EQ(FieldText("Name"), "Neu");
    } else {
      EXPECT_TRUE(FBoxes.Boxes().empty());
    }
    FWindow.reset();
    EXPECT_EQ(StoredColumn("Nr").size(), c.Stored);
  }
}

// As a modal dialog the window stays on its record in edit mode; CloseWnd
// confirms and posts the change; the dialog closes and frees itself.
TEST_F(DataWindowModalTest, AsADialogTheWindowEditsItsRecordUntilCloseWnd) {
  OpenActive();
  Run("ActSearchNext");
  QPointer<THldDataWindow> window(FWindow.get());
  QTimer::singleShot(0, window, [&] {
    EXPECT_TRUE(window->isModal());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Dialog));
    EXPECT_FALSE(window->StatusBar()->isVisible());
    EXPECT_TRUE(window->EditMode());
    EXPECT_FALSE(Enabled("ActSearchNext"));
    Guarded([&] { window->GotoRecord(-3); });
    EXPECT_EQ(FieldText("Nr"), "2");
    Type("Ort", "Bonn");
    window->CloseWnd();
  });
  EXPECT_EQ(window->ShowAsDialog(), mrOk);
  // It freed itself once closed.
  FWindow.release();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  delete window.data();
  EXPECT_EQ(StoredColumn("Ort")[1], "Bonn");
}

}  // namespace
