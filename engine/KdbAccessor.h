// The record accessor: the positioned view of one relation of a local
// session.  It holds a current record number with its record buffer, an
// access path (record order, a mark list or one index of the relation), an
// optional key range on that path, a mark list, an optional full-text
// result, and the editing state of an insert or an edit with its own edit
// buffer.  Every higher layer reads and writes records through one: the
// session's default accessor "Session_Default" of each handle, the
// accessors of database contexts and cursors, and temporary ones.
//
// An accessor does not hold its relation.  It keeps the session number,
// the relation handle and the id of the relation the session had placed in
// that handle when the accessor was made, and looks the relation up on
// every use.  Once the handle holds another relation (or none, or the
// session is gone) the accessor has lost its relation: every operation
// fails with engine message 58 and its destruction unregisters from
// nothing.
//
// It listens to its relation, so it follows records renumbered by a
// deletion, reloads a record modified through another accessor and forgets
// its position when the table is emptied; its owner hears of these through
// three events.
//
// Results are engine results: 0 or a count, a negated engine message
// number on failure; -19 also stands for a missing record and the end of
// the access path.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbBookmarkList.h"
#include "foundation/KdbTypes.h"
#include "foundation/ObjectWithInterfaces.h"
#include "storage/KdbRelation.h"

class TKdbLocalSession;
class TKdbFulltextResult;

// Access modes.
constexpr uint8_t KdbAccessRecordOrder = 0;
constexpr uint8_t KdbAccessMarkList = 1;
constexpr uint8_t KdbAccessIndex = 2;
// The index number of an accessor outside index mode.
constexpr uint8_t KdbNoAccessIndex = 255;
// Position numbers.
constexpr int32_t KdbPositionUnknown = -1;
constexpr int32_t KdbPositionNone = -2;
// Editing states.
constexpr uint8_t KdbStateBrowse = 0;
constexpr uint8_t KdbStateInsert = 1;
constexpr uint8_t KdbStateEdit = 2;
// The marks an accessor starts with room for.
constexpr int32_t KdbAccessorMarkCapacity = 1000;
// The name of the accessor the session keeps for every relation handle.
inline constexpr const char* KdbDefaultAccessorName = "Session_Default";

class TKdbAccessor : public TcvObjectWithInterfaces, public IRelationListener {
public:
  using TRecordMovedEvent = std::function<void(TKdbAccessor& Sender, int32_t NewRecNo, int32_t OldRecNo)>;
  using TNotifyEvent = std::function<void()>;

  // An accessor on the relation of Handle in session SessionNo: read and
  // edit buffers of the relation's record size, zeroed; no current record;
  // record order.  Registers as listener of the relation.  A handle without
  // a relation gives an accessor that has lost it (every operation -58).
  TKdbAccessor(uint16_t SessionNo, std::string Name, int16_t Handle);
  // Unregisters from the relation it was made on, when that is still in
  // its handle.
  ~TKdbAccessor() override;
  TKdbAccessor(const TKdbAccessor&) = delete;
  TKdbAccessor& operator=(const TKdbAccessor&) = delete;

  // --- Identity ----------------------------------------------------------------
  // The session of the session number; nil when the number holds no local
  // session.
  TKdbLocalSession* GetSession() const;
  // Its services; nil without the session.
  TKdbServices* GetServices() const;
  // The relation the accessor was made on; nil once its handle no longer
  // holds that relation.
  TKdbRelation* GetRelation() const;
  uint16_t SessionNo() const { return FSessionNo; }
  const std::string& Name() const { return FName; }
  int16_t Handle() const { return FHandle; }

  // --- Navigation ------------------------------------------------------------
  // Each: 0, -19 when there is no such record, -58 without the relation.
  TKdbResult First();
  TKdbResult Last();
  TKdbResult Next();
  TKdbResult Prior();
  // Record and position number -1, buffer not loaded.
  void ResetPosition();
  // Saves the position (range, key buffer, index number, access mode,
  // buffer-loaded flag, position and record number) on the services'
  // stack; PopPosition takes it back and leaves the buffer not loaded.
  // -58 without the relation (nothing pushed or popped).
  TKdbResult PushPosition();
  TKdbResult PopPosition();
  // Always true.
  bool IsSequenced() const { return true; }
  int32_t RecNo() const { return FRecNo; }
  int32_t PositionNo() const { return FPositionNo; }
  uint8_t AccessMode() const { return FAccessMode; }
  uint8_t IndexNo() const { return FIndexNo; }
  bool RecordRemoved() const { return FRecordRemoved; }

