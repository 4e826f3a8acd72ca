/*
 * Tests the plain edit in a form window and the data-bound edit on a small table, from height
 * fitting and element round trips to masks, shortcut keys and refused texts. Both fixtures install
 * a font metric source with fixed sizes, so expected heights can be worked out by hand. Input
 * arrives as key events sent to the inner editor, and program access goes through the member call
 * of the language object. Expected texts use a decimal comma and German date order. Tests that
 * install process-wide hooks or register control classes take them out again before they end.
 */
#include "app/forms/HldEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include "access/tests/support/DataSetFixture.h"
#include "app/forms/HldComboBox.h"
#include "app/forms/HldControls.h"
#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/tests/support/TestControls.h"
#include "foundation/EasyTypes.h"
#include "language/values/UserStack.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/DateTime.h"
#include "platform/os/Clock.h"
#include "platform/ui/UiGraphics.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

// Every text 13 pixels high.
struct TFixedMetrics : IFontMetricSource {
  // Every expected height below rests on this value: one line in a 3D frame is 8 + 13 = 21.
  int32_t TextHeight(const TFont&) override { return 13; }
  int32_t AverageCharWidth(const TFont&) override { return 7; }
  int32_t TextWidth(const TFont&, const std::string& Text) override { return 7 * int32_t(Text.size()); }
};

// The key code is 0 and only the text carries the character, so the editor has to react to the
// text. sendEvent delivers at once, so a test can check the result on its next line.
void SendKey(THldEdit& Edit, const QString& Text) {
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, Text);
  QApplication::sendEvent(Edit.InnerEdit(), &press);
}

// A member call on the control: the status, and the text result for reads.
struct TCallResult {
  int16_t Status;
  std::u16string Text;
};
// The three entries are the result slot 0, an integer at 1 and the argument at 2. This matches the
// control, which puts a read text into entry 0 and takes a written one from entry 2. For writes
// the returned text is left empty.
TCallResult CallMember(IHldMaskControl& Control, uint16_t Op, uint16_t Member, const std::u16string& Arg = u"") {
  TUserStackBuilder builder;
  builder.PushString(u"");
  builder.PushInteger(0);
  builder.PushString(Arg);
  int16_t status = 0;
  TUserStack& call = builder.Entries();
  Control.EasyMemberCall(Op, Member, status, call, 1);
  return {status, Op == EasyOpRead ? call.Text(0) : std::u16string()};
}

// Plain edits in a form window.
class HldEditTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The previous source is kept because FMetrics belongs to the fixture and must not stay
    // installed after the fixture is gone.
    FPrevious = SetFontMetricSource(&FMetrics);
    SetScaleFactors(96, 240, 96, 240);
    Form = new TTestFormHost(nullptr);
  }
  void TearDown() override {
    // The form goes first, so its edits are gone before the metric source changes back.
    delete Form;
    SetFontMetricSource(FPrevious);
    UiFixture::TearDown();
  }
  // The form also becomes the edit's parent, without which FitsHeightIn would refuse to fit the
  // height.
  THldEdit* NewEdit(bool MultiLine = false) { return new THldEdit(Form, MultiLine); }

  TTestFormHost* Form = nullptr;

private:
  TFixedMetrics FMetrics;
  IFontMetricSource* FPrevious = nullptr;
};

}  // namespace

// The border part is 8 for standard, thin and underline and 6 for the other three frames. With 13
// pixels a line, three lines give 8 + 39 = 47 or 6 + 39 = 45.
TEST_F(HldEditTest, HeightFitsTheLinesAndTheBorder) {
  struct Case {
    THldFrameType Frame;
    uint8_t Lines;
    int Height;
  } cases[] = {
      {THldFrameType::ftStandard, 1, 21}, {THldFrameType::ftThin, 1, 21},     {THldFrameType::ftUnderline, 1, 21},
      {THldFrameType::ftFlat, 1, 19},     {THldFrameType::ftUltraFlat, 1, 19}, {THldFrameType::ftNone, 1, 19},
      {THldFrameType::ftStandard, 3, 47}, {THldFrameType::ftFlat, 3, 45},
  };
  for (const Case& c : cases) {
    THldEdit* edit = NewEdit(c.Lines > 1);
    // The height of 80 matches none of the expected ones, so an edit that is never fitted fails
    // the test.
    edit->SetBounds(0, 0, 100, 80);
    edit->SetFrameType(c.Frame);
    edit->SetLineCount(c.Lines);
    EXPECT_EQ(edit->height(), c.Height) << int(c.Frame) << " " << int(c.Lines);
    EXPECT_EQ(edit->GetFrameType(), c.Frame);
    // Every style carries the border.
    EXPECT_EQ(edit->Style(TEditStyleKind::Focused).BorderStyle, edit->Style().BorderStyle);
    EXPECT_EQ(edit->Style(TEditStyleKind::Hot).Edges, edit->Style().Edges);
  }
  // Without a parent nothing is fitted.
  THldEdit orphan(nullptr);
  // resize sets the height directly, and with no parent widget FitToLines returns before it
  // changes anything.
  orphan.resize(100, 80);
  orphan.SetLineCount(1);
  EXPECT_EQ(orphan.height(), 80);
}

