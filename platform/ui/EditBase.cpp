/*
 * Wraps one of three inner editors (line, multi-line or rich text) in a container that draws
 * border and background, places buttons and offers one text interface for them all. The event
 * filter sees the inner editor's keys and focus changes first: keys pass the drop-down, length and
 * mask checks before the editor gets them, and focus changes restyle, commit and close popups. The
 * state (disabled, focused, hot or normal) gives the style kind, and ApplyStyle derives look,
 * layout and repainting from the active style. One of the three editor pointers is set at a time,
 * and many methods branch on which it is.
 */
#include "platform/ui/EditBase.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>

#include "platform/classlib/CodePages.h"
#include "platform/ui/UiGraphics.h"
#include "platform/ui/UiStrings.h"

// ---------------------------------------------------------------------------
// The border painter

namespace {

// The width equals the number of rings PaintEditBorder draws for the style. The two must agree, or
// the content would cover the border or leave a gap beside it.
int32_t BorderWidth(TEditBorderStyle Style) {
  switch (Style) {
    case TEditBorderStyle::ebsNone: return 0;
    case TEditBorderStyle::ebsSingle:
    case TEditBorderStyle::ebsUltraFlat: return 1;
    default: return 2;
  }
}

// One ring of the border, one pixel wide, inset by Inset: the top and left
// edges in TopLeft, the bottom and right ones in BottomRight.
void PaintRing(QPainter& Painter, const QRect& Rect, uint8_t Edges, int32_t Inset, QRgb TopLeft, QRgb BottomRight) {
  // A 10 by 10 rectangle at 0,0 with an inset of 1 gives a ring 8 pixels wide, in columns 1 to 8.
  const QRect r = Rect.adjusted(Inset, Inset, -Inset, -Inset);
  if (r.width() <= 0 || r.height() <= 0) return;
  if (Edges & bTop) Painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), QColor::fromRgba(TopLeft));
  if (Edges & bLeft) Painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), QColor::fromRgba(TopLeft));
  // Painted after the top and left edges, so the bottom and right colour wins in the corner pixels
  // they share.
  if (Edges & bBottom) Painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), QColor::fromRgba(BottomRight));
  if (Edges & bRight) Painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), QColor::fromRgba(BottomRight));
}

}  // namespace

// An edge that is switched off takes no width, so the content moves out to that side.
TEditEdgeWidths EditBorderWidths(const TEditStyle& Style) {
  const int32_t w = BorderWidth(Style.BorderStyle);
  return {(Style.Edges & bLeft) ? w : 0, (Style.Edges & bTop) ? w : 0, (Style.Edges & bRight) ? w : 0,
          (Style.Edges & bBottom) ? w : 0};
}

// Highlighted changes the ultra-flat border only; the other styles draw the same rings with or
// without it.
void PaintEditBorder(QPainter& Painter, const QRect& Rect, const TEditStyle& Style, bool Highlighted) {
  using namespace EditBorderColors;
  const uint8_t e = Style.Edges;
  switch (Style.BorderStyle) {
    case TEditBorderStyle::ebsNone: break;
    case TEditBorderStyle::ebsSingle: PaintRing(Painter, Rect, e, 0, Frame, Frame); break;
    case TEditBorderStyle::ebsThick:
      PaintRing(Painter, Rect, e, 0, Frame, Frame);
      PaintRing(Painter, Rect, e, 1, Frame, Frame);
      break;
    case TEditBorderStyle::ebsFlat:
      PaintRing(Painter, Rect, e, 0, Shadow, Shadow);
      PaintRing(Painter, Rect, e, 1, Light, Light);
      break;
    case TEditBorderStyle::ebsUltraFlat:
      PaintRing(Painter, Rect, e, 0, Highlighted ? HotFrame : Shadow, Highlighted ? HotFrame : Shadow);
      break;
    case TEditBorderStyle::ebs3D:
      PaintRing(Painter, Rect, e, 0, Shadow, EditBorderColors::Highlight);
      PaintRing(Painter, Rect, e, 1, DarkShadow, Light);
      break;
  }
}

// ---------------------------------------------------------------------------
// The multi-line inner editor

