/*
 * Tests the radio group on a form with a real data source behind it. The fixture makes a table of
 * two records and opens it on the first; Make then sends a selection element through the control
 * factory and returns the group bound to Status. From there the tests act as a user would with the
 * mouse, as a program would through numbered members, or as the designer would through properties,
 * and compare the group with the field or the written element.
 */
#include "app/forms/HldRadioGroup.h"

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

class HldRadioGroupTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    InitializeHldControls();
    SetScaleFactors(96, 240, 96, 240);
    Form = new TTestFormHost(nullptr);
    Form->resize(400, 300);
    // The first record has the second value of Status, so a fresh group shows index 1. The second
    // record leaves Status NULL for the case without a chosen button. Art and Eilig serve the
    // change to another enumeration and to a Boolean column.
    MakeTable("Auftrag",
              {{"Nr", ctLongInt, 0, Nullable},
               {"Eilig", ctBoolean, 0, Nullable},
               {"Status", ctEnum, 0, Nullable, "offen,geliefert,bezahlt"},
               {"Art", ctEnum, 0, Nullable, "Post,Bote"}},
              {{{"Nr", "102"}, {"Status", "geliefert"}}, {{"Nr", "103"}}});
    Database();
    Data = &Opened("Auftrag");
    Source.SetDataSet(Data);
  }
  void TearDown() override {
    // The controls belong to the form and go with it while the source and the dataset still exist.
    // Only then is the source detached, before the base fixture cleans up.
    delete Form;
    Source.SetDataSet(nullptr);
    DataSetTest::TearDown();
  }
  // The radio group of a selection element on Status, made by the factory.
  THldDBRadioGroup* Make(const char* Captions = "Offen\r\nGeliefert\r\nBezahlt") {
    THldSelectionField element;
    element.Style = 4;
    element.DataField = "Status";
    element.Values = {"offen", "geliefert", "bezahlt"};
    element.ValueList = Captions;
    // For a radio group this is the number of columns, which the click test relies on for its
    // positions.
    element.LineCount = 2;
    element.Right = 300;
    element.Bottom = 120;
    auto* group = dynamic_cast<THldDBRadioGroup*>(CreateMaskControl(element, Form, Form, &Source));
    // An ASSERT cannot stand here, since it returns without a value and this function returns a
    // pointer.
    EXPECT_NE(group, nullptr);
    return group;
  }
  static std::vector<std::string> Captions(const THldRadioGroup& Group) {
    std::vector<std::string> captions;
    for (const TRadioGroupBase::TItem& item : Group.Items()) captions.push_back(item.Caption);
    return captions;
  }

  TFixedFontMetrics Metrics{13};
  TTestFormHost* Form = nullptr;
  TTestDataSet* Data = nullptr;
  TDataSource Source;
};

}  // namespace

TEST_F(HldRadioGroupTest, ShowsTheValueAndPostsAClick) {
  THldDBRadioGroup* group = Make();
  EXPECT_EQ(Captions(*group), (std::vector<std::string>{"Offen", "Geliefert", "Bezahlt"}));
  // "geliefert" is the value at index 1 of the element's list.
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_TRUE(group->Button(1)->isChecked());
  // The buttons have to be laid out and visible before their positions are compared and one is
  // clicked.
  Form->show();
  // Three buttons in two columns: the third stands beside the first.
  EXPECT_GT(group->Button(2)->x(), group->Button(0)->x());
  EXPECT_EQ(group->Button(2)->y(), group->Button(0)->y());
  QTest::mouseClick(group->Button(2), Qt::LeftButton);
  EXPECT_EQ(group->ItemIndex(), 2);
  EXPECT_TRUE(group->Button(2)->isChecked());
  EXPECT_FALSE(group->Button(1)->isChecked());
  EXPECT_TRUE(group->Modified());
  // The click alone puts the dataset into the edit state; nothing is posted yet.
  EXPECT_EQ(Data->State(), TDataSetState::dsEdit);
  Data->Post();
  // The field receives the button's value "bezahlt", not its caption "Bezahlt".
  EXPECT_EQ(Data->FieldByName("Status")->AsString(), "bezahlt");
  // A NULL value chooses no button.
  Data->Next();
  EXPECT_EQ(group->ItemIndex(), -1);
  EXPECT_EQ(ReadMember(*group, 15, false).Number, -1);
}

