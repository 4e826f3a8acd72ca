// The picture editor window: a window, always on top, with one picture
// control filling it that shows and edits a picture field of the current
// record outside its form.  The window sees the keys before its control
// does; Alt+F4, on its release, closes it.  Closing frees the window.
#pragma once

#include <functional>
#include <string>

#include "app/forms/HldStandardForm.h"

class TDataSource;
class THldImage;

class THldImageEditorForm : public THldStandardForm {
public:
  explicit THldImageEditorForm(TComponent* AOwner);
  ~THldImageEditorForm() override;

  THldImage* Image() const { return FImage; }

  void SetAllowExport(bool Value);
  // Only when Name differs from the control's field.
  void SetDataField(const std::string& Name);
  void SetDataSource(TDataSource* Source);

  // Raised once the window closed, with the window.
  std::function<void(THldImageEditorForm* Window)> WindowClosed;

protected:
  void DoClose(TCloseAction& Action) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  THldImage* FImage;
};
