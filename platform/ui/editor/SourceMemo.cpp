// The source memo; see SourceMemo.h.
//
// The control keeps UTF-8 bytes; every position that leaves this file is
// converted to characters (UTF-16 units) of its line and back.
#include "platform/ui/editor/SourceMemo.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/FindDialogs.h"
#include "platform/ui/MessageBoxes.h"
#include "platform/ui/Printers.h"
#include "platform/ui/UiStrings.h"
#include "platform/ui/editor/KestrelPLStyler.h"
#include "platform/ui/editor/SourceCoding.h"

namespace {

using Sci = QsciScintillaBase;

// Markers are set by number but tested as bits (1 << number) in masks, so each needs its own
// number below 32. Indicators and margins are numbered separately, which is why values may repeat
// between the groups.
constexpr int BreakpointMarker = 1;
constexpr int ExecutionArrowMarker = 2;
constexpr int ExecutionLineMarker = 3;
constexpr int ErrorIndicator = 8;
constexpr int LineNumberMargin = 0;
constexpr int SymbolMargin = 1;

// The commands the control keeps its keys for; every other key binding
// goes.
bool IsKeptCommand(QsciCommand::Command C) {
  using Q = QsciCommand;
  switch (C) {
    case Q::LineDown: case Q::LineDownExtend: case Q::LineUp: case Q::LineUpExtend:
    case Q::CharLeft: case Q::CharLeftExtend: case Q::CharRight: case Q::CharRightExtend:
    case Q::WordLeft: case Q::WordLeftExtend: case Q::WordRight: case Q::WordRightExtend:
    case Q::VCHome: case Q::VCHomeExtend: case Q::Home: case Q::HomeExtend:
    case Q::LineEnd: case Q::LineEndExtend:
    case Q::DocumentStart: case Q::DocumentStartExtend: case Q::DocumentEnd: case Q::DocumentEndExtend:
    case Q::PageUp: case Q::PageUpExtend: case Q::PageDown: case Q::PageDownExtend:
    case Q::DeleteBack: case Q::Delete: case Q::Newline: case Q::Tab: case Q::Backtab:
    case Q::EditToggleOvertype: case Q::Undo: case Q::Redo: case Q::SelectionCut: case Q::SelectionCopy:
    case Q::Paste: case Q::SelectAll: case Q::Cancel:
      return true;
    default:
      return false;
  }
}

// The editor's font for every style, comments in italic.
void ApplyFont(TKestrelPLStyler& Styler, const QFont& Font) {
  Styler.setDefaultFont(Font);
  // Relies on the style numbers running without a gap from 0 to stSymbol; a style added behind
  // stSymbol would miss the editor's font until this bound moves.
  for (int S = 0; S <= TKestrelPLStyler::stSymbol; ++S) {
    QFont F = Font;
    F.setItalic(S == TKestrelPLStyler::stComment);
    Styler.setFont(F, S);
  }
}

QByteArray ToUtf8(std::u16string_view Text) { return WideToQString(Text).toUtf8(); }
// The size goes along explicitly, as a source may hold zero bytes that would end a C string early.
std::u16string FromUtf8(const char* Data, size_t Size) {
  return QStringToWide(QString::fromUtf8(Data, qsizetype(Size)));
}

}  // namespace

// The Scintilla control together with the position arithmetic the memo needs: the memo's methods
// send it messages in bytes and use PositionOf and LineAndColumn to get from characters to bytes
// and back. It reads the styler and the key callbacks from its owner, so it needs a memo for its
// whole life.
class TSourceMemo::TControl : public QsciScintilla {
public:
  explicit TControl(TSourceMemo* Owner) : QsciScintilla(Owner), FOwner(Owner) {}

  long Send(unsigned int Msg, unsigned long W = 0, long L = 0) const { return SendScintilla(Msg, W, L); }

  // The bytes of line L without its line end.
  QByteArray LineBytes(long L) const {
    const long Start = Send(SCI_POSITIONFROMLINE, L);
    const long End = Send(SCI_GETLINEENDPOSITION, L);
    return RangeBytes(Start, End);
  }
  QByteArray RangeBytes(long Start, long End) const {
    if (End <= Start) return {};
    // One byte more than the range, since SCI_GETTEXTRANGE also writes a closing zero; the resize
    // below cuts it off again.
    QByteArray Buf(End - Start + 1, '\0');
    SendScintilla(SCI_GETTEXTRANGE, Start, End, Buf.data());
    Buf.resize(End - Start);
    return Buf;
  }
  // The byte position of column Col (characters) of line L, clamped.
  long PositionOf(long L, long Col) const {
    // A text has at least one line, even when empty, so the upper bound is never below the lower.
    L = std::clamp(L, 0L, Send(SCI_GETLINECOUNT) - 1);
    const long Start = Send(SCI_POSITIONFROMLINE, L);
    const long End = Send(SCI_GETLINEENDPOSITION, L);
    if (Col <= 0) return Start;
    const long Units = Send(SCI_COUNTCODEUNITS, Start, End);
    // A column at or past the end gives the line end before the line break. Callers can thus pass
    // INT32_MAX for "to the end" without reaching into the next line. In "Größe", 5 units in 7
    // bytes, column 3 is byte 4 and column 9 is byte 7.
    if (Col >= Units) return End;
    return Send(SCI_POSITIONRELATIVECODEUNITS, Start, Col);
  }
  // The way back from PositionOf: units are counted from the line start, so a character outside
  // the basic plane, such as an emoji, counts as two columns.
  void LineAndColumn(long Pos, int32_t& L, int32_t& Col) const {
    L = int32_t(Send(SCI_LINEFROMPOSITION, Pos));
    Col = int32_t(Send(SCI_COUNTCODEUNITS, Send(SCI_POSITIONFROMLINE, L), Pos));
  }

