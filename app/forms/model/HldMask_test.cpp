/*
 * Checks the in-memory form model through its public calls: finding and naming elements, creating
 * default formats, converting point sizes, setting properties from text, clearing, cloning and
 * copying. Small element doubles supply the type codes, inner pages and inner form that a search
 * has to descend into. The tests build their own objects and share no state, so they can run in
 * any order. Umlauts are single Latin-1 bytes written as hex escapes, because names are compared
 * byte by byte after folding.
 */
#include "app/forms/model/HldMask.h"

#include <gtest/gtest.h>

namespace {

// Element doubles: a plain element of a type code, a page control holding
// pages and a sub-form holding a form.
class TPlainElement : public THldMaskElement {
public:
  explicit TPlainElement(int16_t Type, std::string ElementName = "") : THldMaskElement(Type) {
    Name = std::move(ElementName);
  }
  // Hands on only the type code; the name and the other fields of the new element keep their
  // defaults.
  std::unique_ptr<THldMaskElement> Create() const override { return std::make_unique<TPlainElement>(ElementType); }
};

// Create() is inherited, so it gives a TPlainElement of type -16 without any pages.
class TPagesElement : public TPlainElement {
public:
  TPagesElement() : TPlainElement(-16) {}
  int32_t GetInnerPageCount() const override { return static_cast<int32_t>(Pages.size()); }
  // Index must lie in 0..GetInnerPageCount() - 1, as it is not checked here. The page stays owned
  // by Pages.
  THldMaskPage* GetInnerPage(int32_t Index) const override { return Pages[static_cast<size_t>(Index)].get(); }
  std::vector<std::unique_ptr<THldMaskPage>> Pages;
};

class TSubFormElement : public TPlainElement {
public:
  // The inner form exists from construction on, so a test can add pages to it before the element
  // is moved into a page.
  TSubFormElement() : TPlainElement(-1), Form(std::make_unique<THldMask>()) {}
  THldMask* GetInnerForm() const override { return Form.get(); }
  std::unique_ptr<THldMask> Form;
};

// The form takes ownership of the new page; the returned pointer is only borrowed and must not
// outlive the form.
THldMaskPage* AddPage(THldMask& Form) {
  Form.AddPage(std::make_unique<THldMaskPage>());
  return Form.GetPage(Form.GetPageCount() - 1);
}

TEST(FormModel, FindElementIgnoresCaseAndGoesIntoPageControlsAndSubForms) {
  THldMask Form;
  THldMaskPage* Page = AddPage(Form);
  Page->AddElement(std::make_unique<TPlainElement>(-3, "Kunde"));
  auto Pages = std::make_unique<TPagesElement>();
  Pages->Pages.push_back(std::make_unique<THldMaskPage>());
  Pages->Pages.push_back(std::make_unique<THldMaskPage>());
  Pages->Pages[1]->AddElement(std::make_unique<TPlainElement>(1, "\xC4rger"));
  // The inner pages have to be filled before this move, which leaves the local pointer null.
  Page->AddElement(std::move(Pages));
  auto Sub = std::make_unique<TSubFormElement>();
  AddPage(*Sub->Form)->AddElement(std::make_unique<TPlainElement>(1, "Innen"));
  Page->AddElement(std::move(Sub));
  // A second top-level page proves that the search goes on after the first page and everything
  // nested in it.
  AddPage(Form)->AddElement(std::make_unique<TPlainElement>(-3, "Zweite"));

  // Found is the spelling stored in the element, null when there must be no match. "Kunden" shows
  // that a longer name does not match "Kunde", and "AERGER" that an umlaut is not equal to its
  // two-letter spelling.
  struct {
    const char* Name;
    const char* Found;
  } Cases[] = {{"KUNDE", "Kunde"}, {"\xE4RGER", "\xC4rger"}, {"innen", "Innen"}, {"zWEITE", "Zweite"},
               {"Kunden", nullptr}, {"AERGER", nullptr}};
  for (const auto& Case : Cases) {
    THldMaskElement* Found = Form.FindElement(Case.Name);
    // The gtest macros are built so that an else after them still pairs with the if in front.
    if (Case.Found == nullptr) EXPECT_EQ(Found, nullptr) << Case.Name;
    else {
      // ASSERT leaves the test on a null pointer, so the next line can follow it.
      ASSERT_NE(Found, nullptr) << Case.Name;
      EXPECT_EQ(Found->Name, Case.Found);
    }
  }
  // Only Latin-1 letters fold: ß and SS differ.
  EXPECT_FALSE(SameElementName("Stra\xDF" "e", "STRASSE"));
}

// The number is the lowest free one for the base name of the element's type, compared without
// case: "Beschriftung1" and "BESCHRIFTUNG2" are taken, which gives 3, while "Alphanummerisch2"
// leaves 1 free. Type 42 has no base name, so only the number remains.
TEST(FormModel, MakeUniqueElementName) {
  THldMask Form;
  THldMaskPage* Page = AddPage(Form);
  Page->AddElement(std::make_unique<TPlainElement>(-3, "Beschriftung1"));
  Page->AddElement(std::make_unique<TPlainElement>(-3, "BESCHRIFTUNG2"));
  Page->AddElement(std::make_unique<TPlainElement>(1, "Alphanummerisch2"));
  EXPECT_EQ(Form.MakeUniqueElementName(TPlainElement(-3)), "Beschriftung3");
  EXPECT_EQ(Form.MakeUniqueElementName(TPlainElement(1)), "Alphanummerisch1");
  EXPECT_EQ(Form.MakeUniqueElementName(TPlainElement(-16)), "Notebook1");
  EXPECT_EQ(Form.MakeUniqueElementName(TPlainElement(42)), "1");
}

TEST(FormModel, DefaultFormats) {
  THldMask Form;
  Form.CreateDefaultFormats();
  // The second call appends another eight formats instead of replacing the first, hence 16 in all
  // and the bases 0 and 8 in the loop below.
  Form.CreateDefaultFormats();
  ASSERT_EQ(Form.GetFormatCount(), 16);
  // "\xDC" and "berschrift" are separate literals because a hex escape takes in every hex digit
  // that follows, and "b" is one.
  struct {
    int Position;
    const char* Name;
    int Points;
    int Weight;
  } Cases[] = {{0, "Standard", 10, 0},           {1, "\xDC" "berschrift 1", 24, 700}, {2, "\xDC" "berschrift 2", 18, 700},
               {3, "\xDC" "berschrift 3", 14, 700}, {4, "\xDC" "berschrift 4", 12, 700}, {5, "\xDC" "berschrift 5", 10, 700},
               {6, "\xDC" "berschrift 6", 8, 700}, {7, "Flie\xDF" "text", 8, 0}};
  for (const auto& Case : Cases) {
    for (int Base : {0, 8}) {
      const THldFormat* Format = Form.GetFormat(Base + Case.Position);
      EXPECT_EQ(Format->Name, Case.Name);
      // Default sizes are stored negative, such as -10 for "Standard", yet the description further
      // down shows them without the sign.
      EXPECT_EQ(Format->GetSizeInPoints(), -Case.Points) << Case.Name;
      EXPECT_EQ(Format->GetWeight(), Case.Weight) << Case.Name;
      EXPECT_EQ(Format->GetFaceName(), "Arial");
      EXPECT_EQ(Format->Color, 0u);
      EXPECT_EQ(Format->Number, 0);
    }
  }
  // Names are defined beyond the eight positions that CreateDefaultFormats() fills: four "Liste"
  // entries from 8 to 11, then "Schriftart" from 12.
  EXPECT_EQ(DefaultFormatName(8), "Liste 1");
  EXPECT_EQ(DefaultFormatName(11), "Liste 4");
  EXPECT_EQ(DefaultFormatName(12), "Schriftart 2");
  EXPECT_EQ(Form.GetFormat(0)->GetDescription(), "Standard (Arial 10 pt, clBlack)");
  EXPECT_EQ(Form.GetFormat(1)->GetDescription(), "\xDC" "berschrift 1 (Arial 24 pt, fett, clBlack)");
  EXPECT_THROW(Form.GetFormat(16), EListError);
}

// The rows fit height = points * 127 / 36. 18 points give 63.5 and round up to 64, whereas 54 give
// 190.5 and round down to 190, so a tie goes to the even neighbour. The sign is kept in both
// directions.
TEST(FormModel, SizeInPointsRoundsTiesToEven) {
  struct {
    int Points;
    int Height;
  } Cases[] = {{18, 64}, {54, 190}, {10, 35}, {-10, -35}, {-18, -64}, {24, 85}, {0, 0}};
  THldFormat Format;
  for (const auto& Case : Cases) {
    Format.SetSizeInPoints(Case.Points);
    EXPECT_EQ(Format.GetHeight(), Case.Height) << Case.Points;
  }
  // -35 * 36 / 127 is about -9.92, which rounds to -10.
  Format.SetHeight(-35);
  EXPECT_EQ(Format.GetSizeInPoints(), -10);
  Format.SetHeight(127);  // 36.0 exactly
  EXPECT_EQ(Format.GetSizeInPoints(), 36);
}

// The two outputs use different limits for bold: the description says "fett" from weight 550 on,
// the created font gets fsBold only from 700. The rows sit on both sides of each limit. No size is
// set, so the 10 points are the default of a new format.
TEST(FormModel, DescriptionAndFontDifferOnBoldness) {
  THldFormat Format;
  Format.Name = "F";
  Format.SetFaceName("Tahoma");
  Format.Color = 0x00123456;
  struct {
    int Weight;
    bool Italic, Underline, StrikeOut;
    const char* Description;
    bool Bold;
  } Cases[] = {
      {549, false, false, false, "F (Tahoma 10 pt, $00123456)", false},
      {550, false, false, false, "F (Tahoma 10 pt, fett, $00123456)", false},
      {699, true, false, false, "F (Tahoma 10 pt, fett, kursiv, $00123456)", false},
      {700, true, true, true, "F (Tahoma 10 pt, fett, kursiv, unterstrichen, durchgestrichen, $00123456)", true},
  };
  for (const auto& Case : Cases) {
    Format.SetWeight(static_cast<int16_t>(Case.Weight));
    Format.SetItalic(Case.Italic);
    Format.SetUnderline(Case.Underline);
    Format.SetStrikeOut(Case.StrikeOut);
    EXPECT_EQ(Format.GetDescription(), Case.Description);
    TFont Font = Format.CreateFont();
    EXPECT_EQ(Font.Style.Contains(TFontStyle::fsBold), Case.Bold) << Case.Weight;
    EXPECT_EQ(Font.Style.Contains(TFontStyle::fsItalic), Case.Italic);
    EXPECT_EQ(Font.Style.Contains(TFontStyle::fsStrikeOut), Case.StrikeOut);
    EXPECT_EQ(Font.Name, "Tahoma");
    EXPECT_EQ(Font.Size, 10);
    EXPECT_EQ(Font.Color, 0x00123456u);
  }
}

TEST(FormModel, SetProperty) {
  THldMask Form;
  // The number is converted only when there is a page to receive it, so a bad text passes here but
  // raises EConvertError at the end of the test, when two pages exist.
  Form.SetProperty("HEIGHT", "x");  // no pages: nothing converted
  Form.SetProperty("showtabs", "true");
  EXPECT_EQ(Form.ShowTabs, -1);
  // Only "true" of the two texts tried gives -1; "ja" resets the value to 0 without an error.
  Form.SetProperty("ShowTabs", "ja");
  EXPECT_EQ(Form.ShowTabs, 0);
  // The 7 shows that the next call really writes: "3" does not end up in TabFormat, 0 does.
  Form.TabFormat = 7;
  Form.SetProperty("TABFORMAT", "3");
  EXPECT_EQ(Form.TabFormat, 0);
  Form.SetProperty("tablepage", "2");
  EXPECT_EQ(Form.TablePage, 2);
  EXPECT_THROW(Form.SetProperty("TABLEPAGE", "x"), EConvertError);
  Form.SetProperty("onOpen", "Start");
  Form.SetProperty("ONAFTERLEAVE", "Ende");
  Form.SetProperty("validitycondition", "a > 1");
  // An unknown property name is ignored without an exception.
  Form.SetProperty("Unknown", "1");
  EXPECT_EQ(Form.OnOpen, "Start");
  EXPECT_EQ(Form.OnAfterLeave, "Ende");
  EXPECT_EQ(Form.ValidityCondition, "a > 1");

  AddPage(Form);
  AddPage(Form);
  Form.SetProperty("height", "400");
  Form.SetProperty("WIDTH", "500");
  // Height and width belong to the pages, so one call on the form has to reach both of them.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Form.GetPage(i)->Height, 400);
    EXPECT_EQ(Form.GetPage(i)->Width, 500);
  }
  EXPECT_THROW(Form.SetProperty("WIDTH", "breit"), EConvertError);
}