  // --- Record buffers ---------------------------------------------------------
  // Record number below 1: the read buffer zeroed and loaded, 0.  Else the
  // relation reads the record into the read buffer; 0 and loaded, or its
  // failure.
  TKdbResult ReadRecord();
  void InvalidateBuffer() { FBufferLoaded = false; }
  bool BufferLoaded() const { return FBufferLoaded; }
  // The record buffer: the edit buffer while the current record is the one
  // being edited or inserted, else the read buffer, read first when it is
  // not loaded.  Empty when that read fails (its failure in Result) or the
  // relation is lost.
  TKdbBytes GetRecordBuffer(TKdbResult* Result = nullptr);
  // Puts Buffer in place of the edit buffer (while the current record is
  // being edited) or of the read buffer, and returns the buffer it
  // replaces.  A substituted read buffer counts as loaded.
  TKdbBytes SwapRecordBuffer(TKdbBytes Buffer);
  // Puts Buffer back (what SwapRecordBuffer returned); a read buffer other
  // than the one in place is marked not loaded.
  void SetRecordBuffer(TKdbBytes Buffer);

  // --- Owner events -----------------------------------------------------------
  TRecordMovedEvent OnRecordMoved;
  TNotifyEvent OnChange;
  TNotifyEvent OnEmptied;

  // --- Listener operations ------------------------------------------------------
  std::string GetListenerName() override { return FName; }
  void RecordMoved(int32_t NewRecNo, int32_t OldRecNo) override;
  void RecordModified(int32_t RecNo) override;
  void TableChanged() override;
  void TableEmptied() override;
  void CanRemoveIndex(int32_t Slot, bool& Allowed) override;
  void IndexRemoved(int32_t Slot) override;
  bool IsRecordInUse(int32_t RecNo) override;

protected:
  // The relation, or -58 reported (when the session is there to report it).
  TKdbResult UseRelation(TKdbRelation*& Relation) const;
  // The key size of the access path: the active index's in index mode, 4
  // otherwise.
  int32_t KeySize() const { return static_cast<int32_t>(FKey.size()); }
  // Key, lower and upper bound resized to Size bytes, the key's record
  // number 0, no range.
  void ResizeKeyBuffers(int32_t Size);
  // The record number a bound holds; 0 when it is not set.
  static int32_t BoundRecNo(const std::vector<uint8_t>& Bound);
  bool HasLowerBound() const { return BoundRecNo(FLowerKey) > 0; }
  bool HasUpperBound() const { return BoundRecNo(FUpperKey) > 0; }
  // A move reached a record: it becomes current, the buffer not loaded.
  void Arrive(int32_t RecNo, int32_t PositionNo);
  // Broken rule: the access mode is none of the three.
  [[noreturn]] void UnknownAccessMode() const;

  // The moves of each access path.  They return the record reached, or
  // -19 at the end of the path, and change nothing.
  TKdbResult FirstInRecordOrder(TKdbRelation& Relation);
  TKdbResult LastInRecordOrder(TKdbRelation& Relation);
  TKdbResult NextInRecordOrder(TKdbRelation& Relation);
  TKdbResult PriorInRecordOrder(TKdbRelation& Relation);

  uint16_t FSessionNo;
  std::string FName;
  int16_t FHandle;
  // The id the session gave the relation of FHandle when the accessor was
  // made; 0 when there was none.
  uint64_t FRelationId = 0;
  int32_t FRecNo = -1;
  int32_t FPositionNo = KdbPositionUnknown;
  bool FBufferLoaded = false;
  std::vector<uint8_t> FReadStore;
  std::vector<uint8_t> FEditStore;
  // The buffers in use: the stores, or a caller's buffer put in their place.
  TKdbBytes FReadBuffer;
  TKdbBytes FEditBuffer;
  int32_t FEditRecNo = -1;
  TKdbBlobDataList FBlobData;
  int32_t FSavedRecNo = -1;
  uint8_t FState = KdbStateBrowse;
  bool FRecordRemoved = false;
  std::vector<uint8_t> FKey;
  uint8_t FIndexNo = KdbNoAccessIndex;
  uint8_t FAccessMode = KdbAccessRecordOrder;
  std::unique_ptr<TKdbBookmarkList> FMarks;
  std::vector<uint8_t> FLowerKey;
  std::vector<uint8_t> FUpperKey;
  std::unique_ptr<TKdbFulltextResult> FFulltextResult;
  int16_t FBlobColumn = 0;
  bool FBlobWritten = false;
  bool FBlobLoaded = false;
};