  // The controls' accessible interface.  QScintilla's counts the characters
  // from the text's start to the caret at every caret move or scroll, which
  // in a long text costs more than the whole redraw, also when no assistive
  // tool listens.  While none is active a control gets a plain widget
  // interface; when one becomes active these go, and the next query makes
  // QScintilla's.
  class TAccessibility : public QAccessible::ActivationObserver {
  public:
    // Once, after QScintilla's factory: the last installed is asked first.
    static void Install() { [[maybe_unused]] static TAccessibility* Installed = new TAccessibility; }

  private:
    // A type of its own, so that the dynamic_cast in accessibilityActiveChanged can tell these
    // interfaces from QScintilla's.
    class TPlain : public QAccessibleWidget {
    public:
      using QAccessibleWidget::QAccessibleWidget;
    };

    static inline bool Active = false;

    TAccessibility() {
      // Read before the factory is installed, because Plain decides by it; from then on the
      // observer keeps it current.
      Active = QAccessible::isActive();
      QAccessible::installFactory(&Plain);
      QAccessible::installActivationObserver(this);
    }
    static QAccessibleInterface* Plain(const QString& ClassName, QObject* Object) {
      // Returning nullptr passes the query on to the factories installed earlier. TControl
      // declares no meta-object of its own and so goes by the name QsciScintilla; the cast below
      // then leaves out editors that are not a memo's.
      if (Active || ClassName != QLatin1String("QsciScintilla")) return nullptr;
      auto* control = dynamic_cast<TControl*>(Object);
      return control != nullptr ? new TPlain(control, QAccessible::EditableText) : nullptr;
    }
    void accessibilityActiveChanged(bool Now) override {
      // Set before the loop: a query there for a control that has no interface yet must already
      // make QScintilla's, not another plain one. Qt keeps a made interface for its widget, so the
      // flag alone would not replace those in use.
      Active = Now;
      // When the tools go away nothing is replaced; interfaces QScintilla has already made stay in
      // use.
      if (!Now) return;
      for (QWidget* widget : QApplication::allWidgets())
        if (dynamic_cast<TControl*>(widget) != nullptr)
          if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
              made != nullptr && dynamic_cast<TPlain*>(made) != nullptr)
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
  };


protected:
  void paintEvent(QPaintEvent* E) override {
    // Lines the styler left above a jump are styled as they come into view.
    if (FOwner->FStyler) FOwner->FStyler->StyleShownLines();
    // Painting comes after the styling, or the lines just scrolled into view would first appear
    // without their colours.
    QsciScintilla::paintEvent(E);
  }
  void keyPressEvent(QKeyEvent* E) override {
    // A key that OnKey reports as handled goes no further: it neither runs a binding of the
    // control nor types a character.
    if (FOwner->OnKey && FOwner->OnKey(*E)) return;
    // The control switches overtyping through its own key binding, so the change is noticed by
    // comparing the mode before and after the key.
    const bool Before = overwriteMode();
    QsciScintilla::keyPressEvent(E);
    if (Before != overwriteMode() && FOwner->OnOverwriteChanged) FOwner->OnOverwriteChanged();
  }

private:
  TSourceMemo* FOwner;
};

