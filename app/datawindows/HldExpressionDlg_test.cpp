// The formula assistant: its lists, inserting at the caret, and the check
// on OK with and without a form module.
#include "app/datawindows/HldExpressionDlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "access/KdbStatementCalls.h"
#include "programs/host/scripting/tests/support/ScriptingFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

QStringList Items(const QComboBox& Box) {
  QStringList items;
  for (int i = 0; i < Box.count(); ++i) items << Box.itemText(i);
  return items;
}

QStringList Items(const QListWidget& List) {
  QStringList items;
  for (int i = 0; i < List.count(); ++i) items << List.item(i)->text();
  return items;
}

// Returns the first match. "/" and "<" appear in both button groups, so a test should press only
// captions that occur once, as the cases below do.
QPushButton* ButtonCaptioned(QWidget& Dialog, const QString& Caption) {
  for (QPushButton* button : Dialog.findChildren<QPushButton*>())
    if (button->text() == Caption) return button;
  return nullptr;
}

// Kunde (Nr, Name) of the scripting fixture and Stadt (PLZ, Ort); a
// relation table that the table box must leave out.
class ExpressionDialogTest : public ScriptingTest {
protected:
  void SetUp() override {
    ScriptingTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before its tables are used.
    if (HasFatalFailure()) return;
    MakeTable("Stadt", {{"PLZ", ctString, 5, KdbColNullable}, {"Ort", ctString, 20, KdbColNullable}},
              {{{"PLZ", "50667"}, {"Ort", "Bonn"}}});
    FCustomers = &Customers();
    FTowns = &Table("Stadt");
    FTowns->Open();
    FLinks = &Table("Kunde_Stadt.rel");
    FDialog = &ExpressionDialog();
    // The relation table comes first on purpose: indexes into Tables then differ from rows in the
    // box, with Kunde at index 1 but row 0.
    FDialog->Tables = {FLinks, FCustomers, FTowns};
  }
  void TearDown() override {
    // The kept list and the dialog hold plain pointers to the fixture's tables, so both let go of
    // them before the base class tears down.
    SetExpressionDialogTables({});
    ResetExpressionDialog();
    ScriptingTest::TearDown();
  }
  // Shows the dialog and runs While once it is up.  A dialog that While
  // left open is cancelled and reported in StayedOpen.
  bool Execute(const std::function<void()>& While) {
    StayedOpen = false;
    // Queued before the blocking call below, the timer fires once the dialog's own event loop
    // runs. The references it captures stay valid because this function does not return before the
    // dialog closes.
    QTimer::singleShot(0, FDialog, [&] {
      While();
      if (FDialog->isVisible()) {
        StayedOpen = true;
        // Without this, exec would never return and the test would hang, for instance after a
        // failed check or an ASSERT that left While early.
        FDialog->reject();
      }
    });
    return FDialog->Execute();
  }
  void Ok() { FDialog->OKButton->click(); }

  KdbDataSet::TKdbTable* FCustomers = nullptr;
  KdbDataSet::TKdbTable* FTowns = nullptr;
  KdbDataSet::TKdbTable* FLinks = nullptr;
  THldExpressionDialog* FDialog = nullptr;
  TScriptedMessageBoxes FBoxes;
  bool StayedOpen = false;
};

TEST_F(ExpressionDialogTest, ListsTheTablesButRelationTablesTheirFieldsAndTheBuiltinFunctions) {
  KdbDataSet::TKdbTable& other = Table("Stadt");
  FDialog->SelectTable(&other);
  // Index 2 counts the relation table in front, while Stadt is only the second row of the box.
  EXPECT_EQ(FDialog->CurrentTable, 2);
  int32_t functions = 0;
  // Sums the same five groups that the dialog lists. The comparison with the list's length also
  // requires that each function has a name, since nameless ones are left out.
  for (uint8_t group : {200, 201, 202, 206, 207}) functions += KdbGetBuiltinCount(group);
  char first[256] = {};
  int32_t kind = 0;
  KdbGetBuiltinName(200, 1, first, 255, &kind);
  Execute([&] {
    EXPECT_EQ(Items(*FDialog->ComboBoxTables), QStringList({"Kunde", "Stadt"}));
    EXPECT_EQ(FDialog->ComboBoxTables->currentText(), "Stadt");
    EXPECT_EQ(Items(*FDialog->ListBoxFields), QStringList({"PLZ", "Ort"}));
    ASSERT_GT(functions, 0);
    EXPECT_EQ(FDialog->ListBoxFunctions->count(), functions);
    EXPECT_EQ(FDialog->ListBoxFunctions->item(0)->text(), QString::fromLatin1(first));
    // Changing the row in the open dialog must refill the fields through the box's signal, without
    // another Execute.
    FDialog->ComboBoxTables->setCurrentIndex(0);
    EXPECT_EQ(Items(*FDialog->ListBoxFields), QStringList({"Nr", "Name"}));
  });
  FDialog->SelectTable(nullptr);
  // Null gives index 0 even though that entry is the relation table, which the box does not show.
  EXPECT_EQ(FDialog->CurrentTable, 0);
}

