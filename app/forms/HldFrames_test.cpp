/*
 * Builds frames, lines, timers and buttons on a fixture form and checks them from outside: by the
 * pixels they paint, the events they answer and the elements they write. Most round trips go the
 * same way: fill an element, let Make turn it into a control, then write the control into a second
 * element and compare. Member calls by number and property rows by name are checked against the
 * same state. The timer and focus cases run the real event loop, so they depend on elapsed time.
 * The last case covers the whole path from a saved form to the control factory.
 */
#include "app/forms/HldFrames.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <map>
#include <set>

#include "app/forms/HldControls.h"
#include "app/forms/model/HldFormElements.h"
#include "app/forms/HldLabels.h"
#include "app/forms/HldPageControl.h"
#include "app/forms/model/HldFormFile.h"
#include "app/forms/model/HldMask.h"
#include "app/forms/tests/support/ControlsFixtureForm.h"
#include "app/forms/tests/support/BasicControlsFixture.h"
#include "app/forms/tests/support/MemberCalls.h"
#include "app/forms/tests/support/TestControls.h"
#include "platform/classlib/Classes.h"

namespace {

class FramesTest : public BasicControlsFixture {};

// sendEvent delivers each event before it returns, so a caller can count clicks right after the
// call. Both halves are needed, since a push button reacts to Space on the release.
void KeyClick(QWidget* Widget, Qt::Key Key) {
  QString text = Key == Qt::Key_Space ? QString(" ") : QString();
  QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(Widget, &press);
  QKeyEvent release(QEvent::KeyRelease, Key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(Widget, &release);
}

// The condition is never met, so events are processed until the time is up.
void Wait(int Milliseconds) { ProcessEventsUntil([] { return false; }, Milliseconds); }

// The rows (horizontal) or columns (vertical) that hold black pixels along
// the middle of the line.
std::set<int> PaintedLines(THldLine& Line) {
  QImage image(Line.size(), QImage::Format_RGB32);
  // A new QImage has undefined contents; without the white ground, stray dark pixels could count
  // as lines.
  image.fill(Qt::white);
  Line.render(&image);
  std::set<int> found;
  bool vertical = Line.Direction() == THldLineDirection::ldVertical;
  int across = vertical ? image.width() : image.height();
  // One cut through the middle is enough, because the line runs the full length: in a 20 x 20
  // control the cut is at pixel 10.
  int along = (vertical ? image.height() : image.width()) / 2;
  for (int i = 0; i < across; ++i) {
    QRgb pixel = vertical ? image.pixel(i, along) : image.pixel(along, i);
    // Darker than half grey counts as black, which presumes that the line has a dark colour.
    if (qGray(pixel) < 128) found.insert(i);
  }
  return found;
}

TEST_F(FramesTest, LinesOfEveryDirectionStyleAndOrientation) {
  using D = THldLineDirection;
  using S = THldLineStyle;
  using O = THldLineOrientation;
  struct Case {
    D Direction;
    S Style;
    O Orientation;
    // Pixel offsets from the top edge for a horizontal line, from the left edge for a vertical
    // one.
    std::set<int> Lines;  // in a control 20 pixels across the line
  };
  // A 2-pixel pen at P covers P - 1 and P.
  const Case cases[] = {
      {D::ldHorizontal, S::lsSimple, O::loLeftTop, {0}},
      {D::ldHorizontal, S::lsSimple, O::loMiddle, {10}},
      {D::ldHorizontal, S::lsSimple, O::loRightBottom, {19}},
      {D::ldHorizontal, S::lsDouble, O::loLeftTop, {0, 2}},
      {D::ldHorizontal, S::lsDouble, O::loMiddle, {9, 11}},
      {D::ldHorizontal, S::lsDouble, O::loRightBottom, {17, 19}},
      {D::ldHorizontal, S::lsThick, O::loLeftTop, {0, 1}},
      {D::ldHorizontal, S::lsThick, O::loMiddle, {9, 10}},
      {D::ldHorizontal, S::lsThick, O::loRightBottom, {18, 19}},
      {D::ldVertical, S::lsSimple, O::loLeftTop, {0}},
      {D::ldVertical, S::lsSimple, O::loMiddle, {10}},
      {D::ldVertical, S::lsSimple, O::loRightBottom, {19}},
      {D::ldVertical, S::lsDouble, O::loLeftTop, {0, 2}},
      {D::ldVertical, S::lsDouble, O::loMiddle, {9, 12}},
      {D::ldVertical, S::lsDouble, O::loRightBottom, {17, 19}},
      {D::ldVertical, S::lsThick, O::loLeftTop, {0, 1}},
      {D::ldVertical, S::lsThick, O::loMiddle, {9, 10}},
      {D::ldVertical, S::lsThick, O::loRightBottom, {18, 19}},
  };
  THldLineElement element;
  // Element coordinates are finer than pixels: 50 units make 20 pixels, or 2.5 units to the pixel.
  element.Left = 0, element.Top = 0, element.Right = 50, element.Bottom = 50;  // 20 x 20 pixels
  auto* line = Make<THldLine>(element);
  ASSERT_EQ(line->size(), QSize(20, 20));
  // One control goes through all 18 cases, so each setter must take effect on the next painting.
  // The middle double line differs by direction, 9 and 11 against 9 and 12, so the two directions
  // cannot share one row of expected values.
  for (const Case& c : cases) {
    line->SetDirection(c.Direction);
    line->SetStyle(c.Style);
    line->SetOrientation(c.Orientation);
    EXPECT_EQ(PaintedLines(*line), c.Lines) << int(c.Direction) << int(c.Style) << int(c.Orientation);
  }
}

TEST_F(FramesTest, LineReadsAndWritesItsElement) {
  THldLineElement element;
  // None of the three values is the control's default of 0, so a field left out in reading would
  // show.
  element.Direction = 1, element.LineStyle = 1, element.Orientation = 2;
  element.Color = 0x0000FF;
  // Set to show that a line ignores it: the written element has 0, and the row is hidden from the
  // property editor.
  element.FrameType = 1;
  auto* line = Make<THldLine>(element);
  EXPECT_EQ(line->Direction(), THldLineDirection::ldVertical);
  EXPECT_EQ(line->Style(), THldLineStyle::lsDouble);
  EXPECT_EQ(line->Orientation(), THldLineOrientation::loRightBottom);
  THldLineElement back;
  line->WriteProperties(back);
  EXPECT_EQ(back.Direction, 1);
  EXPECT_EQ(back.LineStyle, 1);
  EXPECT_EQ(back.Orientation, 2);
  EXPECT_EQ(back.Color, 0x0000FFu);
  EXPECT_EQ(back.FrameType, 0);
  EXPECT_TRUE(line->SetPropertyValue("Style", "Dick"));
  EXPECT_EQ(line->Style(), THldLineStyle::lsThick);
  EXPECT_TRUE(line->SetPropertyValue("Orientation", "Mitte"));
  EXPECT_EQ(line->Orientation(), THldLineOrientation::loMiddle);
  EXPECT_FALSE(line->IsPropertyVisible("FrameType"));
}

// Checks the two units against each other: elements and member calls use tenths of a second, the
// inner timer milliseconds.
TEST_F(FramesTest, TimerIntervalsInTenths) {
  THldTimerElement element;
  element.Interval = 15;
  element.Enabled = 1;
  element.Action.Text = "Aktualisieren";
  auto* timer = Make<THldTimer>(element);
  EXPECT_EQ(timer->InnerTimer().Interval(), 1500u);
  EXPECT_TRUE(timer->Enabled());
  // Member 10 is the interval in tenths: it reads 15 while the inner timer has 1500, and writing 7
  // gives 700.
  EXPECT_EQ(ReadMember(*timer, 10, false).Number, 15);
  EXPECT_EQ(WriteMember(*timer, 10, 7).Status, 0);
  EXPECT_EQ(timer->InnerTimer().Interval(), 700u);
  // Member 9 is the enabled state as a number, 1 for on and 0 for off.
  EXPECT_EQ(ReadMember(*timer, 9, false).Number, 1);
  WriteMember(*timer, 9, 0);
  EXPECT_FALSE(timer->Enabled());

  // Large intervals stop at the longest a timer can wait; 0 or less never
  // runs; every value reads back as set.
  struct Case {
    int32_t Tenths;
    uint32_t Milliseconds;
  };
  // 21474836 is the largest count of tenths that fits: times 100 it is 2147483600, and one tenth
  // more would pass 2147483647. 30000000 is far beyond and lands on that limit.
  const Case cases[] = {{0, 0}, {-1, 0}, {30000000, 2147483647u}, {21474836, 2147483600u}};
  for (const Case& c : cases) {
    timer->SetInterval(c.Tenths);
    EXPECT_EQ(timer->InnerTimer().Interval(), c.Milliseconds) << c.Tenths;
    EXPECT_EQ(timer->Interval(), c.Tenths);
    // A new element each time, so that the values compared can come only from this write.
    THldTimerElement back;
    timer->WriteProperties(back);
    EXPECT_EQ(back.Interval, c.Tenths);
    EXPECT_EQ(back.Action.Kind, 1);
    EXPECT_EQ(back.Action.Text, "Aktualisieren");
  }
}

TEST_F(FramesTest, TimerActionEntriesAndRows) {
  auto* timer = new THldTimer(Form);
  timer->SetHldName("Uhr");
  std::string offered;
  // The handler receives the proposed name by reference and could change it. Here it just notes
  // it, so the proposal, the control's name "Uhr" followed by "Aktion", becomes the action.
  timer->SetOnNewMacro([&](TObject*, std::string& Name) { offered = Name; });
  EXPECT_TRUE(timer->SetPropertyValue("OnTimerAction", "<Neues Makro>"));
  EXPECT_EQ(offered, "UhrAktion");
  EXPECT_EQ(timer->OnTimerAction(), "UhrAktion");
  EXPECT_EQ(timer->GetButtonType("OnTimerAction"), 1);
  // The list may be empty but not null, since it is dereferenced here.
  EXPECT_EQ(timer->GetValueList("OnTimerAction")->Count(), 0);
  for (const char* row : {"Interval", "Enabled", "HldName", "OnTimerAction"}) EXPECT_TRUE(timer->IsPropertyVisible(row));
  // A timer is invisible while the form runs, so rows about its look and place are hidden.
  for (const char* row : {"Color", "Left", "FrameType", "Hint"}) EXPECT_FALSE(timer->IsPropertyVisible(row));
}

TEST_F(FramesTest, TimerTicksOnlyWhileTheFormRuns) {
  THldTimerElement element;
  element.Interval = 0;
  element.Enabled = 1;
  // Enabled is on from the start, so in the first wait the interval of 0 alone keeps the timer
  // still.
  auto* timer = Make<THldTimer>(element);
  int ticks = 0;
  timer->OnTimer = [&](TObject*) { ++ticks; };
  // An interval of 0 never runs, so the event loop stays free.
  Wait(30);
  EXPECT_EQ(ticks, 0);
  timer->SetInterval(1);
  // Design mode is set before the event loop runs again, so no tick of the new 100 ms interval can
  // slip in between.
  Form->SetDesigning(true);
  // Long enough for two ticks at 100 ms, had they been let through.
  Wait(250);
  EXPECT_EQ(ticks, 0);
  Form->SetDesigning(false);
  // Ends at the first tick; the two seconds are a limit for a busy machine, not a waiting time.
  EXPECT_TRUE(ProcessEventsUntil([&] { return ticks > 0; }, 2000));
}

TEST_F(FramesTest, EnterDoesNotClickAButtonSpaceDoes) {
  THldMacroField element;
  element.Caption = "OK";
  auto* button = Make<THldButton>(element);
  // A hidden widget cannot take the focus, and the window system grants it through events. Hence
  // the order: show, ask for the focus, then wait for it.
  Form->Show();
  button->setFocus();
  ASSERT_TRUE(ProcessEventsUntil([&] { return button->hasFocus(); }));
  int clicked = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });
  // Qt has separate codes for the main Return key and the keypad's Enter, and the button must
  // ignore both.
  KeyClick(button, Qt::Key_Return);
  KeyClick(button, Qt::Key_Enter);
  EXPECT_EQ(clicked, 0);
  KeyClick(button, Qt::Key_Space);
  EXPECT_EQ(clicked, 1);
}