TSourceMemo::TSourceMemo(QWidget* Parent) : QWidget(Parent), FControl(new TControl(this)) {
  // FControl was made in the initialiser list, so QScintilla's factory is in place by now, as the
  // order of installation requires.
  TControl::TAccessibility::Install();
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(FControl);
  setFocusProxy(FControl);

  TControl& C = *FControl;
  // Every conversion between characters and byte positions here counts on the control holding
  // UTF-8, so this comes before any text.
  C.setUtf8(true);
  // This decides what Enter inserts; line ends already in a loaded text stay as they are.
  C.setEolMode(QsciScintilla::EolWindows);
  C.setAutoCompletionSource(QsciScintilla::AcsNone);
  C.setCallTipsStyle(QsciScintilla::CallTipsNone);
  C.setFolding(QsciScintilla::NoFoldStyle);
  C.setWrapMode(QsciScintilla::WrapNone);
  C.setIndentationsUseTabs(false);
  C.setTabWidth(2);
  C.setAutoIndent(true);
  C.setSelectionBackgroundColor(QColor(0x00, 0x00, 0x80));
  C.setSelectionForegroundColor(Qt::white);
  C.setEdgeMode(QsciScintilla::EdgeLine);
  C.setEdgeColumn(80);
  C.setEdgeColor(QColor(0xE2, 0xE2, 0xE2));
  C.Send(Sci::SCI_SETUNDOCOLLECTION, 1);
  // The horizontal scroll bar follows the longest line shown.
  C.Send(Sci::SCI_SETSCROLLWIDTH, 1);
  // Tracking widens the scroll range but does not narrow it, so the width has to start at the
  // smallest value instead of Scintilla's wide default.
  C.Send(Sci::SCI_SETSCROLLWIDTHTRACKING, 1);
  C.setCursor(Qt::IBeamCursor);

  // Gutter: line numbers for four digits, then the breakpoint and
  // execution symbols (clickable).
  C.setMarginType(LineNumberMargin, QsciScintilla::NumberMargin);
  C.setMarginsFont(QFont(QStringLiteral("Courier New"), 9));
  // The string is measured in the margin font, which therefore has to be set before; the fifth
  // digit leaves some space beside four.
  C.setMarginWidth(LineNumberMargin, QStringLiteral("00000"));
  C.setMarginType(SymbolMargin, QsciScintilla::SymbolMargin);
  C.setMarginWidth(SymbolMargin, 16);
  C.setMarginSensitivity(SymbolMargin, true);
  // ExecutionLineMarker is in neither margin's mask on purpose: it is to colour the background of
  // the text line, not to show a symbol in the gutter.
  C.setMarginMarkerMask(SymbolMargin, (1 << BreakpointMarker) | (1 << ExecutionArrowMarker));
  C.setMarginMarkerMask(LineNumberMargin, 0);
  C.markerDefine(QsciScintilla::Circle, BreakpointMarker);
  C.setMarkerBackgroundColor(QColor(0xC0, 0x00, 0x00), BreakpointMarker);
  C.setMarkerForegroundColor(QColor(0x80, 0x00, 0x00), BreakpointMarker);
  C.markerDefine(QsciScintilla::RightArrow, ExecutionArrowMarker);
  C.setMarkerBackgroundColor(QColor(0x00, 0x80, 0x00), ExecutionArrowMarker);
  C.markerDefine(QsciScintilla::Background, ExecutionLineMarker);
  C.setMarkerBackgroundColor(QColor(0xC0, 0xE0, 0xFF), ExecutionLineMarker);
  C.indicatorDefine(QsciScintilla::SquiggleIndicator, ErrorIndicator);
  C.setIndicatorForegroundColor(QColor(0xFF, 0x00, 0x00), ErrorIndicator);

  // Only the editing keys stay bound in the control.
  for (QsciCommand* Cmd : C.standardCommands()->commands()) {
    if (Cmd->command() == QsciCommand::Redo) {
      Cmd->setKey((Qt::CTRL | Qt::SHIFT | Qt::Key_Z).toCombined());
      Cmd->setAlternateKey((Qt::CTRL | Qt::Key_Y).toCombined());
    }
    // Redo is on the kept list, so the two keys it has just been given survive. A command missing
    // from that list loses both its main and its alternate key.
    if (IsKeptCommand(Cmd->command())) continue;
    Cmd->setKey(0);
    Cmd->setAlternateKey(0);
  }

  // The styler comes before the font: SetEditorFont passes FStyler on without a check, as do the
  // methods that report the font and the kind.
  SetStyler(TSourceStylerKind::Module);
  SetEditorFont("Courier New", 10);

  connect(&C, &QsciScintilla::cursorPositionChanged, this, [this] {
    if (OnCaretMoved) OnCaretMoved();
  });
  // Caret and selection changes share one callback, so a single action can call OnCaretMoved
  // twice; a handler has to bear that.
  connect(&C, &QsciScintilla::selectionChanged, this, [this] {
    if (OnCaretMoved) OnCaretMoved();
  });
  connect(&C, &QsciScintilla::textChanged, this, [this] {
    if (OnTextChanged) OnTextChanged();
  });
  // Line counts from 0 here, like the lines SetBreakpointFlag takes.
  connect(&C, &QsciScintilla::marginClicked, this, [this](int Margin, int Line, Qt::KeyboardModifiers) {
    if (Margin == SymbolMargin && OnGutterClick) OnGutterClick(Line);
  });
}

// The control is a child widget, which the base class deletes only after the members, the styler
// among them, are gone.
TSourceMemo::~TSourceMemo() {
  // The control holds the styler by pointer: let go of it first.
  FControl->setLexer(nullptr);
}

void TSourceMemo::SetStyler(TSourceStylerKind Kind) {
  const auto Want = Kind == TSourceStylerKind::Module ? TKestrelPLStyler::TKind::Module : TKestrelPLStyler::TKind::Job;
  if (FStyler && FStyler->Kind() == Want) return;
  // An existing styler hands its font on, so switching the kind keeps the user's choice. The first
  // call, from the constructor, has none yet and borrows the control's font.
  const QFont Font = FStyler ? FStyler->font(TKestrelPLStyler::stDefault) : FControl->font();
  auto Styler = std::make_unique<TKestrelPLStyler>(Want);
  ApplyFont(*Styler, Font);
  // The control gets the new styler before the assignment below frees the old one; the other way
  // round it would hold a pointer to a deleted lexer in between.
  FControl->setLexer(Styler.get());
  FStyler = std::move(Styler);
}

