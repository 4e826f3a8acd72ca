// The data window in the object inspector: its rows, its answers, the
// checks of its setters and the new-macro and formula-assistant entries,
// driven through the inspector as a user types and chooses.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/datawindows/HldDataWnd.h"
#include "app/datawindows/HldExpressionDlg.h"
#include "app/datawindows/tests/support/DataWindowFixture.h"
#include "app/forms/HldInspectorHost.h"
#include "app/forms/model/HldMask.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/tests/support/InspectorInput.h"

namespace {

using TStrings = std::vector<std::string>;

// Hangs an inspector on the fixture's open window, so that each test goes through the rows as the
// host would. Rows are addressed by the property name, such as "Width", although they show a
// German one, here "Breite".
class DataWindowInspectorTest : public DataWindowTest {
protected:
  void SetUp() override {
    DataWindowTest::SetUp();
    // A fatal failure inside the base SetUp ends just that function. Without this test the steps
    // below would go on and use a window that may not exist.
    if (HasFatalFailure())
      return;
    UseScripting();
    Open(WriteDefaultForm());
    THldDataWindow::RegisterTypeInfo();
    FWindow->Hooks().OnGetMacroList = [this](IHldDataWindow &,
                                             TStringList &List) {
      // Counted so that a test can prove a question to the window was answered without asking the
      // host for its macro list.
      ++FListCalls;
      for (const char *item :
           {"", "<Neues Makro>", "<Formel-Assistent>", "Name"})
        List.Add(item);
    };
    FInspector = std::make_unique<TInspector>();
    ConnectInspectorHost(*FInspector);
    FInspector->resize(320, 400);
    FInspector->show();
    FInspector->AddInstance(FWindow.get());
  }
  void TearDown() override {
    // The inspector was handed a bare pointer to the window, so it goes before the base class
    // takes its own things down.
    FInspector.reset();
    ResetExpressionDialog();
    DataWindowTest::TearDown();
  }
  std::string Value(const std::string &Property) {
    return FInspector->RowValue(FInspector->FindRow(Property));
  }
  void Choose(const std::string& Property, const char* Item) { ChooseInInspector(*FInspector, Property, Item); }
  void Type(const std::string& Property, const char* Text) { TypeInInspector(*FInspector, Property, Text); }

  // Answers the formula assistant once it shows: the text, then OK or
  // Abbrechen.
  void AnswerAssistant(const char *Text, bool Ok) {
    // Call this before the Choose that opens the assistant: the zero timer fires when events are
    // next processed, and by then the dialog is there to be answered.
    QTimer::singleShot(0, [Text, Ok] {
      THldExpressionDialog &assistant = ExpressionDialog();
      // On Abbrechen the edit field is left alone, so a test can still read from the dialog the
      // formula it started with.
      if (Ok)
        assistant.EditFormula->setText(Text);
      // The cast gives both arms of the conditional the common type QWidget*.
      QTest::mouseClick(Ok ? static_cast<QWidget *>(assistant.OKButton)
                           : assistant.CancelButton,
                        Qt::LeftButton);
    });
  }