TEST_F(FramesTest, ButtonColourActionAndGlyph) {
  THldMacroField element;
  // Kind 1 with an empty text is a state of its own: it must survive the round trip and not turn
  // into "no action".
  element.ActionKind = 1;
  element.Action.Kind = 1;
  element.Action.Text = "";
  element.Color = 0x00C0FF;
  // A 1 x 1 bitmap file image (one row of three bytes and a padding byte).
  element.Glyph.Format = "bmp";
  element.Glyph.Data = {0x42, 0x4D, 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                        1, 0, 0x18, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0x11, 0x22, 0x33, 0x00};
  auto* button = Make<THldButton>(element);
  EXPECT_EQ(button->GetColor(), 0x00C0FFu);
  // The single colour of the element must reach every state of the button, not just the normal one
  // read by GetColor.
  for (int index : {bcDefault, bcHot, bcPressed, bcNormal, bcDisabled})
    EXPECT_EQ(button->ButtonColor(index), 0x00C0FFu) << index;
  button->SetColor(0x336699);
  EXPECT_EQ(button->GetColor(), 0x336699u);

  THldMacroField back;
  // Filled beforehand with an old text, so that the empty action must really overwrite "alt" and
  // the kinds must stay 1.
  back.ActionKind = 1;
  back.Action.Kind = 1;
  back.Action.Text = "alt";
  button->WriteProperties(back);
  EXPECT_EQ(back.ActionKind, 1);
  EXPECT_EQ(back.Action.Kind, 1);
  EXPECT_EQ(back.Action.Text, "");
  // Compares the whole picture data, so a glyph decoded and encoded anew with other bytes would
  // fail.
  EXPECT_EQ(back.Glyph, element.Glyph);
  EXPECT_EQ(back.Color, 0x336699u);

  // A click action makes the kind 1 on an element that had none.
  THldMacroField empty;
  button->SetOnClickAction("Drucken");
  button->WriteProperties(empty);
  EXPECT_EQ(empty.ActionKind, 1);
  EXPECT_EQ(empty.Action.Kind, 1);
  EXPECT_EQ(empty.Action.Text, "Drucken");
}