TSourceStylerKind TSourceMemo::StylerKind() const {
  return FStyler->Kind() == TKestrelPLStyler::TKind::Module ? TSourceStylerKind::Module : TSourceStylerKind::Job;
}

bool TSourceMemo::LoadFromFile(const std::string& FileName) {
  std::string Bytes;
  if (!SysReadRegularFile(FileName, Bytes)) {
    // Fetched at once, before building the message can disturb the last error.
    const int32_t Error = SysGetLastError();
    throw EInOutError("Die Datei " + FileName + " kann nicht gelesen werden: " + SysErrorMessage(Error), Error);
  }
  const TDecodedSource Source = DecodeSourceBytes(Bytes);
  const QByteArray Utf8 = ToUtf8(Source.Text);
  // Reading and decoding are done by now, so a file that cannot be read leaves the present text in
  // place.
  FControl->Send(Sci::SCI_CLEARALL);
  // The length is passed, so zero bytes in the source are appended like any others.
  FControl->SendScintilla(Sci::SCI_APPENDTEXT, Utf8.size(), Utf8.constData());
  FControl->Send(Sci::SCI_GOTOPOS, 0);
  // Otherwise Undo could step back behind the loading to the text of the file before.
  EmptyUndoBuffer();
  return Source.WasUtf8;
}

void TSourceMemo::SaveToFile(const std::string& FileName) {
  std::string Bytes;
  TUnsavableChar Bad;
  // The whole text is encoded before the file is touched: a character without a byte throws here
  // and the file on disk stays as it was.
  if (!EncodeSourceText(Text(), Bytes, Bad))
    throw ESourceCharacter(QStringLiteral("Das Zeichen „%1“ in Zeile %2, Spalte %3 kann nicht gespeichert werden.")
                               .arg(WideToQString(Bad.Char))
                               .arg(Bad.Line)
                               .arg(Bad.Column)
                               .toStdU16String());
  if (!SysReplaceFileContents(FileName, Bytes)) {
    const int32_t Error = SysGetLastError();
    throw EInOutError("Die Datei " + FileName + " kann nicht geschrieben werden: " + SysErrorMessage(Error), Error);
  }
}

std::u16string TSourceMemo::Text() const {
  const long Len = FControl->Send(Sci::SCI_GETLENGTH);
  const QByteArray Bytes = FControl->RangeBytes(0, Len);
  return FromUtf8(Bytes.constData(), size_t(Bytes.size()));
}

void TSourceMemo::SetText(const std::u16string& Text) {
  const QByteArray Utf8 = ToUtf8(Text);
  // Clearing and appending form one step, so a single Undo brings the former text back. Unlike
  // LoadFromFile, this keeps the history.
  FControl->Send(Sci::SCI_BEGINUNDOACTION);
  FControl->Send(Sci::SCI_CLEARALL);
  FControl->SendScintilla(Sci::SCI_APPENDTEXT, Utf8.size(), Utf8.constData());
  FControl->Send(Sci::SCI_ENDUNDOACTION);
}

int32_t TSourceMemo::LineCount() const { return int32_t(FControl->Send(Sci::SCI_GETLINECOUNT)); }

std::u16string TSourceMemo::Line(int32_t L) const {
  if (L < 0 || L >= LineCount()) return {};
  const QByteArray B = FControl->LineBytes(L);
  return FromUtf8(B.constData(), size_t(B.size()));
}

int32_t TSourceMemo::LineLength(int32_t L) const {
  if (L < 0 || L >= LineCount()) return 0;
  // Counted inside the control in the same units as columns, so the result is also the column of
  // the line end; the line break is not included.
  return int32_t(FControl->Send(Sci::SCI_COUNTCODEUNITS, FControl->Send(Sci::SCI_POSITIONFROMLINE, L),
                                FControl->Send(Sci::SCI_GETLINEENDPOSITION, L)));
}

void TSourceMemo::ReplaceLine(int32_t L, const std::u16string& Text) {
  if (L < 0 || L >= LineCount()) return;
  ReplaceBytes(FControl->Send(Sci::SCI_POSITIONFROMLINE, L), FControl->Send(Sci::SCI_GETLINEENDPOSITION, L), Text);
}

void TSourceMemo::ReplaceInLine(int32_t L, int32_t Column, int32_t Length, const std::u16string& Text) {
  if (L < 0 || L >= LineCount()) return;
  const long Start = FControl->PositionOf(L, Column);
  // A Length of 0 or less makes a pure insertion, as PrefixLines uses it. The sum is guarded
  // against overflow: Column 5 with Length INT32_MAX becomes INT32_MAX, which PositionOf turns
  // into the line end, so the line break is not removed.
  const int32_t To = Length <= 0 ? Column : (Column > INT32_MAX - Length ? INT32_MAX : Column + Length);
  ReplaceBytes(Start, std::max(Start, FControl->PositionOf(L, To)), Text);
}