TEST_F(ExpressionDialogTest, TheMainWindowsTablesServeTheAssistantAlsoWhenItIsMadeLater) {
  // Drops the dialog made in SetUp, so that the list is set while none exists and the next one has
  // to pick it up when it is made.
  ResetExpressionDialog();
  SetExpressionDialogTables({FCustomers, FTowns});
  FDialog = &ExpressionDialog();
  std::string formula = "$PLZ";
  // RunFormulaAssistant calls the dialog's Execute itself, so the fixture's helper cannot be used
  // and the test queues its own step.
  QTimer::singleShot(0, FDialog, [&] {
    EXPECT_EQ(Items(*FDialog->ComboBoxTables), QStringList({"Kunde", "Stadt"}));
    EXPECT_EQ(FDialog->ComboBoxTables->currentText(), "Stadt");
    EXPECT_EQ(FDialog->EditFormula->text(), "$PLZ");
    // The blanks show that the result comes from the dialog after the table check, which trims it
    // to "$Ort".
    FDialog->EditFormula->setText(" $Ort ");
    Ok();
  });
  EXPECT_TRUE(RunFormulaAssistant(FTowns, nullptr, formula));
  EXPECT_EQ(formula, "$Ort");
  // Closed tables leave the list at once.
  SetExpressionDialogTables({});
  EXPECT_TRUE(FDialog->Tables.empty());
}

TEST_F(ExpressionDialogTest, InsertsAtTheCaretAndSurroundsTheSelection) {
  struct Case {
    const char* Formula;
    int Start, Length;  // the selection; a length of 0 puts the caret at Start
    const char* Button;  // a button's caption, or "field:<table entry>:<field>"
    const char* Expected;
  } cases[] = {
      {"$Nr1", 3, 0, "und", "$Nr und 1"},
      {"$Nr  1", 3, 2, "<=", "$Nr <= 1"},
      {"ab", 1, 0, "( )", "a()b"},
      {"a+b", 2, 1, "[ ]", "a+[b]"},
      {"x", 1, 0, "' '", "x\" \""},
      {"", 0, 0, "\\", "\\"},
      {"", 0, 0, "field:Kunde:Name", "Name"},
      {"1+", 2, 0, "field:Stadt:Ort", "1+Stadt.Ort"},
  };
  // With Kunde as the current table, the field cases expect a bare "Name" but "Stadt.Ort" for the
  // other table.
  FDialog->SelectTable(FCustomers);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Formula + std::string(" / ") + c.Button);
    FDialog->SetFormula(c.Formula);
    Execute([&] {
      QLineEdit& edit = *FDialog->EditFormula;
      // Showing the dialog has selected the whole formula, so each case sets its own selection or
      // caret first; setCursorPosition also drops the old selection.
      if (c.Length > 0)
        edit.setSelection(c.Start, c.Length);
      else
        edit.setCursorPosition(c.Start);
      const QString button = QString::fromUtf8(c.Button);
      if (button.startsWith("field:")) {
        // Must come before the search for the field, because choosing another table refills the
        // field list.
        FDialog->ComboBoxTables->setCurrentText(button.section(':', 1, 1));
        const auto found = FDialog->ListBoxFields->findItems(button.section(':', 2, 2), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        FDialog->ListBoxFields->setCurrentItem(found[0]);
        FDialog->InsertFieldButton->click();
      } else {
        QPushButton* pressed = ButtonCaptioned(*FDialog, button);
        ASSERT_NE(pressed, nullptr);
        pressed->click();
      }
      // Leaves without a check, so results that are no valid formula, such as "a()b", can still be
      // compared. The text stays readable after the dialog has closed.
      FDialog->reject();
    });
    EXPECT_EQ(AnsiToUtf8(FDialog->GetFormula()), c.Expected);
  }
}

