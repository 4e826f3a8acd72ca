/*
 * Checks the shared control code through stand-alone tests of its maps and conversions and through
 * fixture tests that let the factory build test controls on a form. In the fixture tests an
 * element goes into CreateMaskControl, the registered creator makes a TTestControl, and the
 * recorded class name, data source and read type show which choice was made. The scale factors,
 * last error text, memo font, class registry and column type query are shared by the whole
 * process, so tests set what they need and the fixture removes its classes and query afterwards.
 * Expected pixel values rest on 96 pixels per 240 form units unless a test sets other factors.
 */
#include "app/forms/HldControls.h"

#include <gtest/gtest.h>

#include <set>

#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/tests/support/TestControls.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DataLinks.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// Fixture for tests that need a form and registered control classes. Form is both owner and parent
// of what Make creates, so a test does not delete its controls itself.
class ControlsTest : public UiFixture {
protected:
  // The base fixture comes first, since the form is a widget and needs the user interface running.
  // The creators must be registered before the first Make, because the factory looks them up by
  // class name.
  void SetUp() override {
    UiFixture::SetUp();
    SetScaleFactors(96, 240, 96, 240);
    RegisterTestControlClasses();
    Form = new TTestFormHost(nullptr);
  }
  // The form goes first and takes the controls it owns with it, while their classes are still
  // registered; the base fixture is taken down last.
  void TearDown() override {
    delete Form;
    UnregisterTestControlClasses();
    // A test may install a query that captures its own local variables by reference. Left
    // installed, it would refer to variables that ended with that test.
    SetFieldDataTypeQuery(nullptr);
    UiFixture::TearDown();
  }
  // Null means that the factory made no control or that the result is not a TTestControl. Callers
  // that dereference the result at once rely on the element having a control.
  TTestControl* Make(const THldMaskElement& Element, TDataSource* Source = nullptr) {
    return dynamic_cast<TTestControl*>(CreateMaskControl(Element, Form, Form, Source));
  }
  // Made in SetUp and deleted in TearDown; valid only between the two.
  TTestFormHost* Form = nullptr;
};

// Conversion multiplies first, then divides as whole numbers, cutting toward zero: 240 * 96 / 240
// = 96.
TEST(ScalingTest, FormUnitsAndPixels) {
  SetScaleFactors(96, 240, 96, 240);
  THldLabelElement element;
  element.Left = 240, element.Top = 240, element.Right = 480, element.Bottom = 480;
  TTestControl control(nullptr, "", "Label");
  ReadBounds(control, element);
  EXPECT_EQ(control.geometry(), QRect(96, 96, 96, 96));

  // 95 pixels are 95 * 240 / 96 = 237.5, cut to 237. Right is the written left plus the converted
  // width, 237 + 237 = 474; converting the right edge at 190 pixels would give 475.
  control.setGeometry(95, 95, 95, 95);
  WriteBounds(element, control);
  EXPECT_EQ(element.Left, 237);
  EXPECT_EQ(element.Right, 474);
  EXPECT_EQ(element.Bottom, 474);

  // The size comes from the difference, not from converted edges.
  element.Left = 1, element.Right = 4;
  // The width is (4 - 1) * 96 / 240 = 1.2, cut to 1.
  ReadBounds(control, element);
  EXPECT_EQ(control.width(), 1);
  // Bottom above top gives no height.
  element.Top = 100, element.Bottom = 50;
  // The difference 50 - 100 converts to -20 pixels, and a negative size becomes 0.
  ReadBounds(control, element);
  EXPECT_EQ(control.height(), 0);

  // At 120/240 one unit is half a pixel: 1 gives 0, 2 gives 1, and -3 gives -1.5, cut to -1 rather
  // than rounded down to -2. In the overflow case the low 32 bits of the product are -120 as a
  // signed number, and -120 / 240 is 0.
  SetScaleFactors(120, 240, 120, 240);
  EXPECT_EQ(FormUnitsToPixelsX(1), 0);
  EXPECT_EQ(FormUnitsToPixelsY(2), 1);
  EXPECT_EQ(FormUnitsToPixelsX(-3), -1);
  EXPECT_EQ(PixelsToFormUnitsX(3), 6);
  // The product keeps its low 32 bits.
  EXPECT_EQ(FormUnitsToPixelsX(0x7FFFFFFF), static_cast<int32_t>(0x7FFFFFFFu * 120u) / 240);
  // The factors outlive the test, so they go back to the values the other tests count on.
  SetScaleFactors(96, 240, 96, 240);
}

