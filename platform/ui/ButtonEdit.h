// A button edit: the edit base, on one line or several, with one ellipsis
// button at the top right.  The button has an enabled flag of its own (the
// text may be read-only while the button still works, and the other way
// round) and one click event.
#pragma once

#include <functional>

#include "platform/ui/EditBase.h"

class TButtonEditBase : public TEditBase {
public:
  explicit TButtonEditBase(QWidget* Parent = nullptr, bool MultiLine = false);

  QToolButton* EllipsisButton() const { return FButton; }
  bool ButtonEnabled() const { return FButtonEnabled; }
  void SetButtonEnabled(bool Value);

  // The button was clicked (or Ctrl+Enter pressed in the editor).
  std::function<void()> OnButtonClick;

protected:
  bool InnerKeyPress(QKeyEvent* Event) override;

private:
  void Click();

  QToolButton* FButton;
  bool FButtonEnabled = true;
};
