// A check box: a painted box and its caption, aligned together at the
// left, the centre or the right of the control, on the control's colour or
// transparent.  A focused check box frames its caption.  A click or Space
// toggles it unless it is read-only.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "platform/classlib/Graphics.h"
#include "platform/ui/StdControls.h"

class TCheckBoxBase : public QWidget {
public:
  explicit TCheckBoxBase(QWidget* Parent = nullptr);

  // Windows-1252.
  std::string Caption() const;
  void SetCaption(const std::string& Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // A transparent check box paints no background.
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  // The background of an opaque check box (clDefault: the window's).
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  // The background while focused (clDefault: the colour above).
  TColor ColorFocused() const { return FColorFocused; }
  void SetColorFocused(TColor Value);

  // Where the box and the caption stand now.
  QRect BoxRect() const;
  QRect CaptionRect() const;

  // The user toggled the box.
  std::function<void()> OnChange;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

private:
  void Toggle();

  QString FCaption;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  bool FChecked = false;
  bool FReadOnly = false;
  bool FTransparent = false;
  bool FPressed = false;
  TColor FColor = clDefault;
  TColor FColorFocused = clDefault;
};