// Each row fills the control's rule texts and names the one check that should reach the element.
// The rows cover the order of precedence, with a constraint before a range and a range before a
// pattern, and bounds that mix integers, real numbers and unreadable text. A comma and a point
// both read as the decimal sign, as 1,5 and 2.5 show.
TEST_F(HldEditTest, WritePropertiesKeepsOneEntryCheck) {
  const int32_t NoInt = THldInputField::NoIntLimit;
  const double NoFloat = THldInputField::NoFloatLimit;
  struct Case {
    const char *Constraint, *Min, *Max, *Pattern;
    int16_t Kind;
    int32_t MinInt, MaxInt;
    double MinFloat, MaxFloat;
  } cases[] = {
      {"x>0", "5", "", "", ckCondition, NoInt, NoInt, NoFloat, NoFloat},
      {"", "", "7", "00", ckIntRange, NoInt, 7, NoFloat, NoFloat},
      {"", "abc", "", "", ckNone, NoInt, NoInt, NoFloat, NoFloat},
      {"", "5", "", "", ckIntRange, 5, NoInt, NoFloat, NoFloat},
      {"", "1,5", "", "", ckFloatRange, NoInt, NoInt, 1.5, NoFloat},
      {"", "5", "7,5", "", ckFloatRange, NoInt, NoInt, 5, 7.5},
      {"", "5", "abc", "", ckIntRange, 5, NoInt, NoFloat, NoFloat},
      {"", "abc", "2.5", "", ckFloatRange, NoInt, NoInt, NoFloat, 2.5},
      {"", "", "", "00", ckPattern, NoInt, NoInt, NoFloat, NoFloat},
      {"", "", "", "", ckNone, NoInt, NoInt, NoFloat, NoFloat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Constraint) + "|" + c.Min + "|" + c.Max + "|" + c.Pattern);
    THldEdit* edit = NewEdit();
    edit->SetConstraint(c.Constraint);
    edit->SetMinValue(c.Min);
    edit->SetMaxValue(c.Max);
    edit->SetPattern(c.Pattern);
    // A new element for each row keeps the limits of one case from showing up in the next.
    THldInputField element;
    edit->WriteProperties(element);
    EXPECT_EQ(element.CheckKind, c.Kind);
    if (c.Kind == ckCondition) {
      EXPECT_EQ(element.Constraint, c.Constraint);
      // A constraint wins before the bounds are looked at, so the limit columns of that row are
      // not compared.
      continue;
    }
    if (c.Kind == ckPattern) {
      // WriteEntryCheck leaves the limits alone on the pattern path, so the comparisons that
      // follow see those of the new element.
      EXPECT_EQ(element.Pattern, c.Pattern);
    }
    EXPECT_EQ(element.MinInt, c.MinInt);
    EXPECT_EQ(element.MaxInt, c.MaxInt);
    EXPECT_EQ(element.MinFloat, c.MinFloat);
    EXPECT_EQ(element.MaxFloat, c.MaxFloat);
  }
}

// The bounds appear as texts with a decimal comma, and an open end appears as an empty text.
TEST_F(HldEditTest, ReadPropertiesShowsTheBoundsAndTheRules) {
  THldInputField element;
  element.Name = "Feld";
  element.CheckKind = ckIntRange;
  element.MinInt = 5;
  THldEdit* edit = NewEdit();
  edit->ReadProperties(element);
  EXPECT_EQ(edit->GetMinValue(), "5");
  EXPECT_EQ(edit->GetMaxValue(), "");
  // MinInt is still 5 here, but the texts come from the pair that CheckKind selects, so the
  // leftover integer must not show.
  element.CheckKind = ckFloatRange;
  element.MinFloat = 1.5;
  edit->ReadProperties(element);
  EXPECT_EQ(edit->GetMinValue(), "1,5");
  EXPECT_EQ(edit->GetMaxValue(), "");
  // The range read back writes the same range.
  THldInputField written;
  edit->WriteProperties(written);
  EXPECT_EQ(written.CheckKind, ckFloatRange);
  EXPECT_EQ(written.MinFloat, 1.5);

  // An automatic number is read-only whatever the element says.
  THldAutoNoField autoNo;
  autoNo.ReadOnly = 0;
  edit->ReadProperties(autoNo);
  EXPECT_FALSE(edit->GetHldEnabled());
  EXPECT_TRUE(edit->ReadOnly());
  // The same control now reads an ordinary element, which shows that the state forced by the
  // automatic number does not stick.
  element.ReadOnly = 0;
  edit->ReadProperties(element);
  EXPECT_TRUE(edit->GetHldEnabled());
}