TEST(StartUpTest, StartUpSetsTheScaleAndShutdownClearsTheSharedTexts) {
  SetControlsLastError(u"alt");
  // MemoFont returns a reference, so this assignment changes the shared font itself.
  MemoFont() = {"Courier New", 12};
  InitializeHldControls();
  EXPECT_EQ(ControlsLastError(), u"");
  // Tests run at 96 pixels per inch.
  EXPECT_EQ(FormUnitsToPixelsX(240), 96);
  SetControlsLastError(u"alt");
  // Shutdown empties the font's name but leaves its size, hence the 12 still expected below.
  FinalizeHldControls();
  EXPECT_EQ(ControlsLastError(), u"");
  EXPECT_EQ(MemoFont().Name, "");
  EXPECT_EQ(MemoFont().Size, 12);
}

// The frame map is not one to one. Code 8 reads as underline but is written back as 7, and codes
// without a frame of their own, such as 4, -3 or 12, read as standard and come back as 1.
TEST(CodeMapsTest, FrameAlignmentColourAndAnchorCodes) {
  struct {
    int16_t Code;
    THldFrameType Type;
    int16_t Back;
  } frames[] = {{0, THldFrameType::ftNone, 0},       {5, THldFrameType::ftThin, 5},
                {6, THldFrameType::ftThick, 6},      {7, THldFrameType::ftUnderline, 7},
                {8, THldFrameType::ftUnderline, 7},  {10, THldFrameType::ftFlat, 10},
                {11, THldFrameType::ftUltraFlat, 11}, {1, THldFrameType::ftStandard, 1},
                {4, THldFrameType::ftStandard, 1},   {9, THldFrameType::ftStandard, 1},
                {-3, THldFrameType::ftStandard, 1},  {12, THldFrameType::ftStandard, 1}};
  for (auto& f : frames) {
    EXPECT_EQ(FrameCodeToFrameType(f.Code), f.Type) << f.Code;
    EXPECT_EQ(FrameTypeToFrameCode(FrameCodeToFrameType(f.Code)), f.Back) << f.Code;
  }
  // Indexed by code: 1 and 2 change places, 0 stays, and 3, which is no alignment, falls back to
  // 0. Swapping twice restores the value, so one table serves both directions.
  uint8_t aligned[] = {0, 2, 1, 0};
  for (uint8_t code = 0; code < 4; ++code) {
    EXPECT_EQ(AlignmentCodeToAlignment(code), aligned[code]);
    EXPECT_EQ(AlignmentToAlignmentCode(code), aligned[code]);
  }
  // The code 0xFF000000 stands for transparent and gives clDefault. On the way back the flag wins
  // over the colour: red with the flag set is written as 0xFF000000, and the red is lost.
  bool transparent = false;
  EXPECT_EQ(ColorCodeToColor(0xFF000000, transparent), clDefault);
  EXPECT_TRUE(transparent);
  EXPECT_EQ(ColorCodeToColor(0x000000FF, transparent), 0x000000FFu);
  EXPECT_FALSE(transparent);
  EXPECT_EQ(ColorToColorCode(0x000000FF, true), 0xFF000000u);
  EXPECT_EQ(ColorToColorCode(0x000000FF, false), 0x000000FFu);

  // The word is a sum of bits: 24 = 8 + 16 is left and top, 9 = 8 + 1 is left and right, and all
  // four sides give 8 + 16 + 1 + 2 = 27.
  EXPECT_EQ(AnchorsFromWord(24), (TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop}));
  EXPECT_EQ(AnchorsFromWord(9), (TAnchors{TAnchorKind::akLeft, TAnchorKind::akRight}));
  EXPECT_EQ(AnchorsToWord(AnchorsFromWord(9)), 9);
  EXPECT_EQ(AnchorsToWord({TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight, TAnchorKind::akBottom}), 27);
}

