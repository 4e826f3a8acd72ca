/*
 * Implements the parts of the virtual relation that are its own: registering with the base,
 * opening, closing and relaying events. Opening borrows columns and flags from the base, and
 * events travel from the base through FListener to the listeners registered here.
 */
#include "engine/KdbVirtualRelation.h"

TKdbVirtualRelation::TKdbVirtualRelation(TKdbServices& Services, TKdbRelation& Base, std::string Name)
    : TKdbRelation(Services), FName(std::move(Name)), FBase(Base) {
  FBase.AddListener(&FListener);
}

TKdbVirtualRelation::~TKdbVirtualRelation() { FBase.RemoveListener(&FListener); }

TKdbResult TKdbVirtualRelation::InternalOpen(uint16_t) {
  if (GetColumnCount() == 0) {
    for (int32_t column = 1; column <= FBase.GetColumnCount(); ++column)
      Columns().Add(FBase.GetColumnDef(column).Clone());
    PrepareColumns();
  }
  // The flags passed by the caller are ignored; those of the base count.
  SetFlags(FBase.Flags());
  AllocateRecordBuffer();
  FOpened = true;
  return 0;
}

TKdbResult TKdbVirtualRelation::Close() {
  const TKdbResult result = InternalClose();
  // If InternalClose fails, the buffer and the open state stay as they were.
  if (result == 0) {
    FreeRecordBuffer();
    FOpened = false;
  }
  return result;
}

// ---------------------------------------------------------------------------
// The base's changes, passed on

std::string TKdbVirtualRelation::TBaseListener::GetListenerName() { return "VirtualRelation_" + FOwner.Name(); }

void TKdbVirtualRelation::TBaseListener::RecordMoved(int32_t NewRecNo, int32_t OldRecNo) {
  FOwner.NotifyRecordMoved(NewRecNo, OldRecNo);
}

void TKdbVirtualRelation::TBaseListener::RecordModified(int32_t RecNo) { FOwner.NotifyRecordModified(RecNo); }

void TKdbVirtualRelation::TBaseListener::TableChanged() { FOwner.NotifyTableChanged(); }

void TKdbVirtualRelation::TBaseListener::TableEmptied() { FOwner.NotifyTableEmptied(); }

void TKdbVirtualRelation::TBaseListener::CanRemoveIndex(int32_t Slot, bool& Allowed) {
  // Asks every listener, without stopping at the first that changes Allowed.
  for (int32_t i = 0; i < FOwner.GetListenerCount(); ++i) FOwner.GetListener(i)->CanRemoveIndex(Slot, Allowed);
}

void TKdbVirtualRelation::TBaseListener::IndexRemoved(int32_t Slot) {
  for (int32_t i = 0; i < FOwner.GetListenerCount(); ++i) FOwner.GetListener(i)->IndexRemoved(Slot);
}

// One listener using the record is enough; with no listeners the answer is false.
bool TKdbVirtualRelation::TBaseListener::IsRecordInUse(int32_t RecNo) {
  for (int32_t i = 0; i < FOwner.GetListenerCount(); ++i)
    if (FOwner.GetListener(i)->IsRecordInUse(RecNo)) return true;
  return false;
}
