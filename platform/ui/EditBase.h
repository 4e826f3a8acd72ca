// The base of the edit controls: a frame that paints its own border around
// one inner editor, a line editor or a multi-line one.
//
// The control has four styles: normal, disabled, focused and hot (the mouse
// over it).  Each holds a colour, a font, a border style with its edges, a
// look-and-feel kind and a native flag; the one in force is the disabled
// style while the control is disabled, else the focused one while the inner
// editor has the focus, else the hot one while the mouse is over it, else
// the normal one.  One painter draws every border style; an underline is a
// single border on the bottom edge alone.
//
// An input mask (EditMask.h) is applied while the user types: the editor
// then always shows the mask's display text, and EditValue gives the
// stored value.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/Graphics.h"
#include "platform/ui/EditMask.h"

class QPainter;
class QToolButton;

enum class TEditBorderStyle : uint8_t { ebsNone, ebsSingle, ebsThick, ebsFlat, ebs3D, ebsUltraFlat };
enum class TLookAndFeelKind : uint8_t { lfFlat, lfStandard, lfUltraFlat };
enum : uint8_t { bLeft = 1, bTop = 2, bRight = 4, bBottom = 8 };
constexpr uint8_t bAllEdges = bLeft | bTop | bRight | bBottom;

struct TEditStyle {
  TColor Color = clWindow;
  TFont Font;
  TEditBorderStyle BorderStyle = TEditBorderStyle::ebs3D;
  uint8_t Edges = bAllEdges;
  TLookAndFeelKind Kind = TLookAndFeelKind::lfStandard;
  bool NativeStyle = true;
};

enum class TEditStyleKind : uint8_t { Normal, Disabled, Focused, Hot };

struct TEditEdgeWidths {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The painter of the borders: the width of each edge of a style, and the
// border drawn inside Rect.  Highlighted: the control is focused or hot
// (an ultra-flat border then takes the highlight colour).
TEditEdgeWidths EditBorderWidths(const TEditStyle& Style);
void PaintEditBorder(QPainter& Painter, const QRect& Rect, const TEditStyle& Style, bool Highlighted);

// The colours the painter uses, fixed so that a border looks the same on
// every desktop.
namespace EditBorderColors {
constexpr QRgb Frame = 0xFF000000;
constexpr QRgb Shadow = 0xFF808080;
constexpr QRgb DarkShadow = 0xFF404040;
constexpr QRgb Light = 0xFFD4D0C8;
constexpr QRgb Highlight = 0xFFFFFFFF;
constexpr QRgb HotFrame = 0xFF316AC5;
}  // namespace EditBorderColors

// The multi-line inner editor: the text wraps, and Up and Down move the
// caret by the text's own lines (line feeds), keeping the column where the
// target line is long enough, otherwise to its end.  Each move empties the
// selection.
class TMultiLineInnerEdit : public QPlainTextEdit {
public:
  explicit TMultiLineInnerEdit(QWidget* Parent);
  // False on the first line (Up) or the last one (Down): nothing moves.
  bool MoveCaretLine(bool Down);

protected:
  void keyPressEvent(QKeyEvent* Event) override;
};

// The rich-text inner editor: pasted or dropped content arrives as its
// plain text, never with the formats of another program.
class TRichInnerEdit : public QTextEdit {
public:
  explicit TRichInnerEdit(QWidget* Parent);

protected:
  void insertFromMimeData(const QMimeData* Source) override;
};

class TEditBase : public QWidget {
public:
  explicit TEditBase(QWidget* Parent = nullptr);
  ~TEditBase() override;

  // Replaces the line editor by the multi-line one; once, before use.
  void MakeMultiLine();
  bool MultiLine() const { return FTextEdit != nullptr; }
  QLineEdit* LineEdit() const { return FLineEdit; }
  TMultiLineInnerEdit* TextEdit() const { return FTextEdit; }
  // Replaces the line editor by the rich-text one; once, before use.  Text
  // and SetText then read and write its plain text.
  void MakeRichText();
  TRichInnerEdit* RichEdit() const { return FRichEdit; }
  QWidget* InnerEdit() const;