// The values go from the element into the edit, through a second element into the clone, and out
// into a third. A field that reading or writing loses on the way fails one comparison at the end.
TEST_F(HldEditTest, AnElementComesBackAsRead) {
  THldInputField element;
  element.Name = "Betrag";
  element.Hint = "Der Betrag";
  element.Left = 240, element.Top = 480, element.Right = 1200, element.Bottom = 540;
  // The element stores the frame type as a code; 10 is the flat frame, as checked after reading.
  element.FrameType = 10;
  element.FontNo = 2;
  element.Color = 0x00112233;
  element.ColorFocused = 0x00445566;
  element.Alignment = 1;  // centred
  element.LineCount = 3;
  element.Password = 1;
  element.EnableNewOnly = -1;
  element.EnableCondition = "Neu";
  element.AutoEntryKind = 1;
  element.AutoEntry = "Heute()";
  element.CheckKind = ckPattern;
  element.Pattern = "000";
  element.Preset = "1";
  element.ChangeAction.Text = "Geaendert";
  element.DblClickAction.Text = "Doppelt";
  element.EnterAction.Text = "Rein";
  element.ExitAction.Text = "Raus";
  element.ReadOnly = 1;
  THldEdit* edit = NewEdit();
  edit->ReadProperties(element);
  EXPECT_EQ(edit->Alignment(), 2);  // the class library's centre
  EXPECT_TRUE(edit->Password());
  EXPECT_EQ(edit->GetFrameType(), THldFrameType::ftFlat);

  // Clone copies through a form element, so it uses the same read and write code that loading and
  // saving use.
  auto* copy = dynamic_cast<THldEdit*>(edit->Clone(Form));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->parentWidget(), edit->parentWidget());
  THldInputField written;
  copy->WriteProperties(written);
  EXPECT_EQ(written.Name, "Betrag");
  EXPECT_EQ(written.Hint, "Der Betrag");
  EXPECT_EQ(written.Left, 240);
  EXPECT_EQ(written.Right, 1200);
  EXPECT_EQ(written.FrameType, 10);
  EXPECT_EQ(written.FontNo, 2);
  EXPECT_EQ(written.Color, 0x00112233u);
  EXPECT_EQ(written.ColorFocused, 0x00445566u);
  EXPECT_EQ(written.Alignment, 1);
  EXPECT_EQ(written.LineCount, 3);
  EXPECT_EQ(written.Password, 1);
  EXPECT_EQ(written.EnableNewOnly, -1);
  EXPECT_EQ(written.EnableCondition, "Neu");
  EXPECT_EQ(written.AutoEntryKind, 1);
  EXPECT_EQ(written.AutoEntry, "Heute()");
  EXPECT_EQ(written.CheckKind, ckPattern);
  EXPECT_EQ(written.Pattern, "000");
  EXPECT_EQ(written.Preset, "1");
  EXPECT_EQ(written.ChangeAction.Text, "Geaendert");
  EXPECT_EQ(written.DblClickAction.Text, "Doppelt");
  EXPECT_EQ(written.EnterAction.Text, "Rein");
  EXPECT_EQ(written.ExitAction.Text, "Raus");
  EXPECT_EQ(written.ReadOnly, 1);

  // Without a colour of its own the edit shows its parent's and saves it.
  element.Color = clNone;
  // The form's background is changed before the element is read again, so the colour expected
  // below can only come from the parent.
  QPalette palette = Form->palette();
  palette.setColor(Form->backgroundRole(), QColor(0x10, 0x20, 0x30));
  Form->setPalette(palette);
  edit->ReadProperties(element);
  // The red part sits in the lowest byte, so red 10, green 20 and blue 30 in hexadecimal read as
  // 302010.
  EXPECT_EQ(edit->GetColor(), 0x00302010u);
}

TEST_F(HldEditTest, MemberAccess) {
  THldEdit* edit = NewEdit();
  SetControlsLastError(u"Fehler");
  // Reading member 0 hands out the last error and clears it, so the second read is empty.
  EXPECT_EQ(CallMember(*edit, EasyOpRead, 0).Text, u"Fehler");
  EXPECT_EQ(CallMember(*edit, EasyOpRead, 0).Text, u"");
  EXPECT_EQ(CallMember(*edit, EasyOpWrite, 8, u"Größe").Status, 0);
  // The control keeps its text in the ANSI code page while the member call trades UTF-16, so the
  // umlaut and the sharp s check the conversion in both directions.
  EXPECT_EQ(edit->Text(), Utf8ToAnsi("Größe"));
  // A text written by a program counts as changed, so the data window will validate it like a
  // typed one.
  EXPECT_TRUE(edit->Modified());
  EXPECT_EQ(CallMember(*edit, EasyOpRead, 8).Text, u"Größe");
  // Any other member does nothing.
  EXPECT_EQ(CallMember(*edit, EasyOpRead, 12).Status, 0);
  EXPECT_EQ(CallMember(*edit, EasyOpWrite, 5, u"").Status, 0);
}