void TSourceMemo::ReplaceBytes(long Start, long End, const std::u16string& Text) {
  // Through the target: SCI_REPLACESEL stops at a zero byte, and the
  // control moves the positions behind the range along with the text.
  const QByteArray Utf8 = ToUtf8(Text);
  FControl->Send(Sci::SCI_SETTARGETSTART, Start);
  FControl->Send(Sci::SCI_SETTARGETEND, End);
  FControl->SendScintilla(Sci::SCI_REPLACETARGET, Utf8.size(), Utf8.constData());
}

// Groups may nest: the step is complete when the outermost one ends, so each call needs its
// EndUndoAction on every way out.
void TSourceMemo::BeginUndoAction() { FControl->Send(Sci::SCI_BEGINUNDOACTION); }
void TSourceMemo::EndUndoAction() { FControl->Send(Sci::SCI_ENDUNDOACTION); }

int32_t TSourceMemo::CaretLine() const {
  int32_t L, C;
  FControl->LineAndColumn(FControl->Send(Sci::SCI_GETCURRENTPOS), L, C);
  return L;
}

int32_t TSourceMemo::CaretColumn() const {
  int32_t L, C;
  FControl->LineAndColumn(FControl->Send(Sci::SCI_GETCURRENTPOS), L, C);
  return C;
}

void TSourceMemo::SetCaret(int32_t Line, int32_t Column) {
  // SCI_GOTOPOS also drops the selection and scrolls the caret into view, so a caller that needs
  // the old top line must read it first.
  FControl->Send(Sci::SCI_GOTOPOS, FControl->PositionOf(Line, Column));
}

void TSourceMemo::EnsureCaretVisible() { FControl->Send(Sci::SCI_SCROLLCARET); }

bool TSourceMemo::HasSelection() const {
  return FControl->Send(Sci::SCI_GETSELECTIONSTART) != FControl->Send(Sci::SCI_GETSELECTIONEND);
}

void TSourceMemo::GetSelection(int32_t& LineFrom, int32_t& ColumnFrom, int32_t& LineTo, int32_t& ColumnTo) const {
  // Start and end are ordered by position, not by how the user dragged: From is not behind To even
  // when the caret stands at the front.
  FControl->LineAndColumn(FControl->Send(Sci::SCI_GETSELECTIONSTART), LineFrom, ColumnFrom);
  FControl->LineAndColumn(FControl->Send(Sci::SCI_GETSELECTIONEND), LineTo, ColumnTo);
}

void TSourceMemo::SetSelection(int32_t LineFrom, int32_t ColumnFrom, int32_t LineTo, int32_t ColumnTo) {
  // The first position becomes the anchor and the second the caret, so passing them in reverse
  // order puts the caret at the front.
  FControl->Send(Sci::SCI_SETSEL, FControl->PositionOf(LineFrom, ColumnFrom), FControl->PositionOf(LineTo, ColumnTo));
}

std::u16string TSourceMemo::SelectedText() const {
  const QByteArray B = FControl->RangeBytes(FControl->Send(Sci::SCI_GETSELECTIONSTART),
                                            FControl->Send(Sci::SCI_GETSELECTIONEND));
  return FromUtf8(B.constData(), size_t(B.size()));
}

void TSourceMemo::ReplaceSelection(const std::u16string& Text) {
  const long Start = FControl->Send(Sci::SCI_GETSELECTIONSTART);
  ReplaceBytes(Start, FControl->Send(Sci::SCI_GETSELECTIONEND), Text);
  // After a replacement the target spans the new text, so its end is the place right behind it.
  // ReplaceAndFind depends on this: a search downward goes on after the inserted text and not
  // inside it.
  FControl->Send(Sci::SCI_GOTOPOS, FControl->Send(Sci::SCI_GETTARGETEND));
}

std::u16string TSourceMemo::WordAtCaret() const {
  const std::u16string L = Line(CaretLine());
  // Both ends start at the caret and grow apart, so a caret directly behind a word still finds it,
  // and one between two other characters gives an empty string.
  size_t From = std::min(size_t(CaretColumn()), L.size()), To = From;
  while (From > 0 && IsSourceWordChar(L[From - 1])) --From;
  while (To < L.size() && IsSourceWordChar(L[To])) ++To;
  return L.substr(From, To - From);
}

QPoint TSourceMemo::CaretPoint() const {
  const long Pos = FControl->Send(Sci::SCI_GETCURRENTPOS);
  const QPoint InControl(int(FControl->Send(Sci::SCI_POINTXFROMPOSITION, 0, Pos)),
                         int(FControl->Send(Sci::SCI_POINTYFROMPOSITION, 0, Pos)));
  // The control answers in coordinates of its viewport; callers get them relative to the memo.
  return FControl->viewport()->mapTo(const_cast<TSourceMemo*>(this), InControl);
}

int32_t TSourceMemo::LineHeight() const { return int32_t(FControl->Send(Sci::SCI_TEXTHEIGHT, 0)); }

// Scintilla counts display lines here. They equal text lines because the constructor switches
// wrapping and folding off; with either on, TopLine and SetTopLine would need a conversion.
int32_t TSourceMemo::TopLine() const { return int32_t(FControl->Send(Sci::SCI_GETFIRSTVISIBLELINE)); }
int32_t TSourceMemo::VisibleLines() const { return int32_t(FControl->Send(Sci::SCI_LINESONSCREEN)); }
void TSourceMemo::SetTopLine(int32_t Line) { FControl->Send(Sci::SCI_SETFIRSTVISIBLELINE, std::max(Line, 0)); }

