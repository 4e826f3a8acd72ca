/*
 * Wraps one data-bound memo in a window and passes the caller's settings straight on to it, so the
 * window keeps no copy of them. Keys for the memo's inner editor go through eventFilter first.
 * Closing goes through DoClose, which writes a changed text back before WindowClosed is raised.
 */
#include "app/forms/HldMemoEditorForm.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/forms/HldControls.h"
#include "app/forms/HldMemo.h"

THldMemoEditorForm::THldMemoEditorForm(TComponent* AOwner) : THldStandardForm(AOwner) {
  WindowKind = 10;
  SetBorderIcons(biSystemMenu);
  SetFormStyle(TFormStyle::fsStayOnTop);
  move(205, 110);
  resize(487, 304);
  FMemo = new THldDBMemo(this);
  FMemo->SetFrameType(THldFrameType::ftNone);
  FMemo->SetWantReturns(true);
  FMemo->SetWantTabs(true);
  // Only name and size are taken over; the rest of the memo's own font stays.
  if (!MemoFont().Name.empty()) {
    TFont font = FMemo->GetFont();
    font.Name = MemoFont().Name;
    font.Size = MemoFont().Size;
    FMemo->SetFont(font);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FMemo);
  // The window sees the keys before its memo does.
  FMemo->InnerEdit()->installEventFilter(this);
}

THldMemoEditorForm::~THldMemoEditorForm() { FMemo->InnerEdit()->removeEventFilter(this); }

void THldMemoEditorForm::SetAllowExport(bool Value) { FMemo->SetAllowExport(Value); }

void THldMemoEditorForm::SetDataField(const std::string& Name) {
  if (Name != FMemo->GetDataField()) FMemo->SetDataField(Name);
}

void THldMemoEditorForm::SetDataSource(TDataSource* Source) { FMemo->SetDataSource(Source); }

void THldMemoEditorForm::SetFormatting(bool Value) { FMemo->SetFormatting(Value); }

void THldMemoEditorForm::DoClose(TCloseAction& Action) {
  // If UpdateRecord raises, neither the base class nor WindowClosed is reached.
  if (FMemo->Modified()) FMemo->UpdateRecord();
  THldStandardForm::DoClose(Action);
  if (WindowClosed) WindowClosed(this);
}

bool THldMemoEditorForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(Event);
    // Only the Ctrl bit is tested, so other modifiers held with it do not matter.
    if (key->key() == Qt::Key_F4 && (key->modifiers() & Qt::ControlModifier) != 0) {
      Close();
      return true;
    }
  }
  return THldStandardForm::eventFilter(Watched, Event);
}
