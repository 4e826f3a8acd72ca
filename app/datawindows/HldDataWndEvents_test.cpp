// The data window's control events, entry checks, enable conditions,
// presets and formulas, on a form over an order table whose amount may
// not be negative, driven through keys and clicks as a user works.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <string>
#include <vector>

#include "access/KdbDataSetErrors.h"
#include "access/KdbTableComponent.h"
#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldControls.h"
#include "app/forms/HldEdit.h"
#include "app/forms/HldFrames.h"
#include "app/forms/HldFullscreenImageForm.h"
#include "app/forms/HldImage.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldMaskControl.h"
#include "app/forms/model/HldDefaultForms.h"
#include "app/forms/model/HldMask.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"

namespace {

using TStrings = std::vector<std::string>;

// Opens the order form for each test and records the actions it asks for in FActions instead of
// running them. Tests work on the real focus: Type puts it into a field, Key sends to whatever
// holds it, and the message boxes and error dialogs are read back afterwards.
class DataWindowEventsTest : public DataWindowTest {
protected:
  void SetUp() override {
    DataWindowTest::SetUp();
    // A failed ASSERT in the base class only leaves the base's own SetUp, so it has to be asked
    // for here before the table is made.
    if (HasFatalFailure()) return;
    // The tests count on these rows: Nr runs 1, 2, 3 in index order, the first Betrag is stored as
    // "100,50", and Bestellung is the second value name of Art.
    MakeTable("Auftrag",
              {{"Nr", ctLongInt, 0, KdbColNullable},
               {"Kunde", ctString, 30, KdbColNullable},
               {"Betrag", ctFloat, 2, KdbColNullable},
               {"Art", ctEnum, 0, KdbColNullable, "Angebot,Bestellung,Rechnung"}},
              {{{"Nr", "1"}, {"Kunde", "Weber"}, {"Betrag", "100.5"}, {"Art", "Angebot"}},
               {{"Nr", "2"}, {"Kunde", "Fischer"}, {"Betrag", "20"}, {"Art", "Rechnung"}},
               {{"Nr", "3"}, {"Kunde", "Wagner"}, {"Betrag", "7.25"}, {"Art", "Bestellung"}}},
              {{true, "Nummer", "Nr"}});
    UseScripting();
  }

  // The form: one labelled edit per column (the enumeration as a combo
  // box), Betrag with the minimum 0.  Prepare changes the controls before
  // the window is used.
  THldDataWindow& OpenAuftrag() {
    // Repeats the table's columns for the form generator; the value names of Art must match those
    // of the table.
    THldColumnDefs columns = {{"Nr", uint8_t(THldColumnType::Integer), 0, ""},
                              {"Kunde", uint8_t(THldColumnType::String), 0, ""},
                              {"Betrag", uint8_t(THldColumnType::Float), 2, ""},
                              {"Art", uint8_t(THldColumnType::Enum), 0, "Angebot,Bestellung,Rechnung"}};
    THldMask form;
    CreateDefaultEntryForm(form, &columns);
    Open(WriteForm(form, "Auftrag.frm"), "Auftrag");
    // Tests start with this lower limit already in force; the range test replaces it case by case.
    Control("Betrag").SetMinValue("0");
    // Stands in for the host that runs actions and keeps only their texts, in order. "ZielOrt"
    // plays an action that redirects the focus, by setting a forward target of 3.
    FWindow->Hooks().OnRunAction = [this](IHldDataWindow&, TKdbEasyModule*, bool, bool, int32_t,
                                          const std::string& Action) {
      FActions.push_back(Action);
      if (Action == "ZielOrt") FWindow->TabTarget().Forward = 3;
    };
    // Qt reports a focus widget only for the active window, and Key and the focus checks depend on
    // it.
    QApplication::setActiveWindow(FWindow.get());
    return *FWindow;
  }
  // The data-bound control of Field.
  IHldMaskControl& Control(const std::string& Field) {
    for (TComponent* control : FWindow->FormControls())
      if (IHldMaskControl* mask = MaskControlOf(control); mask != nullptr && mask->GetDataField() == Field)
        return *mask;
    // Throws instead of returning null, so a wrong field name ends the test with that name in the
    // message.
    throw Exception("no control for " + Field);
  }
  void Type(const std::string& Field, const std::string& Text) {
    // Keys are sent instead of setting the text, because a control that does not count as changed
    // is left without any check. The selection makes the new text replace the old. The ASSERT ends
    // only this helper, not the test that called it.
    auto* line = qobject_cast<QLineEdit*>(EditorOf(Field));
    ASSERT_NE(line, nullptr) << Field;
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, QString::fromStdString(Text));
  }
  void Key(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), Key, Modifiers);
  }
  // The value in the last stored row, which after appending is the new record.
  std::string Stored(const std::string& Column) { return StoredColumn(Column, "Auftrag").back(); }
  // A control of Class placed on the window's page as the form would.
  template <typename TControl>
  TControl& Add() {
    // The page becomes the Qt parent and deletes the control, so tests must not. AddControl is
    // needed for clicks to work: Dispatch drops a macro message whose control is not in the
    // window's list.
    auto* control = new TControl(FWindow.get());
    control->setParent(FWindow->Page());
    control->show();
    FWindow->AddControl(control);
    return *control;
  }

  TStrings FActions;
};