void TSourceMemo::SetBreakpointFlag(int32_t Line, bool On) {
  if (Line < 0 || Line >= LineCount()) return;
  // Scintilla would put a second copy of the marker on a line that has one, and a single
  // markerDelete would then take only one of them away.
  if (On == BreakpointFlag(Line)) return;
  if (On)
    FControl->markerAdd(Line, BreakpointMarker);
  else
    FControl->markerDelete(Line, BreakpointMarker);
}

bool TSourceMemo::BreakpointFlag(int32_t Line) const {
  return (FControl->markersAtLine(Line) & (1 << BreakpointMarker)) != 0;
}

std::vector<int32_t> TSourceMemo::BreakpointLines() const {
  std::vector<int32_t> Lines;
  // The markers in the control are the only record of the breakpoints. They move with their lines
  // during editing, so the list is collected anew, in ascending order, until markerFindNext
  // answers -1.
  for (int L = FControl->markerFindNext(0, 1 << BreakpointMarker); L >= 0;
       L = FControl->markerFindNext(L + 1, 1 << BreakpointMarker))
    Lines.push_back(L);
  return Lines;
}

void TSourceMemo::ClearBreakpointFlags() { FControl->markerDeleteAll(BreakpointMarker); }

void TSourceMemo::AddErrorMark(int32_t Line, int32_t Start, int32_t Length) {
  if (Line < 0 || Line >= LineCount() || Length <= 0) return;
  const long From = FControl->PositionOf(Line, Start);
  // Added in 64 bits, so a huge Length means "to the line end" instead of overflowing. Start 4 and
  // Length 195 on a line of 10 characters mark columns 4 to 9.
  const long To = FControl->PositionOf(Line, int64_t(Start) + Length > INT32_MAX ? INT32_MAX : Start + Length);
  // A start at or past the line end, or an empty line, leaves no character to underline.
  if (To <= From) return;
  // Filling and clearing act on whichever indicator is current, so it is chosen anew before each
  // use.
  FControl->Send(Sci::SCI_SETINDICATORCURRENT, ErrorIndicator);
  FControl->Send(Sci::SCI_INDICATORFILLRANGE, From, To - From);
}

void TSourceMemo::ClearErrorMarks() {
  FControl->Send(Sci::SCI_SETINDICATORCURRENT, ErrorIndicator);
  FControl->Send(Sci::SCI_INDICATORCLEARRANGE, 0, FControl->Send(Sci::SCI_GETLENGTH));
}

std::vector<TSourceMemo::TErrorMark> TSourceMemo::ErrorMarks() const {
  std::vector<TErrorMark> Marks;
  const long Len = FControl->Send(Sci::SCI_GETLENGTH);
  long Pos = 0;
  while (Pos < Len) {
    // The end of the run that holds Pos, be it marked or not: the loop hops from run to run and
    // keeps those with a value. Marks that touch or overlap therefore come back as one.
    const long End = FControl->Send(Sci::SCI_INDICATOREND, ErrorIndicator, Pos);
    if (FControl->Send(Sci::SCI_INDICATORVALUEAT, ErrorIndicator, Pos) != 0) {
      TErrorMark M;
      int32_t EndLine, EndColumn;
      FControl->LineAndColumn(Pos, M.Line, M.Start);
      FControl->LineAndColumn(End, EndLine, EndColumn);
      // Holds while a mark ends on the line it began on, which is how AddErrorMark sets it.
      M.Length = EndColumn - M.Start;
      Marks.push_back(M);
    }
    // An answer that does not lead past Pos would repeat the same step for ever.
    if (End <= Pos) break;
    Pos = End;
  }
  return Marks;
}

void TSourceMemo::SetExecutionLine(int32_t Line) {
  // The marks stand on the line they were set on unless editing moved them;
  // then they are looked for over the whole text.
  constexpr unsigned Marks = (1u << ExecutionArrowMarker) | (1u << ExecutionLineMarker);
  // Both markers have to be on the remembered line; with just one or none there, the marks count
  // as moved and are removed everywhere.
  const bool marked = FExecutionLine >= 0 && (unsigned(FControl->markersAtLine(FExecutionLine)) & Marks) == Marks;
  // Already shown there: nothing to redraw.
  if (marked && Line == FExecutionLine) return;
  if (marked) {
    FControl->markerDelete(FExecutionLine, ExecutionArrowMarker);
    FControl->markerDelete(FExecutionLine, ExecutionLineMarker);
  } else if (FExecutionLine >= 0) {
    // Only the two execution markers go; breakpoints have their own number and stay.
    FControl->markerDeleteAll(ExecutionArrowMarker);
    FControl->markerDeleteAll(ExecutionLineMarker);
  }
  // A line out of range, -1 included, is remembered as -1, so the next call has no old marks to
  // look for.
  FExecutionLine = (Line >= 0 && Line < LineCount()) ? Line : -1;
  if (FExecutionLine < 0) return;
  FControl->markerAdd(FExecutionLine, ExecutionArrowMarker);
  FControl->markerAdd(FExecutionLine, ExecutionLineMarker);
}

