/*
 * Keeps a child window's name, kind and bounds in a record, puts the window back from it, and
 * passes the form's own steps on to the host's hooks. Storing and applying both leave the bounds
 * alone unless the window is in its normal state. Each hook for showing, activating and closing
 * runs after the inherited step, so the host sees the form's own result and can overrule the
 * answer on closing.
 */
#include "app/forms/HldStandardForm.h"

#include <algorithm>

#include "app/forms/model/HldRecordStrings.h"
#include "platform/classlib/Classes.h"

std::unique_ptr<THldFormConfiguration> THldFormConfiguration::Create() const {
  return std::make_unique<THldFormConfiguration>();
}

// The order of the reads is the format and must match SaveToStream. Fields read before a short
// stream raises keep their new values.
void THldFormConfiguration::LoadFromStream(TStream& Stream) {
  Name = ReadShortString(Stream);
  Kind = ReadInt32(Stream);
  Open = ReadByte(Stream);
  Design = ReadByte(Stream);
  Left = ReadInt32(Stream);
  Top = ReadInt32(Stream);
  Width = ReadInt32(Stream);
  Height = ReadInt32(Stream);
}

void THldFormConfiguration::SaveToStream(TStream& Stream) const {
  WriteShortString(Stream, Name);
  WriteInt32(Stream, Kind);
  WriteByte(Stream, Open);
  WriteByte(Stream, Design);
  WriteInt32(Stream, Left);
  WriteInt32(Stream, Top);
  WriteInt32(Stream, Width);
  WriteInt32(Stream, Height);
}

THldStandardForm::THldStandardForm(TComponent* AOwner) : TForm(AOwner) {
  // A window never shows itself; its host shows it.
  hide();
}

THldStandardForm::~THldStandardForm() {
  // An exception leaving a destructor would end the program, hence Guarded.
  if (OnHostDestroy) Guarded([&] { OnHostDestroy(this); });
}

std::unique_ptr<THldFormConfiguration> THldStandardForm::CreateConfiguration() {
  return std::make_unique<THldFormConfiguration>();
}

void THldStandardForm::StoreConfiguration(THldFormConfiguration& Configuration, uint8_t OpenFlag) {
  Configuration.Name = ElementName;
  Configuration.Kind = WindowKind;
  Configuration.Open = OpenFlag;
  Configuration.Design = 0;
  if (WindowState() != TWindowState::wsNormal) return;
  QRect r = Bounds();
  Configuration.Left = r.left();
  Configuration.Top = r.top();
  Configuration.Width = r.width();
  Configuration.Height = r.height();
}

void THldStandardForm::ApplyConfiguration(const THldFormConfiguration* Configuration) {
  if (WindowState() != TWindowState::wsNormal || Configuration == nullptr || Configuration->Width <= 0 ||
      Configuration->Height <= 0)
    return;
  // A damaged file must not make a huge window or one out of reach.
  QRect area = HostClientRect();
  int32_t width = Configuration->Width;
  int32_t height = Configuration->Height;
  int32_t left = Configuration->Left;
  int32_t top = Configuration->Top;
  if (!area.isEmpty()) {
    // Limiting the size first also keeps each upper bound below from falling under its lower one,
    // which std::clamp requires. In an area 800 wide, Left 5000 with Width 200 becomes 600.
    width = std::min(width, area.width());
    height = std::min(height, area.height());
    QRect wanted(left, top, width, height);
    if (!wanted.intersects(area)) {
      left = std::clamp(left, area.left(), area.left() + area.width() - width);
      top = std::clamp(top, area.top(), area.top() + area.height() - height);
    }
  }
  SetBounds(left, top, width, height);
}

void THldStandardForm::DoMDIActivate(TForm* Activated) {
  TForm::DoMDIActivate(Activated);
  if (!IsMDIChild()) return;
  if (Activated == this) {
    if (OnHostMDIActivate) OnHostMDIActivate(this);
  } else if (OnHostMDIDeactivate) {
    OnHostMDIDeactivate(this);
  }
}

bool THldStandardForm::CloseQuery() {
  bool canClose = TForm::CloseQuery();
  if (OnHostCloseQuery) OnHostCloseQuery(this, canClose);
  return canClose;
}

void THldStandardForm::DoClose(TCloseAction& Action) {
  TForm::DoClose(Action);
  // A closed window is freed, never hidden.
  Action = TCloseAction::caFree;
  // Runs last and gets no Action, so the host cannot turn the freeing back into hiding.
  if (OnHostClose) OnHostClose(this);
}

void THldStandardForm::DoShow() {
  TForm::DoShow();
  if (OnHostShow) OnHostShow(this);
}