// Leaving a changed amount with Tab tests it against its range; a refused
// value keeps the focus in the control and is shown as the range says.
TEST_F(DataWindowEventsTest, RangeChecksRefuseLeavingTheControlWithTheirMessage) {
  // With both limits set, 150 and -1 get the same text, since the wording does not depend on the
  // side that failed. The last row shows that the limit itself is allowed.
  struct Case {
    const char* Min;
    const char* Max;
    const char* Typed;
    const char* Message;  // null: accepted
  } cases[] = {
      {"0", "", "-5", "Information: Eintrag darf nicht kleiner sein als \"0\"."},
      {"", "100", "150", "Information: Eintrag darf nicht größer sein als \"100\"."},
      {"0", "100", "150", "Information: Eintrag muss zwischen \"0\" und \"100\" liegen."},
      {"0", "100", "-1", "Information: Eintrag muss zwischen \"0\" und \"100\" liegen."},
      {"0", "100", "50", nullptr},
      {"0", "", "0", nullptr},
  };
  OpenAuftrag();
  Run("ActEditEditRecords");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    // The limits are read anew each time the control is left, so they can change while the window
    // stays in edit mode.
    Control("Betrag").SetMinValue(c.Min);
    Control("Betrag").SetMaxValue(c.Max);
    Type("Betrag", c.Typed);
    // The answer has to be ready before the key, because the box opens while the key is still
    // being handled.
    if (c.Message != nullptr) FBoxes.Answer(IDOK);
    Key(Qt::Key_Tab);
    EXPECT_EQ(FBoxes.Shown(), c.Message != nullptr ? TStrings{c.Message} : TStrings{});
    // Refused and focus kept must go together in both directions: an accepted value has to let the
    // focus go.
    EXPECT_EQ(QApplication::focusWidget() == EditorOf("Betrag"), c.Message != nullptr);
    FBoxes.Clear();
  }
}