TMultiLineInnerEdit::TMultiLineInnerEdit(QWidget* Parent) : QPlainTextEdit(Parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Moves by lines of the text, as divided by line feeds, not by the rows that wrapping makes. The
// column is counted anew from the caret on each call, so after a short line the caret goes on in
// that line's shorter column. Returns false, with the caret unmoved, when there is no line in that
// direction. Setting the position also drops a selection.
bool TMultiLineInnerEdit::MoveCaretLine(bool Down) {
  const QString text = toPlainText();
  QTextCursor cursor = textCursor();
  const int32_t pos = cursor.position();
  // Position 0 is handled apart because lastIndexOf takes -1 as the end of the text. When no feed
  // is found, -1 + 1 gives the start of the text.
  const int32_t lineStart = pos == 0 ? 0 : static_cast<int32_t>(text.lastIndexOf(u'\n', pos - 1)) + 1;
  const int32_t column = pos - lineStart;
  int32_t target;
  if (Down) {
    const qsizetype feed = text.indexOf(u'\n', pos);
    if (feed < 0) return false;
    const int32_t nextStart = static_cast<int32_t>(feed) + 1;
    qsizetype nextEnd = text.indexOf(u'\n', nextStart);
    if (nextEnd < 0) nextEnd = text.size();
    // A shorter line stops the caret at its end: in "abcde\nxy" from position 4 the next line runs
    // from 6 to 8, and min(6 + 4, 8) gives 8.
    target = std::min(nextStart + column, static_cast<int32_t>(nextEnd));
  } else {
    if (lineStart == 0) return false;
    // The feed that ends the previous line. At 0 that line is empty, and a search from -1 would
    // start at the end of the text again.
    const int32_t prevEnd = lineStart - 1;
    const int32_t prevStart = prevEnd == 0 ? 0 : static_cast<int32_t>(text.lastIndexOf(u'\n', prevEnd - 1)) + 1;
    target = std::min(prevStart + column, prevEnd);
  }
  cursor.setPosition(target);
  setTextCursor(cursor);
  return true;
}

void TMultiLineInnerEdit::keyPressEvent(QKeyEvent* Event) {
  if ((Event->key() == Qt::Key_Up || Event->key() == Qt::Key_Down) && Event->modifiers() == Qt::NoModifier) {
    // The result is ignored: plain Up and Down are used up even on the first or last line. With a
    // modifier, such as Shift for selecting, they go to the base class.
    MoveCaretLine(Event->key() == Qt::Key_Down);
    Event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(Event);
}

// ---------------------------------------------------------------------------
// The rich-text inner editor

TRichInnerEdit::TRichInnerEdit(QWidget* Parent) : QTextEdit(Parent) {
  setFrameShape(QFrame::NoFrame);
  setAcceptRichText(false);
}

// Pasted and dropped content arrives here. Only its plain text is inserted, so formats and
// pictures stay out, and content without text is ignored.
void TRichInnerEdit::insertFromMimeData(const QMimeData* Source) {
  if (Source != nullptr && Source->hasText()) textCursor().insertText(Source->text());
}

// ---------------------------------------------------------------------------
// The edit base

TEditBase::TEditBase(QWidget* Parent) : QWidget(Parent) {
  // Colours and font first: the inner editor is made with them and needs
  // no change of its own.
  ApplyStyleLook();
  FLineEdit = new QLineEdit(this);
  FLineEdit->setFrame(false);
  SetupInner(FLineEdit);
  // textEdited is not sent for setText, so this connection needs no FSettingText check, unlike
  // those of the other two editors.
  QObject::connect(FLineEdit, &QLineEdit::textEdited, this, [this] { TextEdited(); });
  QObject::connect(FLineEdit, &QLineEdit::returnPressed, this, [this] { ValueCommitted(); });
  setFocusPolicy(Qt::StrongFocus);
}

TEditBase::~TEditBase() {
  // The inner editor outlives this part of the control; it must not report
  // its last events here.
  InnerEdit()->removeEventFilter(this);
  for (QToolButton* button : FButtons) button->removeEventFilter(this);
}

// Swaps the line editor for a multi-line one and keeps the text. Does nothing when the line editor
// has already been replaced.
void TEditBase::MakeMultiLine() {
  if (FTextEdit != nullptr || FRichEdit != nullptr) return;
  const QString text = FLineEdit->text();
  delete FLineEdit;
  // InnerEdit returns the line editor as long as its pointer is set, so it must be null before
  // SetupInner lays out the new editor.
  FLineEdit = nullptr;
  FTextEdit = new TMultiLineInnerEdit(this);
  SetupInner(FTextEdit);
  // Filled before textChanged is connected, so that taking over the text is not reported as a
  // change.
  FTextEdit->setPlainText(text);
  ApplyEditable();
  // textChanged is also sent when code sets the text; FSettingText keeps those cases from
  // OnChange.
  QObject::connect(FTextEdit, &QPlainTextEdit::textChanged, this, [this] {
    if (!FSettingText) TextEdited();
  });
  ApplyStyle();
}

// Follows the same steps in the same order as MakeMultiLine. The two exclude each other: whichever
// runs first decides the editor.
void TEditBase::MakeRichText() {
  if (FRichEdit != nullptr || FTextEdit != nullptr) return;
  const QString text = FLineEdit->text();
  delete FLineEdit;
  FLineEdit = nullptr;
  FRichEdit = new TRichInnerEdit(this);
  SetupInner(FRichEdit);
  FRichEdit->setPlainText(text);
  ApplyEditable();
  QObject::connect(FRichEdit, &QTextEdit::textChanged, this, [this] {
    if (!FSettingText) TextEdited();
  });
  ApplyStyle();
}

QWidget* TEditBase::InnerEdit() const {
  if (FLineEdit != nullptr) return FLineEdit;
  if (FTextEdit != nullptr) return FTextEdit;
  return FRichEdit;
}

// A null Bar gives its room back to the editor.
void TEditBase::SetTopBar(QWidget* Bar) {
  FTopBar = Bar;
  LayoutInner();
}

void TEditBase::SetupInner(QWidget* Inner) {
  Inner->installEventFilter(this);
  // Focus given to the container goes on to the inner editor, which is why InnerFocusChanged has
  // to tell the container about it.
  setFocusProxy(Inner);
  Inner->setAutoFillBackground(true);
  // Placed before it is shown: a widget shown without a size of its own is
  // first sized to its size hint.
  LayoutInner();
  Inner->show();
}

TEditStyleKind TEditBase::ActiveStyleKind() const {
  // The order is the precedence: disabled wins over focused, and focused over hot.
  if (!isEnabled()) return TEditStyleKind::Disabled;
  // The constructor applies a look before it makes the line editor, so there may be no inner
  // editor yet.
  const QWidget* inner = InnerEdit();
  if (inner != nullptr && inner->hasFocus()) return TEditStyleKind::Focused;
  if (FHot) return TEditStyleKind::Hot;
  return TEditStyleKind::Normal;
}

TEditEdgeWidths TEditBase::ContentOffsets() const {
  TEditEdgeWidths w = EditBorderWidths(ActiveStyle());
  // One pixel of padding inside the border: a border 2 wide puts the content 3 pixels in, and a
  // side without an edge still gets 1.
  return {w.Left + 1, w.Top + 1, w.Right + 1, w.Bottom + 1};
}

void TEditBase::StyleChanged() { ApplyStyle(); }

QColor TEditBase::BackgroundColor() const {
  if (FParentColor && parentWidget() != nullptr) return parentWidget()->palette().color(parentWidget()->backgroundRole());
  QColor back = ColorToQColor(ActiveStyle().Color);
  // Falls back on the application's palette, because this widget's own Base colour is the one
  // applied last.
  return back.isValid() ? back : QApplication::palette(this).color(QPalette::Base);
}

void TEditBase::SetParentColor(bool Value) {
  FParentColor = Value;
  ApplyStyle();
}

void TEditBase::ApplyStyle() {
  // The look comes before the layout, since the font set here decides the height of the buttons.
  ApplyStyleLook();
  LayoutInner();
  update();
}

void TEditBase::ApplyStyleLook() {
  const TEditStyle& style = ActiveStyle();
  // The colours and font are this widget's own, and the inner editor
  // inherits them.  Palette and font changes ripple through the editor:
  // only real changes are handed on.
  const QColor back = BackgroundColor();
  const QColor text = ColorToQColor(style.Font.Color);
  // On the first call the FApplied fields hold nothing real yet, so FStyleApplied forces both the
  // palette and the font through.
  if (!FStyleApplied || back != FAppliedBack || text != FAppliedText) {
    if (text.isValid())
      setPalette(
          PaletteWithColors(palette(), {{QPalette::Base, back}, {QPalette::Window, back}, {QPalette::Text, text}}));
    else
      setPalette(PaletteWithColors(palette(), {{QPalette::Base, back}, {QPalette::Window, back}}));
    FAppliedBack = back;
    FAppliedText = text;
  }
  if (!FStyleApplied || !(style.Font == FAppliedFont)) {
    setFont(FontToQFont(style.Font));
    FAppliedFont = style.Font;
  }
  FStyleApplied = true;
}

QToolButton* TEditBase::AddButton() {
  auto* button = new QToolButton(this);
  // A button that took the focus on a click would make the inner editor lose it, and that loss
  // would commit the value.
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRaise(false);
  FButtons.push_back(button);
  // Showing or hiding a button changes the room of the editor.
  button->installEventFilter(this);
  LayoutInner();
  // Showing sends ShowToParent, on which the event filter makes room for the button.
  button->show();
  return button;
}

QToolButton* TEditBase::AddDropDownButton() {
  QToolButton* button = AddButton();
  button->setArrowType(Qt::DownArrow);
  // Turns on the drop-down keys in InnerKeyPress and the closing of the popup on a loss of focus.
  FHasDropDown = true;
  QObject::connect(button, &QToolButton::clicked, this, [this] {
    if (DroppedDown())
      CloseUp();
    else
      DropDown();
  });
  return button;
}

void TEditBase::DropDownBelow(QWidget* Popup) {
  Popup->adjustSize();
  // The popup is at least as wide as the control, and wider when its content needs it.
  QSize size = Popup->size().expandedTo(QSize(width(), 0));
  QPoint below = mapToGlobal(QPoint(0, height()));
  const QScreen* screen = this->screen();
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    // Goes above the control only when it does not fit below but does fit above. On a screen from
    // 0 to 1079, with the control at 1000, 24 high, and a popup of 200, 1024 + 200 is too far down
    // and 1000 - 200 = 800 is free, so the popup starts at 800.
    if (below.y() + size.height() > area.bottom() && mapToGlobal(QPoint(0, 0)).y() - size.height() >= area.top())
      below = mapToGlobal(QPoint(0, -size.height()));
    // Moved left to stay on the screen; the maximum keeps the left edge visible when the popup is
    // wider than the screen.
    if (below.x() + size.width() > area.right()) below.setX(std::max(area.left(), area.right() - size.width()));
  }
  Popup->setGeometry(QRect(below, size));
  Popup->show();
}

void TEditBase::LayoutInner() {
  TEditEdgeWidths o = ContentOffsets();
  QRect r = rect().adjusted(o.Left, o.Top, -o.Right, -o.Bottom);
  // The buttons sit on the border's inner edge, one line high.
  const TEditEdgeWidths b = EditBorderWidths(ActiveStyle());
  const QRect inside = rect().adjusted(b.Left, b.Top, -b.Right, -b.Bottom);
  const int32_t buttonHeight = std::min(inside.height(), fontMetrics().height() + 6);
  // With a font 20 high and enough room a button is 26 high and 26 * 3 / 4 = 19 wide; 16 is the
  // least width.
  const int32_t buttonWidth = std::max(16, buttonHeight * 3 / 4);
  int32_t right = inside.right() + 1;
  // Placed from the right edge inward, last added first, so the buttons read from left to right in
  // the order they were added.
  for (auto it = FButtons.rbegin(); it != FButtons.rend(); ++it) {
    // isHidden asks for the button's own flag. isVisible would be false for all buttons while the
    // window is not shown yet, and the editor would get their room.
    if ((*it)->isHidden()) continue;
    right -= buttonWidth;
    (*it)->setGeometry(right, inside.top(), buttonWidth, std::max(0, buttonHeight));
  }
  // True only when a button was placed. The editor then ends at right - 2, which leaves one free
  // column before the first button.
  if (right <= inside.right()) r.setRight(std::min(r.right(), right - 2));
  if (FTopBar != nullptr && !FTopBar->isHidden()) {
    const int32_t barHeight = std::min(r.height(), FTopBar->sizeHint().height());
    FTopBar->setGeometry(r.left(), r.top(), r.width(), std::max(0, barHeight));
    r.setTop(r.top() + barHeight);
  }
  // When border, buttons and bar leave no room, the editor gets an empty rectangle instead of a
  // negative size.
  InnerEdit()->setGeometry(r.width() > 0 && r.height() > 0 ? r : QRect(o.Left, o.Top, 0, 0));
}

void TEditBase::SetReadOnly(bool Value) {
  FReadOnly = Value;
  ApplyEditable();
}

void TEditBase::SetTypingLocked(bool Value) {
  FTypingLocked = Value;
  ApplyEditable();
}

void TEditBase::ApplyEditable() {
  // The two locks are kept apart, so lifting one does not unlock an editor that the other still
  // holds.
  const bool locked = FReadOnly || FTypingLocked;
  if (FLineEdit != nullptr) FLineEdit->setReadOnly(locked);
  if (FTextEdit != nullptr) FTextEdit->setReadOnly(locked);
  if (FRichEdit != nullptr) FRichEdit->setReadOnly(locked);
}

bool TEditBase::Password() const { return FPassword; }

void TEditBase::SetPassword(bool Value) {
  FPassword = Value;
  if (FLineEdit != nullptr) FLineEdit->setEchoMode(Value ? QLineEdit::Password : QLineEdit::Normal);
}

void TEditBase::SetAlignment(uint8_t Value) {
  // 1 is right, 2 is centred; 0 and all values above 2 mean left.
  FAlignment = Value <= 2 ? Value : 0;
  const Qt::Alignment h = FAlignment == 1 ? Qt::AlignRight : FAlignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
  if (FLineEdit != nullptr) FLineEdit->setAlignment(h | Qt::AlignVCenter);
  QTextDocument* document = FTextEdit != nullptr ? FTextEdit->document()
                            : FRichEdit != nullptr ? FRichEdit->document()
                                                   : nullptr;
  if (document != nullptr) {
    // Changes a copy of the present options, so that the document's other text settings survive.
    QTextOption option = document->defaultTextOption();
    option.setAlignment(h);
    document->setDefaultTextOption(option);
  }
}

void TEditBase::SetEditMask(const std::string& Value) {
  if (Value == FEditMaskText) return;
  std::string value;
  // The value is read through the old mask and written back through the new one. If the old mask
  // throws for the text shown, the new mask starts from an empty value.
  try {
    value = EditValue();
  } catch (const EEditMaskError&) {
  }
  FEditMaskText = Value;
  // The mask works on the line editor only.
  FMask = FLineEdit == nullptr ? TEditMask() : TEditMask(Value);
  SetEditValue(value);
}

QString TEditBase::DisplayText() const {
  if (FLineEdit != nullptr) return FLineEdit->text();
  return FTextEdit != nullptr ? FTextEdit->toPlainText() : FRichEdit->toPlainText();
}

void TEditBase::SetDisplayText(const QString& Value) {
  // Marks the change as made by code, so that the textChanged connections do not report it as
  // typing.
  FSettingText = true;
  if (FLineEdit != nullptr) {
    // Equal text is not set again, as that would move the caret and lose the undo history.
    if (FLineEdit->text() != Value) FLineEdit->setText(Value);
  } else if (FTextEdit != nullptr) {
    if (FTextEdit->toPlainText() != Value) FTextEdit->setPlainText(Value);
  } else if (FRichEdit->toPlainText() != Value) {
    FRichEdit->setPlainText(Value);
  }
  FSettingText = false;
}

std::string TEditBase::Text() const { return QStringToAnsi(DisplayText()); }

void TEditBase::SetText(const std::string& Value) {
  // With a mask, Value is an edit value to be laid into the mask, whereas Text returns what is
  // shown.
  if (!FMask.IsEmpty()) {
    SetEditValue(Value);
    return;
  }
  SetDisplayText(AnsiToQString(Value));
}

std::string TEditBase::EditValue() const {
  if (FMask.IsEmpty()) return Text();
  return WideToAnsi(FMask.ValueOf(DisplayText().toStdU16String()));
}

void TEditBase::SetEditValue(const std::string& Value) {
  if (FMask.IsEmpty()) {
    SetDisplayText(AnsiToQString(Value));
    return;
  }
  SetDisplayText(QString::fromStdU16String(FMask.DisplayOf(AnsiToWide(Value))));
  // Typing starts at the first position again.
  if (FLineEdit != nullptr) FLineEdit->setCursorPosition(0);
}

void TEditBase::TypeText(const QString& Text) {
  if (FReadOnly || FTypingLocked || Text.isEmpty()) return;
  if (FMask.IsEmpty() || FLineEdit == nullptr) {
    if (FLineEdit != nullptr)
      FLineEdit->insert(Text);
    else if (FTextEdit != nullptr)
      FTextEdit->insertPlainText(Text);
    else
      FRichEdit->insertPlainText(Text);
    if (FLineEdit != nullptr) TextEdited();
    return;
  }
  // With a mask the work is done on a copy of the text, which is shown once at the end, so the
  // editor does not see the steps between.
  std::u16string text = FLineEdit->text().toStdU16String();
  int32_t pos = FLineEdit->hasSelectedText() ? FLineEdit->selectionStart() : FLineEdit->cursorPosition();
  if (FLineEdit->hasSelectedText()) {
    FMask.ClearRange(text, FLineEdit->selectionStart(), FLineEdit->selectionEnd());
  }
  bool changed = false;
  for (QChar c : Text) {
    int32_t next = FMask.TypeChar(text, pos, c.unicode());
    // A negative result means that the mask refuses the character. It is skipped and the next one
    // is tried at the same position, so one bad character does not stop a paste.
    if (next < 0) continue;
    pos = next;
    changed = true;
  }
  SetDisplayText(QString::fromStdU16String(text));
  // Comes after the text, because setting the text moves the caret to its end.
  FLineEdit->setCursorPosition(pos);
  if (changed) TextEdited();
}

void TEditBase::ValueCommitted() {
  if (OnCommit) OnCommit();
}

void TEditBase::TextEdited() {
  if (OnChange) OnChange();
}

// Takes over typing, deleting and the paste key, since the line editor would insert or remove
// characters without regard to the mask. True means the key is used up; false leaves it to the
// editor, as for the arrow keys.
bool TEditBase::MaskKeyPress(QKeyEvent* Event) {
  if (FMask.IsEmpty() || FLineEdit == nullptr) return false;
  if (Event->matches(QKeySequence::Paste)) {
    TypeText(QApplication::clipboard()->text());
    return true;
  }
  const int key = Event->key();
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
    // Used up even when locked, so that the key goes no further.
    if (FReadOnly || FTypingLocked) return true;
    std::u16string text = FLineEdit->text().toStdU16String();
    int32_t pos = FLineEdit->cursorPosition();
    if (FLineEdit->hasSelectedText()) {
      pos = FLineEdit->selectionStart();
      FMask.ClearRange(text, pos, FLineEdit->selectionEnd());
    } else if (key == Qt::Key_Backspace) {
      // Backspace gives back a new caret position, while deleting forward leaves the caret where
      // it is.
      pos = FMask.Backspace(text, pos);
    } else {
      FMask.DeleteAt(text, pos);
    }
    SetDisplayText(QString::fromStdU16String(text));
    FLineEdit->setCursorPosition(pos);
    TextEdited();
    return true;
  }
  const QString typed = Event->text();
  // Keys such as Return also carry a text, but a control character; these and shortcuts with Ctrl
  // or Alt are not typing.
  const bool printable = !typed.isEmpty() && typed[0].unicode() >= 0x20 && typed[0].unicode() != 0x7F &&
                         (Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
  if (!printable) return false;
  TypeText(typed);
  return true;
}

bool TEditBase::TypingExceedsMaxLength(const QKeyEvent& Event) const {
  // A mask keeps its own length.
  if (FMaxLength <= 0 || !FMask.IsEmpty()) return false;
  const QString typed = Event.text();
  if (typed.isEmpty() || typed[0].unicode() < 0x20 || typed[0].unicode() == 0x7F ||
      (Event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0)
    return false;
  const qsizetype selected = FLineEdit != nullptr   ? FLineEdit->selectedText().size()
                             : FTextEdit != nullptr ? FTextEdit->textCursor().selectedText().size()
                                                    : FRichEdit->textCursor().selectedText().size();
  // What is typed replaces the selection. With a limit of 10 and 10 characters shown, one more
  // makes 11 and is refused, but with 3 selected it makes 10 - 3 + 1 = 8 and passes.
  return DisplayText().size() - selected + typed.size() > FMaxLength;
}

// True keeps the key from the inner editor. The drop-down keys come first, so they work whatever
// the length limit or the mask would say.
bool TEditBase::InnerKeyPress(QKeyEvent* Event) {
  if (FHasDropDown) {
    const int key = Event->key();
    const bool altArrow = (key == Qt::Key_Down || key == Qt::Key_Up) && (Event->modifiers() & Qt::AltModifier);
    // F4 counts only without modifiers, so Alt+F4 is not taken for a drop-down.
    if (altArrow || (key == Qt::Key_F4 && Event->modifiers() == Qt::NoModifier)) {
      DropDown();
      return true;
    }
  }
  if (TypingExceedsMaxLength(*Event)) return true;
  return MaskKeyPress(Event);
}

void TEditBase::InnerFocusChanged(bool Focused, Qt::FocusReason Reason) {
  // A popup takes the focus while it is open; any other loss closes it.
  if (FHasDropDown && !Focused && Reason != Qt::PopupFocusReason) CloseUp();
  // The container's own focus handlers (enter and exit events) hear of it.
  QFocusEvent event(Focused ? QEvent::FocusIn : QEvent::FocusOut, Reason);
  // Called directly, because the real focus event goes to the inner editor as the focus proxy.
  if (Focused)
    focusInEvent(&event);
  else
    focusOutEvent(&event);
}

bool TEditBase::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != InnerEdit()) {
    // These two events follow a button's own show and hide, even while the window itself is not
    // visible.
    if ((Event->type() == QEvent::ShowToParent || Event->type() == QEvent::HideToParent) &&
        std::find(FButtons.begin(), FButtons.end(), Watched) != FButtons.end())
      LayoutInner();
    return QWidget::eventFilter(Watched, Event);
  }
  switch (Event->type()) {
    case QEvent::KeyPress:
      if (InnerKeyPress(static_cast<QKeyEvent*>(Event))) return true;
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      const bool in = Event->type() == QEvent::FocusIn;
      // The focus has already moved when the event arrives, so the style picked here is the one
      // for the new state.
      ApplyStyle();
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
      // A popup of the control (a calendar, a list, a menu) keeps the edit
      // going.
      if (!in && reason != Qt::PopupFocusReason) ValueCommitted();
      // After the commit, so that a handler for leaving the control finds the new value.
      InnerFocusChanged(in, reason);
      break;
    }
    default: break;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TEditBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TEditStyle& style = ActiveStyle();
  const QColor back = BackgroundColor();
  // A fully transparent background is left unpainted, so that what lies behind shows through.
  if (back.alpha() != 0) painter.fillRect(rect(), back);
  const TEditStyleKind kind = ActiveStyleKind();
  PaintEditBorder(painter, rect(), style, kind == TEditStyleKind::Focused || kind == TEditStyleKind::Hot);
}

void TEditBase::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  LayoutInner();
}

void TEditBase::enterEvent(QEnterEvent* Event) {
  QWidget::enterEvent(Event);
  FHot = true;
  ApplyStyle();
}

void TEditBase::leaveEvent(QEvent* Event) {
  QWidget::leaveEvent(Event);
  FHot = false;
  ApplyStyle();
}

void TEditBase::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  // Enabling changes the style kind, and a new parent changes the colour taken from it. The
  // palette and font changes that ApplyStyle itself causes also arrive here and are left
  // unanswered.
  if (Event->type() == QEvent::EnabledChange || (FParentColor && Event->type() == QEvent::ParentChange)) ApplyStyle();
}
