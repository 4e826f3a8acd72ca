// Data sources, data links and the master data link; see DataLinks.h.
#include "platform/data/DataLinks.h"

#include <algorithm>

namespace {

// Passes a dataset's events through data sources to the links of controls and detail datasets. A
// source mirrors the dataset's state, or dsInactive while disabled, and a state change reaches its
// links before OnStateChange runs. Each link derives its active and editing flags from that state,
// keeps a window of rows over the dataset's buffers, and turns events into its virtual calls. The
// master link uses those calls to tell its detail when the master fields may have changed. Links
// and sources refer to each other, so attaching and detaching must go through SetDataSource.
constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";

bool IsEditingState(TDataSetState State) {
  return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert || State == TDataSetState::dsSetKey;
}

}  // namespace

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource() {
  Destroying();
  // The copy is needed because each detached link erases itself from FDataLinks. With csDestroying
  // set first, RemoveDataLink does not resize the dataset's buffers for each link;
  // SetDataSet(nullptr) leaves that to RemoveDataSource.
  for (TDataLink* Link : std::vector<TDataLink*>(FDataLinks)) Link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  // Tested before anything is changed, so a refused dataset leaves the source as it was.
  if (Value && Value->IsLinkedTo(this)) DatabaseError(SCircularDataLink, this);
  if (FDataSet) {
    RemoveFreeNotification(FDataSet);
    FDataSet->RemoveDataSource(this);
    // The links leave the old dataset first, also when the new one is
    // open in the same state: they must not keep its fields.
    FDataSet = nullptr;
    UpdateState();
  }
  FDataSet = Value;
  if (FDataSet) {
    FDataSet->AddDataSource(this);
    FreeNotification(FDataSet);
  }
  UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
  FEnabled = Value;
  UpdateState();
}

void TDataSource::Edit() {
  // A state of dsBrowse implies a dataset, as UpdateState gives dsInactive without one, so
  // FDataSet needs no test.
  if (FAutoEdit && FState == TDataSetState::dsBrowse) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* DataSet) const {
  for (TDataSet* Current = FDataSet; Current;) {
    if (Current == DataSet) return true;
    TDataSource* Master = Current->GetDataSource();
    if (!Master || Master == this) return false;
    Current = Master->DataSet();
  }
  return false;
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FDataSet) SetDataSet(nullptr);
}

void TDataSource::AddDataLink(TDataLink* Link) {
  FDataLinks.push_back(Link);
  Link->FDataSource = this;
  if (FDataSet) FDataSet->UpdateBufferCount();
  Link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
  // Done while the link still has its source, so an ActiveChanged override can still reach it.
  Link->SetActive(false);
  FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), Link), FDataLinks.end());
  Link->FDataSource = nullptr;
  if (FDataSet && !(ComponentState() & csDestroying)) FDataSet->UpdateBufferCount();
}