TEST_F(DataWindowEventsTest, AConstraintRefusesWithItsOwnMessageOrTheStandardOne) {
  OpenAuftrag();
  Run("ActEditEditRecords");
  // The constraint reads the field and not the editor, so its refusal also shows that the typed
  // text reached the record before the test.
  Control("Kunde").SetConstraint("$Auftrag.Kunde <> \"Niemand\"");
  Type("Kunde", "Niemand");
  FBoxes.Answer(IDOK);
  Key(Qt::Key_Tab);
  EXPECT_EQ(FBoxes.Shown(), TStrings{"Information: Eintrag muss die Bedingung \"$Auftrag.Kunde <> \"Niemand\"\" erfüllen"});
  EXPECT_EQ(QApplication::focusWidget(), EditorOf("Kunde"));
  FBoxes.Clear();
  Control("Kunde").SetErrorMessage("Bitte einen Kunden angeben");
  FBoxes.Answer(IDOK);
  // Nothing is typed in between: the refused value still counts as changed, so Tab alone tests it
  // again.
  Key(Qt::Key_Tab);
  EXPECT_EQ(FBoxes.Shown(), TStrings{"Information: Bitte einen Kunden angeben"});
  FBoxes.Clear();
  // A constraint that cannot be evaluated is shown and lets the entry pass.
  Control("Kunde").SetConstraint("$Auftrag.Kunde <> ");
  Key(Qt::Key_Tab);
  EXPECT_EQ(FBoxes.Shown(), TStrings{});
  ASSERT_EQ(FExpressionErrors.Shown().size(), 1u);
  const TShownExpressionError& shown = FExpressionErrors.Shown()[0];
  EXPECT_EQ(shown.Caption.rfind("Fehler im Audruck [", 0), 0u);
  EXPECT_EQ(shown.Element, Control("Kunde").GetHldName() + ".Gültigkeitsbedingung");
  EXPECT_NE(shown.Expression.find("<>"), std::string::npos) << shown.Expression;
  EXPECT_EQ(shown.Reason.back(), '.');
  // The error was shown in the dialog, yet the focus has moved on, since a constraint that fails
  // to evaluate counts as fulfilled.
  EXPECT_NE(QApplication::focusWidget(), EditorOf("Kunde"));
}

TEST_F(DataWindowEventsTest, ANegativeAmountIsRefusedWhenMovingToTheNextRecord) {
  OpenAuftrag();
  Run("ActEditEditRecords");
  Type("Betrag", "-5");
  FBoxes.Answer(IDOK);
  // Moving to another record has to pass the same check as leaving with Tab, and before anything
  // is stored.
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(FBoxes.Shown(), TStrings{"Information: Eintrag darf nicht kleiner sein als \"0\"."});
  // Three signs that nothing happened: still on record 1, still editing, and the stored amount is
  // the old 100.5, shown with two decimals and a comma.
  EXPECT_EQ(Panels()[2], "Satznummer 1");
  EXPECT_EQ(FWindow->Table()->State(), TDataSetState::dsEdit);
  EXPECT_EQ(StoredColumn("Betrag", "Auftrag")[0], "100,50");
  FBoxes.Clear();
  Type("Betrag", "5");
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(FBoxes.Shown(), TStrings{});
  EXPECT_EQ(Panels()[2], "Satznummer 2");
  EXPECT_EQ(StoredColumn("Betrag", "Auftrag")[0], "5,00");
}

TEST_F(DataWindowEventsTest, EnterMovesOnAndATabTargetOfTheExitActionRedirectsOnce) {
  OpenAuftrag();
  Run("ActEditEditRecords");
  // The exit action of Nr sets the target, and Kunde would be next without it. Its enter action
  // therefore tells whether the focus really skipped it.
  Control("Nr").SetOnExitAction("ZielOrt");
  Control("Kunde").SetOnEnterAction("Begruessen");
  EditorOf("Nr")->setFocus();
  Key(Qt::Key_Return);
  // The third tab stop is Betrag; the target was used once.
  EXPECT_EQ(QApplication::focusWidget(), EditorOf("Betrag"));
  // The target is cleared when the exit is over, which is why the second Return below goes the
  // normal way to Kunde.
  EXPECT_FALSE(FWindow->TabTarget().IsSet());
  Control("Nr").SetOnExitAction("");
  EditorOf("Nr")->setFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), EditorOf("Kunde"));
  // Each name stands here once: "ZielOrt" from the first exit, "Begruessen" only from the second
  // round, so Kunde was not entered during the redirect.
  EXPECT_EQ(FActions, (TStrings{"ZielOrt", "Begruessen"}));
  // Entering a control selects its text.
  EXPECT_EQ(qobject_cast<QLineEdit*>(EditorOf("Kunde"))->selectedText(), "Weber");
}