TEST(CodeMapsTest, EditStyleFrames) {
  // Each type starts from a fresh style, so the type read back can come only from what this one
  // call set.
  for (int t = 0; t < 7; ++t) {
    THldEditStyle style;
    ApplyFrameTypeToStyle(style, static_cast<THldFrameType>(t));
    EXPECT_EQ(FrameTypeFromStyle(style), static_cast<THldFrameType>(t)) << t;
  }
  // One style is reused on purpose: going from underline to thin must bring back the three edges
  // that underline took away, and going to standard must switch the native style on again.
  THldEditStyle style;
  ApplyFrameTypeToStyle(style, THldFrameType::ftUnderline);
  EXPECT_EQ(style.Edges, bBottom);
  ApplyFrameTypeToStyle(style, THldFrameType::ftThin);
  EXPECT_EQ(style.Edges, bLeft | bTop | bRight | bBottom);
  EXPECT_FALSE(style.NativeStyle);
  ApplyFrameTypeToStyle(style, THldFrameType::ftStandard);
  EXPECT_TRUE(style.NativeStyle);
}

// The data source is offered in each case, but only the classes with DB in their name are expected
// to take it.
TEST_F(ControlsTest, TheFactoryMakesTheControlOfEachElement) {
  TDataSource source;
  // An input field's class depends on its entry help and on whether it names a data field; an
  // empty field name means unbound.
  auto input = [](int16_t Help, const char* Field = "") {
    auto e = std::make_unique<THldInputField>();
    e->EntryHelpKind = Help;
    e->DataField = Field;
    return e;
  };
  struct TCase {
    std::unique_ptr<THldMaskElement> Element;
    std::string ClassName;
    bool Bound;
  };
  // For types 2, 3, 4 and 9 the style picks the class. Type 4, for example, is a combo box with
  // style 5 and a radio group with style 4.
  auto styled = [](int16_t Type, int16_t Style) {
    auto e = CreateMaskElement(Type);
    e->Style = Style;
    return e;
  };
  std::vector<TCase> cases;
  cases.push_back({input(0), "THldEdit", false});
  cases.push_back({input(0, "Name"), "THldDBEdit", true});
  cases.push_back({input(1), "THldComboBox", false});
  cases.push_back({input(2, "Name"), "THldDBComboBox", true});
  cases.push_back({input(3), "THldLookupTableEdit", false});
  cases.push_back({input(4, "Name"), "THldDBLookupTableEdit", true});
  cases.push_back({styled(2, 2), "THldDBImageButton", true});
  cases.push_back({styled(2, 0), "THldImage", false});
  cases.push_back({styled(3, 3), "THldCheckBox", false});
  cases.push_back({styled(3, 0), "THldComboBox", false});
  cases.push_back({styled(4, 5), "THldComboBox", false});
  cases.push_back({styled(4, 4), "THldRadioGroup", false});
  cases.push_back({CreateMaskElement(6), "THldDBLookupTableEdit", true});
  cases.push_back({CreateMaskElement(7), "THldDateTimePicker", false});
  cases.push_back({CreateMaskElement(8), "THldDBEdit", true});
  cases.push_back({styled(9, 2), "THldDBMemoButton", true});
  cases.push_back({styled(9, 0), "THldMemo", false});
  cases.push_back({CreateMaskElement(10), "THldDBRelationEdit", true});
  cases.push_back({CreateMaskElement(-1), "THldDataGrid", false});
  cases.push_back({CreateMaskElement(-2), "THldLabeledBevel", false});
  cases.push_back({CreateMaskElement(-3), "THldLabel", false});
  cases.push_back({CreateMaskElement(-4), "THldFormulaLabel", false});
  cases.push_back({CreateMaskElement(-5), "THldImage", false});
  cases.push_back({CreateMaskElement(-9), "THldLine", false});
  cases.push_back({CreateMaskElement(-10), "THldReferenceLabel", false});
  cases.push_back({CreateMaskElement(-13), "THldTimer", false});
  cases.push_back({CreateMaskElement(-16), "THldPageControl", false});
  for (TCase& c : cases) {
    c.Element->Name = "E";
    TTestControl* control = Make(*c.Element, &source);
    // Stops the test here, since the checks below dereference the control.
    ASSERT_NE(control, nullptr) << c.ClassName;
    EXPECT_EQ(control->ClassName, c.ClassName);
    EXPECT_EQ(control->DataSource, c.Bound ? &source : nullptr) << c.ClassName;
    EXPECT_EQ(control->parentWidget(), Form) << c.ClassName;
    EXPECT_EQ(control->Owner(), Form);
    // Shows that the new control was also given its element to read, not merely created.
    EXPECT_EQ(control->ReadType, c.Element->ElementType) << c.ClassName;
  }
  // These types have no control. The object is a label with its type overwritten, so a null result
  // also shows that the factory goes by ElementType and not by the C++ class.
  for (int16_t type : {0, -7, -8, -11, -12, -14, -15, 11, -17}) {
    THldLabelElement other;
    other.ElementType = type;
    EXPECT_EQ(Make(other), nullptr) << type;
  }
}