  // A style; call StyleChanged after changing one.
  TEditStyle& Style(TEditStyleKind Kind = TEditStyleKind::Normal) { return FStyles[static_cast<int>(Kind)]; }
  const TEditStyle& Style(TEditStyleKind Kind = TEditStyleKind::Normal) const {
    return FStyles[static_cast<int>(Kind)];
  }
  void StyleChanged();
  TEditStyleKind ActiveStyleKind() const;
  const TEditStyle& ActiveStyle() const { return Style(ActiveStyleKind()); }
  // With parent colour the control shows its parent's background instead
  // of its style's colour.
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool Value);
  // The background shown now.
  QColor BackgroundColor() const;
  // The inner editor's place: the border widths plus one pixel of space.
  TEditEdgeWidths ContentOffsets() const;

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool Password() const;
  void SetPassword(bool Value);
  // The class library's alignment: 0 left, 1 right, 2 centre.
  uint8_t Alignment() const { return FAlignment; }
  void SetAlignment(uint8_t Value);
  // The mask text (Windows-1252); empty for none.  The shown text is kept
  // as far as it fits the new mask.
  const std::string& EditMask() const { return FEditMaskText; }
  void SetEditMask(const std::string& Value);
  const TEditMask& Mask() const { return FMask; }

  // The text shown, Windows-1252 (with a mask: its display text).
  std::string Text() const;
  void SetText(const std::string& Value);
  QString DisplayText() const;
  void SetDisplayText(const QString& Value);
  // The value to store: the text, or through the mask its stored value
  // (raises EEditMaskError for a partly filled input).
  std::string EditValue() const;
  // Shows a stored value (through the mask when there is one).
  void SetEditValue(const std::string& Value);
  // Types Text at the caret as the user would (mask applied); nothing
  // while read-only.
  void TypeText(const QString& Text);
  // The most characters the user may type; 0 for no limit.  Only typing
  // is held to it: a pasted text or a program's is taken whole, so that
  // what does not fit is refused where it is stored instead of being cut.
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t Value) { FMaxLength = Value; }

  // The user changed the text.
  std::function<void()> OnChange;
  // The user committed the edited value (Enter, or the focus left).
  std::function<void()> OnCommit;

  // The buttons at the right edge inside the border, left to right in the
  // order they were added.
  const std::vector<QToolButton*>& Buttons() const { return FButtons; }

protected:
  // A new button at the right edge, inside the border; the inner editor
  // keeps the rest of the width.  The button stands at the top, one line
  // high, also in a multi-line control.  Hidden buttons take no room.
  QToolButton* AddButton();
  // The drop-down button: a click, Alt+Down or F4 opens the popup
  // (DropDown) or closes it; the focus leaving the control closes it.
  QToolButton* AddDropDownButton();
  virtual void DropDown() {}
  virtual void CloseUp() {}
  virtual bool DroppedDown() const { return false; }
  // Opens Popup (a Qt::Popup window) under the control, or above it where
  // the screen has no room below; at least as wide as the control.
  void DropDownBelow(QWidget* Popup);
  // A locked editor takes no typing, though the control is not read-only
  // (a list chooses its value).
  void SetTypingLocked(bool Value);
  bool TypingLocked() const { return FTypingLocked; }
  // Lays the inner editor and the buttons out again.
  void Relayout() { LayoutInner(); }
  // A bar inside the border above the inner editor, as high as its size
  // hint while it is visible (call Relayout after showing or hiding it).
  void SetTopBar(QWidget* Bar);

  // A key for the inner editor before it sees it; true when handled (the
  // editor then does not see it).
  virtual bool InnerKeyPress(QKeyEvent* Event);
  // The edited value was committed (Enter, or the focus left); tells
  // OnCommit.
  virtual void ValueCommitted();
  // The inner editor gained or lost the focus.
  virtual void InnerFocusChanged(bool Focused, Qt::FocusReason Reason);

  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void SetupInner(QWidget* Inner);
  void LayoutInner();
  void ApplyStyle();
  void ApplyStyleLook();
  void ApplyEditable();
  bool MaskKeyPress(QKeyEvent* Event);
  // A typed character would make the text longer than MaxLength.
  bool TypingExceedsMaxLength(const QKeyEvent& Event) const;
  void TextEdited();

  TEditStyle FStyles[4];
  std::vector<QToolButton*> FButtons;
  bool FHasDropDown = false;
  QLineEdit* FLineEdit = nullptr;
  TMultiLineInnerEdit* FTextEdit = nullptr;
  TRichInnerEdit* FRichEdit = nullptr;
  QWidget* FTopBar = nullptr;
  bool FReadOnly = false;
  bool FTypingLocked = false;
  bool FHot = false;
  bool FSettingText = false;
  bool FPassword = false;
  bool FParentColor = false;
  uint8_t FAlignment = 0;
  int32_t FMaxLength = 0;
  std::string FEditMaskText;
  TEditMask FMask;
  // The colours and font last given.
  bool FStyleApplied = false;
  QColor FAppliedBack, FAppliedText;
  TFont FAppliedFont;
};
