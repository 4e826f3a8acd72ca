/*
 * Checks the edit control and its border painter by what they show and report. The border test
 * paints into a small image and compares single pixels, together with the widths reported for the
 * same style. The other tests build a control, set its styles, mask or text, and read back
 * colours, geometry, text and caret positions. User input is imitated by events sent straight to
 * the control or its inner editor; these are handled before the send returns, so results can be
 * checked on the next line. Only the change of focus has to wait for the event loop.
 */
#include "platform/ui/EditBase.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <gtest/gtest.h>

#include "platform/ui/UiGraphics.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class EditBaseTest : public UiFixture {};

// The image's starting colour: a pixel that still has it was not touched by the painter.
constexpr QRgb White = 0xFFFFFFFF;

// A border painted into a white 20 x 12 image.
QImage PaintBorder(TEditBorderStyle Border, uint8_t Edges, bool Highlighted = false) {
  // At this size the right edge is column 19 and the bottom edge is row 11, which the expected
  // pixels rely on.
  QImage image(20, 12, QImage::Format_ARGB32);
  image.fill(White);
  QPainter painter(&image);
  TEditStyle style;
  style.BorderStyle = Border;
  style.Edges = Edges;
  PaintEditBorder(painter, image.rect(), style, Highlighted);
  return image;
}

void SendKey(QWidget* Target, int Key, const QString& Text = {}) {
  QKeyEvent press(QEvent::KeyPress, Key, Qt::NoModifier, Text);
  QApplication::sendEvent(Target, &press);
}

// Each character travels as the event's text with key code 0, so the control can judge it only by
// that text.
void Type(TEditBase& Edit, const QString& Text) {
  for (QChar c : Text) SendKey(Edit.InnerEdit(), 0, QString(c));
}

}  // namespace