// Besides the element itself, the owner's design state and the parent count. At run time a macro
// field with Visible 0 becomes a reference label, and an unbound input field gets the plain edit;
// in design state they are a button and a data-bound edit.
TEST_F(ControlsTest, DesignStateAndGridsChangeTheChoice) {
  THldInputField unboundField;
  EXPECT_EQ(Make(unboundField)->ClassName, "THldEdit");
  auto macro = CreateMaskElement(-6);
  macro->Visible = 0;
  TTestControl* reference = Make(*macro);
  EXPECT_EQ(reference->ClassName, "THldReferenceLabel");
  // The control read type -10, not -6, so it was handed the converted reference element and not
  // the macro field.
  EXPECT_EQ(reference->ReadType, -10);
  macro->Visible = 1;
  EXPECT_EQ(Make(*macro)->ClassName, "THldButton");

  Form->SetDesigning(true);
  EXPECT_EQ(Make(unboundField)->ClassName, "THldDBEdit");
  macro->Visible = 0;
  EXPECT_EQ(Make(*macro)->ClassName, "THldButton");
  // The grid cases below are run-time cases, so the design state has to end first.
  Form->SetDesigning(false);

  TTestControl* grid = Make(*CreateMaskElement(-1));
  auto picture = CreateMaskElement(2);
  auto memo = CreateMaskElement(9);
  // The form stays the owner and only the parent changes, so the grid as parent is what selects
  // the grid button classes.
  EXPECT_EQ(dynamic_cast<TTestControl*>(CreateMaskControl(*picture, Form, grid, nullptr))->ClassName,
            "THldImageGridButton");
  TTestControl* inGrid = dynamic_cast<TTestControl*>(CreateMaskControl(*memo, Form, grid, nullptr));
  EXPECT_EQ(inGrid->ClassName, "THldMemoGridButton");
  EXPECT_EQ(inGrid->parentWidget(), grid);
}

TEST_F(ControlsTest, MultiLineEditsNeedATextColumnWhenBound) {
  THldInputField field;
  field.LineCount = 3;
  // Unbound, so the line count alone decides.
  EXPECT_TRUE(Make(field)->MultiLine);
  field.DataField = "Notiz";
  TDataSource source;
  // No query is installed yet, so the column's type is unknown and the bound edit stays
  // single-line.
  EXPECT_FALSE(Make(field, &source)->MultiLine);
  int32_t type = 2;
  // The query captures the variable by reference, so changing it below changes the answer without
  // installing the query again. Type 2 is refused and type 1 accepted.
  SetFieldDataTypeQuery([&](TDataSource*, const std::string& Name) { return Name == "Notiz" ? type : 0; });
  EXPECT_FALSE(Make(field, &source)->MultiLine);
  type = 1;
  EXPECT_TRUE(Make(field, &source)->MultiLine);
  // The field still names a column, but without a data source its type cannot be established, so
  // the edit is single-line.
  EXPECT_FALSE(Make(field)->MultiLine);
  // A text column is not enough either; the element must also ask for more than one line.
  field.LineCount = 1;
  EXPECT_FALSE(Make(field, &source)->MultiLine);
}