TEST_F(DataWindowEventsTest, EnterInTheLastFieldMovesToTheNextRecordInEditMode) {
  OpenAuftrag();
  Run("ActEditEditRecords");
  // Art is a combo box; Betrag is the last edit before it.
  Type("Betrag", "9");
  // Looks for the widget of Art, since its editor is not a line edit that Type could use.
  QWidget* last = nullptr;
  for (TComponent* control : FWindow->FormControls())
    if (MaskControlOf(control)->GetDataField() == "Art") last = dynamic_cast<QWidget*>(control);
  ASSERT_NE(last, nullptr);
  Key(Qt::Key_Return);
  // Depending on how the combo box is built, the focus may sit on the control or on a widget
  // inside it.
  ASSERT_TRUE(last->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == last);
  // The first Return only went from Betrag to Art; this one leaves the last field and so stores
  // the record and moves on.
  Key(Qt::Key_Return);
  EXPECT_EQ(Panels()[2], "Satznummer 2");
  EXPECT_EQ(StoredColumn("Betrag", "Auftrag")[0], "9,00");
}

// Which of a control's rules decides whether it is enabled: its automatic
// entry, then "new records only", then its condition.
TEST_F(DataWindowEventsTest, TheEnabledStateFollowsTheFirstRuleAControlHas) {
  // The "before" rows set two rules that disagree: appending would enable a new-only control, but
  // the automatic entry disables it; "1 = 2" would disable it, but new-only enables it. If the
  // order changed, these rows would fail.
  struct Case {
    const char* Name;
    const char* AutoEntry;
    bool NewOnly;
    const char* Condition;
    bool Append;
    bool Enabled;
  } cases[] = {
      {"no rule", "", false, "", false, true},
      {"auto-entry", "Date()", false, "", false, false},
      {"auto-entry before new-only", "Date()", true, "", true, false},
      {"new-only, editing", "", true, "", false, false},
      {"new-only, appending", "", true, "", true, true},
      {"new-only before the condition", "", true, "1 = 2", true, true},
      {"condition holds", "", false, "$Auftrag.Nr < 2", false, true},
      {"condition fails", "", false, "$Auftrag.Nr > 2", false, false},
  };
  OpenAuftrag();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    IHldMaskControl& kunde = Control("Kunde");
    kunde.SetAutoEntry(c.AutoEntry);
    kunde.SetEnableNewOnly(c.NewOnly);
    kunde.SetEnableCondition(c.Condition);
    // The conditions compare Nr with 2, so each case must begin on the record with Nr 1.
    Run("ActSearchFirst");
    Run(c.Append ? "ActEditAppendRecords" : "ActEditEditRecords");
    EXPECT_EQ(kunde.GetHldEnabled(), c.Enabled);
    // Running the same action a second time leaves the mode, so that the next case can enter its
    // own.
    Run(c.Append ? "ActEditAppendRecords" : "ActEditEditRecords");
    EXPECT_EQ(FBoxes.Shown(), TStrings{});
  }
}

TEST_F(DataWindowEventsTest, PresetsFillANewRecordAndANumberNamesAnEnumerationValue) {
  OpenAuftrag();
  Control("Betrag").SetPreset("10 * 2");
  // The number is taken as a position in the list of names, counted from 1, so the record should
  // end up with "Bestellung".
  Control("Art").SetPreset("2");
  Control("Kunde").SetPreset("\"Neu\" + ");  // does not compile: shown, the field stays empty
  // One answer for the one broken preset; the other two must not open a box.
  FBoxes.Answer(IDOK);
  Run("ActEditAppendRecords");
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  // "Vorgabe" names the failing action in the box, which shows that the error was reported by the
  // preset code.
  EXPECT_NE(WideToUtf8(FBoxes.Boxes()[0].Text).find("Vorgabe"), std::string::npos) << WideToUtf8(FBoxes.Boxes()[0].Text);
  // 10 * 2 is already in the field before anything is typed or stored, although the preset of
  // Kunde failed.
  EXPECT_EQ(FieldText("Betrag"), "20,00");
  Type("Nr", "4");
  Run("ActEditAppendRecords");
  EXPECT_EQ(Stored("Nr"), "4");
  EXPECT_EQ(Stored("Betrag"), "20,00");
  EXPECT_EQ(Stored("Art"), "Bestellung");
  // The failed preset left its field alone and did not hinder storing the record.
  EXPECT_EQ(Stored("Kunde"), "");
}