void TSourceMemo::Undo() { FControl->undo(); }
void TSourceMemo::Redo() { FControl->redo(); }
bool TSourceMemo::CanUndo() const { return FControl->isUndoAvailable(); }
bool TSourceMemo::CanRedo() const { return FControl->isRedoAvailable(); }
void TSourceMemo::EmptyUndoBuffer() {
  FControl->Send(Sci::SCI_EMPTYUNDOBUFFER);
  // The text as it stands now counts as unmodified for the control.
  FControl->Send(Sci::SCI_SETSAVEPOINT);
}
void TSourceMemo::Cut() { FControl->cut(); }
void TSourceMemo::Copy() { FControl->copy(); }
void TSourceMemo::Paste() { FControl->paste(); }
void TSourceMemo::DeleteSelection() { FControl->removeSelectedText(); }
void TSourceMemo::SelectAll() { FControl->selectAll(true); }
bool TSourceMemo::Overwrite() const { return FControl->overwriteMode(); }
void TSourceMemo::SetOverwrite(bool On) {
  // Reports real changes only. A change made by key does not pass through here but is reported by
  // keyPressEvent.
  if (On == Overwrite()) return;
  FControl->setOverwriteMode(On);
  if (OnOverwriteChanged) OnOverwriteChanged();
}
bool TSourceMemo::ReadOnly() const { return FControl->isReadOnly(); }
void TSourceMemo::SetReadOnly(bool On) { FControl->setReadOnly(On); }

bool TSourceMemo::Find(const std::u16string& Pattern, const TSourceFindOptions& Options) {
  const std::u16string All = Text();
  int32_t L1, C1, L2, C2;
  GetSelection(L1, C1, L2, C2);
  // Offsets in UTF-16 units of the whole text.
  auto Offset = [this](int32_t L, int32_t C) {
    // Counted from the start of the text, so line breaks are included, just as in the string that
    // is searched.
    return size_t(FControl->Send(Sci::SCI_COUNTCODEUNITS, 0, FControl->PositionOf(L, C)));
  };
  // Downward the search starts behind the selection, so the match selected by the call before is
  // not found again; upward it starts at the selection's beginning.
  const size_t From = Options.Down ? Offset(L2, C2) : Offset(L1, C1);
  const size_t At = SourceFindText(All, Pattern, Options, From);
  if (At == std::u16string::npos) return false;
  // The hit is an offset in units and has to become a byte position: in "Größe x" the "x" is at
  // offset 6 but at byte 8. The end is measured from there, as a match is as long as the pattern.
  const long Start = FControl->Send(Sci::SCI_POSITIONRELATIVECODEUNITS, 0, long(At));
  const long End = FControl->Send(Sci::SCI_POSITIONRELATIVECODEUNITS, Start, long(Pattern.size()));
  FControl->Send(Sci::SCI_SETSEL, Start, End);
  return true;
}

bool TSourceMemo::ReplaceAndFind(const std::u16string& Pattern, const std::u16string& With,
                                 const TSourceFindOptions& Options) {
  const std::u16string Selected = SelectedText();
  // Replaces only when the selection itself is a match, found at its start and of the pattern's
  // length. With anything else selected, the first call just moves to a match and changes nothing.
  if (!Selected.empty() && SourceFindText(Selected, Pattern, Options, 0) == 0 && Selected.size() == Pattern.size())
    ReplaceSelection(With);
  // The result tells whether a further match was found, not whether something was replaced.
  return Find(Pattern, Options);
}

int32_t TSourceMemo::ReplaceAll(const std::u16string& Pattern, const std::u16string& With,
                                const TSourceFindOptions& Options) {
  TSourceFindOptions Forward = Options;
  Forward.Down = true;
  // The search runs on a copy of the text as it was, so a replacement that contains the pattern is
  // not replaced again.
  const std::u16string All = Text();
  // The matches' byte ranges, found from the start, replaced from the end
  // so that the ranges before stay where they are.
  std::vector<std::pair<long, long>> Ranges;
  long Pos = 0;
  size_t Offset = 0;
  // Going on behind each match keeps matches from overlapping: "aa" in "aaaa" is found at 0 and 2.
  // The step of at least 1 gets the loop past an empty pattern.
  for (size_t At = 0; (At = SourceFindText(All, Pattern, Forward, At)) != std::u16string::npos;
       At += std::max<size_t>(Pattern.size(), 1)) {
    // Measured from the previous match instead of the text start, so the conversion passes over
    // the text once and not once per match.
    Pos = FControl->Send(Sci::SCI_POSITIONRELATIVECODEUNITS, Pos, long(At - Offset));
    Offset = At;
    Ranges.emplace_back(Pos, FControl->Send(Sci::SCI_POSITIONRELATIVECODEUNITS, Pos, long(Pattern.size())));
  }
  if (Ranges.empty()) return 0;
  BeginUndoAction();
  for (auto R = Ranges.rbegin(); R != Ranges.rend(); ++R) ReplaceBytes(R->first, R->second, With);
  EndUndoAction();
  return int32_t(Ranges.size());
}