TEST_F(ControlsTest, AnUnknownEntryHelpRaisesBeforeAnyControlExists) {
  THldInputField field;
  field.Name = "Kunde";
  field.EntryHelpKind = 5;
  // Comparing the count before and after shows that the failed call left no half-made control with
  // the form.
  int32_t before = Form->ComponentCount();
  try {
    Make(field);
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Undefined entry help for mask element Kunde");
  }
  EXPECT_EQ(Form->ComponentCount(), before);
  // Asking for the language class does not raise for the same element; an unknown entry help
  // counts as a plain edit there.
  EXPECT_EQ(ElementLanguageClassName(field), "Edit");
}

TEST_F(ControlsTest, AClassNobodyRegisteredRaises) {
  // Takes away one class after SetUp registered them all, so the lookup fails for a type the
  // factory otherwise knows.
  UnregisterMaskControlClass("THldTimer");
  auto timer = CreateMaskElement(-13);
  int32_t before = Form->ComponentCount();
  EXPECT_THROW(Make(*timer), Exception);
  EXPECT_EQ(Form->ComponentCount(), before);
  EXPECT_FALSE(IsMaskControlClassRegistered("THldTimer"));
  EXPECT_TRUE(IsMaskControlClassRegistered("THldLine"));
}

TEST_F(ControlsTest, AControlThatCannotReadItsElementStays) {
  // SetUp has already registered creators without an error text. They are replaced by ones whose
  // controls fail to read their element with this message.
  UnregisterTestControlClasses();
  RegisterTestControlClasses("Kein Speicher");
  // The answer must be ready before Make, because the message box appears during that call.
  Boxes.Answer(IDOK);
  auto label = CreateMaskElement(-3);
  TTestControl* control = Make(*label);
  // A failed read is reported to the user but does not undo the creation: the control is returned
  // and stays in the form.
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->parentWidget(), Form);
  EXPECT_EQ(Boxes.Shown(), (std::vector<std::string>{
                               "Information: Element-Eigenschaften können nicht gelesen werden.\nKein Speicher"}));
}

TEST_F(ControlsTest, CommonPropertiesGoBothWays) {
  THldLabelElement element;
  element.Name = "Titel";
  element.Hint = "Hilfe";
  element.Left = 240, element.Top = 480, element.Right = 720, element.Bottom = 720;
  element.FrameType = 10;
  element.Visible = 0;
  element.Anchors = 9;
  TTestControl* control = Make(element);
  EXPECT_EQ(control->GetHldName(), "Titel");
  EXPECT_EQ(control->Name(), "Titel");
  EXPECT_EQ(control->Hint(), "Hilfe");
  EXPECT_EQ(control->GetFrameType(), THldFrameType::ftFlat);
  // The form is not shown in this test, so this has to be the control's own visible property and
  // not its state on screen.
  EXPECT_FALSE(WidgetVisible(control));
  EXPECT_EQ(control->Anchors(), (TAnchors{TAnchorKind::akLeft, TAnchorKind::akRight}));
  // Left 240 gives 96 and top 480 gives 192; the width 720 - 240 = 480 gives 192 and the height
  // 720 - 480 = 240 gives 96.
  EXPECT_EQ(control->geometry(), QRect(96, 192, 192, 96));

  // A fresh element, so the values found in it come from the control and not from the element that
  // was read.
  THldLabelElement back;
  WriteCommonProperties(back, *control);
  EXPECT_EQ(back.Name, "Titel");
  EXPECT_EQ(back.Hint, "Hilfe");
  EXPECT_EQ(back.FrameType, 10);
  EXPECT_EQ(back.Visible, 0);
  EXPECT_EQ(back.Anchors, 9);
  EXPECT_EQ(QRect(back.Left, back.Top, back.Right - back.Left, back.Bottom - back.Top), QRect(240, 480, 480, 240));
}