TEST_F(DataWindowEventsTest, AFormulaLabelShowsItsValueAfterEveryMoveAndTheReasonOfAnError) {
  OpenAuftrag();
  auto& doubled = Add<THldFormulaLabel>();
  doubled.SetFormula("$Auftrag.Nr * 2");
  // One that does not compile shows the message, one that fails while it
  // runs the reason.
  auto& broken = Add<THldFormulaLabel>();
  broken.SetFormula("$Auftrag.Nr +");
  auto& failing = Add<THldFormulaLabel>();
  // Compiles, so the error arises only when the division is carried out.
  failing.SetFormula("$Auftrag.Nr Div 0");
  // The labels were added after the form had opened, so their first captions have to be asked for.
  // The moves below refresh them without such a call.
  FWindow->RefreshFormulas();
  EXPECT_EQ(AnsiToUtf8(broken.Caption()),
            "Ausdruck \"$Auftrag.Nr +\" auswerten: Ungültiger Ausdruck. Ausdruck nicht vollständig.");
  EXPECT_EQ(AnsiToUtf8(failing.Caption()), "Division durch 0");
  TStrings shown = {doubled.Caption()};
  Run("ActSearchNext");
  shown.push_back(doubled.Caption());
  Run("ActSearchLast");
  shown.push_back(doubled.Caption());
  // Nr is 1, 2 and 3 on the three records visited, doubled to 2, 4 and 6.
  EXPECT_EQ(shown, (TStrings{"2", "4", "6"}));
  EXPECT_EQ(AnsiToUtf8(failing.Caption()), "Division durch 0");
  // Formula errors belong in the caption; a box for each one would come up again at every move.
  EXPECT_EQ(FBoxes.Shown(), TStrings{});
}

TEST_F(DataWindowEventsTest, AButtonsActionRunsAfterItsClickHasReturned) {
  OpenAuftrag();
  auto& button = Add<THldButton>();
  button.SetOnClickAction("Drucken");
  button.setGeometry(10, 300, 80, 24);
  QTest::mouseClick(&button, Qt::LeftButton);
  // The click has only posted a message so far; the action runs when the window's posted events
  // are delivered on the next line.
  EXPECT_EQ(FActions, TStrings{});
  QCoreApplication::sendPostedEvents(FWindow.get());
  EXPECT_EQ(FActions, TStrings{"Drucken"});
  // A reference label opens what its formula gives; an empty text nothing.
  auto& reference = Add<THldReferenceLabel>();
  reference.SetActionType(THldActionType::atUrl);
  reference.SetOnClickAction("\"https://example.invalid/auftrag/\" + $Auftrag.Kunde");
  reference.setGeometry(10, 330, 80, 20);
  TStrings opened;
  // Takes the target in place of the desktop, so the test opens no browser. This type of click is
  // evaluated at once, and no posted events need to be delivered.
  FWindow->ReferenceOpener = [&](const std::string& Target) { opened.push_back(Target); };
  QTest::mouseClick(&reference, Qt::LeftButton);
  reference.SetOnClickAction("\"\"");
  QTest::mouseClick(&reference, Qt::LeftButton);
  EXPECT_EQ(opened, TStrings{"https://example.invalid/auftrag/Weber"});
  EXPECT_EQ(FBoxes.Shown(), TStrings{});
}

