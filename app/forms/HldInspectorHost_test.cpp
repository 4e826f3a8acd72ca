/*
 * Tests the inspector together with real form controls, from the rows shown to the values stored.
 * The fixture connects a TInspector to the host hooks; each test then adds controls, enters values
 * as a user would and checks both the controls and the message boxes. One test covers two labels
 * edited together, the other an edit control that refuses, accepts or completes what is entered.
 */
#include "app/forms/HldInspectorHost.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/forms/HldEdit.h"
#include "app/forms/HldLabels.h"
#include "app/forms/tests/support/BasicControlsFixture.h"
#include "platform/classlib/CodePages.h"
#include "platform/ui/designer/Inspector.h"
#include "platform/ui/tests/support/InspectorInput.h"
#include "platform/ui/tests/support/ScriptedMessageBoxes.h"

namespace {

class InspectorHostTest : public BasicControlsFixture {
protected:
  // The property registration and the hooks are in place before a test adds its first instance,
  // since the rows depend on both.
  void SetUp() override {
    BasicControlsFixture::SetUp();
    RegisterControlTypeInfo();
    Inspector = std::make_unique<TInspector>();
    ConnectInspectorHost(*Inspector);
    Inspector->resize(300, 600);
    Inspector->show();
  }
  // The inspector has been handed controls of the form, so it is destroyed before the base fixture
  // takes down its own state.
  void TearDown() override {
    Inspector.reset();
    BasicControlsFixture::TearDown();
  }
  // "German name=value" per row, in UTF-8.
  std::vector<std::string> Rows() const {
    // Row texts are in the ANSI code page while the expected literals are UTF-8; without the
    // conversion "Höhe" would not match.
    std::vector<std::string> rows;
    for (int32_t r = 0; r < Inspector->RowCount(); ++r)
      rows.push_back(
          AnsiToUtf8(Inspector->RowName(r) + "=" + Inspector->RowValue(r)));
    return rows;
  }
  // Property is the published name, such as "FrameType", not the German name that the row
  // displays.
  void Choose(const std::string& Property, const char* Item) { ChooseInInspector(*Inspector, Property, Item); }
  void Type(const std::string& Property, const char* Text) { TypeInInspector(*Inspector, Property, Text); }

  std::unique_ptr<TInspector> Inspector;
  TScriptedMessageBoxes Boxes;
};

TEST_F(InspectorHostTest,
       TwoLabelsShowTheirCommonRowsInGermanAndAnEditedColourReachesBoth) {
  auto *first = new THldLabel(Form);
  auto *second = new THldFormulaLabel(Form);
  first->SetHldName("Titel");
  second->SetHldName("Summe");
  first->setGeometry(8, 16, 120, 20);
  second->setGeometry(8, 40, 120, 20);
  Inspector->AddInstance(first);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Links=8", "Oben=16", "Breite=120", "Höhe=20",
                                              "Ausrichtung=Linksbündig", "Text=", "Farbe=clDefault", "TypName=Label",
                                              "Schriftart=(TFont)", "Rahmen=Keiner", "Zeilen=1", "Name=Titel"}));
  // With two instances only the rows that both show remain, and a value is blank where they
  // differ: Oben is 16 and 40, so it is empty, while Links is 8 in both. Formula and DecNum do not
  // appear, as the plain label lacks them.
  Inspector->AddInstance(second);
  // The formula label hides its caption; the types differ.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Links=8", "Oben=", "Breite=120", "Höhe=20",
                                              "Ausrichtung=Linksbündig", "Farbe=clDefault", "TypName=",
                                              "Schriftart=(TFont)", "Rahmen=Keiner", "Zeilen=1", "Name="}));
  // Colour is chosen through the editor, not typed: the row is read-only.
  EXPECT_TRUE(Inspector->RowReadOnly(Inspector->FindRow("Color")));
  EXPECT_EQ(Inspector->RowButtonKind(Inspector->FindRow("Color")), ibkDialog);
  Inspector->SelectRow(Inspector->FindRow("Color"));
  Inspector->EnterValue("clRed");
  EXPECT_EQ(first->GetColor(), clRed);
  EXPECT_EQ(second->GetColor(), clRed);
  Choose("FrameType", "Flach");
  EXPECT_EQ(first->GetFrameType(), THldFrameType::ftFlat);
  EXPECT_EQ(second->GetFrameType(), THldFrameType::ftFlat);
  EXPECT_EQ(Inspector->RowValue(Inspector->FindRow("FrameType")), "Flach");
  Type("Width", "150");
  EXPECT_EQ(first->width(), 150);
  EXPECT_EQ(second->width(), 150);
  EXPECT_TRUE(Boxes.Boxes().empty());
}

TEST_F(InspectorHostTest,
       TheControlsAnswersDecideWhatIsStoredAndWhatTheUserIsTold) {
  auto *edit = new THldEdit(Form);
  edit->SetHldName("Ort");
  Inspector->AddInstance(edit);
  // The frame word in other letter case is not the control's: the
  // inspector assigns it, the published setter refuses it, once.
  Inspector->SelectRow(Inspector->FindRow("FrameType"));
  // The answer is queued first because the box opens, and needs it, inside EnterValue.
  Boxes.Answer(1);
  Inspector->EnterValue("flach");
  EXPECT_EQ(Boxes.Shown(),
            (std::vector<std::string>{
                "Fehler: Ungültiger Eigenschaftswert: 'flach'"}));
  EXPECT_EQ(edit->GetFrameType(), THldFrameType::ftStandard);
  // Emptied so that the next count covers only the box raised by the name.
  Boxes.Clear();
  // A name that is no identifier is refused by the control with its own
  // message; the name stays.
  Boxes.Answer(1);
  Type("HldName", "Kunde Neu");
  // An assertion rather than an expectation, because the next line indexes the first box.
  ASSERT_EQ(Boxes.Boxes().size(), 1u);
  EXPECT_NE(Boxes.Shown()[0].find("Kunde_Neu"), std::string::npos);
  EXPECT_EQ(edit->GetHldName(), "Ort");
  EXPECT_EQ(Inspector->RowValue(Inspector->FindRow("HldName")), "Ort");
  Type("HldName", "Strasse");
  EXPECT_EQ(edit->GetHldName(), "Strasse");
  // A new macro's name is stored by the control itself.
  edit->SetOnGetMacroList([](TObject *, TStringList *&List) {
    List->Add("");
    List->Add("<Neues Makro>");
  });
  Choose("OnExitAction", "<Neues Makro>");
  // The name joins the control's name and the row's German name: "Strasse" and "BeimVerlassen". It
  // therefore relies on the rename above having succeeded.
  EXPECT_EQ(AnsiToUtf8(edit->GetOnExitAction()), "StrasseBeimVerlassen");
  EXPECT_EQ(AnsiToUtf8(Inspector->RowName(Inspector->FindRow("OnExitAction"))),
            "BeimVerlassen");
}

} // namespace