TEST(FormModel, ClearKeepsFormatsAndFilters) {
  THldMask Form;
  Form.CreateDefaultFormats();
  Form.MenuFilter->UseStandard = false;
  Form.MenuFilter->Items.push_back(std::make_unique<TFilterItem>());
  AddPage(Form)->AddElement(std::make_unique<TPlainElement>(-3, "A"));
  AddPage(Form);
  // ClearPages() empties the pages but keeps them, whereas Clear() below removes the pages too.
  // Formats and filters survive both.
  Form.ClearPages();
  EXPECT_EQ(Form.GetPageCount(), 2);
  EXPECT_EQ(Form.GetPage(0)->GetElementCount(), 0);
  Form.Clear();
  EXPECT_EQ(Form.GetPageCount(), 0);
  EXPECT_EQ(Form.GetFormatCount(), 8);
  EXPECT_FALSE(Form.MenuFilter->UseStandard);
  EXPECT_EQ(Form.MenuFilter->Items.size(), 1u);
}

TEST(FormModel, DefaultsAndIndexChecks) {
  THldMask Form;
  EXPECT_EQ(Form.ShowSortOrderList, 1);
  EXPECT_EQ(Form.SnapToGrid, -1);
  EXPECT_EQ(Form.GridStep, 8);
  EXPECT_TRUE(Form.MenuFilter->UseStandard && Form.ToolbarFilter->UseStandard && Form.AccelFilter->UseStandard);
  // 15 is the last valid index; 16 and -1 must raise an error in the checks that follow.
  Form.SetCustomColor(15, 0x123);
  EXPECT_EQ(Form.GetCustomColor(15), 0x123u);
  EXPECT_THROW(Form.GetCustomColor(16), EListError);
  EXPECT_THROW(Form.SetCustomColor(-1, 0), EListError);
  EXPECT_THROW(Form.GetPage(0), EListError);
  THldMaskPage Page;
  EXPECT_EQ(Page.Color, clBtnFace);
  EXPECT_THROW(Page.GetElement(0), EListError);
  THldGroupPage Group;
  EXPECT_EQ(Group.PageType, 1);
  // Create() has to keep the dynamic type. The temporary element lives until the end of the full
  // expression, so the cast pointer is still valid when compared.
  EXPECT_NE(dynamic_cast<THldGroupPage*>(Group.Create().get()), nullptr);
}

