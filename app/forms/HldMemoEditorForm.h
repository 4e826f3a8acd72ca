// The memo editor window: a small window, always on top, that edits one
// memo field outside its form in a frameless data-bound memo filling it.
// Enter and Tab go into the text.  Closing takes a changed value into the
// record and frees the window; Ctrl+F4, on its release, closes it.
#pragma once

#include <functional>
#include <string>

#include "app/forms/HldStandardForm.h"

class QKeyEvent;
class TDataSource;
class THldDBMemo;

class THldMemoEditorForm : public THldStandardForm {
public:
  explicit THldMemoEditorForm(TComponent* AOwner);
  ~THldMemoEditorForm() override;

  THldDBMemo* Memo() const { return FMemo; }

  void SetAllowExport(bool Value);
  // Only when Name differs from the memo's field.
  void SetDataField(const std::string& Name);
  void SetDataSource(TDataSource* Source);
  void SetFormatting(bool Value);

  // Raised once the window closed, with the window.
  std::function<void(THldMemoEditorForm* Window)> WindowClosed;

protected:
  void DoClose(TCloseAction& Action) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  THldDBMemo* FMemo;
};
