/*
 * Tests the check box through controls made by the factory, most of them bound to a table of two
 * records. The first record holds True and is the current one when a test starts; the second has
 * NULL in the Boolean column and is reached with Next. User clicks, member calls, element round
 * trips and inspector answers are each checked against the box and, where it matters, against the
 * dataset.
 */
#include "app/forms/HldCheckBox.h"

#include <QTest>
#include <gtest/gtest.h>

#include "access/tests/support/DataSetFixture.h"
#include "app/forms/HldControls.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"

namespace {

class HldCheckBoxTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    InitializeHldControls();
    SetScaleFactors(96, 240, 96, 240);
    Form = new TTestFormHost(nullptr);
    Form->resize(400, 300);
    // The second record gives no value for "Eilig", so the column has to be nullable; this is the
    // NULL case the tests move on to.
    MakeTable("Auftrag", {{"Nr", ctLongInt, 0, Nullable}, {"Eilig", ctBoolean, 0, Nullable}},
              {{{"Nr", "102"}, {"Eilig", "True"}}, {{"Nr", "103"}}});
    Database();
    Data = &Opened("Auftrag");
    Source.SetDataSet(Data);
  }
  void TearDown() override {
    // The form goes first, while Source and its dataset still exist, because the boxes were
    // created on it and a bound box lets go of its data source when it is destroyed.
    delete Form;
    Source.SetDataSet(nullptr);
    DataSetTest::TearDown();
  }
  THldDBCheckBox* Bound(const std::string& Field) {
    THldYesNoField element;
    element.DataField = Field;
    element.Caption = "Eilig";
    element.Right = 700;
    // The cast also checks the factory's choice: given a data source it has to create the bound
    // class. The colour test passes nullptr and expects a plain THldCheckBox.
    auto* box = dynamic_cast<THldDBCheckBox*>(CreateMaskControl(element, Form, Form, &Source));
    EXPECT_NE(box, nullptr);
    return box;
  }

  TFixedFontMetrics Metrics{13};
  TTestFormHost* Form = nullptr;
  TTestDataSet* Data = nullptr;
  TDataSource Source;
};

}  // namespace

TEST_F(HldCheckBoxTest, ShowsTheFieldAndPostsAClick) {
  THldDBCheckBox* box = Bound("Eilig");
  EXPECT_EQ(box->Caption(), "Eilig");
  EXPECT_TRUE(box->Checked());
  Form->show();
  // The centre of BoxRect is clicked, so the press lands on the box itself and not just somewhere
  // on the control.
  QTest::mouseClick(box, Qt::LeftButton, {}, box->BoxRect().center());
  EXPECT_FALSE(box->Checked());
  EXPECT_TRUE(box->Modified());
  EXPECT_EQ(Data->State(), TDataSetState::dsEdit);
  // The click has only marked the binding as modified; posting moves the unchecked state into the
  // field, which is why the field is compared afterwards.
  Data->Post();
  EXPECT_FALSE(Data->FieldByName("Eilig")->AsBoolean());
  // A NULL value shows an unchecked box; member 11 reads 0.
  Data->Next();
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(ReadMember(*box, 11, false).Number, 0);
}

TEST_F(HldCheckBoxTest, MemberCheckedTakesTheLowestByte) {
  THldDBCheckBox* box = Bound("Eilig");
  Data->Next();
  // The lowest bytes are 2, 0, 255 and 0, so the box is checked, unchecked, checked and unchecked.
  // A test of the whole number would get 256 wrong.
  struct Case {
    int64_t Written;
    bool Checked;
  } cases[] = {{2, true}, {256, false}, {-1, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Written);
    box->SetModified(false);
    EXPECT_EQ(WriteMember(*box, 11, c.Written).Status, 0);
    EXPECT_EQ(box->Checked(), c.Checked);
    EXPECT_EQ(ReadMember(*box, 11, false).Number, c.Checked ? 1 : 0);
    EXPECT_TRUE(box->Modified());
    // The field is compared without a post, because a member write stores its value at once.
    EXPECT_EQ(Data->FieldByName("Eilig")->AsBoolean(), c.Checked);
  }
  // Member 8 is the caption and leaves the field and the state alone.
  box->SetModified(false);
  EXPECT_EQ(WriteMember(*box, 8, u"Sofort").Status, 0);
  EXPECT_EQ(box->Caption(), "Sofort");
  EXPECT_EQ(ReadMember(*box, 8, true).Text, u"Sofort");
  EXPECT_FALSE(box->Modified());
  // The member writes have left the record in the edit state; cancelling discards them before the
  // teardown.
  Data->Cancel();
}

TEST_F(HldCheckBoxTest, ColourAndAlignmentThroughTheElement) {
  struct Case {
    TColor Color;
    uint8_t Alignment;
    bool Transparent;
    const char* Display;
  } cases[] = {
      {clNone, 0, true, "Linksbündig"},
      {clYellow, 1, false, "Zentriert"},
      {clWhite, 2, false, "Rechtsbündig"},
  };
  for (const Case& c : cases) {
    THldYesNoField element;
    element.Caption = "Eilig";
    element.Color = c.Color;
    element.Alignment = c.Alignment;
    element.Constraint = "Eilig";
    auto* box = dynamic_cast<THldCheckBox*>(CreateMaskControl(element, Form, Form, nullptr));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Transparent(), c.Transparent);
    std::string display;
    box->GetDisplayValue("Alignment", display);
    EXPECT_EQ(AnsiToUtf8(display), c.Display);
    // A fresh element is filled from the box, so the comparison covers both directions,
    // ReadProperties in the factory and WriteProperties here.
    THldYesNoField written;
    box->WriteProperties(written);
    EXPECT_EQ(written.Color, c.Color);
    EXPECT_EQ(written.Alignment, c.Alignment);
    EXPECT_EQ(written.Caption, "Eilig");
    EXPECT_EQ(written.CheckKind, ckCondition);
  }
}

TEST_F(HldCheckBoxTest, InspectorAnswers) {
  THldDBCheckBox* box = Bound("Eilig");
  // "Nr" is an integer column and is filtered out, which leaves one of the table's two columns.
  std::unique_ptr<TStringList> fields = box->GetValueList("DataField");
  ASSERT_EQ(fields->Count(), 1);
  EXPECT_EQ(fields->Get(0), "Eilig");
  // Only left and right are offered; "Zentriert" still centres.
  std::unique_ptr<TStringList> alignments = box->GetValueList("Alignment");
  ASSERT_EQ(alignments->Count(), 2);
  EXPECT_EQ(AnsiToUtf8(alignments->Get(1)), "Rechtsbündig");
  EXPECT_TRUE(box->SetPropertyValue("Alignment", "Zentriert"));
  EXPECT_EQ(box->Alignment(), TAlignment::taCenter);
  EXPECT_EQ(box->GetButtonType("Caption"), 3);
  EXPECT_EQ(box->GetButtonType("Alignment"), 1);
  EXPECT_TRUE(box->IsPropertyVisible("Caption"));
  EXPECT_EQ(box->GetElementType(), "CheckBox");
}