// Name, hint, bounds, font number, anchors, free byte and action text are carried over. Colour,
// frame, line count, action kind, visibility and value kind get fixed values whatever the macro
// field held.
TEST(MacroFieldTest, ConvertsToAReferenceElement) {
  THldMacroField macro;
  macro.Name = "Drucken";
  macro.Hint = "Druckt";
  macro.Left = 1, macro.Top = 2, macro.Right = 3, macro.Bottom = 4;
  macro.FontNo = 3;
  macro.Anchors = 9;
  macro.FreeByte = 7;
  macro.Visible = 0;
  macro.FrameType = 6;
  macro.Color = 0x00FF00;
  macro.Action.Kind = 2;
  macro.Action.Text = "Drucke";
  auto ref = ConvertMacroFieldToReference(macro);
  EXPECT_EQ(ref->ElementType, -10);
  EXPECT_EQ(ref->Name, "Drucken");
  EXPECT_EQ(ref->Hint, "Druckt");
  // Packs the four edges into one number, 1 + 20 + 300 + 4000 = 4321, so two exchanged edges would
  // show up.
  EXPECT_EQ(ref->Left + ref->Top * 10 + ref->Right * 100 + ref->Bottom * 1000, 4321);
  EXPECT_EQ(ref->FontNo, 3);
  EXPECT_EQ(ref->Anchors, 9);
  EXPECT_EQ(ref->FreeByte, 7);
  EXPECT_EQ(ref->Color, 0xFF000000u);
  EXPECT_EQ(ref->Action.Kind, 1);
  EXPECT_EQ(ref->Action.Text, "Drucke");
  EXPECT_EQ(ref->FrameType, 0);
  EXPECT_EQ(ref->LineCount, 0);
  // The factory converts macro fields whose Visible is 0; copying that value would hide the label
  // made in their place.
  EXPECT_EQ(ref->Visible, 1);
  EXPECT_EQ(ref->ValueKind, 1);
}

// These names do not simply follow the factory's classes: type 8 gets a data-bound edit from the
// factory but is a plain Control to the language. Types without a class of their own are Control
// as well.
TEST(LanguageClassTest, EveryTypeCodeHasItsClassName) {
  struct {
    int16_t Type, Style, Help;
    const char* Name;
  } cases[] = {{1, 0, 0, "Edit"},          {1, 0, 1, "ComboBox"},      {1, 0, 2, "ComboBox"},
               {1, 0, 3, "LookupTable"},   {1, 0, 4, "LookupTable"},   {1, 0, 5, "Edit"},
               {2, 2, 0, "Button"},        {2, 0, 0, "Image"},         {3, 3, 0, "CheckBox"},
               {3, 0, 0, "ComboBox"},      {4, 5, 0, "ComboBox"},      {4, 4, 0, "RadioGroup"},
               {5, 5, 0, "ComboBox"},      {5, 4, 0, "RadioGroup"},    {6, 0, 0, "LookupTable"},
               {7, 0, 0, "DateTimePicker"}, {8, 0, 0, "Control"},      {9, 2, 0, "Button"},
               {9, 0, 0, "Memo"},          {10, 0, 0, "MultiLinkEdit"}, {-1, 0, 0, "DataGrid"},
               {-2, 0, 0, "Frame"},        {-3, 0, 0, "Label"},        {-4, 0, 0, "CalcLabel"},
               {-5, 0, 0, "Image"},        {-6, 0, 0, "Button"},       {-8, 0, 0, "Control"},
               {-9, 0, 0, "Line"},         {-10, 0, 0, "Reference"},   {-11, 0, 0, "Control"},
               {-12, 0, 0, "Control"},     {-13, 0, 0, "Timer"},       {-14, 0, 0, "Control"},
               {-16, 0, 0, "PageControl"}, {0, 0, 0, "Control"}};
  for (auto& c : cases) {
    std::unique_ptr<THldMaskElement> e;
    if (c.Type >= -16 && c.Type <= 10 && c.Type != 0 && c.Type != -7 && c.Type != -15) e = CreateMaskElement(c.Type);
    // Type 0 cannot come from CreateMaskElement, so a label carries the type instead. The comma
    // keeps both assignments under the one condition.
    if (!e) e = std::make_unique<THldLabelElement>(), e->ElementType = c.Type;
    e->Style = c.Style;
    // Only input fields have an entry help, so the Help column has no effect in the rows of other
    // elements.
    if (auto* input = dynamic_cast<THldInputField*>(e.get())) input->EntryHelpKind = c.Help;
    EXPECT_EQ(ElementLanguageClassName(*e), c.Name) << c.Type << "/" << c.Style << "/" << c.Help;
  }
}