TEST_F(ExpressionDialogTest, WithoutAModuleAFaultyFormulaIsShownAndKeepsTheDialogOpen) {
  FDialog->SelectTable(FCustomers);
  FDialog->SetFormula("$Nr +");
  // Given in advance, because the message box comes up inside the click on OK.
  FBoxes.Answer(IDOK);
  EXPECT_FALSE(Execute([&] { Ok(); }));
  EXPECT_TRUE(StayedOpen);
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  // A search with rfind at position 0 can match only at the very start, so the next check is a
  // test for a prefix.
  const std::string text = WideToUtf8(FBoxes.Boxes()[0].Text);
  // The source as the compiler read it, the text of the code and the cause.
  EXPECT_EQ(text.rfind("Die Formel\r\n$Kunde.Nr +", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nenthält einen Fehler. Ungültiger Ausdruck: "), std::string::npos) << text;
  EXPECT_EQ(FBoxes.Boxes()[0].Caption, u"Fehler");
  EXPECT_EQ(FBoxes.Boxes()[0].Buttons, TMsgButtons::OK);

  FDialog->SetFormula("  $Nr + 1  ");
  EXPECT_TRUE(Execute([&] { Ok(); }));
  EXPECT_FALSE(StayedOpen);
  EXPECT_EQ(FDialog->GetFormula(), "$Nr + 1");
  // Still the one box of the first run: the accepted formula showed none.
  EXPECT_EQ(FBoxes.Boxes().size(), 1u);
}

TEST_F(ExpressionDialogTest, WithAModuleTheFormulaIsCheckedAsConditionOrExpression) {
  TKdbEasyModule& module = Module("Kunde.mod");
  // The module gets Kunde as its primary table along with its cursor, so that $Nr and $Name have a
  // table to refer to.
  module.SetPrimaryTable(FCustomers);
  module.AddTableHandle(FCustomers->Cursor());
  // As a caller sets it before each run.
  const auto checkWith = [&](bool IsCondition, const std::string& Formula) {
    // Execute clears Module and IsCondition when it returns, so they are set anew for each run;
    // left out, the next check would silently go to the table.
    FDialog->Module = &module;
    FDialog->IsCondition = IsCondition;
    FDialog->SetFormula(Formula);
  };
  checkWith(true, "$Nr >");
  FBoxes.Answer(IDOK);
  EXPECT_FALSE(Execute([&] { Ok(); }));
  EXPECT_TRUE(StayedOpen);
  ASSERT_EQ(FBoxes.Boxes().size(), 1u);
  const std::string text = WideToUtf8(FBoxes.Boxes()[0].Text);
  EXPECT_EQ(text.rfind("Die Formel $Nr > enthält einen Fehler.\r\n", 0), 0u) << text;
  // The exception's own message follows the fixed sentence; the test requires that there is one
  // but does not fix its wording.
  EXPECT_GT(text.size(), std::string("Die Formel $Nr > enthält einen Fehler.\r\n").size());

  checkWith(true, "$Nr > 1");
  EXPECT_TRUE(Execute([&] { Ok(); }));
  checkWith(false, "$Name + \"x\"");
  EXPECT_TRUE(Execute([&] { Ok(); }));
  // Cancelling never checks, and a blank formula is not checked.
  checkWith(false, "$Nr +");
  // Cancel goes through reject and so past CheckFormula: the faulty "$Nr +" brings up no box and
  // the dialog closes.
  EXPECT_FALSE(Execute([&] { FDialog->CancelButton->click(); }));
  EXPECT_FALSE(StayedOpen);
  checkWith(false, "   ");
  EXPECT_TRUE(Execute([&] { Ok(); }));
  EXPECT_EQ(FBoxes.Boxes().size(), 1u);

  // The module was the last caller's, whose window may be gone by now: a
  // caller that sets none is checked with its table.
  FDialog->SelectTable(FCustomers);
  // Module is deliberately not set here. The line break after "Die Formel" and the "$Kunde.Nr" in
  // the second box show that the table did the check, as the module's message has a blank there
  // and the formula as typed.
  FDialog->SetFormula("$Nr +");
  FBoxes.Answer(IDOK);
  EXPECT_FALSE(Execute([&] { Ok(); }));
  ASSERT_EQ(FBoxes.Boxes().size(), 2u);
  const std::string second = WideToUtf8(FBoxes.Boxes()[1].Text);
  EXPECT_EQ(second.rfind("Die Formel\r\n$Kunde.Nr +", 0), 0u) << second;
}

TEST_F(ExpressionDialogTest, OneDialogServesEveryCallerUntilReset) {
  EXPECT_EQ(&ExpressionDialog(), FDialog);
  FDialog->SetFormula("$Nr");
  ResetExpressionDialog();
  // FDialog no longer points to a live dialog here. The new one might even get the same address,
  // so the test looks at its empty formula instead of comparing pointers.
  EXPECT_EQ(ExpressionDialog().GetFormula(), "");
  // SetUp filled only the old dialog's Tables, not the kept list, so the new dialog starts without
  // tables.
  EXPECT_TRUE(ExpressionDialog().Tables.empty());
}

}  // namespace