  std::unique_ptr<TInspector> FInspector;
  int FListCalls = 0;
};

TEST_F(DataWindowInspectorTest,
       TheInspectorShowsExactlyTheElevenRowsUnderTheirGermanNames) {
  TStrings names;
  // Row names come in the ANSI code page and the expected texts are UTF-8, hence the conversion.
  // Comparing whole lists also catches an additional row or a changed order.
  for (int32_t r = 0; r < FInspector->RowCount(); ++r)
    names.push_back(AnsiToUtf8(FInspector->RowName(r)));
  EXPECT_EQ(names, (TStrings{"Breite", "Höhe", "Farbe", "TabellarischeSicht",
                             "Gültigkeitsbedingung", "Ungültigkeitsmeldung",
                             "BeimÖffnen", "BeimSchließen", "BeimBetreten",
                             "BeimVerlassen", "NachVerlassen"}));
  EXPECT_EQ(Value("Width"), std::to_string(FWindow->Width()));
  EXPECT_EQ(FInspector->RowButtonKind(FInspector->FindRow("Color")), ibkDialog);
  EXPECT_EQ(FInspector->RowButtonKind(FInspector->FindRow("TablePage")),
            ibkNone);
  EXPECT_EQ(FInspector->RowButtonKind(FInspector->FindRow("EasyOnOpen")),
            ibkList);

  Choose("EasyOnOpen", "Name");
  EXPECT_EQ(FWindow->FormModel().OnOpen, "Name");
  Type("TablePage", "2");
  EXPECT_EQ(FWindow->TablePage(), 2);
  Type("ValidityErrorMessage", "Ungültig");
  EXPECT_EQ(AnsiToUtf8(FWindow->FormModel().ValidityErrorMessage), "Ungültig");
  EXPECT_TRUE(FBoxes.Boxes().empty())
      << ::testing::PrintToString(FBoxes.Shown());
}

TEST_F(DataWindowInspectorTest,
       TheWindowsAnswersForItsOwnAndForeignProperties) {
  THldDataWindow &w = *FWindow;
  EXPECT_EQ(w.GetDisplayName("Caption"), "Caption");
  EXPECT_EQ(w.GetDisplayName("color"), "color");
  EXPECT_FALSE(w.IsPropertyVisible("Caption"));
  EXPECT_FALSE(w.IsPropertyVisible("Left"));
  EXPECT_FALSE(w.IsPropertyVisible("Top"));
  EXPECT_TRUE(w.IsPropertyVisible("ValidityErrorMessage"));
  EXPECT_TRUE(w.IsPropertyVisible("TablePage"));
  EXPECT_EQ(w.GetButtonType("ValidityErrorMessage"), 0);
  EXPECT_EQ(w.GetButtonType("TablePage"), 0);
  EXPECT_EQ(w.GetButtonType("ValidityCondition"), 1);
  // The hook may have been asked before, so the test compares with the count so far and not with
  // zero.
  const int before = FListCalls;
  EXPECT_EQ(w.GetValueList("Width"), nullptr);
  EXPECT_EQ(FListCalls, before);
  // False does not mean that the value is bad: typing "2" into TablePage works in the inspector.
  // It means that the window has no handling of its own for the property, even when the value is
  // one of the two special entries.
  for (const char *property : {"Color", "TablePage", "ValidityErrorMessage"})
    for (const char *value : {"<Neues Makro>", "<Formel-Assistent>", "1"})
      EXPECT_FALSE(w.SetPropertyValue(property, value))
          << property << " " << value;
  // Starts as false so that the true below can only come from the call.
  bool passOn = false;
  EXPECT_FALSE(w.EditProperty("Color", passOn));
  EXPECT_TRUE(passOn);
}

TEST_F(DataWindowInspectorTest,
       ANewMacroStoresTheNameTheHookReturnsWhenItCompiles) {
  std::string proposed;
  // The host names the new procedure; the column Ort stands in for it, as
  // the fixture's module holds no procedures.
  FWindow->Hooks().OnNewMacro = [&](IHldDataWindow &, std::string &Name) {
    // Name carries the proposal in and the final name out; what the hook leaves there is checked
    // and stored.
    proposed = Name;
    Name = "Ort";
  };
  Choose("EasyOnClose", "<Neues Makro>");
  // The proposal is built from the property: "Easy" gives way to "Form", so EasyOnClose becomes
  // FormOnClose and, further down, EasyAfterExit becomes FormAfterExit.
  EXPECT_EQ(proposed, "FormOnClose");
  EXPECT_EQ(FWindow->FormModel().OnClose, "Ort");
  EXPECT_EQ(Value("EasyOnClose"), "Ort");
  // Without the hook the proposed name goes through the check, which
  // knows no such procedure: told once, nothing stored.
  FWindow->Hooks().OnNewMacro = nullptr;
  Choose("EasyAfterExit", "<Neues Makro>");
  // An ASSERT, because the next line takes the first entry, which must exist.
  ASSERT_EQ(FExpressionErrors.Shown().size(), 1u);
  const TShownExpressionError& shown = FExpressionErrors.Shown()[0];
  EXPECT_EQ(shown.Element, "Formular.NachVerlassen");
  EXPECT_NE(shown.Expression.find("FormAfterExit"), std::string::npos) << shown.Expression;
  EXPECT_TRUE(FBoxes.Boxes().empty()) << ::testing::PrintToString(FBoxes.Shown());
  EXPECT_EQ(FWindow->FormModel().OnAfterLeave, "");
}

TEST_F(DataWindowInspectorTest,
       AnActionThatDoesNotCompileIsRefusedWithTheErrorAndTheOldOneStays) {
  Type("EasyOnOpen", "Name");
  ASSERT_EQ(FWindow->FormModel().OnOpen, "Name");
  // The formula breaks off after the operator and so cannot compile.
  Type("EasyOnOpen", "Name +");
  ASSERT_EQ(FExpressionErrors.Shown().size(), 1u);
  EXPECT_EQ(FExpressionErrors.Shown()[0].Element, "Formular.BeimÖffnen");
  EXPECT_EQ(FWindow->FormModel().OnOpen, "Name");
  EXPECT_EQ(Value("EasyOnOpen"), "Name");
  // The answer is laid ready before typing. A refused validity condition reports through a message
  // box, while a refused action goes to the expression errors counted above.
  FBoxes.Answer(1);
  Type("ValidityCondition", "Nr >");
  EXPECT_EQ(FBoxes.Boxes().size(), 1u);
  EXPECT_EQ(FWindow->FormModel().ValidityCondition, "");
  // An empty text always passes: no action.
  Type("EasyOnOpen", "");
  EXPECT_EQ(FWindow->FormModel().OnOpen, "");
}

TEST_F(DataWindowInspectorTest,
       TheFormulaAssistantStoresItsTextOnlyWhenConfirmed) {
  // Set in the model directly, past the checks of the inspector, to give the assistant a text to
  // start from.
  FWindow->FormModel().OnOpen = "Name";
  AnswerAssistant("", false);
  Choose("EasyOnOpen", "<Formel-Assistent>");
  EXPECT_EQ(FWindow->FormModel().OnOpen, "Name");
  EXPECT_EQ(ExpressionDialog().GetFormula(),
            "Name"); // started with the current text
  AnswerAssistant("Ort", true);
  Choose("EasyOnOpen", "<Formel-Assistent>");
  EXPECT_EQ(FWindow->FormModel().OnOpen, "Ort");
  // The validity condition takes the same way through the assistant, but its text lands in its own
  // field of the model.
  AnswerAssistant("Nr > 2", true);
  Choose("ValidityCondition", "<Formel-Assistent>");
  EXPECT_EQ(FWindow->FormModel().ValidityCondition, "Nr > 2");
  EXPECT_TRUE(FBoxes.Boxes().empty())
      << ::testing::PrintToString(FBoxes.Shown());
}

} // namespace
