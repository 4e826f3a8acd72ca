/*
 * Implements the behaviour form controls share through their delegate, and the error reporting for
 * member calls from the language host. Font and colour go to the edit style when the control has
 * one and to its plain properties otherwise, so callers need not know which kind they hold.
 */
#include "app/forms/HldMaskControl.h"

#include "access/KdbDataSetErrors.h"
#include "app/forms/model/HldRecordStrings.h"

namespace {

// Built on first use, so it is ready even during static initialisation. A successful call does not
// clear it.
std::u16string& LastError() {
  static std::u16string Text;
  return Text;
}

}  // namespace

IHldMaskControl* MaskControlOf(TComponent* Component) { return dynamic_cast<IHldMaskControl*>(Component); }

void THldMaskControlImpl::SetHldName(const std::string& Value) {
  FHldName = Value;
  TComponent* self = FControl.ControlComponent();
  std::string ident = MakeValidIdentifier(Value);
  TComponent* owner = self->Owner();
  if (owner == nullptr) {
    self->SetName(ident);
    return;
  }
  // With "Kunde" and "Kunde1" held by others, the component becomes "Kunde2". Finding itself
  // counts as free, so setting the same name again adds no suffix. FHldName keeps the text as
  // given.
  for (int32_t suffix = 0;; ++suffix) {
    std::string name = suffix == 0 ? ident : ident + std::to_string(suffix);
    TComponent* found = owner->FindComponent(name);
    if (found == nullptr || found == self) {
      self->SetName(name);
      return;
    }
  }
}

TFont THldMaskControlImpl::GetFont() const { return FControl.EditStyle ? FControl.EditStyle->Font : FControl.PlainFont(); }

void THldMaskControlImpl::SetFont(const TFont& Value) {
  if (FControl.EditStyle)
    FControl.EditStyle->Font = Value;
  else
    FControl.SetPlainFont(Value);
}

TColor THldMaskControlImpl::GetColor() const {
  return FControl.EditStyle ? FControl.EditStyle->Color : FControl.PlainColor();
}

void THldMaskControlImpl::SetColor(TColor Value) {
  if (FControl.EditStyle)
    FControl.EditStyle->Color = Value;
  else
    FControl.SetPlainColor(Value);
}

TColor THldMaskControlImpl::GetColorFocused() const {
  return FControl.EditStyle ? FControl.EditStyle->ColorFocused : clDefault;
}

void THldMaskControlImpl::SetColorFocused(TColor Value) {
  if (FControl.EditStyle) FControl.EditStyle->ColorFocused = Value;
}

// Kept inverted as the read-only flag; without an edit style the call has no effect.
void THldMaskControlImpl::SetHldEnabled(bool Value) {
  if (FControl.EditStyle) FControl.EditStyle->ReadOnly = !Value;
}

// Dropped for controls that take no focus; the getter then answers an empty event.
void THldMaskControlImpl::SetOnEnter(TNotifyEvent Event) {
  if (FControl.Windowed) FControl.ControlEvent(TControlEvent::Enter) = std::move(Event);
}

TNotifyEvent THldMaskControlImpl::GetOnEnter() const {
  return FControl.Windowed ? FControl.ControlEvent(TControlEvent::Enter) : TNotifyEvent();
}

void THldMaskControlImpl::SetOnExit(TNotifyEvent Event) {
  if (FControl.Windowed) FControl.ControlEvent(TControlEvent::Exit) = std::move(Event);
}

TNotifyEvent THldMaskControlImpl::GetOnExit() const {
  return FControl.Windowed ? FControl.ControlEvent(TControlEvent::Exit) : TNotifyEvent();
}

const std::u16string& ControlsLastError() { return LastError(); }

void SetControlsLastError(std::u16string Text) { LastError() = std::move(Text); }

// Status is written only on failure, so the caller must pass it in as 0. The engine error is
// caught first to keep its own code; exceptions of other types pass through.
void RunEasyMember(int16_t& Status, const std::function<void()>& Body) {
  try {
    Body();
  } catch (const KdbDataSet::EKestrelDBError& E) {
    SetControlsLastError(E.Message());
    Status = E.ErrorCode;
  } catch (const Exception& E) {
    SetControlsLastError(E.Message());
    Status = EasyMemberFailed;
  }
}