TEST(LanguageClassTest, MembersAndClassesFollowTheRules) {
  auto members = ControlMemberDefinitions();
  ASSERT_EQ(members.size(), 16u);
  for (size_t i = 0; i < members.size(); ++i) {
    // Numbers start at 1 and have no gaps, so member n is found at index n - 1.
    EXPECT_EQ(members[i].Number, i + 1);
    EXPECT_EQ(std::string(members[i].Description), "");
    bool method = std::string(members[i].Name) == "ViewPage";
    EXPECT_EQ((members[i].Flags & EasyMemberProperty) != 0, !method) << members[i].Name;
    if (!method) { EXPECT_EQ(std::string(members[i].Alias), "") << members[i].Name; }
  }
  // Index 13 is member 14, the one method among the properties and the one with an alias.
  const TMemberDefinition& page = members[13];
  EXPECT_STREQ(page.Name, "ViewPage");
  EXPECT_STREQ(page.Alias, "SeiteAnzeigen");
  EXPECT_STREQ(page.Params, "PageNo: Integer");
  EXPECT_EQ(page.RequiredCount, 1);
  EXPECT_STREQ(page.ResultType, "Integer");
  EXPECT_STREQ(members[6].ResultType, "String");

  const auto& classes = ControlLanguageClasses();
  ASSERT_EQ(classes.size(), 20u);
  EXPECT_EQ(classes[0].Name, "Control");
  EXPECT_EQ(classes[0].Parent, "");
  EXPECT_EQ(classes[0].Members.size(), 7u);
  // Collects the names in registration order. A parent must already be in the set when its child
  // comes, and a failed insert reveals a duplicate name.
  std::set<std::string> seen;
  for (const auto& c : classes) {
    EXPECT_TRUE(c.Parent.empty() || seen.contains(c.Parent)) << c.Name;
    EXPECT_TRUE(seen.insert(c.Name).second) << c.Name;
    // Must stop the test on failure, since the next line indexes the first seven members.
    ASSERT_GE(c.Members.size(), 7u) << c.Name;
    for (uint16_t n = 1; n <= 7; ++n) EXPECT_EQ(c.Members[n - 1].Number, n) << c.Name;
  }
  // The numbers of a class's members after the seven shared ones.
  auto own = [&](const std::string& Name) {
    std::vector<uint16_t> numbers;
    for (const auto& c : classes)
      if (c.Name == Name)
        for (size_t i = 7; i < c.Members.size(); ++i) numbers.push_back(c.Members[i].Number);
    return numbers;
  };
  EXPECT_EQ(own("Reference"), (std::vector<uint16_t>{8, 13}));
  EXPECT_EQ(own("Timer"), (std::vector<uint16_t>{9, 10}));
  EXPECT_EQ(own("PageControl"), (std::vector<uint16_t>{14}));
  EXPECT_EQ(own("DataGrid"), (std::vector<uint16_t>{}));
  EXPECT_EQ(own("Line"), (std::vector<uint16_t>{}));
  EXPECT_EQ(classes[19].Name, "Line");
}

