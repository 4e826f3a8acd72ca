/*
 * Registers two small published types before each test and clears the shared registry after it.
 * The tests then reach the fields only by property name: PublishedProperties and
 * FindPublishedProperty show which entries a class answers with, and GetPropertyText and
 * SetPropertyText run the registered lambdas with text on both sides. The parent type has to be
 * registered first, because the derived one takes a pointer to its entry. The last test feeds in
 * texts that must be refused and compares the object with a copy made beforehand.
 */
#include "platform/classlib/TypeInfo.h"

#include <gtest/gtest.h>

#include "platform/classlib/Graphics.h"

namespace {

struct TShape : TObject {
  std::string Caption = "Kunde";
  int32_t Width = 10;
  // A bit mask over AnchorNames: bit 0 is akLeft and bit 1 is akTop, so 3 holds both.
  uint32_t Anchors = 3; // akLeft, akTop
};
struct TBox : TShape {
  bool Visible = true;
  int32_t Style = 0;
  uint32_t Color = clBtnFace;
};
struct TFancyBox : TBox {}; // no type information of its own

// The order matters, since a name's position gives its bit in Anchors; moving an entry changes
// what a stored mask means.
const std::vector<std::string> AnchorNames = {"akLeft", "akTop", "akRight",
                                              "akBottom"};

class TypeInfoTest : public ::testing::Test {
protected:
  void SetUp() override {
    TTypeRegistry &r = TTypeRegistry::Instance();
    TTypeInfo &shape = r.Register<TShape>("TTestShape", nullptr);
    shape.AddText<TShape>(
        "Caption", [](TShape &s) { return s.Caption; },
        [](TShape &s, const std::string &v) { s.Caption = v; });
    shape.AddInteger<TShape>(
        "Width", [](TShape &s) { return s.Width; },
        [](TShape &s, int64_t v) { s.Width = static_cast<int32_t>(v); });
    shape.AddSet<TShape>(
        "Anchors", AnchorNames, [](TShape &s) { return s.Anchors; },
        [](TShape &s, uint32_t v) { s.Anchors = v; });
    // Passing &shape makes TBox inherit the three properties above, so the reference from the
    // first Register call must still be valid here.
    TTypeInfo &box = r.Register<TBox>("TTestBox", &shape);
    box.AddBoolean<TBox>(
        "Visible", [](TBox &b) { return b.Visible; },
        [](TBox &b, bool v) { b.Visible = v; });
    box.AddEnumeration<TBox>(
        "Style", {"lsSimple", "lsDouble"}, [](TBox &b) { return b.Style; },
        [](TBox &b, int32_t v) { b.Style = v; });
    box.AddColour<TBox>(
        "Color", [](TBox &b) { return b.Color; },
        [](TBox &b, uint32_t v) { b.Color = v; });
    // Re-declared read-only: keeps its place, loses its setter.
    box.AddText<TBox>("Caption", [](TBox &b) { return b.Caption + "!"; });
  }
  // The registry is one instance for the whole process; without the clearing, the next SetUp would
  // register the same names on top of these.
  void TearDown() override { TTypeRegistry::Instance().Clear(); }
};

std::vector<std::string> Names(const TObject &o) {
  std::vector<std::string> n;
  for (const TPropertyInfo *p : PublishedProperties(o))
    n.push_back(p->Name);
  return n;
}

TEST_F(
    TypeInfoTest,
    PropertiesStandInDeclarationOrderAfterTheParentsAndTheMostDerivedClassAnswers) {
  TShape shape;
  TFancyBox fancy;
  EXPECT_EQ(Names(shape),
            (std::vector<std::string>{"Caption", "Width", "Anchors"}));
  // Caption is declared again by TBox yet is listed once, in its old first place.
  EXPECT_EQ(Names(fancy),
            (std::vector<std::string>{"Caption", "Width", "Anchors", "Visible",
                                      "Style", "Color"}));
  // TBox's getter adds the "!" to the stored "Kunde", which shows that the redeclared entry
  // answers and not the parent's.
  EXPECT_EQ(GetPropertyText(fancy, "Caption"), "Kunde!");
  EXPECT_TRUE(FindPublishedProperty(fancy, "Caption")->ReadOnly());
  EXPECT_EQ(FindPublishedProperty(fancy, "caption"), nullptr); // exact names
  EXPECT_TRUE(PublishedProperties(TObject()).empty());
}

TEST_F(TypeInfoTest, ValuesReadAndWriteAsText) {
  TBox box;
  struct Case {
    // One box serves all rows, so each row starts from the values the earlier ones left.
    const char *Property;
    const char *Input;
    // The text read back is the normal form: blanks go, set names regain their declared spelling,
    // and 255 comes back as clRed.
    const char *Read;
  } cases[] = {
      {"Anchors", "[akLeft,akTop]", "[akLeft,akTop]"},
      {"Anchors", " [ akright , AKBOTTOM ] ", "[akRight,akBottom]"},
      {"Anchors", "[]", "[]"},
      {"Width", " -42 ", "-42"},
      {"Visible", "false", "False"},
      {"Style", "lsDouble", "lsDouble"},
      {"Color", "clRed", "clRed"},
      {"Color", "$00123456", "$00123456"},
      {"Color", "255", "clRed"},
  };
  for (const Case &c : cases) {
    SetPropertyText(box, c.Property, c.Input);
    EXPECT_EQ(GetPropertyText(box, c.Property), c.Read)
        << c.Property << " " << c.Input;
  }
}

TEST_F(TypeInfoTest, ATextTheSetterCannotTakeRaisesAndChangesNothing) {
  TBox box;
  struct Case {
    const char *Property;
    // Enumeration names must match in case, so "lsdouble" fails although a set accepts "akright".
    // "$123456789" has nine hex digits, more than 32 bits can hold.
    const char *Input;
  } cases[] = {
      {"Width", "zehn"},
      {"Width", ""},
      {"Anchors", "[akLeft,akMiddle]"},
      {"Anchors", "[akLeft"},
      {"Visible", "ja"},
      {"Style", "lsdouble"},
      {"Color", "clRosa"},
      {"Color", "$123456789"},
      {"Caption", "read-only"},
      {"Missing", "anything"},
  };
  for (const Case &c : cases) {
    TBox before = box;
    // A read-only or missing property raises the same exception type as a text that cannot be
    // read.
    EXPECT_THROW(SetPropertyText(box, c.Property, c.Input), EConvertError)
        << c.Property << " " << c.Input;
    EXPECT_EQ(box.Width, before.Width);
    EXPECT_EQ(box.Anchors, before.Anchors);
    EXPECT_EQ(box.Visible, before.Visible);
    EXPECT_EQ(box.Style, before.Style);
    EXPECT_EQ(box.Color, before.Color);
  }
}

} // namespace
