/*
 * Runs the plain and the data-bound combo box against a small table of three records and checks
 * where the value list comes from, how texts and values are mapped, the trip to an element and
 * back, member access, and the answers to the inspector. The fixture opens the table and ties one
 * data source to it. Combo boxes are built from a form element by the factory, or by hand when the
 * test wants to set the list itself. Bound combo boxes share that data source, so moving, posting
 * or cancelling in the dataset affects each of them at once.
 */
#include "app/forms/HldComboBox.h"

#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "access/tests/support/DataSetFixture.h"
#include "app/forms/HldControls.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/tests/support/ControlEvents.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"

namespace {

using TLines = std::vector<std::string>;

class HldComboBoxTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    InitializeHldControls();
    SetScaleFactors(96, 240, 96, 240);
    Form = new TTestFormHost(nullptr);
    Form->resize(400, 300);
    // The order of the records matters. 102 has a value for each column the combo boxes use, 103
    // has a Code that the lists in the tests do not name, and 104 has a number and otherwise NULL.
    // The blob column is there to be left out when the inspector offers columns.
    MakeTable("Auftrag",
              {{"Nr", ctLongInt, 0, Nullable},
               {"Eilig", ctBoolean, 0, Nullable},
               {"Status", ctEnum, 0, Nullable, "offen,geliefert,bezahlt"},
               {"Code", ctString, 10, Nullable},
               {"Bild", ctBlob, 0, Nullable}},
              {{{"Nr", "102"}, {"Eilig", "True"}, {"Status", "geliefert"}, {"Code", "2"}},
               {{"Nr", "103"}, {"Code", "3"}},
               {{"Nr", "104"}}});
    Database();
    Data = &Opened("Auftrag");
    Source.SetDataSet(Data);
  }
  void TearDown() override {
    // The form goes first, taking the combo boxes it owns while their data source still has its
    // dataset. The source is a member and outlives this method, so it lets go of the dataset
    // before the base fixture tears down.
    delete Form;
    Source.SetDataSet(nullptr);
    DataSetTest::TearDown();
  }
  // A bound combo box made by the factory from Element on the form.
  THldDBComboBox* Make(const THldMaskElement& Element) {
    // The cast also checks the factory's choice: an element created with a data source has to give
    // the data-bound class.
    auto* combo = dynamic_cast<THldDBComboBox*>(CreateMaskControl(Element, Form, Form, &Source));
    EXPECT_NE(combo, nullptr);
    return combo;
  }
  // The order of the calls counts. The designed list has to be in place before the field is set,
  // because setting the field compares it with the column and keeps or replaces it, and the column
  // can be looked up only through the source.
  THldDBComboBox* Bound(const std::string& Field, const TLines& List = {}) {
    auto* combo = new THldDBComboBox(Form);
    combo->SetValueList(List);
    combo->SetDataSource(&Source);
    combo->SetDataField(Field);
    return combo;
  }
  TFixedFontMetrics Metrics{13};
  TTestFormHost* Form = nullptr;
  TTestDataSet* Data = nullptr;
  TDataSource Source;
};

}  // namespace