TEST_F(ControlsTest, CommonMembersReadAndWrite) {
  TTestControl* control = NewTestControl(Form, "Label");
  control->setGeometry(10, 20, 30, 40);
  control->SetHint("alt");
  // The top bit is set, so member 1, read as a signed 32-bit number, gives -16777201.
  control->SetColor(0xFF00000F);
  struct TResult {
    int64_t Number;
    std::u16string Text;
  };
  // The host gives the result cell the member's result type.
  auto read = [&](uint16_t Member) {
    TUserStackBuilder builder;
    if (Member == 0 || Member == 7)
      builder.PushString(u"");
    else
      builder.PushInt64(0);
    // Cell 0 takes the result and this is cell 1. The status starts at 5 so that the 0 expected
    // afterwards must have been set by the call.
    builder.PushInteger(0);
    int16_t status = 5;
    EXPECT_TRUE(CommonEasyMemberCall(*control, EasyOpRead, Member, status, builder.Entries(), 1));
    EXPECT_EQ(status, 0);
    TUserStack& call = builder.Entries();
    // Text is fetched only from a text cell; for numeric members it stays empty.
    return TResult{call.Int64(0), call.Kind(0) == UskText ? call.Text(0) : u""};
  };
  // A write passes its value in cell 2, after the empty result cell and the integer. The type of
  // Value picks the kind of cell, which is why the numbers below are cast to int64_t.
  auto write = [&](uint16_t Member, auto Value) {
    TUserStackBuilder builder;
    builder.PushEmpty();
    builder.PushInteger(0);
    if constexpr (std::is_same_v<decltype(Value), const char16_t*>)
      builder.PushString(Value);
    else
      builder.PushInt64(Value);
    int16_t status = 0;
    EXPECT_TRUE(CommonEasyMemberCall(*control, 1, Member, status, builder.Entries(), 1));
    EXPECT_EQ(status, 0);
  };
  SetControlsLastError(u"Fehlertext");
  EXPECT_EQ(read(0).Text, u"Fehlertext");
  // Reading member 0 also clears the last error text, so a second read finds it empty.
  EXPECT_EQ(read(0).Text, u"");
  EXPECT_EQ(read(1).Number, static_cast<int32_t>(0xFF00000F));
  EXPECT_EQ(read(3).Number, 10);
  EXPECT_EQ(read(6).Number, 40);
  EXPECT_EQ(read(7).Text, u"alt");
  // Members 3 to 6 are left, top, width and height. Each write changes one of them and must keep
  // the other three, as the combined geometry check shows.
  write(3, int64_t(11));
  write(4, int64_t(21));
  write(5, int64_t(31));
  write(6, int64_t(41));
  write(2, int64_t(0));
  write(1, int64_t(0x0000FF));
  write(7, u"neu €");
  EXPECT_EQ(control->geometry(), QRect(11, 21, 31, 41));
  EXPECT_EQ(read(2).Number, 0);
  EXPECT_EQ(control->GetColor(), 0x0000FFu);
  // The host passes UTF-16 text while the control keeps its hint in the ANSI code page; the euro
  // sign reveals a missing conversion.
  EXPECT_EQ(control->Hint(), Utf8ToAnsi("neu €"));

  // Member 8 is not a common one: the call returns false and leaves the 9 in the result cell
  // untouched, so a caller can go on to the control's own members.
  TUserStack call;
  call.SetInt64(0, 9);
  int16_t status = 0;
  EXPECT_FALSE(CommonEasyMemberCall(*control, EasyOpRead, 8, status, call, 1));
  EXPECT_EQ(call.Int64(0), 9);
}

TEST_F(ControlsTest, TabStopsLeaveOutLabelsFramesTabSheetsAndGridContents) {
  Form->Show();
  std::vector<TComponent*> expected;
  expected.push_back(NewTestControl(Form, "Edit"));
  NewTestControl(Form, "Label");
  NewTestControl(Form, "CalcLabel");
  // A frame takes no tab key itself, but the search goes on inside it, so its check box counts.
  TTestControl* frame = NewTestControl(Form, "Frame");
  expected.push_back(NewTestControl(frame, "CheckBox"));
  NewTestControl(Form, "TabSheet");
  // The reverse of the frame: the grid is a tab stop and the edit inside it is not listed.
  TTestControl* grid = NewTestControl(Form, "DataGrid");
  NewTestControl(grid, "Edit");
  NewTestControl(Form, "Line", hctNotWindowed);
  expected.push_back(NewTestControl(Form, "Memo"));
  // A plain panel is no form control and must not appear in the list.
  new TPanel(Form);
  auto list = GetTabStopControls(Form);
  std::vector<std::string> names;
  for (TComponent* c : list) names.push_back(MaskControlOf(c)->GetElementType());
  EXPECT_EQ(names, (std::vector<std::string>{"Edit", "CheckBox", "DataGrid", "Memo"}));
}

}  // namespace