TEST_F(HldRadioGroupTest, MemberItemIndexChoosesAndMarksModified) {
  THldDBRadioGroup* group = Make();
  // Written is the index passed to member 15, Chosen the index expected afterwards. The two
  // refused indexes lie just outside the valid range of -1 to 2 and must leave button 1 chosen.
  struct Case {
    int64_t Written;
    int16_t Status;
    int32_t Chosen;
    const char* Stored;
  } cases[] = {
      {1, 0, 1, "geliefert"},  // the button already chosen
      {0, 0, 0, "offen"},
      {-1, 0, -1, ""},
      {3, EasyMemberFailed, 1, "geliefert"},
      {-2, EasyMemberFailed, 1, "geliefert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Written);
    // Undoes the previous case, so that each one starts from "geliefert" with the modified mark
    // cleared.
    Data->Cancel();
    group->SetModified(false);
    EXPECT_EQ(group->ItemIndex(), 1);
    EXPECT_EQ(WriteMember(*group, 15, c.Written).Status, c.Status);
    EXPECT_EQ(group->ItemIndex(), c.Chosen);
    EXPECT_EQ(ReadMember(*group, 15, false).Number, c.Chosen);
    // The first case shows that choosing the button already chosen still marks the group, and the
    // last two that a refused index does not.
    EXPECT_EQ(group->Modified(), c.Status == 0);
    if (c.Status != 0) {
      // Member 0 gives the text of the error, for index 3 "List index out of bounds (3)".
      EXPECT_EQ(ReadMember(*group, 0, true).Text, u"List index out of bounds (" + AnsiToWide(IntToStr(c.Written)) + u")");
      continue;
    }
    // Hands the choice to the field without posting, which lets the next round cancel it. Index -1
    // has to arrive as NULL, which reads as empty text.
    group->UpdateRecord();
    EXPECT_EQ(Data->FieldByName("Status")->IsNull(), c.Chosen < 0);
    EXPECT_EQ(Data->FieldByName("Status")->AsString(), c.Stored);
  }
  Data->Cancel();
  // Member 8 is the caption and leaves the value and the state alone.
  group->SetModified(false);
  EXPECT_EQ(WriteMember(*group, 8, u"Zustand").Status, 0);
  EXPECT_EQ(group->Caption(), "Zustand");
  EXPECT_EQ(ReadMember(*group, 8, true).Text, u"Zustand");
  EXPECT_FALSE(group->Modified());
}

TEST_F(HldRadioGroupTest, ButtonsFromTheColumnAndTheElement) {
  // Fewer captions than values: the values are the captions.
  THldDBRadioGroup* group = Make("Offen");
  // One text against three values: the counts differ, so ReadProperties uses the values.
  EXPECT_EQ(Captions(*group), (std::vector<std::string>{"offen", "geliefert", "bezahlt"}));
  // The same column in another letter case keeps the buttons.
  group->SetDataField("STATUS");
  EXPECT_EQ(Captions(*group), (std::vector<std::string>{"offen", "geliefert", "bezahlt"}));
  // Another enumeration column gives its values; a Boolean column none.
  group->SetDataField("Art");
  EXPECT_EQ(Captions(*group), (std::vector<std::string>{"Post", "Bote"}));
  group->SetDataField("Eilig");
  EXPECT_TRUE(group->Items().empty());
  // The kind of element follows the column's type, so the same group now yields a yes/no field.
  EXPECT_NE(dynamic_cast<THldYesNoField*>(group->CreateElement().get()), nullptr);
  // No column: no buttons and no data source.
  group->SetDataField("");
  EXPECT_TRUE(group->Items().empty());
  EXPECT_EQ(group->BoundDataSource(), nullptr);
  // With the data source gone the column type is no longer asked, and the element is a selection
  // again.
  EXPECT_NE(dynamic_cast<THldSelectionField*>(group->CreateElement().get()), nullptr);
}

TEST_F(HldRadioGroupTest, TheElementComesBackAsRead) {
  // The element goes through a control, a clone of it and into a second element, so a property
  // lost in reading, copying or writing shows up at the end. The two colours cover the transparent
  // and the coloured group.
  struct Case {
    TColor Color;
    bool Transparent;
  } cases[] = {{clNone, true}, {clYellow, false}};
  for (const Case& c : cases) {
    THldSelectionField element;
    element.Name = "Zustand";
    element.Style = 4;
    element.Color = c.Color;
    element.Values = {"1", "2", "3"};
    element.ValueList = "eins\r\nzwei\r\ndrei";
    element.LineCount = 3;
    element.Constraint = "Wert > 1";
    element.ErrorMessage = "zu klein";
    element.Preset = "2";
    element.ExitAction.Text = "Verlassen";
    element.Right = 300;
    element.Bottom = 80;
    // No data source is passed, so nothing from a column can replace the element's values.
    auto* group = dynamic_cast<THldRadioGroup*>(CreateMaskControl(element, Form, Form, nullptr));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Transparent(), c.Transparent);
    EXPECT_EQ(group->Columns(), 3);
    auto* copy = dynamic_cast<THldRadioGroup*>(group->Clone(Form));
    ASSERT_NE(copy, nullptr);
    THldSelectionField written;
    // A leftover value, to show that WriteProperties replaces the list and does not add to it.
    written.Values = {"alt"};
    copy->WriteProperties(written);
    EXPECT_EQ(written.Style, 4);
    EXPECT_EQ(written.Color, c.Color);
    EXPECT_EQ(written.Values, element.Values);
    EXPECT_EQ(written.ValueList, element.ValueList);
    EXPECT_EQ(written.LineCount, 3);
    // Never set in the source element: the kind results from writing a constraint without range or
    // pattern.
    EXPECT_EQ(written.CheckKind, ckCondition);
    EXPECT_EQ(written.Constraint, "Wert > 1");
    EXPECT_EQ(written.ErrorMessage, "zu klein");
    EXPECT_EQ(written.Preset, "2");
    EXPECT_EQ(written.ExitAction.Text, "Verlassen");
    EXPECT_EQ(written.Name, "Zustand");
  }
}