// Registering needs installed calls and throws without them. The two lambdas stand in for the
// script engine: the first keeps the class name and the handler and answers 7 as the object's
// number, the second drops the handler. They ignore the scripting pointer, which is why null will
// do.
TEST_F(HldEditTest, LanguageObjectsGoThroughTheInstalledCalls) {
  THldEdit* edit = NewEdit();
  EXPECT_THROW(edit->RegisterEasyObject(nullptr), Exception);
  THldEasyMemberHandler handler;
  std::string className;
  SetHldEasyObjectCalls({[&](TKdbEasyScripting*, const std::string& Name, THldEasyMemberHandler H) {
                           className = Name;
                           handler = std::move(H);
                           return 7;
                         },
                         [&](TKdbEasyScripting*, int32_t) { handler = nullptr; }});
  edit->RegisterEasyObject(nullptr);
  EXPECT_EQ(edit->GetEasyObject(), 7);
  EXPECT_EQ(className, "Edit");
  edit->SetText("abc");
  // One entry is enough here, since a read touches only the result slot.
  TUserStackBuilder builder;
  builder.PushString(u"");
  // Starting at -1 shows that the handler itself sets the status to 0.
  int16_t status = -1;
  handler(EasyOpRead, 8, status, builder.Entries(), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(builder.Entries().Text(0), u"abc");
  edit->UnregisterEasyObject(nullptr);
  EXPECT_EQ(edit->GetEasyObject(), 0);
  EXPECT_FALSE(handler);
  // The installed lambdas hold references to local variables, so they must be taken out before the
  // test returns.
  SetHldEasyObjectCalls({});
}

// The inspector shows and takes alignments as German words, while the control numbers them 0 left,
// 1 right and 2 centred. The list offers them in another order, with centred in the middle.
TEST_F(HldEditTest, InspectorAnswers) {
  THldEdit* edit = NewEdit();
  std::string text = "x";
  edit->GetDisplayValue("Alignment", text);
  EXPECT_EQ(text, Utf8ToAnsi("Linksbündig"));
  struct Case {
    const char* Value;
    uint8_t Alignment;
    const char* Shown;
  } cases[] = {{"Zentriert", 2, "Zentriert"}, {"Rechtsbündig", 1, "Rechtsbündig"}, {"Linksbündig", 0, "Linksbündig"},
               {"irgendwas", 1, "Rechtsbündig"}};
  // The rows run on one edit in this order. The row before the unknown word leaves alignment 0, so
  // the 1 expected for it shows that unknown words mean right-aligned and are not ignored.
  for (const Case& c : cases) {
    EXPECT_TRUE(edit->SetPropertyValue("Alignment", Utf8ToAnsi(c.Value)));
    EXPECT_EQ(edit->Alignment(), c.Alignment) << c.Value;
    edit->GetDisplayValue("Alignment", text);
    EXPECT_EQ(text, Utf8ToAnsi(c.Shown));
  }
  EXPECT_EQ(edit->GetValueList("Alignment")->GetCommaText(), Utf8ToAnsi("Linksbündig,Zentriert,Rechtsbündig"));
  // A plain edit has no data source, so there are no columns to offer.
  EXPECT_EQ(edit->GetValueList("DataField")->Count(), 0);
  EXPECT_TRUE(edit->IsPropertyVisible("Pattern"));
  EXPECT_TRUE(edit->IsPropertyVisible("DecNum"));
  EXPECT_FALSE(edit->IsPropertyVisible("Height"));
  EXPECT_TRUE(edit->IsPropertyVisible("Width"));
  EXPECT_EQ(edit->GetButtonType("Pattern"), 3);
  EXPECT_EQ(edit->GetButtonType("DataField"), 1);
  EXPECT_EQ(edit->GetButtonType("Color"), 3);
  bool has = false;
  EXPECT_TRUE(edit->HasExternalEditor("ErrorMessage", has));
  // The pattern editor stores what the designer returns.
  edit->SetOnEditText([](TObject*, std::string& Text) {
    Text = ">LL";
    return true;
  });
  bool passOn = true;
  EXPECT_TRUE(edit->EditProperty("Pattern", passOn));
  EXPECT_EQ(edit->GetPattern(), ">LL");
}

// Line count and decimals share one stored number. Without a column of a numeric type it counts
// lines, so 2 set as decimals comes back as two lines and no decimals.
TEST_F(HldEditTest, CountByteOfAPlainEdit) {
  THldEdit* edit = NewEdit();
  edit->SetDecNum(2);
  EXPECT_EQ(edit->GetLineCount(), 2);
  EXPECT_EQ(edit->GetDecNum(), 0);
  // Formatting needs a bound column.
  EXPECT_EQ(edit->FormatValue("3,14159"), "3,14159");
}

// The class is chosen from the element: an input field without a data field gives a plain edit,
// and an automatic number gives a bound one even without a data source. Three lines make the plain
// edit a multi-line one.
TEST_F(HldEditTest, TheFactoryMakesRealEdits) {
  RegisterHldEditClasses();
  THldInputField input;
  input.Name = "Eingabe";
  input.LineCount = 3;
  auto* edit = dynamic_cast<THldEdit*>(CreateMaskControl(input, Form, Form, nullptr));
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->DataBound());
  EXPECT_TRUE(edit->MultiLine());
  EXPECT_EQ(edit->parentWidget(), Form);
  THldAutoNoField autoNo;
  auto* bound = dynamic_cast<THldDBEdit*>(CreateMaskControl(autoNo, Form, Form, nullptr));
  ASSERT_NE(bound, nullptr);
  EXPECT_FALSE(bound->MultiLine());
  // The registry outlives the test, so both classes are removed by name.
  UnregisterMaskControlClass("THldEdit");
  UnregisterMaskControlClass("THldDBEdit");
}

