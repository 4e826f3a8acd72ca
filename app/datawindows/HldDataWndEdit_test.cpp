/*
 * Drives a data window through its actions, key presses and closing, and checks what becomes of
 * edited, new, copied and refused records. The tests open the window, switch a mode on, type into
 * the editor of a named field and then compare the text shown, the state of the table and the
 * stored column. Answers to message boxes are queued in FBoxes before the step that raises the
 * box. The sample table starts with five records, and the tests that loop over cases put it back
 * at the end of each pass, because the next case builds on the same data.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "access/KdbDatabase.h"
#include "access/KdbRecords.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/model/HldMask.h"
#include "foundation/EasyTypes.h"
#include "platform/data/Fields.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/Actions.h"

namespace {

using TStrings = std::vector<std::string>;

class DataWindowEditTest : public DataWindowTest {
protected:
  // The window has to be the active one, because Key and many tests send their keys to
  // QApplication::focusWidget(), which is null while no widget of the application has the focus.
  // The reference returned ends with FWindow, so it must not be kept past a reset.
  THldDataWindow& OpenFocused() {
    Open();
    QApplication::setActiveWindow(FWindow.get());
    return *FWindow;
  }
  // Clicks into the edit of Field and types Text at its end.
  void Type(const std::string& Field, const std::string& Text, bool Replace = false) {
    QWidget* editor = EditorOf(Field);
    // A failed ASSERT returns from this helper alone; the calling test runs on, with nothing
    // typed.
    ASSERT_NE(editor, nullptr) << Field;
    editor->setFocus();
    auto* line = qobject_cast<QLineEdit*>(editor);
    // Entering an edit can select its text, and typing would then replace it. Moving to the end
    // without a selection makes Text an addition, so " KG" turns "Schmidt & Söhne" into "Schmidt &
    // Söhne KG"; Replace selects everything to get the opposite.
    if (line != nullptr) {
      if (Replace)
        line->selectAll();
      else
        line->end(false);
    }
    // Sent as single key events, so the editor handles them as it does real typing. An empty Text
    // sends none, and the call then just places the focus and the cursor.
    QTest::keyClicks(editor, QString::fromStdString(Text));
  }
  // Goes to whichever widget has the focus at that moment, so after a Return the next key lands in
  // the field the focus moved to.
  void Key(Qt::Key Key) { QTest::keyClick(QApplication::focusWidget(), Key); }
  TDataSetState State() { return FWindow->Table()->State(); }
};

TEST_F(DataWindowEditTest, EditModeLetsTypingChangeTheRecordAndMovingPostsIt) {
  OpenFocused();
  Run("ActSearchNext");
  // In browse state the keys must leave both the field and the state alone. The same typing is
  // repeated below once edit mode is on, and then it counts.
  Type("Name", " KG");
  EXPECT_EQ(FieldText("Name"), "Schmidt & Söhne");
  EXPECT_EQ(State(), TDataSetState::dsBrowse);
  Run("ActEditEditRecords");
  ASSERT_TRUE(FWindow->EditMode());
  EXPECT_TRUE(FWindow->ActionByName("ActEditEditRecords")->Checked());
  Type("Name", " KG");
  // Nothing posts explicitly here: moving from record 2 to record 3 stores the change. Columns
  // count from zero, so record 2 is element 1.
  Run("ActSearchNext");
  EXPECT_EQ(Panels()[2], "Satznummer 3");
  EXPECT_EQ(StoredColumn("Name")[1], "Schmidt & Söhne KG");
}

TEST_F(DataWindowEditTest, UndoingAskedFirstBringsBackTheStoredValue) {
  OpenFocused();
  Run("ActEditEditRecords");
  Run("ActSearchNext");
  Run("ActSearchNext");
  Type("Ort", "Bonn", true);
  EXPECT_EQ(FieldText("Ort"), "Bonn");
  // Cancel must keep the typed text, and the second run, answered with OK, brings back the stored
  // one. Both runs ask, hence two boxes further down.
  FBoxes.Answer(IDCANCEL);
  Run("ActEditUndoRecord");
  EXPECT_EQ(FieldText("Ort"), "Bonn");
  FBoxes.Answer(IDOK);
  Run("ActEditUndoRecord");
  EXPECT_EQ(FieldText("Ort"), "Köln");
  EXPECT_EQ(Panels()[2], "Satznummer 3");
  ASSERT_EQ(FBoxes.Boxes().size(), 2u);
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[1].Text), "Wollen Sie die Änderungen am aktuellen Datensatz zurücknehmen?");
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[1].Caption), "Bestätigen");
  EXPECT_TRUE(FWindow->EditMode());
  EXPECT_EQ(StoredColumn("Ort")[2], "Köln");
}

TEST_F(DataWindowEditTest, NewRecordsAreTypedWithEnterBetweenTheFields) {
  OpenFocused();
  Run("ActEditAppendRecords");
  ASSERT_TRUE(FWindow->AppendMode());
  // A new record that isn't stored yet shows as number 0.
  EXPECT_EQ(Panels()[2], "Satznummer 0");
  EXPECT_EQ(QApplication::focusWidget(), EditorOf("Nr"));
  Type("Nr", "6");
  Key(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), EditorOf("Name"));
  // Typed into the focused widget and not through Type, which would set the focus itself and hide
  // a Return that failed to move it.
  QTest::keyClicks(QApplication::focusWidget(), "Neu GmbH");
  Key(Qt::Key_Return);
  QTest::keyClicks(QApplication::focusWidget(), "Ulm");
  // The action that began append mode also ends it, and ending it posts the pending record, so the
  // count goes from 5 to 6.
  Run("ActEditAppendRecords");
  EXPECT_FALSE(FWindow->AppendMode());
  EXPECT_EQ(Panels()[3], "Datensätze 6");
  EXPECT_EQ(StoredColumn("Ort").back(), "Ulm");
}

TEST_F(DataWindowEditTest, EnterInTheLastFieldPostsAndBeginsTheNextNewRecord) {
  OpenFocused();
  Run("ActEditAppendRecords");
  Type("Nr", "6");
  Key(Qt::Key_Return);
  QTest::keyClicks(QApplication::focusWidget(), "Neu GmbH");
  Key(Qt::Key_Return);
  QTest::keyClicks(QApplication::focusWidget(), "Ulm");
  // Ort is the last field, so this Return posts the record and starts an empty one with the focus
  // back in Nr, still in insert state.
  Key(Qt::Key_Return);
  EXPECT_EQ(StoredColumn("Name").back(), "Neu GmbH");
  EXPECT_EQ(State(), TDataSetState::dsInsert);
  EXPECT_EQ(QApplication::focusWidget(), EditorOf("Nr"));
  EXPECT_EQ(FieldText("Name"), "");
}

TEST_F(DataWindowEditTest, NextRecordAtTheEndInAppendModeBeginsAnotherNewRecord) {
  OpenFocused();
  Run("ActEditAppendRecords");
  Type("Nr", "6");
  Key(Qt::Key_Return);
  QTest::keyClicks(QApplication::focusWidget(), "Neu GmbH");
  Run("&Nächster Datensatz");
  EXPECT_EQ(StoredColumn("Name").back(), "Neu GmbH");
  EXPECT_TRUE(FWindow->AppendMode());
  EXPECT_EQ(State(), TDataSetState::dsInsert);
  EXPECT_EQ(FieldText("Name"), "");
  // Away from the end it only moves.
  Run("ActEditAppendRecords");
  // Going to the start first gives the move a record to go to: next from record 1 is record 2, and
  // no new record is begun.
  Run("&Anfang der Tabelle");
  Run("&Nächster Datensatz");
  EXPECT_EQ(State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Panels()[2], "Satznummer 2");
}

// The form's checks before a changed record is stored, for every way it is
// posted: moving on, switching the mode off, closing.
TEST_F(DataWindowEditTest, TheChecksRunBeforeEveryPostAlsoWhenTheRecordWasLeft) {
  struct Case {
    const char* Name;
    bool ControlRefuses;  // else the form's condition does
    const char* Action;  // null: closing
  } cases[] = {
      {"next record, condition", false, "ActSearchNext"},
      {"next record, control", true, "ActSearchNext"},
      {"edit mode off", false, "ActEditEditRecords"},
      {"closing", false, nullptr},
  };
  UseScripting();
  // Refuses exactly the value that typing " KG" after "Bäckerei Huber" produces. It is handed over
  // in the ANSI code page and turned back to UTF-8 below to compare the message.
  const std::string condition = Utf8ToAnsi("$Kunde.Name <> \"Bäckerei Huber KG\"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    OpenFocused();
    IHldMaskControl* name = nullptr;
    for (TComponent* control : FWindow->FormControls())
      if (IHldMaskControl* mask = MaskControlOf(control); mask != nullptr && mask->GetDataField() == "Name")
        name = mask;
    ASSERT_NE(name, nullptr);
    // The control's constraint or the form's condition.
    auto setRule = [&](const std::string& Text) {
      // Used twice per case: with the condition to make the post fail, and with an empty text to
      // lift the rule again.
      if (c.ControlRefuses)
        name->SetConstraint(Text);
      else
        FWindow->FormModel().ValidityCondition = Text;
    };
    setRule(condition);
    Run("ActEditEditRecords");
    Type("Name", " KG");
    FBoxes.Answer(IDOK);
    if (c.Action != nullptr)
      Run(c.Action);
    else
      FWindow->Close();
    // Refused: the record stays changed and in the edit state, the table as it was.
    EXPECT_EQ(State(), TDataSetState::dsEdit);
    EXPECT_EQ(FieldText("Name"), "Bäckerei Huber KG");
    EXPECT_EQ(Panels()[2], "Satznummer 1");
    EXPECT_EQ(StoredColumn("Name")[0], "Bäckerei Huber");
    const std::string shownCondition = AnsiToUtf8(condition);
    // The two checks word their message differently, which shows that the intended one did the
    // refusing.
    EXPECT_EQ(FBoxes.Shown(), TStrings{c.ControlRefuses
                                           ? "Information: Eintrag muss die Bedingung \"" + shownCondition + "\" erfüllen"
                                           : "Information: Die Eingabe muss die Bedingung \"" + shownCondition + "\" erfüllen"});
    FBoxes.Clear();
    // With the rule lifted, the same action is repeated without typing again, so what it stores is
    // the change kept from the refused attempt.
    setRule("");
    if (c.Action != nullptr)
      Run(c.Action);
    else
      FWindow->Close();
    EXPECT_EQ(StoredColumn("Name")[0], "Bäckerei Huber KG");
    FWindow.reset();
    // Back to the table as it was for the next case.
    auto table = NewTable();
    // A freshly opened table stands on its first record, so Edit reaches the one that was changed.
    // Without this the next case would type its way to "Bäckerei Huber KG KG", which the condition
    // lets through.
    table->Open();
    table->Edit();
    table->FieldByName("Name")->SetAsString(Utf8ToAnsi("Bäckerei Huber"));
    table->Post();
  }
}

TEST_F(DataWindowEditTest, AChangeLeftPendingIsPostedWhenTheWindowCloses) {
  OpenFocused();
  Run("ActEditEditRecords");
  Type("Ort", "Bonn", true);
  FWindow->Close();
  // Close leaves the window object alive, so its table can still be asked; FWindow goes away on
  // reset.
  EXPECT_FALSE(FWindow->Table()->Active());
  EXPECT_EQ(StoredColumn("Ort")[0], "Bonn");
}

TEST_F(DataWindowEditTest, ATabTargetRedirectsEnterOnce) {
  OpenFocused();
  Run("ActEditEditRecords");
  // Tab stops count from 1 here. The Return from Nr skips Name and uses the target up, so the
  // second Return takes the normal way to Name.
  FWindow->TabTarget().Forward = 3;  // the third tab stop: Ort
  EditorOf("Nr")->setFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), EditorOf("Ort"));
  EXPECT_FALSE(FWindow->TabTarget().IsSet());
  EditorOf("Nr")->setFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), EditorOf("Name"));
}

}  // namespace

namespace {

TEST_F(DataWindowEditTest, CtrlKTakesTheLastStoredValueOfTheField) {
  OpenFocused();
  Run("ActEditEditRecords");
  Type("Ort", "Bonn", true);
  Run("ActSearchNext");
  EXPECT_EQ(FieldText("Ort"), "Hamburg");
  // The action takes no field name, so Ort gets the focus first. "Bonn" was stored in record 1 by
  // the move, and it now replaces "Hamburg" in record 2 and puts that record into edit state.
  EditorOf("Ort")->setFocus();
  Run("ActEditGetCachedValue");
  EXPECT_EQ(FieldText("Ort"), "Bonn");
  EXPECT_EQ(State(), TDataSetState::dsEdit);
}

TEST_F(DataWindowEditTest, ACopiedRecordIsStoredAsANewOne) {
  OpenFocused();
  Run("ActSearchNext");
  Run("ActEditCloneRecord");
  EXPECT_TRUE(FWindow->AppendMode());
  EXPECT_EQ(State(), TDataSetState::dsInsert);
  EXPECT_EQ(FieldText("Name"), "Schmidt & Söhne");
  // The copy carries the Nr of record 2, which is taken. Replacing matters, since typing at the
  // end would make it 27.
  Type("Nr", "7", true);
  Run("ActEditAppendRecords");
  EXPECT_EQ(StoredColumn("Nr"), (TStrings{"1", "2", "3", "4", "5", "7"}));
  EXPECT_EQ(StoredColumn("Name").back(), "Schmidt & Söhne");
}

TEST_F(DataWindowEditTest, ARecordRefusedByTheKeyStaysWithItsValuesUntilFixed) {
  OpenFocused();
  Run("ActEditAppendRecords");
  Type("Nr", "1");
  Key(Qt::Key_Return);
  QTest::keyClicks(QApplication::focusWidget(), "Doppelt");
  FBoxes.Answer(IDOK);
  Run("ActEditAppendRecords");
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Caption), "Fehler");
  // Looks for one word of the message and not the whole text, enough to tell that the unique key
  // refused it.
  EXPECT_NE(WideToUtf8(FBoxes.Boxes()[0].Text).find("eindeutig"), std::string::npos) << FBoxes.Shown()[0];
  EXPECT_TRUE(FWindow->AppendMode());
  EXPECT_EQ(State(), TDataSetState::dsInsert);
  EXPECT_EQ(FieldText("Nr"), "1");
  EXPECT_EQ(FieldText("Name"), "Doppelt");
  EXPECT_EQ(StoredColumn("Nr").size(), 5u);
  // The refused record is still being inserted, so correcting Nr is enough; Name keeps "Doppelt"
  // and is stored with it.
  Type("Nr", "8", true);
  Run("ActEditAppendRecords");
  EXPECT_FALSE(FWindow->AppendMode());
  EXPECT_EQ(StoredColumn("Name").back(), "Doppelt");
}

TEST_F(DataWindowEditTest, RecordActionsAreEnabledByRightsRecordsMarksAndSelection) {
  OpenFocused();
  auto enabled = [&](const char* Name) {
    TAction* action = FWindow->ActionByName(Name);
    // Updating first makes Enabled reflect the present rights, marks and selection and not those
    // of an earlier check.
    action->Update();
    return action->Enabled();
  };
  EXPECT_TRUE(enabled("ActEditEditRecords"));
  EXPECT_TRUE(enabled("ActEditDeleteRecord"));
  EXPECT_FALSE(enabled("ActEditDeleteMarkedRecords"));
  Run("ActSearchSwitchMark");
  EXPECT_TRUE(enabled("ActEditDeleteMarkedRecords"));
  // The mark set above is still there, so it is the reduced rights that now disable deleting
  // marked records.
  FWindow->SetRights(hrAppend);
  EXPECT_FALSE(enabled("ActEditEditRecords"));
  EXPECT_FALSE(enabled("ActEditDeleteMarkedRecords"));
  // Entering the edit selects its text.
  EditorOf("Name")->setFocus();
  EXPECT_TRUE(enabled("ActEditCopy"));
  qobject_cast<QLineEdit*>(EditorOf("Name"))->deselect();
  EXPECT_FALSE(enabled("ActEditCopy"));
  qobject_cast<QLineEdit*>(EditorOf("Name"))->selectAll();
  EXPECT_TRUE(enabled("ActEditCopy"));
  // The text is selected, yet cut and paste stay off while copy is available: a selection alone
  // doesn't enable them.
  EXPECT_FALSE(enabled("ActEditCut"));
  EXPECT_FALSE(enabled("ActEditPaste"));
}

}  // namespace

namespace {

TEST_F(DataWindowEditTest, ANewRecordThatCannotBeStoredKeepsTheWindowOpen) {
  OpenFocused();
  Run("ActEditAppendRecords");
  Type("Nr", "2");
  FBoxes.Answer(IDOK);
  // Nr 2 exists already, so the post that closing attempts fails, and the table stays open with
  // the new record in place.
  FWindow->Close();
  EXPECT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_TRUE(FWindow->Table()->Active());
  EXPECT_TRUE(FWindow->AppendMode());
  EXPECT_EQ(FieldText("Nr"), "2");
  // Undoing asks as well. Once the new record is dropped the window is back on record 1, and the
  // second Close has nothing left to be refused.
  FBoxes.Answer(IDOK);
  Run("ActEditUndoRecord");
  EXPECT_EQ(Panels()[2], "Satznummer 1");
  FWindow->Close();
  EXPECT_FALSE(FWindow->Table()->Active());
  EXPECT_EQ(StoredColumn("Nr").size(), 5u);
}

}  // namespace

namespace {

TEST_F(DataWindowEditTest, KeysMoveThroughTheRecords) {
  OpenFocused();
  EditorOf("Name")->setFocus();
  struct Step {
    Qt::Key Key;
    const char* Record;
  } steps[] = {{Qt::Key_End, "Satznummer 5"}, {Qt::Key_Home, "Satznummer 1"}, {Qt::Key_PageDown, "Satznummer 2"},
               {Qt::Key_PageUp, "Satznummer 1"}};
  for (const Step& step : steps) {
    // Each step starts where the one before ended, so the order of the array matters: 1 to 5, to
    // 1, to 2, to 1.
    QTest::keyClick(QApplication::focusWidget(), step.Key, Qt::ControlModifier);
    EXPECT_EQ(Panels()[2], step.Record) << step.Key;
  }
  EXPECT_EQ(QApplication::focusWidget(), EditorOf("Name"));
}

}  // namespace

namespace {

// A record the table refuses, by its unique key (a new Kunde with Nr 1) or
// by a table check (an edited Ort that the check forbids), stays in its
// state with every typed value shown, whichever way the user posts it; the
// table keeps what it held, and once fixed the same way posts it.
TEST_F(DataWindowEditTest, ARefusedPostKeepsTheRecordWhicheverWayItIsPosted) {
  // Kunde's copy with a check on Ort, made through the flat calls.
  {
    KdbDataSet::TKdbDatabase& database = Database("Pruefer");
    database.Open();
    TKdbTableSpec table;
    table.SetTableName("Pruef");
    table.SetLevel(5);
    TKdbFieldSpecList fields(3);
    const char* names[] = {"Nr", "Name", "Ort"};
    for (int16_t i = 0; i < 3; ++i) {
      // Column numbers start at 1 while the list starts at 0.
      fields[size_t(i)].SetColumnNo(int16_t(i + 1));
      fields[size_t(i)].SetName(names[i]);
      fields[size_t(i)].SetType(i == 0 ? ctLongInt : ctString);
      fields[size_t(i)].SetLength(i == 0 ? 0 : 30);
    }
    TKdbCheckSpecList checks(1);
    checks[0].SetName("OrtErlaubt");
    checks[0].SetCondition(u"Ort <> 'Verboten'");
    // The counts passed must match the lists: 3 fields and 1 check. A result of 0 means the table
    // was made.
    ASSERT_EQ(KdbCreateTable(database.SessionHandle(), &table, u"", 3, fields, 0, {}, 1, checks, 0, {}), 0);
    auto pruef = NewTable("Pruef");
    pruef->Open();
    // One record is enough, and it makes element 0 of the stored column the one edited below.
    pruef->Append();
    pruef->FieldByName("Nr")->SetAsString("1");
    pruef->FieldByName("Name")->SetAsString("Weber");
    pruef->FieldByName("Ort")->SetAsString("Bonn");
    pruef->Post();
  }
  enum TWay { CtrlPgDn, EnterAtEnd, ModeOff, Closing };
  struct Case {
    TWay Way;
    bool Check;  // the table check on an edited record, else the key on a new one
  } cases[] = {{CtrlPgDn, false}, {EnterAtEnd, false}, {ModeOff, false}, {Closing, false},
               {CtrlPgDn, true},  {EnterAtEnd, true},  {ModeOff, true},  {Closing, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Way) + (c.Check ? " check" : " key"));
    const std::string table = c.Check ? "Pruef" : "Kunde";
    // Taken before the window opens, so it serves both as the proof that a refusal changed nothing
    // and as the base of the expected result.
    const std::vector<std::string> stored = StoredColumn("Ort", table);
    FBoxes.Clear();
    Open({}, table);
    QApplication::setActiveWindow(FWindow.get());
    // The same action switches the mode on here and off again in the ModeOff case.
    const char* mode = c.Check ? "ActEditEditRecords" : "ActEditAppendRecords";
    Run(mode);
    if (c.Check) {
      Type("Ort", "Verboten", true);
    } else {
      Type("Nr", "1", true);
      Type("Name", "Doppelt", true);
      Type("Ort", "Ulm", true);
    }
    // Insert for the key cases, edit for the check cases; a refused post must leave it as it is.
    const TDataSetState state = State();
    auto post = [&](bool Refused) {
      // An answer is queued only when a box is expected.
      if (Refused) FBoxes.Answer(IDOK);
      switch (c.Way) {
        case CtrlPgDn: QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier); break;
        // The empty text just puts the focus into Ort, the last field, from where Return posts.
        case EnterAtEnd: Type("Ort", "", false), Key(Qt::Key_Return); break;
        case ModeOff: Run(mode); break;
        case Closing: FWindow->Close(); break;
      }
    };
    post(true);
    ASSERT_EQ(FBoxes.Boxes().size(), 1u);
    EXPECT_EQ(WideToUtf8(FBoxes.Boxes()[0].Caption), "Fehler");
    if (!c.Check) {
      EXPECT_NE(WideToUtf8(FBoxes.Boxes()[0].Text).find("eindeutig"), std::string::npos) << FBoxes.Shown()[0];
    }
    EXPECT_EQ(State(), state);
    EXPECT_TRUE(FWindow->Table()->Active());
    EXPECT_EQ(FieldText("Ort"), c.Check ? "Verboten" : "Ulm");
    if (!c.Check) {
      EXPECT_EQ(FieldText("Nr"), "1");
    }
    EXPECT_EQ(StoredColumn("Ort", table), stored);
    // Fixed, the same way posts it.
    if (c.Check)
      Type("Ort", "Erlaubt", true);
    else
      Type("Nr", "8", true);
    post(false);
    // The boxes weren't cleared after the refusal, so a count still at 1 means the second post
    // raised none.
    EXPECT_EQ(FBoxes.Boxes().size(), 1u) << FBoxes.Shown().back();
    // An edited record changes element 0, from "Bonn" to "Erlaubt"; a new one adds "Ulm" at the
    // end, making six records of five.
    std::vector<std::string> expected = stored;
    if (c.Check)
      expected[0] = "Erlaubt";
    else
      expected.push_back("Ulm");
    EXPECT_EQ(StoredColumn("Ort", table), expected);
    FWindow.reset();
    // The next case starts from the table as it was.
    if (!c.Check) {
      auto kunde = NewTable("Kunde");
      kunde->Open();
      // The record just stored with Nr 8 is the last one. Left in place, it would make the 8 of
      // the next key case a duplicate.
      kunde->Last();
      kunde->Delete();
    } else {
      auto pruef = NewTable("Pruef");
      pruef->Open();
      pruef->Edit();
      pruef->FieldByName("Ort")->SetAsString("Bonn");
      pruef->Post();
    }
  }
}

}  // namespace