// A picture takes clicks as a reference label does; a double click without
// an action of its own shows the picture full-screen.
TEST_F(DataWindowEventsTest, APicturesClickRunsItsActionAndADoubleClickShowsItFullScreen) {
  OpenAuftrag();
  auto& image = Add<THldImage>();
  image.setGeometry(10, 300, 80, 60);
  // Adding the control connects its click but not its double click here, so the latter is hooked
  // by hand.
  FWindow->HookControlEvents(&image, true);
  image.SetOnClickAction("Zeigen");
  QTest::mouseClick(&image, Qt::LeftButton);
  QCoreApplication::sendPostedEvents(FWindow.get());
  EXPECT_EQ(FActions, TStrings{"Zeigen"});

  image.SetActionType(THldActionType::atUrl);
  image.SetOnClickAction("\"https://example.invalid/\" + $Auftrag.Kunde");
  TStrings opened;
  FWindow->ReferenceOpener = [&](const std::string& Target) { opened.push_back(Target); };
  QTest::mouseClick(&image, Qt::LeftButton);
  EXPECT_EQ(opened, TStrings{"https://example.invalid/Weber"});

  bool shown = false;
  // The double click does not return until the full-screen form is closed. The timer fires inside
  // that wait, notes that the form is visible and closes it with Escape; without it the test would
  // hang.
  QTimer::singleShot(0, [&] {
    shown = FullscreenImageForm().Visible();
    QTest::keyClick(&FullscreenImageForm(), Qt::Key_Escape);
  });
  QTest::mouseDClick(&image, Qt::LeftButton);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(FullscreenImageForm().Visible());

  image.SetOnDblClickAction("Doppelt");
  // The picture still opens a text on a single click, so clicks contained in the double click add
  // nothing to FActions.
  QTest::mouseDClick(&image, Qt::LeftButton);
  EXPECT_EQ(FActions, (TStrings{"Zeigen", "Doppelt"}));
  EXPECT_EQ(FBoxes.Shown(), TStrings{});
}

TEST_F(DataWindowEventsTest, ATimerDoesNotRunItsActionWhileTheDebuggerHoldsTheProgram) {
  {
    // The block closes the file, and with it writes out its content, before the module is added
    // and compiled below.
    std::ofstream module(Folder() + "/test.mod");
    module << "module\nprocedure Start\ndim a: Integer\na := 1\nendproc\nStart\n";
  }
  FScripting->AddModule("", "", Folder() + "/test.mod");
  FScripting->CompileProgram(Folder() + "/app.prg");
  FScripting->LoadProgram(Folder() + "/app.prg");
  FScripting->UseUnits("test");
  OpenAuftrag();
  auto& timer = Add<THldTimer>();
  timer.SetOnTimerAction("Tick");
  bool paused = false;
  // Called while the program is held. The tick is given by hand at that moment, and DebugContinue
  // then lets ExecuteText finish.
  FScripting->OnDebugPaused = [&] {
    paused = true;
    timer.OnTimer(&timer);
    FScripting->DebugContinue();
  };
  FScripting->ExecuteText(0, u"Start", *FWindow->FormModule());
  // Makes sure the tick really fell into a pause; otherwise the empty list below would prove
  // nothing.
  ASSERT_TRUE(paused);
  EXPECT_EQ(FActions, TStrings{});
  // The same tick again, now that no program is held, shows that it was the pause that stopped the
  // action and not the setup of the timer.
  timer.OnTimer(&timer);
  EXPECT_EQ(FActions, TStrings{"Tick"});
}

// The inspector's checks of a text before it is stored.
TEST_F(DataWindowEventsTest, ConditionsAndActionTextsAreCheckedBeforeTheyAreTaken) {
  OpenAuftrag();
  EXPECT_TRUE(FWindow->CheckValidityCondition(""));
  // Texts that compile pass without a message; their results are not asked for, so a condition
  // need not hold to be accepted.
  EXPECT_TRUE(FWindow->CheckValidityCondition("$Auftrag.Betrag >= 0"));
  EXPECT_TRUE(FWindow->CheckActionText("$Auftrag.Nr + 1", "Feld", "Formel"));
  EXPECT_EQ(FBoxes.Shown(), TStrings{});
  // One is refused by the compiler, the other shown as an expression
  // error.
  FBoxes.Answer(IDOK);
  EXPECT_FALSE(FWindow->CheckValidityCondition("$Auftrag.Betrag >="));
  EXPECT_FALSE(FWindow->CheckActionText("$Auftrag.Nr +", "Feld", "Formel"));
  // Whether an error appears in a box or in the expression dialog is left open; what counts is
  // that each refused text was shown exactly once.
  EXPECT_EQ(FBoxes.Boxes().size() + FExpressionErrors.Shown().size(), 2u);
  for (const auto& box : FBoxes.Boxes()) EXPECT_EQ(WideToUtf8(box.Caption).rfind("Fehler", 0), 0u);
  for (const auto& shown : FExpressionErrors.Shown()) EXPECT_EQ(shown.Caption.rfind("Fehler im Audruck [", 0), 0u);
}

}  // namespace
