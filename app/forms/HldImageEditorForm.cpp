/*
 * Gives the whole window area to one picture control, passes field, data source and export setting
 * on to it, and watches its events for the closing key. Closing runs the base class first and then
 * tells whoever set WindowClosed.
 */
#include "app/forms/HldImageEditorForm.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/forms/HldImage.h"

THldImageEditorForm::THldImageEditorForm(TComponent* AOwner) : THldStandardForm(AOwner) {
  WindowKind = 10;
  SetBorderIcons(biSystemMenu);
  SetFormStyle(TFormStyle::fsStayOnTop);
  resize(599, 460);
  FImage = new THldImage(this);
  FImage->SetFrameType(THldFrameType::ftNone);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FImage);
  // The window sees the keys before its picture control does.
  FImage->installEventFilter(this);
}

THldImageEditorForm::~THldImageEditorForm() { FImage->removeEventFilter(this); }

void THldImageEditorForm::SetAllowExport(bool Value) { FImage->SetAllowExport(Value); }

void THldImageEditorForm::SetDataField(const std::string& Name) {
  if (Name != FImage->DataField()) FImage->SetDataField(Name);
}

void THldImageEditorForm::SetDataSource(TDataSource* Source) { FImage->SetDataSource(Source); }

void THldImageEditorForm::DoClose(TCloseAction& Action) {
  THldStandardForm::DoClose(Action);
  // The callback is optional, and calling an empty std::function would throw.
  if (WindowClosed) WindowClosed(this);
}

bool THldImageEditorForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(Event);
    // The Alt bit is tested alone, so Alt with Shift or Ctrl closes too. Returning true keeps this
    // release from the control.
    if (key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier) != 0) {
      Close();
      return true;
    }
  }
  return THldStandardForm::eventFilter(Watched, Event);
}