void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == TDataSetState::dsInactive) return;
  NotifyDataLinks(Event, Info);
  switch (Event) {
    case TDataEvent::deFieldChange:
      if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
      break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(this, nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyDataLinks(TDataEvent Event, intptr_t Info) {
  // Detail datasets first, so that their controls see the new details.
  NotifyLinkTypes(Event, Info, false);
  NotifyLinkTypes(Event, Info, true);
}

void TDataSource::NotifyLinkTypes(TDataEvent Event, intptr_t Info, bool LinkType) {
  for (TDataLink* Link : std::vector<TDataLink*>(FDataLinks)) {
    // A link that an earlier one removed is not told.
    if (std::find(FDataLinks.begin(), FDataLinks.end(), Link) == FDataLinks.end()) continue;
    // The link is touched only after the lookup above, since a removed link may already have been
    // freed.
    if (Link->IsControlLink() == LinkType) Link->DataEvent(Event, Info);
  }
}

void TDataSource::UpdateState() {
  TDataSetState Value = TDataSetState::dsInactive;
  if (FEnabled && FDataSet && FDataSet->Active()) Value = FDataSet->State();
  SetState(Value);
}

void TDataSource::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  NotifyDataLinks(TDataEvent::deUpdateState, 0);
  if (OnStateChange) OnStateChange(this);
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
  if (FDataSource) FDataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* Value) {
  if (Value == FDataSource) return;
  if (FDataSource) FDataSource->RemoveDataLink(this);
  if (Value) Value->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool Value) {
  if (FReadOnly == Value) return;
  FReadOnly = Value;
  UpdateState();
}

void TDataLink::SetBufferCount(int32_t Value) {
  Value = std::max(Value, 1);
  if (FBufferCount == Value) return;
  FBufferCount = Value;
  // The dataset reads BufferCount back from its links, so the new value is stored first.
  // UpdateRange follows because the dataset may keep its size, when another link is wider.
  if (TDataSet* Set = DataSet()) Set->UpdateBufferCount();
  if (FActive) UpdateRange();
}

int32_t TDataLink::ActiveRecord() const {
  TDataSet* Set = DataSet();
  if (!FActive || !Set || Set->State() == TDataSetState::dsSetKey) return 0;
  return Set->ActiveRecord() - FFirstRecord;
}

void TDataLink::SetActiveRecord(int32_t Value) {
  TDataSet* Set = DataSet();
  if (!FActive || !Set || Set->State() == TDataSetState::dsSetKey) return;
  const int32_t Index = Value + FFirstRecord;
  // Moves the dataset's active row without moving the cursor or telling anyone, so a caller that
  // only looks at another row must set the old one back.
  if (Index >= 0 && Index < std::max(Set->BuffersFilled(), 1)) Set->FActiveRecord = Index;
}

int32_t TDataLink::RecordCount() const {
  TDataSet* Set = DataSet();
  if (!FActive || !Set) return 0;
  return std::clamp(Set->BuffersFilled() - FFirstRecord, 0, FBufferCount);
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  return FEditing;
}

void TDataLink::UpdateRecord() {
  // Stops a nested call while UpdateData runs; DataEvent also tests FUpdating so that the link's
  // own write does not come back as RecordChanged.
  if (FUpdating) return;
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::SetActive(bool Value) {
  if (FActive == Value) return;
  FActive = Value;
  if (Value)
    UpdateRange();
  else
    FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
  if (FEditing == Value) return;
  FEditing = Value;
  EditingChanged();
}

void TDataLink::UpdateState() {
  const TDataSetState State = FDataSource ? FDataSource->State() : TDataSetState::dsInactive;
  SetActive(State != TDataSetState::dsInactive);
  SetEditing(IsEditingState(State) && !FReadOnly);
}

// Moves the window as little as needed to keep the active row in it and, where it can, inside the
// ring. With 3 rows over 10 buffers and active row 5, Min is 3 and Max is 5, so a first row of 0
// becomes 3; with active row 9 both are 7.
void TDataLink::UpdateRange() {
  TDataSet* Set = DataSet();
  if (!Set) return;
  const int32_t Active = Set->ActiveRecord();
  const int32_t Min = std::max(Active - FBufferCount + 1, 0);
  const int32_t Max = std::max(std::min(Set->BufferCount() - FBufferCount, Active), Min);
  FFirstRecord = std::clamp(FFirstRecord, Min, Max);
}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
  if (Event == TDataEvent::deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (Event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
      break;
    case TDataEvent::deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case TDataEvent::deDataSetScroll: {
      // Info is how far the buffers moved, negative when going forward. A full 10-buffer ring with
      // 3 rows, first row 7 and active row 9 that takes in one record gives Info -1: Shifted is 6,
      // UpdateRange makes it 7 and DataSetScrolled gets 1.
      const int32_t Shifted = FFirstRecord + static_cast<int32_t>(Info);
      FFirstRecord = Shifted;
      UpdateRange();
      DataSetScrolled(FFirstRecord - Shifted);
      break;
    }
    case TDataEvent::deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case TDataEvent::deUpdateRecord:
      UpdateRecord();
      break;
    case TDataEvent::deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case TDataEvent::deFocusControl:
      FocusControl(reinterpret_cast<TField*>(Info));
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// TMasterDataLink

void TMasterDataLink::SetFieldNames(const std::string& Value) {
  if (FFieldNames == Value) return;
  FFieldNames = Value;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Old field pointers go first, as a master that closed or changed layout may have freed them.
  FFields.clear();
  if (Active()) DataSet()->GetFieldList(FFields, FFieldNames);
  if (!FDetail || !FDetail->Active() || (FDetail->ComponentState() & csDestroying)) return;
  // An active master without field names counts as no master and goes to OnMasterDisable.
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange(this);
  } else if (OnMasterDisable) {
    OnMasterDisable(this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDetail && FDetail->Active()) FDetail->CheckBrowseMode();
}

void TMasterDataLink::RecordChanged(TField* Field) {
  if (!DataSource() || DataSource()->State() == TDataSetState::dsSetKey) return;
  if (!FDetail || !FDetail->Active() || FFields.empty()) return;
  // A null Field means the whole record changed and so passes this test.
  if (Field && std::find(FFields.begin(), FFields.end(), Field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(this);
}