TEST(FormModel, ElementCloneCopiesTheCommonFields) {
  TPlainElement Element(-3, "Hidden");
  Element.Visible = 0;
  Element.Left = 7;
  Element.Color = 0x42;
  Element.Anchors = 3;
  Element.FreeByte = 9;
  // The double's Create() passes on nothing but the type code, so the other values checked below
  // have to be copied by Clone().
  auto Copy = Element.Clone();
  EXPECT_EQ(Copy->Name, "Hidden");
  EXPECT_EQ(Copy->Visible, 0);
  EXPECT_EQ(Copy->Left, 7);
  EXPECT_EQ(Copy->Color, 0x42u);
  EXPECT_EQ(Copy->Anchors, 3);
  EXPECT_EQ(Copy->FreeByte, 9);
  EXPECT_EQ(Copy->ElementType, -3);
}

}  // namespace

namespace {

TEST(FormModel, CopyFromReplacesFormatsFiltersAndPages) {
  THldMask Source;
  Source.CreateDefaultFormats();
  // Two formats against the eight in Target make the count tell replacing from appending; the page
  // counts, one against two, do the same.
  Source.Formats.resize(2);
  Source.Formats[1]->Name = "Eigen";
  Source.MenuFilter->UseStandard = false;
  Source.AccelFilter->UseStandard = false;
  Source.ShowTabs = -1;
  Source.OnOpen = "Start";
  Source.SetCustomColor(3, 0x00ABCDEF);
  AddPage(Source)->Caption = "Seite A";

  THldMask Target;
  Target.CreateDefaultFormats();
  AddPage(Target)->Caption = "Alt";
  AddPage(Target);
  // Differs from Source in the other direction: the copy has to set this filter back to true, not
  // just carry over the false ones.
  Target.ToolbarFilter->UseStandard = false;
  Target.CopyFrom(Source);

  ASSERT_EQ(Target.GetFormatCount(), 2);
  EXPECT_EQ(Target.GetFormat(1)->Name, "Eigen");
  ASSERT_EQ(Target.GetPageCount(), 1);
  EXPECT_EQ(Target.GetPage(0)->Caption, "Seite A");
  EXPECT_FALSE(Target.MenuFilter->UseStandard);
  EXPECT_TRUE(Target.ToolbarFilter->UseStandard);
  EXPECT_FALSE(Target.AccelFilter->UseStandard);
  EXPECT_EQ(Target.ShowTabs, -1);
  EXPECT_EQ(Target.OnOpen, "Start");
  EXPECT_EQ(Target.GetCustomColor(3), 0x00ABCDEFu);
}

}  // namespace