// A designed list survives when it covers the column's values. For a Boolean column False comes
// first whatever the designed order was. When an enumeration value is missing the whole list is
// rebuilt with each value as its own text, so "Unterwegs" is lost along with the gap. A string
// column has no list to give and empties the designed one.
TEST_F(HldComboBoxTest, TheColumnGivesTheListOfBooleanAndEnumerationColumns) {
  struct Case {
    const char* Field;
    TLines Designed;
    TLines Expected;
  } cases[] = {
      {"Eilig", {"False=no", "True=yes"}, {"False=no", "True=yes"}},
      {"Eilig", {"True=Ja", "False=Nein"}, {"False=Nein", "True=Ja"}},
      {"Eilig", {}, {"False=Nein", "True=Ja"}},
      {"Status", {"offen=Offen", "geliefert=Unterwegs", "bezahlt=Erledigt"},
       {"offen=Offen", "geliefert=Unterwegs", "bezahlt=Erledigt"}},
      // A value the designed list does not know: the list follows the column.
      {"Status", {"offen=Offen", "geliefert=Unterwegs"}, {"offen=offen", "geliefert=geliefert", "bezahlt=bezahlt"}},
      {"Code", {"1=eins"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    THldDBComboBox* combo = Bound(c.Field, c.Designed);
    EXPECT_EQ(combo->ValueList(), c.Expected);
    EXPECT_EQ(combo->ColumnList(), std::string(c.Field) != "Code");
    std::vector<std::string> items;
    // Takes the display text after the first "=": in "offen=Offen" it stands at 5, so the text
    // starts at 6. An entry without "=" would be kept whole, since npos + 1 wraps to 0.
    for (const std::string& entry : c.Expected) items.push_back(entry.substr(entry.find('=') + 1));
    EXPECT_EQ(combo->Items(), items);
    delete combo;
  }
  // The same name in another letter case leaves a changed list alone.
  THldDBComboBox* combo = Bound("Status");
  combo->SetValueList({"x=y"});
  // A reload would bring back the three pairs of the enumeration, so the surviving "x=y" shows
  // that the list was not derived again.
  combo->SetDataField("STATUS");
  EXPECT_EQ(combo->ValueList(), TLines{"x=y"});
}

TEST_F(HldComboBoxTest, ShowsDisplayTextsAndStoresValues) {
  // Record 102: Eilig true, Status "geliefert", Code "2".
  THldYesNoField yesNo;
  yesNo.Style = 5;
  yesNo.DataField = "Eilig";
  // The lines carry no values: the first belongs to False, the second to True. Record 102 holds
  // True and therefore shows "ja".
  yesNo.ValueList = "nein\r\nja";
  yesNo.Right = 200;
  THldDBComboBox* eilig = Make(yesNo);
  EXPECT_EQ(eilig->Text(), "ja");
  THldSelectionField selection;
  selection.DataField = "Status";
  // No display texts are given, so each value serves as its own text.
  selection.Values = {"offen", "geliefert", "bezahlt"};
  selection.Right = 200;
  THldDBComboBox* status = Make(selection);
  EXPECT_EQ(status->Text(), "geliefert");
  THldInputField exclusive;
  exclusive.DataField = "Code";
  // This mode makes the list fixed, and the first entry is a pair, so values are mapped: the
  // stored "2" finds "2=zwei" and shows "zwei".
  exclusive.EntryHelpKind = ehExclusiveValueList;
  exclusive.ValueList = "1=eins\r\n2=zwei";
  exclusive.Right = 200;
  THldDBComboBox* code = Make(exclusive);
  EXPECT_EQ(code->Text(), "zwei");

  Form->show();
  // Each choice takes the first entry, and the first of them puts the dataset into the edit state.
  // The three changes collect in the same record until the one Post below.
  ChooseFromDropDown(*status, 0);
  ChooseFromDropDown(*code, 0);
  ChooseFromDropDown(*eilig, 0);
  EXPECT_EQ(status->Text(), "offen");
  EXPECT_EQ(code->Text(), "eins");
  EXPECT_EQ(eilig->Text(), "nein");
  EXPECT_TRUE(code->Modified());
  EXPECT_EQ(Data->State(), TDataSetState::dsEdit);
  Data->Post();
  EXPECT_EQ(Data->FieldByName("Status")->AsString(), "offen");
  EXPECT_EQ(Data->FieldByName("Code")->AsString(), "1");
  EXPECT_FALSE(Data->FieldByName("Eilig")->AsBoolean());

  // A value that names no entry shows itself; NULL shows empty.
  Data->Next();
  EXPECT_EQ(code->Text(), "3");
  // Record 104 leaves both columns NULL, which must not be taken for an entry of the list.
  Data->Next();
  EXPECT_EQ(code->Text(), "");
  EXPECT_EQ(eilig->Text(), "");

  // In the additional mode the text chosen is the value.
  Data->First();
  THldInputField additional;
  additional.DataField = "Code";
  additional.EntryHelpKind = ehValueList;
  additional.ValueList = exclusive.ValueList;
  additional.Right = 200;
  additional.Top = 100;
  additional.Bottom = 120;
  THldDBComboBox* typed = Make(additional);
  EXPECT_EQ(typed->Text(), "1");
  // Qt keeps a child hidden when it is created under a parent that is already visible, so this one
  // needs its own show.
  typed->show();
  // Entry 1 is "2=zwei". Its display text goes into the field unchanged, where the exclusive mode
  // would have stored "2".
  ChooseFromDropDown(*typed, 1);
  EXPECT_EQ(typed->Text(), "zwei");
  Data->Post();
  EXPECT_EQ(Data->FieldByName("Code")->AsString(), "zwei");
}

TEST_F(HldComboBoxTest, MemberTextStoresTheValueOfTheTextShown) {
  THldDBComboBox* combo = Bound("Eilig");
  // No list was designed, so the Boolean column supplies "Nein" and "Ja", and record 102 holds
  // True.
  EXPECT_EQ(ReadMember(*combo, 8, true).Text, u"Ja");
  EXPECT_EQ(WriteMember(*combo, 8, u"Nein").Status, 0);
  EXPECT_EQ(combo->Text(), "Nein");
  EXPECT_TRUE(combo->Modified());
  // Nothing has been posted yet: the value is read from the record being edited, so the write
  // reached the field and not just the control.
  EXPECT_FALSE(Data->FieldByName("Eilig")->AsBoolean());
  // A text the field cannot take fails with the field's message and stays.
  THldDBComboBox* status = Bound("Status");
  // "verloren" is not among the column's three values. The field refuses it and keeps "geliefert",
  // while the control goes on showing the refused text so that the user can correct it.
  EXPECT_EQ(WriteMember(*status, 8, u"verloren").Status, EasyMemberFailed);
  EXPECT_EQ(status->Text(), "verloren");
  EXPECT_TRUE(status->Modified());
  EXPECT_EQ(Data->FieldByName("Status")->AsString(), "geliefert");
  // The change to Eilig is still pending. Cancel drops it and ends the edit state before the
  // dataset is torn down.
  Data->Cancel();
}

// Each element is read into a control, the control is cloned, and its properties are written into
// a second element. The three results are compared with the lines the element started with.
TEST_F(HldComboBoxTest, TheElementComesBackAsRead) {
  struct Case {
    const char* Name;
    std::unique_ptr<THldInputField> Element;
    TLines List;
    bool Exclusive;
  };
  auto input = [](int16_t Help, const char* List) {
    auto e = std::make_unique<THldInputField>();
    e->EntryHelpKind = Help;
    e->ValueList = List;
    return e;
  };
  auto yesNo = [](const char* List) {
    auto e = std::make_unique<THldYesNoField>();
    e->Style = 5;
    e->ValueList = List;
    return e;
  };
  auto selection = [](const char* List) {
    auto e = std::make_unique<THldSelectionField>();
    e->Values = {"A", "B", "C"};
    e->ValueList = List;
    return e;
  };
  std::vector<Case> cases;
  // The lines are kept as they are, including one without "=" and one with an empty value before
  // it.
  cases.push_back({"additional", input(ehValueList, "rot\r\n1=gruen\r\n=blau"), {"rot", "1=gruen", "=blau"}, false});
  cases.push_back({"exclusive", input(ehExclusiveValueList, "1=eins\r\n2=zwei"), {"1=eins", "2=zwei"}, true});
  cases.push_back({"yes/no", yesNo("aus\r\nan"), {"False=aus", "True=an"}, false});
  // A missing line is filled in with the default text, so "aus" stays for False and True gets
  // "Ja".
  cases.push_back({"yes/no with one line", yesNo("aus"), {"False=aus", "True=Ja"}, false});
  cases.push_back({"selection", selection("Alpha\r\nBeta\r\nGamma"), {"A=Alpha", "B=Beta", "C=Gamma"}, false});
  // One text for three values is not filled up: the given text is dropped and each value becomes
  // its own text, unlike the yes/no case above.
  cases.push_back({"selection short of texts", selection("Alpha"), {"A=A", "B=B", "C=C"}, false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Element->Name = "E";
    c.Element->Right = 150;
    c.Element->Alignment = 1;
    c.Element->Pattern = "";
    c.Element->Preset = "1";
    c.Element->ChangeAction.Text = "Geaendert";
    auto* combo = dynamic_cast<THldComboBox*>(CreateMaskControl(*c.Element, Form, Form, nullptr));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->ValueList(), c.List);
    EXPECT_EQ(combo->ValueListMode() == THldValueListMode::vlmExclusive, c.Exclusive);
    // The element sets its right edge but no bottom, so the height has to come from the frame and
    // the font.
    EXPECT_EQ(combo->height(), FittedHeight(THldFrameType::ftStandard, 1, combo->GetFont()));
    // The default value is not part of the element, so it is set on the control here and the copy
    // can have it from nowhere else.
    combo->SetDefaultValue("rot");
    auto* copy = dynamic_cast<THldComboBox*>(combo->Clone(Form));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ValueList(), c.List);
    EXPECT_EQ(copy->ValueListMode(), combo->ValueListMode());
    EXPECT_EQ(copy->DefaultValue(), "rot");
    EXPECT_EQ(copy->Alignment(), combo->Alignment());
    EXPECT_EQ(copy->GetPreset(), "1");
    EXPECT_EQ(copy->GetOnChangeAction(), "Geaendert");
    // The element written holds the lines as they were read.
    std::unique_ptr<THldMaskElement> written = c.Element->Create();
    combo->WriteProperties(*written);
    auto* input = dynamic_cast<THldInputField*>(written.get());
    EXPECT_EQ(written->Style, 5);
    // In these two cases reading added lines, so the control holds more than the element did and
    // the written text cannot equal the original.
    const bool completed = c.Name == std::string("yes/no with one line") || c.Name == std::string("selection short of texts");
    if (!completed) {
      EXPECT_EQ(input->ValueList, c.Element->ValueList);
    }
  }
}

TEST_F(HldComboBoxTest, AnUnknownValueListModeIsRefusedAfterTheEarlierSteps) {
  THldInputField element;
  // No value-list mode belongs to this number. The exception leaves the control partly filled:
  // what was read before the mode, here colour and constraint, stays set.
  element.EntryHelpKind = 5;
  element.Color = clYellow;
  element.Constraint = "Nr > 0";
  THldComboBox combo(nullptr);
  try {
    combo.ReadProperties(element);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(WideToUtf8(e.Message()), "Ilegal value for ValueListMode in THldComboBox.ReadProperties");
  }
  EXPECT_EQ(combo.GetColor(), clYellow);
  EXPECT_EQ(combo.GetConstraint(), "Nr > 0");
}

// Two bounds that both fit whole numbers would need no float range, but "2.5" does not, so "1"
// moves with it to the float fields and the integer limits stay unset.
TEST_F(HldComboBoxTest, TheEntryCheckKeepsEveryBoundGiven) {
  struct Case {
    const char* Min;
    const char* Max;
    int16_t Kind;
    int32_t MinInt, MaxInt;
    double MinFloat, MaxFloat;
  } cases[] = {
      {"1", "2.5", ckFloatRange, THldInputField::NoIntLimit, THldInputField::NoIntLimit, 1, 2.5},
      // A bound that does not read is no bound; the other one stays in force.
      {"1", "x", ckIntRange, 1, THldInputField::NoIntLimit, THldInputField::NoFloatLimit,
       THldInputField::NoFloatLimit},
      {"5", "", ckIntRange, 5, THldInputField::NoIntLimit, THldInputField::NoFloatLimit, THldInputField::NoFloatLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Min) + " " + c.Max);
    THldComboBox combo(nullptr);
    combo.SetMinValue(c.Min);
    combo.SetMaxValue(c.Max);
    // The element had another range before.
    THldInputField element;
    // The leftover range of 0 to 9 must disappear. The integer cases expect both float limits to
    // be unset, so writing has to clear the fields it does not use.
    element.CheckKind = ckFloatRange;
    element.MinFloat = 0;
    element.MaxFloat = 9;
    combo.WriteProperties(element);
    EXPECT_EQ(element.CheckKind, c.Kind);
    EXPECT_EQ(element.MinInt, c.MinInt);
    EXPECT_EQ(element.MaxInt, c.MaxInt);
    EXPECT_EQ(element.MinFloat, c.MinFloat);
    EXPECT_EQ(element.MaxFloat, c.MaxFloat);
  }
}