// In a mask, 0 asks for a digit and L for a letter, and > turns what follows into capitals. An
// escaped slash stays a slash, while a bare one stands for the date separator, a point here. The
// ending ;0 keeps the literals out of the stored value, so the same eight digits show with slashes
// but are stored without them.
TEST_F(HldEditTest, TheMaskIsAppliedWhileTyping) {
  struct Case {
    const char* Mask;
    const char* Typed;
    const char* Shown;
    const char* Stored;
  } cases[] = {
      {"00\\/00\\/0000", "12032009", "12/03/2009", "12/03/2009"},
      {"00\\/00\\/0000;0", "12032009", "12/03/2009", "12032009"},
      {"LL", "1a2b", "ab", "ab"},
      {">LLL<", "abc", "ABC", "ABC"},
      {"00/00/0000", "12032009", "12.03.2009", "12.03.2009"},
  };
  for (const Case& c : cases) {
    THldEdit* edit = NewEdit();
    THldInputField element;
    element.CheckKind = ckPattern;
    element.Pattern = c.Mask;
    edit->ReadProperties(element);
    // The keys go in one at a time because the mask judges each character as it arrives. For LL
    // the digits of 1a2b are refused and ab remains.
    for (char k : std::string(c.Typed)) SendKey(*edit, QString(QChar(k)));
    EXPECT_EQ(edit->Text(), c.Shown) << c.Mask;
    EXPECT_EQ(edit->EditValue(), c.Stored) << c.Mask;
  }
}

// The lines start at positions 0, 7 and 10. From column 5 the caret goes down to the end of the
// two-letter line, which is 9, and then to column 2 of the last line, which is 10 + 2 = 12. If it
// remembered column 5, it would end at 14.
TEST_F(HldEditTest, MultiLineCaretMovesByTextLines) {
  THldEdit* edit = NewEdit(true);
  TMultiLineInnerEdit* inner = edit->TextEdit();
  ASSERT_NE(inner, nullptr);
  edit->SetText("abcdef\nab\nabcd");
  QTextCursor cursor = inner->textCursor();
  cursor.setPosition(5);
  inner->setTextCursor(cursor);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(inner, &down);
  EXPECT_EQ(inner->textCursor().position(), 9);
  QApplication::sendEvent(inner, &down);
  EXPECT_EQ(inner->textCursor().position(), 12);
}

// ---------------------------------------------------------------------------
// Data-bound edits on a table

namespace {

// Binds edits to a table that has one column for each type under test. The first record has a
// name, a number and a price; the second has only a number, which gives the tests an empty name to
// read.
class HldDBEditTest : public DataSetTest {
protected:
  void SetUp() override {
    DataSetTest::SetUp();
    FPrevious = SetFontMetricSource(&FMetrics);
    Form = new TTestFormHost(nullptr);
    MakeTable("Kunden",
              {{"Id", ctRecordId, 1},
               {"Name", ctString, 40, Nullable},
               {"Nr", ctLongInt, 0, Nullable},
               {"Preis", ctFloat, 2, Nullable},
               {"Tag", ctDate, 0, Nullable},
               {"Zeit", ctTime, 3, Nullable},
               {"Stempel", ctTimeStamp, 0, Nullable},
               {"Bild", ctBlob, 0, Nullable}},
              {{{"Name", "Anna"}, {"Nr", "1"}, {"Preis", "3.5"}}, {{"Nr", "2"}}});
    Database();
    Data = &Opened("Kunden");
    Source.SetDataSet(Data);
  }
  void TearDown() override {
    // The bound edits go first, then the source lets go of the data set, and only then does the
    // base fixture clean up. Source is a member and would otherwise still point to the data set
    // after that.
    delete Form;
    Source.SetDataSet(nullptr);
    SetFontMetricSource(FPrevious);
    DataSetTest::TearDown();
  }
  THldDBEdit* Bound(const std::string& Field, bool MultiLine = false) {
    auto* edit = new THldDBEdit(Form, MultiLine);
    edit->SetDataSource(&Source);
    edit->SetDataField(Field);
    return edit;
  }

