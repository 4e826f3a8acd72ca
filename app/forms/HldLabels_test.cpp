/*
 * Checks three label classes, plain, formula and reference, on a form supplied by the fixture.
 * Labels are created directly on the form or made from an element, then changed through setters,
 * numbered members or inspector properties. Several tests write the label into a second element
 * and compare it with what was read. Others look at heights, formatted text or painted pixels.
 * Steps within a test build on each other, so their order matters.
 */
#include "app/forms/HldLabels.h"

#include <gtest/gtest.h>

#include <QTableView>
#include <functional>

#include "app/forms/HldControls.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/tests/support/BasicControlsFixture.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"

namespace {

// Metrics is a fixture member, so it exists before a test body starts and the expected heights can
// be fixed numbers.
class LabelsTest : public BasicControlsFixture {
protected:
  TFixedFontMetrics Metrics{13};
};

TEST_F(LabelsTest, HeightsFollowLineCountFontAndGrid) {
  auto* label = new THldLabel(Form);
  label->setGeometry(0, 0, 80, 30);
  // Set before the font, so the font change happens under line count 0 and the 30 from setGeometry
  // has to survive it.
  label->SetLineCount(0);
  TFont big;
  big.Size = 20;
  label->SetFont(big);
  EXPECT_EQ(label->height(), 30) << "line count 0 never changes the height";
  label->SetLineCount(3);
  EXPECT_EQ(label->height(), 47);
  EXPECT_TRUE(label->WordWrap());

  // The grid is a local object with Form as its parent. It is destroyed at the end of the test,
  // before the form, and a Qt child then takes itself out of its parent.
  QTableView grid(Form);
  auto* inGrid = new THldLabel(Form);
  // Moved into the viewport before the line count is set, because the height is expected to differ
  // inside a grid.
  inGrid->setParent(grid.viewport());
  inGrid->SetLineCount(3);
  // Three lines of 13, the value given to Metrics, are 39 with nothing added. The formula label
  // below gets 6 more at both counts: 3 * 13 + 6 = 45 and 13 + 6 = 19.
  EXPECT_EQ(inGrid->height(), 39);

  auto* formula = new THldFormulaLabel(Form);
  formula->SetLineCount(3);
  EXPECT_EQ(formula->height(), 45);
  formula->SetLineCount(1);
  EXPECT_EQ(formula->height(), 19);
}

TEST_F(LabelsTest, FormatValueWithDecimalPlaces) {
  auto* label = new THldFormulaLabel(Form);
  label->SetDecNum(2);
  struct Case {
    TVariant Value;
    std::string Expected;
  };
  // Only fractional numbers get the two places: 42 stays "42" and a text passes through as it is.
  // -0.005 becomes "-0,01" and not "-0,00", and the separator is a comma.
  const Case cases[] = {
      {TVariant(3.14159), "3,14"},
      {TVariant(42), "42"},
      {TVariant::Null(), ""},
      {TVariant(-0.005), "-0,01"},
      {TVariant("abc"), "abc"},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that the Null case proves the old text is replaced by an empty one and
    // not just left alone.
    std::string text = "alt";
    label->FormatValue(c.Value, text);
    EXPECT_EQ(text, c.Expected) << c.Expected;
  }
  // The widest value with the most places: the whole text, nothing cut.
  label->SetDecNum(255);
  std::string text;
  label->FormatValue(TVariant(1.7E308), text);
  // 1.7E308 has 309 digits before the separator, so with the comma and 255 places the text has 565
  // characters. ASSERT ends the test on a shorter text, before the fixed index 309 is read.
  ASSERT_EQ(text.size(), 309u + 1u + 255u);
  EXPECT_EQ(text.substr(0, 2), "16");  // 1.7E308 is 1699999... as a double
  EXPECT_EQ(text[309], ',');
  // Digits and commas only, so neither an exponent nor a sign may appear.
  EXPECT_EQ(text.find_first_not_of("0123456789,"), std::string::npos);
}

TEST_F(LabelsTest, CountModeSixReadsDecimalPlaces) {
  THldExpressionElement element;
  // With value kind 6 the element's LineCount carries the decimal places: the 2 set below arrives
  // as DecNum, and the label itself has one line without word wrap.
  element.ValueKind = 6;
  element.LineCount = 2;
  element.Formula = "Preis";
  auto* label = Make<THldFormulaLabel>(element);
  EXPECT_EQ(label->GetDecNum(), 2);
  EXPECT_EQ(label->GetLineCount(), 1);
  EXPECT_FALSE(label->WordWrap());
  EXPECT_EQ(label->Caption(), "Preis");

  THldExpressionElement back;
  label->WriteProperties(back);
  EXPECT_EQ(back.ValueKind, 6);
  // The decimal places go back into LineCount. Writing the label's own line count would give 1
  // here.
  EXPECT_EQ(back.LineCount, 2);
  EXPECT_EQ(back.AutoEntryKind, 1);
}

TEST_F(LabelsTest, MembersOfTheThreeClasses) {
  auto* label = new THldLabel(Form);
  // Member 8 means something else in each class: it is the caption of the plain label, is ignored
  // by the formula label, and sets the formula of the reference label.
  EXPECT_EQ(WriteMember(*label, 8, u"Kunde").Status, 0);
  EXPECT_EQ(ReadMember(*label, 8, true).Text, u"Kunde");

  auto* formula = new THldFormulaLabel(Form);
  formula->SetFormula("Summe");
  TMemberResult written = WriteMember(*formula, 8, u"anders");
  // The write reports status 0 although it changes nothing, so a caller cannot tell from the
  // status that the formula stayed "Summe".
  EXPECT_EQ(written.Status, 0);
  EXPECT_EQ(formula->GetFormula(), "Summe");
  EXPECT_EQ(formula->Caption(), "Summe");
  EXPECT_EQ(WriteMember(*formula, 12, u"Netto").Status, 0);
  EXPECT_EQ(ReadMember(*formula, 12, true).Text, u"Netto");

  auto* reference = new THldReferenceLabel(Form);
  WriteMember(*reference, 8, u"Titel");
  EXPECT_EQ(reference->GetFormula(), "Titel");
  EXPECT_EQ(ReadMember(*reference, 8, true).Text, u"Titel");
  WriteMember(*reference, 13, u"Oeffnen");
  EXPECT_EQ(reference->GetOnClickAction(), "Oeffnen");
  EXPECT_EQ(ReadMember(*reference, 13, true).Text, u"Oeffnen");
  // Member 12 belongs to the formula label only.
  WriteMember(*reference, 12, u"x");
  EXPECT_EQ(reference->GetFormula(), "Titel");
}

TEST_F(LabelsTest, ReferenceActionKinds) {
  THldReferenceElement element;
  // Kind 2 in the element stands for atUrl and kind 1 for atMacro, and the text is kept beside it
  // unchanged.
  element.Action.Kind = 2;
  element.Action.Text = "https://example.org";
  auto* label = Make<THldReferenceLabel>(element);
  EXPECT_EQ(label->ActionType(), THldActionType::atUrl);
  THldReferenceElement back;
  label->WriteProperties(back);
  EXPECT_EQ(back.Action.Kind, 2);
  EXPECT_EQ(back.Action.Text, "https://example.org");

  std::string shown;
  label->GetDisplayValue("ActionType", shown);
  EXPECT_EQ(shown, "URL");
  // The entry is lower case, unlike the "URL" that is displayed. The call still returns true and
  // the type becomes atMacro.
  EXPECT_TRUE(label->SetPropertyValue("ActionType", "url"));
  EXPECT_EQ(label->ActionType(), THldActionType::atMacro);
  // The same element is used again and still holds kind 2 from the first write, so the 1 expected
  // next must come from this call.
  label->WriteProperties(back);
  EXPECT_EQ(back.Action.Kind, 1);
}

// A macro field brings a visible state, a colour and a frame of its own. The reference label takes
// over the action but neither the frame nor the colour.
TEST_F(LabelsTest, ReferenceFromMacroField) {
  THldMacroField element;
  element.Name = "Knopf";
  element.Visible = 0;
  element.Color = 0x00FF00;
  element.FrameType = 1;
  element.Action.Kind = 1;
  element.Action.Text = "Drucken";
  // Hidden at run time: a reference label through the converted element.
  auto* made = Make<THldReferenceLabel>(element);
  // Reads the macro field itself, without the factory in between. Both routes have to end in the
  // same state, hence the shared loop.
  auto* direct = new THldReferenceLabel(Form);
  direct->ReadProperties(element);
  for (THldReferenceLabel* label : {made, direct}) {
    EXPECT_EQ(label->GetFrameType(), THldFrameType::ftNone);
    EXPECT_TRUE(label->Transparent());
    EXPECT_EQ(label->GetOnClickAction(), "Drucken");
    EXPECT_EQ(label->ActionType(), THldActionType::atMacro);
    THldReferenceElement back;
    label->WriteProperties(back);
    // The element's 0x00FF00 must not come back: a transparent label writes clNone.
    EXPECT_EQ(back.Color, clNone);
  }
}

TEST_F(LabelsTest, InspectorAlignmentCaptionAndRows) {
  auto* label = new THldLabel(Form);
  std::string shown;
  struct Case {
    const char* Entered;
    TAlignment Alignment;
    const char* Shown;
  };
  // The last row enters a text that is none of the three names. The call still returns true, and
  // right alignment is shown afterwards.
  const Case cases[] = {{"Linksbündig", TAlignment::taLeftJustify, "Linksbündig"},
                        {"Zentriert", TAlignment::taCenter, "Zentriert"},
                        {"Rechtsbündig", TAlignment::taRightJustify, "Rechtsbündig"},
                        {"links", TAlignment::taRightJustify, "Rechtsbündig"}};
  label->SetLabelTransparent(true);
  for (const Case& c : cases) {
    // The literals are UTF-8 while the control works with ANSI text. Without the conversion the
    // "ü" would be two bytes and would not match.
    EXPECT_TRUE(label->SetPropertyValue("Alignment", Utf8ToAnsi(c.Entered)));
    EXPECT_EQ(label->GetAlignment(), c.Alignment) << c.Entered;
    label->GetDisplayValue("Alignment", shown);
    EXPECT_EQ(shown, Utf8ToAnsi(c.Shown));
    EXPECT_TRUE(label->Transparent()) << "alignment keeps the transparency";
  }
  EXPECT_EQ(label->GetValueList("Alignment")->GetCommaText(), Utf8ToAnsi("Linksbündig,Zentriert,Rechtsbündig"));
  // Type 1 goes with a value list, as for the alignment, and type 3 with an editor opened through
  // EditProperty, as for the caption.
  EXPECT_EQ(label->GetButtonType("Alignment"), 1);
  EXPECT_EQ(label->GetButtonType("Caption"), 3);

  label->SetOnEditText([](TObject*, std::string& Text) {
    Text = "Neu";
    return true;
  });
  // Starts as true so that the false expected below proves that EditProperty cleared it.
  bool passOn = true;
  EXPECT_TRUE(label->EditProperty("Caption", passOn));
  EXPECT_FALSE(passOn);
  EXPECT_EQ(label->Caption(), "Neu");

  auto* formula = new THldFormulaLabel(Form);
  auto* reference = new THldReferenceLabel(Form);
  // One row for each property with its expected visibility in the three classes. "Tag" is hidden
  // in all three, and the reference label shows CaptionFormula where the others show Caption or
  // Formula.
  struct Row {
    const char* Name;
    bool Label, Formula, Reference;
  };
  const Row rows[] = {
      {"Caption", true, false, false},       {"Alignment", true, true, true},
      {"LineCount", true, true, true},       {"Formula", false, true, false},
      {"DecNum", false, true, false},        {"OnClickAction", false, false, true},
      {"ActionType", false, false, true},    {"CaptionFormula", false, false, true},
      {"Color", true, true, true},           {"Tag", false, false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(label->IsPropertyVisible(r.Name), r.Label) << r.Name;
    EXPECT_EQ(formula->IsPropertyVisible(r.Name), r.Formula) << r.Name;
    EXPECT_EQ(reference->IsPropertyVisible(r.Name), r.Reference) << r.Name;
  }
}

TEST_F(LabelsTest, FormulaEntriesOfTheInspector) {
  auto* formula = new THldFormulaLabel(Form);
  formula->SetHldName("Summe");
  std::string offered;
  // The handler gets the proposed name, the control's name plus "Formel", and may replace it. The
  // replaced name is the one that must be stored.
  formula->SetOnNewMacro([&](TObject*, std::string& Name) {
    offered = Name;
    Name = "SummeFormel2";
  });
  // The bracketed entries are commands: they run a handler, and the entry text itself never
  // becomes the formula.
  EXPECT_TRUE(formula->SetPropertyValue("Formula", "<Neues Makro>"));
  EXPECT_EQ(offered, "SummeFormel");
  EXPECT_EQ(formula->GetFormula(), "SummeFormel2");
  // The handler edits the current formula in place, and returning true accepts it: "SummeFormel2"
  // becomes "SummeFormel2+1".
  formula->SetOnEditFormula([](TObject*, bool IsCondition, std::u16string& Text) {
    EXPECT_FALSE(IsCondition);
    Text += u"+1";
    return true;
  });
  EXPECT_TRUE(formula->SetPropertyValue("Formula", "<Formel-Assistent>"));
  EXPECT_EQ(formula->GetFormula(), "SummeFormel2+1");
  EXPECT_EQ(formula->GetValueList("Formula")->Count(), 0);
}

TEST_F(LabelsTest, TransparentLabelWritesBackWhatItRead) {
  THldLabelElement element;
  element.Name = "Titel";
  element.Hint = "Hinweis";
  element.Left = 100, element.Top = 200, element.Right = 600, element.Bottom = 300;
  element.FrameType = 5;
  element.Color = clNone;
  element.FontNo = 3;
  element.Anchors = 8 + 16 + 1;
  element.Alignment = 1;
  // Line count 0 leaves the height alone, so Bottom can come back unchanged, and the 0 itself must
  // be written back as 0.
  element.LineCount = 0;
  element.Caption = "Kunden & Lieferanten";
  auto* label = Make<THldLabel>(element);
  EXPECT_TRUE(label->Transparent());
  EXPECT_EQ(label->GetAlignment(), TAlignment::taCenter);

  THldLabelElement back;
  label->WriteProperties(back);
  EXPECT_EQ(back.Color, clNone);
  EXPECT_EQ(back.Name, element.Name);
  EXPECT_EQ(back.Hint, element.Hint);
  // QRect only bundles the four numbers for one comparison. Right and Bottom land in its width and
  // height, which does not matter for equality.
  EXPECT_EQ(QRect(back.Left, back.Top, back.Right, back.Bottom),
            QRect(element.Left, element.Top, element.Right, element.Bottom));
  EXPECT_EQ(back.FrameType, element.FrameType);
  EXPECT_EQ(back.FontNo, element.FontNo);
  EXPECT_EQ(back.Anchors, element.Anchors);
  EXPECT_EQ(back.Alignment, element.Alignment);
  EXPECT_EQ(back.LineCount, element.LineCount);
  EXPECT_EQ(back.Caption, element.Caption);
  EXPECT_EQ(back.Visible, element.Visible);

  // A label with a colour of its own keeps it; the disabled style turns blue.
  label->SetLabelTransparent(false);
  label->SetColor(0x123456);
  label->WriteProperties(back);
  EXPECT_EQ(back.Color, 0x123456u);
  // TColor keeps blue in the highest of its three colour bytes, so 0x00FF0000 is pure blue.
  EXPECT_EQ(label->DisabledColor(), 0x00FF0000u);
}

TEST_F(LabelsTest, ATransparentLabelShowsTheFormAndAnOpaqueOneItsColour) {
  QPalette palette = Form->palette();
  // This green equals the 0x008000 that the steps below expect wherever the label lets the form
  // show through.
  palette.setColor(Form->backgroundRole(), QColor(0, 128, 0));
  Form->setPalette(palette);
  Form->setAutoFillBackground(true);
  THldLabelElement element;
  element.Left = 240, element.Top = 240, element.Right = 720, element.Bottom = 480;
  element.Color = clNone;
  auto* label = Make<THldLabel>(element);
  // Renders the whole form and reads the pixel at the label's centre. No caption is set, so no
  // text should cover that point. The position is relative to the label's parent and fits the
  // image only while that is the form.
  auto shown = [&] { return QColorToColor(Form->grab().toImage().pixelColor(label->geometry().center())); };
  struct Step {
    const char* What;
    std::function<void()> Do;
    TColor Shown;
  };
  // The steps run on one label and add up. Red set while transparent shows only once the label is
  // opaque, and blue has to survive the transparent steps to reappear at the end.
  const Step steps[] = {
      {"read transparent", [] {}, 0x008000},
      {"coloured while transparent", [&] { label->SetColor(clRed); }, 0x008000},
      {"made opaque", [&] { label->SetLabelTransparent(false); }, clRed},
      {"coloured while opaque", [&] { label->SetColor(clBlue); }, clBlue},
      {"made transparent", [&] { label->SetLabelTransparent(true); }, 0x008000},
      {"aligned while transparent", [&] { label->SetAlignment(TAlignment::taCenter); }, 0x008000},
      {"opaque again", [&] { label->SetLabelTransparent(false); }, clBlue},
  };
  for (const Step& step : steps) {
    step.Do();
    EXPECT_EQ(shown(), step.Shown) << step.What;
  }
  THldLabelElement back;
  label->WriteProperties(back);
  EXPECT_EQ(back.Color, clBlue);
}

TEST_F(LabelsTest, CloneCopiesThroughAnElement) {
  auto* reference = new THldReferenceLabel(Form);
  reference->SetFormula("Name");
  reference->SetOnClickAction("Zeigen");
  reference->SetActionType(THldActionType::atUrl);
  // Clone returns a more general type, so the cast also proves that the copy has the same class.
  // The assertion after it stops the test before a null pointer is used.
  auto* copy = dynamic_cast<THldReferenceLabel*>(reference->Clone(Form));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parentWidget(), reference->parentWidget());
  EXPECT_EQ(copy->GetFormula(), "Name");
  EXPECT_EQ(copy->GetOnClickAction(), "Zeigen");
  EXPECT_EQ(copy->ActionType(), THldActionType::atUrl);
}

}  // namespace