TEST_F(HldComboBoxTest, InspectorAnswers) {
  THldDBComboBox* onEnum = Bound("Status");
  THldDBComboBox* onText = Bound("Code");
  // Lives on the stack although the form is its owner. It is destroyed when the test body ends,
  // before TearDown deletes the form, and so is not deleted twice.
  THldComboBox plain(Form);
  struct Case {
    IHldInspectable* Control;
    const char* Property;
    bool Visible;
  } visibility[] = {
      {onEnum, "ValueList", true},      {onEnum, "ValueListMode", false}, {onEnum, "OnDblClickAction", false},
      {onText, "ValueList", true},      {onText, "ValueListMode", true},  {onText, "OnDblClickAction", true},
      {&plain, "ValueListMode", true},  {&plain, "Pattern", true},        {&plain, "MinValue", false},
      {&plain, "OnClickAction", false}, {&plain, "Alignment", true},      {&plain, "Preset", true},
  };
  for (const Case& c : visibility) EXPECT_EQ(c.Control->IsPropertyVisible(c.Property), c.Visible) << c.Property;
  EXPECT_TRUE(onEnum->ColumnList());
  EXPECT_FALSE(onText->ColumnList());

  struct Button {
    const char* Property;
    uint8_t Type;
  } buttons[] = {{"DataField", 1}, {"Alignment", 1}, {"ValueListMode", 1},
                 {"ValueList", 3}, {"Pattern", 3},   {"ErrorMessage", 3}};
  for (const Button& b : buttons) EXPECT_EQ(plain.GetButtonType(b.Property), b.Type) << b.Property;
  bool has = false;
  EXPECT_TRUE(plain.HasExternalEditor("ValueList", has));
  EXPECT_TRUE(has);

  // The mode by its German names; another text than "Zusätzlich" is
  // exclusive and drops the double-click action.
  std::string display;
  plain.GetDisplayValue("ValueListMode", display);
  // The inspector's texts are in the ANSI code page, so the umlaut has to be converted before the
  // comparison, and the other way round when the name is set below. "Zentriert" is plain ASCII and
  // needs neither.
  EXPECT_EQ(AnsiToUtf8(display), "Zusätzlich");
  // Gives the action a text first, so that its loss on the change of mode can be seen.
  plain.SetOnDblClickAction("Doppelt");
  EXPECT_TRUE(plain.SetPropertyValue("ValueListMode", "irgendwas"));
  EXPECT_EQ(plain.ValueListMode(), THldValueListMode::vlmExclusive);
  EXPECT_EQ(plain.GetOnDblClickAction(), "");
  EXPECT_FALSE(plain.IsPropertyVisible("OnDblClickAction"));
  plain.GetDisplayValue("ValueListMode", display);
  EXPECT_EQ(AnsiToUtf8(display), "Ausschließlich");
  EXPECT_TRUE(plain.SetPropertyValue("ValueListMode", Utf8ToAnsi("Zusätzlich")));
  EXPECT_EQ(plain.ValueListMode(), THldValueListMode::vlmAdditional);
  EXPECT_TRUE(plain.SetPropertyValue("Alignment", "Zentriert"));
  plain.GetDisplayValue("Alignment", display);
  EXPECT_EQ(display, "Zentriert");

  // Clearing the column clears the list and the mode; the inspector sets
  // the name itself.
  plain.SetValueList({"a=b"});
  plain.SetValueListMode(THldValueListMode::vlmExclusive);
  EXPECT_FALSE(plain.SetPropertyValue("DataField", ""));
  EXPECT_TRUE(plain.ValueList().empty());
  EXPECT_EQ(plain.ValueListMode(), THldValueListMode::vlmAdditional);

  // Columns offered: all but blobs, for a bound combo box with a source.
  std::unique_ptr<TStringList> fields = onText->GetValueList("DataField");
  // Five columns less the blob leaves four. They come in table order, so index 3 is Code.
  ASSERT_EQ(fields->Count(), 4);
  EXPECT_EQ(fields->Get(3), "Code");
  // An unbound combo box answers with an empty list, not with null, so the result can be used
  // without a check.
  EXPECT_EQ(plain.GetValueList("DataField")->Count(), 0);
  EXPECT_EQ(plain.GetValueList("ValueListMode")->Count(), 2);

  // The element made for the column's type.
  EXPECT_NE(dynamic_cast<THldSelectionField*>(onEnum->CreateElement().get()), nullptr);
  EXPECT_NE(dynamic_cast<THldYesNoField*>(Bound("Eilig")->CreateElement().get()), nullptr);
  std::unique_ptr<THldMaskElement> textElement = onText->CreateElement();
  EXPECT_EQ(textElement->ElementType, 1);
  EXPECT_EQ(plain.CreateElement()->ElementType, 1);
  EXPECT_EQ(plain.GetElementType(), "ComboBox");
}