TEST_F(EditBaseTest, OnePainterDrawsEveryBorder) {
  using namespace EditBorderColors;
  struct Pixel {
    int X, Y;
    QRgb Color;
  };
  struct Case {
    const char* Name;
    TEditBorderStyle Border;
    uint8_t Edges;
    bool Highlighted;
    // In the order left, top, right, bottom: the underline has {0, 0, 0, 1}.
    TEditEdgeWidths Widths;
    // Samples, not the whole image. For the underline, row 11 must be Frame while (5, 10) just
    // above it stays white, which pins the thickness to one pixel.
    std::vector<Pixel> Pixels;
  } cases[] = {
      {"none", TEditBorderStyle::ebsNone, bAllEdges, false, {0, 0, 0, 0}, {{0, 0, White}, {19, 11, White}}},
      {"single", TEditBorderStyle::ebsSingle, bAllEdges, false, {1, 1, 1, 1},
       {{0, 5, Frame}, {19, 5, Frame}, {5, 0, Frame}, {5, 11, Frame}, {1, 5, White}}},
      {"underline", TEditBorderStyle::ebsSingle, bBottom, false, {0, 0, 0, 1},
       {{0, 11, Frame}, {19, 11, Frame}, {0, 5, White}, {5, 0, White}, {19, 5, White}, {5, 10, White}}},
      {"thick", TEditBorderStyle::ebsThick, bAllEdges, false, {2, 2, 2, 2},
       {{5, 0, Frame}, {5, 1, Frame}, {5, 2, White}, {18, 5, Frame}}},
      {"flat", TEditBorderStyle::ebsFlat, bAllEdges, false, {2, 2, 2, 2},
       {{0, 5, Shadow}, {1, 5, Light}, {19, 5, Shadow}, {2, 5, White}}},
      {"3D", TEditBorderStyle::ebs3D, bAllEdges, false, {2, 2, 2, 2},
       {{0, 5, Shadow}, {1, 5, DarkShadow}, {5, 0, Shadow}, {5, 1, DarkShadow}, {19, 5, Highlight},
        {18, 5, Light}, {5, 11, Highlight}, {5, 10, Light}, {2, 5, White}}},
      {"ultra-flat", TEditBorderStyle::ebsUltraFlat, bAllEdges, false, {1, 1, 1, 1},
       {{0, 5, Shadow}, {5, 11, Shadow}, {1, 5, White}}},
      {"ultra-flat hot", TEditBorderStyle::ebsUltraFlat, bAllEdges, true, {1, 1, 1, 1},
       {{0, 5, HotFrame}, {19, 5, HotFrame}}},
      {"3D left and top", TEditBorderStyle::ebs3D, bLeft | bTop, false, {2, 2, 0, 0},
       {{0, 5, Shadow}, {19, 5, White}, {5, 11, White}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    QImage image = PaintBorder(c.Border, c.Edges, c.Highlighted);
    for (const Pixel& p : c.Pixels)
      EXPECT_EQ(image.pixel(p.X, p.Y), p.Color) << p.X << "," << p.Y;
    TEditStyle style;
    style.BorderStyle = c.Border;
    style.Edges = c.Edges;
    TEditEdgeWidths w = EditBorderWidths(style);
    // The widths struct has no comparison of its own; as vectors the four values are compared at
    // once and printed when they differ.
    EXPECT_EQ((std::vector<int>{w.Left, w.Top, w.Right, w.Bottom}),
              (std::vector<int>{c.Widths.Left, c.Widths.Top, c.Widths.Right, c.Widths.Bottom}));
  }
}

// The states are piled up rather than reset: the mouse stays over the control when the focus
// arrives, so each step also shows which style wins over the earlier one.
TEST_F(EditBaseTest, TheStyleInForceFollowsEnabledFocusAndMouse) {
  QWidget window;
  window.resize(200, 100);
  auto* edit = new TEditBase(&window);
  auto* other = new TEditBase(&window);
  edit->setGeometry(10, 10, 100, 24);
  other->setGeometry(10, 50, 100, 24);
  // Indexed by TEditStyleKind: normal, disabled, focused, hot. Four different colours make it
  // plain which style was painted.
  const TColor colors[4] = {clWhite, clSilver, clYellow, clAqua};
  for (int k = 0; k < 4; ++k) edit->Style(static_cast<TEditStyleKind>(k)).Color = colors[k];
  edit->StyleChanged();
  window.show();
  window.activateWindow();
  // Pixel (2, 2) lies between border and inner editor: the default 3D border covers 0 and 1, and
  // the editor starts at 3. The colour there is therefore the control's own background.
  auto shown = [&] { return QColorToColor(edit->grab().toImage().pixelColor(2, 2)); };

  EXPECT_EQ(edit->ActiveStyleKind(), TEditStyleKind::Normal);
  EXPECT_EQ(shown(), clWhite);
  QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
  QApplication::sendEvent(edit, &enter);
  EXPECT_EQ(edit->ActiveStyleKind(), TEditStyleKind::Hot);
  EXPECT_EQ(shown(), clAqua);
  edit->setFocus();
  // The focus is set on the control but must end up in the inner editor, and only once the window
  // is active. Without it the focused checks below mean nothing, hence the assertion that stops
  // the test.
  ASSERT_TRUE(ProcessEventsUntil([&] { return edit->InnerEdit()->hasFocus(); }));
  EXPECT_EQ(edit->ActiveStyleKind(), TEditStyleKind::Focused);
  EXPECT_EQ(shown(), clYellow);
  // The inner editor shows the style's colour too.
  EXPECT_EQ(QColorToColor(edit->InnerEdit()->palette().color(QPalette::Base)), clYellow);
  edit->setEnabled(false);
  EXPECT_EQ(edit->ActiveStyleKind(), TEditStyleKind::Disabled);
  EXPECT_EQ(shown(), clSilver);
}

TEST_F(EditBaseTest, ParentColourShowsTheParentsBackground) {
  QWidget window;
  QPalette palette = window.palette();
  palette.setColor(window.backgroundRole(), QColor(0x12, 0x34, 0x56));
  window.setPalette(palette);
  auto* edit = new TEditBase(&window);
  edit->SetParentColor(true);
  EXPECT_EQ(edit->BackgroundColor(), QColor(0x12, 0x34, 0x56));
  edit->SetParentColor(false);
  EXPECT_EQ(QColorToColor(edit->BackgroundColor()), QColorToColor(ColorToQColor(clWindow)));
}

TEST_F(EditBaseTest, TheBorderDecidesWhereTheInnerEditorSits) {
  TEditBase edit;
  edit.resize(100, 30);
  // Qt holds back the resize event of a hidden widget until it is shown, so the layout is read
  // only after this.
  edit.show();
  // Two pixels of 3D border plus one of space give 3 on each side: 100 - 6 = 94 wide, 30 - 6 = 24
  // high.
  EXPECT_EQ(edit.InnerEdit()->geometry(), QRect(3, 3, 94, 24));
  edit.Style().BorderStyle = TEditBorderStyle::ebsSingle;
  edit.Style().Edges = bBottom;
  edit.StyleChanged();
  // Only the bottom edge has a border, so the offsets are 1, 1, 1 and 2: 100 - 2 = 98 wide, 30 - 3
  // = 27 high.
  EXPECT_EQ(edit.InnerEdit()->geometry(), QRect(1, 1, 98, 27));
}

TEST_F(EditBaseTest, TheMaskIsAppliedWhileTyping) {
  TEditBase edit;
  edit.SetEditMask("00/00/0000");
  EXPECT_EQ(edit.DisplayText(), "__.__.____");
  int changes = 0;
  edit.OnChange = [&] { ++changes; };
  // The x fits no digit place and is dropped; the points are not typed, as the caret passes over
  // them. After "12x03" the text is "12.03.____".
  Type(edit, "12x032009");
  EXPECT_EQ(edit.DisplayText(), "12.03.2009");
  EXPECT_EQ(edit.EditValue(), "12.03.2009");
  // Nine keys were sent, but the refused x does not count as a change.
  EXPECT_EQ(changes, 8);
  SendKey(edit.InnerEdit(), Qt::Key_Backspace);
  EXPECT_EQ(edit.DisplayText(), "12.03.200_");
  EXPECT_THROW(edit.EditValue(), EEditMaskError);
  // A stored value shows through the mask; without literals kept it reads back plain.
  edit.SetEditMask("00\\/00\\/0000;0");
  edit.SetEditValue("24122009");
  EXPECT_EQ(edit.DisplayText(), "24/12/2009");
  EXPECT_EQ(edit.EditValue(), "24122009");
  // Read-only: typing changes nothing.
  edit.SetReadOnly(true);
  Type(edit, "1");
  EXPECT_EQ(edit.EditValue(), "24122009");
  // Without a mask the editor takes any text.
  edit.SetReadOnly(false);
  // The mask has to go first, since "frei" has no digits to fill its places.
  edit.SetEditMask("");
  edit.SetText("frei");
  EXPECT_EQ(edit.EditValue(), "frei");
}

TEST_F(EditBaseTest, EnterCommitsTheEditedValue) {
  TEditBase edit;
  int commits = 0;
  edit.OnCommit = [&] { ++commits; };
  // Nothing was typed before: Enter commits by itself, and exactly once.
  SendKey(edit.InnerEdit(), Qt::Key_Return, "\r");
  EXPECT_EQ(commits, 1);
}

TEST_F(EditBaseTest, UpAndDownFollowTheTextsOwnLines) {
  TEditBase edit;
  // Must come before TextEdit is asked for, which is null until then.
  edit.MakeMultiLine();
  ASSERT_TRUE(edit.MultiLine());
  TMultiLineInnerEdit* inner = edit.TextEdit();
  inner->setPlainText("abcdef\nab\nabcd");
  // The anchor is set first and the caret then moved with the anchor kept, which selects the text
  // between. The cursor is a copy, so it has to be given back to the editor.
  auto caretAt = [&](int Pos, int Anchor) {
    QTextCursor cursor = inner->textCursor();
    cursor.setPosition(Anchor);
    cursor.setPosition(Pos, QTextCursor::KeepAnchor);
    inner->setTextCursor(cursor);
  };
  caretAt(5, 2);  // column 5 of line 1, with a selection
  SendKey(inner, Qt::Key_Down);
  EXPECT_EQ(inner->textCursor().position(), 9);  // end of "ab"
  EXPECT_FALSE(inner->textCursor().hasSelection());
  SendKey(inner, Qt::Key_Down);
  // The lines start at 0, 7 and 10. The column is taken afresh from the caret at each move: having
  // been cut to 2 on "ab", it gives 10 + 2 = 12 here, not the former column 5.
  EXPECT_EQ(inner->textCursor().position(), 12);  // column 2 of "abcd"
  SendKey(inner, Qt::Key_Down);
  EXPECT_EQ(inner->textCursor().position(), 12);  // last line: nothing
  SendKey(inner, Qt::Key_Up);
  EXPECT_EQ(inner->textCursor().position(), 9);
  SendKey(inner, Qt::Key_Up);
  EXPECT_EQ(inner->textCursor().position(), 2);
  caretAt(4, 1);
  SendKey(inner, Qt::Key_Up);  // first line: nothing, not even the selection
  EXPECT_EQ(inner->textCursor().position(), 4);
  EXPECT_TRUE(inner->textCursor().hasSelection());
  EXPECT_EQ(edit.Text(), "abcdef\nab\nabcd");
}