TEST_F(FramesTest, ButtonFrameTypeNames) {
  auto* button = new THldButton(Form);
  // Entered and Shown differ for names that are not in the list: "Keiner" and the lower-case
  // "flach" are accepted but shown as "Standard".
  struct Case {
    const char* Entered;
    THldFrameType Type;
    const char* Shown;
  };
  const Case cases[] = {{"Flach", THldFrameType::ftFlat, "Flach"},
                        {"UltraFlach", THldFrameType::ftUltraFlat, "UltraFlach"},
                        {"Standard", THldFrameType::ftStandard, "Standard"},
                        {"Keiner", THldFrameType::ftStandard, "Standard"},
                        {"flach", THldFrameType::ftStandard, "Standard"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(button->SetPropertyValue("FrameType", c.Entered));
    EXPECT_EQ(button->GetFrameType(), c.Type) << c.Entered;
    std::string shown;
    button->GetDisplayValue("FrameType", shown);
    EXPECT_EQ(shown, c.Shown);
  }
  EXPECT_EQ(button->GetValueList("FrameType")->GetCommaText(), "Standard,Flach,UltraFlach");
  button->SetFrameType(THldFrameType::ftFlat);
  EXPECT_FALSE(button->NativeLook());
  // ftThick has no look of its own on a button; it becomes the native look, which reads back as
  // ftStandard.
  button->SetFrameType(THldFrameType::ftThick);
  EXPECT_TRUE(button->NativeLook());
  EXPECT_EQ(button->GetFrameType(), THldFrameType::ftStandard);
}

TEST_F(FramesTest, FrameKeepsCaptionAndTransparency) {
  // Runs once without and once with a background colour, because transparency is derived from the
  // colour and both must come back unchanged.
  for (TColor color : {clNone, TColor(0x00E0E0)}) {
    THldFrameElement element;
    element.Caption = "Adresse";
    element.Color = color;
    // In the element, 10 is the number of ftFlat, and it must be written back as 10.
    element.FrameType = 10;
    element.FontNo = 2;
    auto* frame = Make<THldLabeledBevel>(element);
    EXPECT_EQ(frame->Transparent(), color == clNone);
    EXPECT_EQ(frame->GetFrameType(), THldFrameType::ftFlat);
    THldFrameElement back;
    frame->WriteProperties(back);
    EXPECT_EQ(back.Caption, "Adresse");
    EXPECT_EQ(back.Color, color);
    EXPECT_EQ(back.FrameType, 10);
    EXPECT_EQ(back.FontNo, 2);
    // Member 8 is the caption; the write goes through the member call and is read back from the
    // control.
    EXPECT_EQ(WriteMember(*frame, 8, u"Anschrift").Status, 0);
    EXPECT_EQ(frame->Caption(), "Anschrift");
  }
}

TEST_F(FramesTest, FactoryMakesTheBasicControlsOfAFormFile) {
  THldMask mask;
  BuildControlsFixtureForm(mask);
  // The form goes through its saved bytes, so the factory gets elements as the loader makes them,
  // not as the fixture built them.
  std::string bytes = SaveFormToBytes(mask, "");
  THldMask loaded;
  LoadFormFromBytes(loaded, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, "fixture.frm", "");
  ASSERT_EQ(loaded.GetPageCount(), 1);
  // Keyed by element type: of several elements of one type, the last one stays.
  std::map<int16_t, std::string> made;
  for (const auto& element : loaded.GetPage(0)->Elements) {
    // The edits are not this test's.
    if (element->ElementType == 1) continue;
    IHldMaskControl* control = MaskControlOf(CreateMaskControl(*element, Form, Form, nullptr));
    ASSERT_NE(control, nullptr) << element->Name;
    made[element->ElementType] = control->GetElementType();
  }
  const std::map<int16_t, std::string> expected = {{-2, "Frame"},  {-3, "Label"},  {-4, "CalcLabel"},
                                                   {-6, "Button"}, {-9, "Line"},   {-10, "Reference"},
                                                   {-13, "Timer"}, {-16, "PageControl"}};
  // Looking up a type that was not made adds an empty name, which fails the comparison and reports
  // the type. Types beyond the expected ones are not compared.
  for (const auto& [type, name] : expected) EXPECT_EQ(made[type], name) << type;
  // Found by name in the form's components, which shows that the form owns what the factory made.
  auto* pages = dynamic_cast<THldPageControl*>(Form->FindComponent("Reiter"));
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(pages->Page(2)->Caption(), "Notizen");
}

}  // namespace