  TTestFormHost* Form = nullptr;
  TTestDataSet* Data = nullptr;
  TDataSource Source;

private:
  TFixedMetrics FMetrics;
  IFontMetricSource* FPrevious = nullptr;
};

}  // namespace

// The column type decides what the shared number means: lines for a string column, decimals for a
// real one, and neither for an integer column, which stays at one line and 8 + 13 = 21 pixels. A
// line count of 0 is raised to 1. The inspector locks whichever of the two properties does not
// apply.
TEST_F(HldDBEditTest, LineCountAndDecimalsFollowTheColumn) {
  THldDBEdit* name = Bound("Name");
  name->SetDecNum(2);
  EXPECT_EQ(name->GetLineCount(), 2);
  EXPECT_EQ(name->GetDecNum(), 0);
  name->SetLineCount(0);
  EXPECT_EQ(name->GetLineCount(), 1);
  THldDBEdit* nr = Bound("Nr");
  nr->SetLineCount(3);
  EXPECT_EQ(nr->GetLineCount(), 1);
  EXPECT_EQ(nr->height(), 21);
  THldDBEdit* price = Bound("Preis");
  price->SetDecNum(2);
  EXPECT_EQ(price->GetDecNum(), 2);
  // The stored 3.5 is shown with both decimals as soon as the count is set.
  EXPECT_EQ(price->Text(), "3,50");
  EXPECT_TRUE(price->IsPropertyReadOnly("LineCount"));
  EXPECT_FALSE(price->IsPropertyReadOnly("DecNum"));
  EXPECT_TRUE(name->IsPropertyReadOnly("DecNum"));
  EXPECT_FALSE(name->IsPropertyReadOnly("LineCount"));
}

// With a count of 2 a price is rounded to two decimals and a time is shown to the minute. A text
// that is no number stays as typed, and a string column is not formatted even when its text looks
// like a number.
TEST_F(HldDBEditTest, ValuesAreFormattedWhenCommitted) {
  struct Case {
    const char* Field;
    const char* Typed;
    const char* Shown;
  } cases[] = {{"Preis", "3,14159", "3,14"}, {"Zeit", "12:34:56", "12:34"}, {"Preis", "abc", "abc"},
               {"Name", "3,14159", "3,14159"}};
  for (const Case& c : cases) {
    THldDBEdit* edit = Bound(c.Field);
    edit->SetDecNum(2);
    // The record is put into edit state first and cancelled at the end of each row, so each case
    // starts from the stored values.
    Data->Edit();
    edit->SetText("");
    for (char k : std::string(c.Typed)) SendKey(*edit, QString(QChar(k)));
    // Typing does not format.
    EXPECT_EQ(edit->Text(), c.Typed);
    // Return commits the value, and this is the point where formatting takes place.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(edit->InnerEdit(), &enter);
    EXPECT_EQ(edit->Text(), c.Shown) << c.Field << " " << c.Typed;
    Data->Cancel();
  }
}