void TSourceMemo::RunDialogSearch(const TFindOptions& Dialog, bool Replace) {
  TSourceFindOptions Options;
  Options.WholeWord = Dialog.WholeWord;
  Options.MatchCase = Dialog.MatchCase;
  Options.Down = Dialog.Down;
  // Told before the search, so the text is passed on even when it is not found.
  if (OnDialogFind) OnDialogFind(Dialog.FindText);
  bool Found;
  if (!Replace)
    Found = Find(Dialog.FindText, Options);
  else if (Dialog.ReplaceAll)
    Found = ReplaceAll(Dialog.FindText, Dialog.ReplaceText, Options) > 0;
  else
    Found = ReplaceAndFind(Dialog.FindText, Dialog.ReplaceText, Options);
  if (Found)
    EnsureCaretVisible();
  else
    MessageBox(u"Der Text wurde nicht gefunden.", u"Information", MB_OK | MB_ICONINFORMATION);
}

void TSourceMemo::ShowFindDialog(const std::u16string& Text) {
  // Made at the first call and kept, so later calls show the same dialog again.
  if (!FFindDialog) {
    FFindDialog = std::make_unique<TFindDialog>(TFindDialog::TKind::Find, window());
    FFindDialog->ShowDirection();
    FFindDialog->OnFind = [this](const TFindOptions& O) { RunDialogSearch(O, false); };
  }
  // An empty text leaves the dialog's search text as it is.
  if (!Text.empty()) FFindDialog->SetFindText(Text);
  FileDialogService().ShowFindDialog(*FFindDialog);
}

void TSourceMemo::ShowReplaceDialog() {
  if (!FReplaceDialog) {
    FReplaceDialog = std::make_unique<TFindDialog>(TFindDialog::TKind::Replace, window());
    FReplaceDialog->ShowDirection();
    // The find button of the replace dialog only searches; just OnReplace may change the text.
    FReplaceDialog->OnFind = [this](const TFindOptions& O) { RunDialogSearch(O, false); };
    FReplaceDialog->OnReplace = [this](const TFindOptions& O) { RunDialogSearch(O, true); };
  }
  FileDialogService().ShowFindDialog(*FReplaceDialog);
}

// The styler keeps the editor's font; the control's own font is not used
// while a styler is set.
std::string TSourceMemo::EditorFontName() const { return FStyler->font(TKestrelPLStyler::stDefault).family().toStdString(); }
int32_t TSourceMemo::EditorFontSize() const { return FStyler->font(TKestrelPLStyler::stDefault).pointSize(); }

void TSourceMemo::SetEditorFont(const std::string& Name, int32_t Size) {
  // QFont takes no point size of 0 or below, hence the lower bound.
  QFont Font(QString::fromStdString(Name), std::max(Size, 1));
  // If the named family is not installed, Qt is asked to substitute a typewriter face, so that
  // columns still line up.
  Font.setStyleHint(QFont::TypeWriter);
  FControl->setFont(Font);
  ApplyFont(*FStyler, Font);
}

int32_t TSourceMemo::TabWidth() const { return FControl->tabWidth(); }
void TSourceMemo::SetTabWidth(int32_t Width) { FControl->setTabWidth(std::clamp(Width, 1, 20)); }

bool TSourceMemo::Print(TPrinter& Printer) {
  if (!Printer.BeginDoc()) return false;
  QPainter& P = *Printer.Canvas();
  const QRect Page(0, 0, Printer.PageWidth(), Printer.PageHeight());
  // Half an inch of border on every side.
  const QRect Area = Page.adjusted(Printer.PixelsPerInchX() / 2, Printer.PixelsPerInchY() / 2,
                                   -Printer.PixelsPerInchX() / 2, -Printer.PixelsPerInchY() / 2);
  FControl->Send(Sci::SCI_SETPRINTCOLOURMODE, QsciScintilla::SC_PRINT_COLOURONWHITE);
  // Long lines are wrapped on paper although they are not on screen, where one can scroll.
  FControl->Send(Sci::SCI_SETPRINTWRAPMODE, QsciScintilla::SC_WRAP_WORD);
  const long Length = FControl->Send(Sci::SCI_GETLENGTH);
  long Pos = 0;
  bool First = true;
  do {
    // BeginDoc has opened the first page already, so a new one is asked for only before the second
    // and later ones.
    if (!First) Printer.NewPage();
    First = false;
    // The 1 asks for drawing, not just measuring; the answer is the position where the next page
    // has to begin.
    const long Next = FControl->SendScintilla(Sci::SCI_FORMATRANGE, 1, &P, Area, Pos, Length);
    // No progress means that the text is empty or that not even one line fits the area, and going
    // on would produce pages without end.
    if (Next <= Pos) break;
    Pos = Next;
  } while (Pos < Length);
  Printer.EndDoc();
  return true;
}

QWidget* TSourceMemo::Control() const { return FControl; }

std::vector<std::string> FixedPitchFontNames() {
  std::vector<std::string> Names;
  for (const QString& Family : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(Family)) Names.push_back(Family.toStdString());
  // Compares bytes, so capitals come before small letters whatever the language.
  std::sort(Names.begin(), Names.end());
  return Names;
}