TEST_F(HldRadioGroupTest, InspectorAnswers) {
  THldDBRadioGroup* group = Make();
  std::unique_ptr<TStringList> fields = group->GetValueList("DataField");
  // Of the four columns only the two enumerations are offered, in table order.
  ASSERT_EQ(fields->Count(), 2);
  EXPECT_EQ(fields->Get(0), "Status");
  EXPECT_EQ(fields->Get(1), "Art");
  struct Button {
    const char* Property;
    uint8_t Type;
  } buttons[] = {{"DataField", 1}, {"ValueList", 3}, {"ErrorMessage", 3}, {"Caption", 3}};
  for (const Button& b : buttons) EXPECT_EQ(group->GetButtonType(b.Property), b.Type) << b.Property;
  for (const char* name : {"ValueList", "DataField", "Columns", "EnableCondition", "EnableNewOnly", "ErrorMessage",
                           "OnChangeAction", "OnDblClickAction", "OnEnterAction", "OnExitAction", "Preset"})
    EXPECT_TRUE(group->IsPropertyVisible(name)) << name;
  // The group does not list these names itself, so the refusal comes from the base class.
  for (const char* name : {"MinValue", "Pattern", "Alignment", "AutoEntry", "OnClickAction"})
    EXPECT_FALSE(group->IsPropertyVisible(name)) << name;
  // Starts as false, so the true checked below can only come from the call.
  bool has = false;
  EXPECT_TRUE(group->HasExternalEditor("Caption", has));
  EXPECT_TRUE(has);
  EXPECT_EQ(group->GetElementType(), "RadioGroup");
}