TEST_F(HldDBEditTest, ShortcutKeys) {
  // Today and now on the test clock; the engine's own clock comes back at
  // the end.
  // Static: a background thread of the engine may still be inside it when
  // the test ends.
  struct TFixedNow : TManualTimeSource {
    double Now() override { return EncodeDate(2009, 11, 3) + EncodeTime(12, 34, 56, 0); }
  };
  static TFixedNow clock;
  // The destructor puts the fixture's clock back however the test is left, including by an
  // exception.
  struct TRestore {
    TTimeSource* Previous;
    ~TRestore() { SetTimeSource(Previous); }
  } restore{&FClock};
  SetTimeSource(&clock);
  // In a date column t fills in today, in a time column n fills in the current time, and in a time
  // stamp J gives both. A comma becomes the point used in dates. A letter that means nothing to
  // the column is typed as it is, and so is t in the row without insert and automatic editing.
  struct Case {
    const char* Field;
    bool Insert;
    bool AutoEdit;
    const char* Key;
    const char* Shown;
  } cases[] = {
      {"Tag", true, true, "t", "03.11.2009"},     {"Tag", true, true, ",", "."},
      {"Tag", false, false, "t", "t"},            {"Tag", true, true, "n", "n"},
      {"Zeit", true, true, "n", "12:34:56"},      {"Zeit", true, true, "t", "t"},
      {"Stempel", true, true, "J", "03.11.2009 12:34:56"}, {"Stempel", true, true, ",", "."},
      {"Name", true, true, "t", "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + c.Key);
    Source.SetAutoEdit(c.AutoEdit);
    if (c.Insert)
      Data->Insert();
    else
      Data->Edit();
    THldDBEdit* edit = Bound(c.Field);
    edit->SetText("");
    SendKey(*edit, c.Key);
    EXPECT_EQ(edit->Text(), c.Shown);
    // A text of more than one character was filled in by a shortcut and must already be in the
    // field. Single characters are unfinished input and are not compared.
    if (std::string(c.Shown).size() > 1) {
      EXPECT_EQ(Data->FieldByName(c.Field)->AsString(), c.Shown);
    }
    Data->Cancel();
    // Without this the edit would stay bound and follow the record through the following rows.
    delete edit;
  }
  Source.SetAutoEdit(true);
}

TEST_F(HldDBEditTest, MemberTextReadsAndWritesTheField) {
  Data->Next();  // the record without a name
  THldDBEdit* edit = Bound("Name");
  EXPECT_EQ(CallMember(*edit, EasyOpRead, 8).Text, u"");
  // The test does not call Edit itself, so the write has to bring the record into edit state.
  EXPECT_EQ(CallMember(*edit, EasyOpWrite, 8, u"Bernd").Status, 0);
  EXPECT_TRUE(edit->Modified());
  EXPECT_EQ(Data->FieldByName("Name")->AsString(), "Bernd");
  EXPECT_EQ(CallMember(*edit, EasyOpWrite, 8, u"").Status, 0);
  EXPECT_EQ(Data->FieldByName("Name")->AsString(), "");
  Data->Cancel();
  // A text the field refuses: status -135 and the dataset's message.
  THldDBEdit* nr = Bound("Nr");
  // A word cannot be stored in an integer column, so the data set refuses it and the member call
  // reports the failure as a status instead of throwing.
  TCallResult refused = CallMember(*nr, EasyOpWrite, 8, u"zwölf");
  EXPECT_EQ(refused.Status, EasyMemberFailed);
  EXPECT_FALSE(ControlsLastError().empty());
  EXPECT_NE(WideToUtf8(ControlsLastError()).find("zwölf"), std::string::npos) << WideToUtf8(ControlsLastError());
  Data->Cancel();
}

// The mask wants eight digits. After two, posting throws and the field keeps Anna; the typed part
// stays, so six more digits complete it. This mask has no ;0 ending, so the slashes are stored as
// well.
TEST_F(HldDBEditTest, UpdateRecordPostsTheTextThroughTheMask) {
  THldDBEdit* edit = Bound("Name");
  edit->SetPattern("00\\/00\\/0000");
  for (char k : std::string("12")) SendKey(*edit, QString(QChar(k)));
  EXPECT_THROW(edit->UpdateRecord(), EEditMaskError);
  EXPECT_EQ(Data->FieldByName("Name")->AsString(), "Anna");
  for (char k : std::string("032009")) SendKey(*edit, QString(QChar(k)));
  edit->UpdateRecord();
  EXPECT_EQ(Data->FieldByName("Name")->AsString(), "12/03/2009");
  Data->Cancel();
}

TEST_F(HldDBEditTest, QualifiedNameAndColumnList) {
  THldDBEdit* edit = Bound("Name");
  // The qualified name is taken from a table component's file name, so this test needs a real
  // table and not the fixture's data set.
  KdbDataSet::TKdbTable& table = Table("/data/Kunden.dat");
  TDataSource other;
  other.SetDataSet(&table);
  THldDBEdit* onFile = new THldDBEdit(Form);
  onFile->SetDataSource(&other);
  onFile->SetDataField("Name");
  EXPECT_EQ(onFile->GetQualifiedFieldName(), "Kunden.Name");
  onFile->SetDataField("");
  EXPECT_EQ(onFile->GetQualifiedFieldName(), "");
  // A plain edit has no bound data source, so its name stays empty even with a data field set.
  THldEdit plain(Form);
  plain.SetDataField("Name");
  EXPECT_EQ(plain.GetQualifiedFieldName(), "");
  // An automatic number leaves no entry rules to set.
  THldDBEdit* id = Bound("Id");
  EXPECT_TRUE(id->IsPropertyReadOnly("Constraint"));
  EXPECT_TRUE(id->IsPropertyReadOnly("OnExitAction"));
  EXPECT_FALSE(id->IsPropertyReadOnly("OnDblClickAction"));
  EXPECT_FALSE(edit->IsPropertyReadOnly("Constraint"));
  // Bild is missing from the list because blob columns are not offered.
  EXPECT_EQ(edit->GetValueList("DataField")->GetCommaText(), "Id,Name,Nr,Preis,Tag,Zeit,Stempel");
  // The edit has to go before the local source it points to leaves scope.
  delete onFile;
  other.SetDataSet(nullptr);
}

// Three lines in the element are not enough for a multi-line edit: the column must also hold text.
// Without a source the type is unknown, and the edit stays on one line.
TEST_F(HldDBEditTest, TheFactoryMakesMultiLineBoundEditsOnTextColumnsOnly) {
  InstallHldDataRoutines();
  RegisterHldEditClasses();
  struct Case {
    const char* Field;
    TDataSource* Source;
    bool MultiLine;
  } cases[] = {{"Name", &Source, true}, {"Nr", &Source, false}, {"Name", nullptr, false}};
  for (const Case& c : cases) {
    THldInputField input;
    input.DataField = c.Field;
    input.LineCount = 3;
    auto* edit = dynamic_cast<THldDBEdit*>(CreateMaskControl(input, Form, Form, c.Source));
    ASSERT_NE(edit, nullptr) << c.Field;
    EXPECT_EQ(edit->MultiLine(), c.MultiLine) << c.Field;
    EXPECT_EQ(edit->BoundDataSource(), c.Source);
  }
  // The registered classes and the hooks for field types and data sources are shared by the whole
  // process, so they are cleared for later tests.
  UnregisterMaskControlClass("THldEdit");
  UnregisterMaskControlClass("THldDBEdit");
  SetFieldDataTypeQuery(nullptr);
  SetControlDataSourceFinder(nullptr);
}

// A text longer than its string column is never cut: the user types no
// more characters than the column holds; a program's text is refused at
// once and a pasted one when the record is posted.  A refused text stays
// in the control, which stays modified, and the stored value is unchanged.
TEST_F(HldDBEditTest, ATextLongerThanItsColumnIsNotTypedAndNeverCut) {
  // One character more than the column holds.
  const std::string longer(41, 'x');
  const std::string message = "Der Text passt nicht in das Feld \"Name\" (höchstens 40 Zeichen).";
  THldDBEdit* edit = Bound("Name");
  auto* combo = new THldDBComboBox(Form);
  combo->SetValueListMode(THldValueListMode::vlmAdditional);
  combo->SetDataSource(&Source);
  combo->SetDataField("Name");
  // The two controls share no base class that offers the modified flag, since it sits in a
  // template, so the flag is reached through functions.
  struct Control {
    const char* Name;
    TEditBase* Edit;
    IHldMaskControl* Mask;
    std::function<bool()> Modified;
    std::function<void()> Unmodify;
  } controls[] = {{"edit", edit, edit, [&] { return edit->Modified(); }, [&] { edit->SetModified(false); }},
                  {"combo box", combo, combo, [&] { return combo->Modified(); }, [&] { combo->SetModified(false); }}};
  enum class Way { Typing, Member, Paste };
  for (const Control& c : controls) {
    for (Way way : {Way::Typing, Way::Member, Way::Paste}) {
      SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(static_cast<int>(way)));
      // Both controls show the same record, so each round first clears the flag and checks that
      // the cancel before it brought Anna back.
      c.Unmodify();
      ASSERT_EQ(c.Edit->Text(), "Anna");
      switch (way) {
        case Way::Typing:
          for (char k : longer) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(k)));
            QApplication::sendEvent(c.Edit->InnerEdit(), &press);
          }
          // Anna takes 4 of the 40 places, so 36 more characters fit and the last 5 keys do
          // nothing.
          EXPECT_EQ(c.Edit->Text(), "Anna" + std::string(36, 'x'));
          EXPECT_EQ(Raised([&] { c.Mask->UpdateRecord(); }), "");
          EXPECT_EQ(Data->FieldByName("Name")->AsString(), c.Edit->Text());
          Data->Cancel();
          // The typed text fits and is posted, so this round skips the checks for refused texts
          // after the switch.
          continue;
        case Way::Member: {
          // A program's text replaces the whole content and is refused in the call itself, without
          // waiting for the record to be posted.
          TCallResult written = CallMember(*c.Mask, EasyOpWrite, 8, AnsiToWide(longer));
          EXPECT_EQ(written.Status, EasyMemberFailed);
          EXPECT_EQ(WideToUtf8(ControlsLastError()), message);
          EXPECT_EQ(c.Edit->Text(), longer);
          break;
        }
        case Way::Paste:
          QApplication::clipboard()->setText(QString::fromStdString(longer));
          QTest::keyClick(c.Edit->InnerEdit(), Qt::Key_V, Qt::ControlModifier);
          // Pasting goes past the typing limit and adds to the existing text, giving 4 + 41 = 45
          // characters that only UpdateRecord refuses.
          EXPECT_EQ(c.Edit->Text(), "Anna" + longer);
          EXPECT_EQ(Raised([&] { c.Mask->UpdateRecord(); }), message);
          EXPECT_EQ(c.Edit->Text(), "Anna" + longer);
          // The refusal leaves the record open for editing, so the user can shorten the text and
          // post again.
          EXPECT_EQ(Data->State(), TDataSetState::dsEdit);
          break;
      }
      EXPECT_TRUE(c.Modified());
      EXPECT_EQ(Data->FieldByName("Name")->AsString(), "Anna");
      Data->Cancel();
    }
  }
}
