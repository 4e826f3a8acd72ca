// The virtual relation: a second name and handle for a table already open
// in the session, so that one statement can use the same table twice (a
// self-join, an alias).  It has its own column definitions, record buffer,
// open state and listeners and forwards every data operation to its base;
// it listens to the base and passes each change on to its own listeners.
// Locks taken through it are the base's.
#pragma once

#include <string>

#include "storage/KdbRelation.h"

// Each forwarding method is a plain call on FBase with the same arguments, so handles, slots,
// column and record numbers mean the same on both sides. A virtual method added to TKdbRelation
// needs a forwarder here if it concerns the table's data; without one the inherited version would
// run on this object instead of the base.
class TKdbVirtualRelation : public TKdbRelation {
public:
  // Registers with Base (not owned) for the whole life of the object.
  TKdbVirtualRelation(TKdbServices& Services, TKdbRelation& Base, std::string Name);
  // Unregisters from the base, which must therefore still exist at this point.
  ~TKdbVirtualRelation() override;

  TKdbRelation& GetBase() const { return FBase; }
  // Compares addresses with the direct base only; a relation further down, below a base that is
  // itself virtual, is not looked for.
  bool DependsOn(const TKdbRelation& Other) const override { return &Other == &FBase; }

  // --- Own behaviour ------------------------------------------------------------
  bool IsOpen() const override { return FOpened; }
  // The name given to the constructor, not a path; the base's own file name is reached through
  // GetBase.
  std::string GetFileName() const override { return FName; }
  std::string GetTableName() const override { return FName; }
  // Copies of the base's columns when there are none yet, the base's open
  // flags, a record buffer of the base's size.  0.
  TKdbResult InternalOpen(uint16_t Flags) override;
  // Closed, keeping the column definitions for the next open.
  TKdbResult Close() override;

  // --- Forwarded to the base ------------------------------------------------------
  bool IsReadOnly() const override { return FBase.IsReadOnly(); }
  bool IsExclusive() const override { return FBase.IsExclusive(); }
  int16_t GetTableLevel() const override { return FBase.GetTableLevel(); }
  // Buffers are handed to the base as they are, so a record buffer for this relation must have the
  // base's size and layout.
  int32_t GetRecordSize() const override { return FBase.GetRecordSize(); }
  int32_t GetRecordCount() override { return FBase.GetRecordCount(); }
  int32_t GetCheckCount() const override { return FBase.GetCheckCount(); }
  // The base's own definition, not a copy as with the columns: a change made through the pointer
  // is seen under both names.
  TKdbCheckDef* GetCheck(int32_t I) const override { return FBase.GetCheck(I); }
  int32_t GetForeignKeyCount() const override { return FBase.GetForeignKeyCount(); }
  TKdbForeignKeyDef* GetForeignKey(int32_t I) const override { return FBase.GetForeignKey(I); }
  int32_t GetFirstIndexNo() override { return FBase.GetFirstIndexNo(); }
  int32_t GetLastIndexNo() override { return FBase.GetLastIndexNo(); }
  TKdbIndexFile* GetIndexFile(int32_t Slot) override { return FBase.GetIndexFile(Slot); }
  // Slots are those of the base. An index opened or closed here is opened or closed for every user
  // of the base.
  TKdbResult OpenIndexAt(int32_t Slot, const std::string& Name) override { return FBase.OpenIndexAt(Slot, Name); }
  TKdbResult CloseIndexAt(int32_t Slot) override { return FBase.CloseIndexAt(Slot); }
  void IndexListChanged() override { FBase.IndexListChanged(); }
  std::string GetIndexFileName(const std::string& Name) override { return FBase.GetIndexFileName(Name); }
  TKdbResult OpenIndex(const std::string& Name) override { return FBase.OpenIndex(Name); }
  TKdbResult FirstKey(int32_t Slot, TKdbIndexKey& Key) override { return FBase.FirstKey(Slot, Key); }
  TKdbResult NextKey(int32_t Slot, TKdbIndexKey& Key) override { return FBase.NextKey(Slot, Key); }
  TKdbResult LastKey(int32_t Slot, TKdbIndexKey& Key) override { return FBase.LastKey(Slot, Key); }
  TKdbResult PriorKey(int32_t Slot, TKdbIndexKey& Key) override { return FBase.PriorKey(Slot, Key); }
  TcvFileSystem* GetFileSystem(int32_t IndexKind) override { return FBase.GetFileSystem(IndexKind); }
  // Column can go through untranslated because InternalOpen clones the columns in order from 1, so
  // column 3 here is column 3 of the base.
  int32_t GetBlobSize(int32_t Column, int32_t BlockNo) override { return FBase.GetBlobSize(Column, BlockNo); }
  int32_t GetMemoSize(int32_t Column, int32_t BlockNo) override { return FBase.GetMemoSize(Column, BlockNo); }
  TKdbResult ReadMemo(int32_t Column, int32_t BlockNo, std::string& Text, bool OneLine, int32_t MaxLength) override {
    return FBase.ReadMemo(Column, BlockNo, Text, OneLine, MaxLength);
  }
  uint16_t GetBlobHeader(int32_t Column, int32_t BlockNo) override { return FBase.GetBlobHeader(Column, BlockNo); }
  TKdbResult ReadBlob(int32_t Column, int32_t BlockNo, std::string& Data) override {
    return FBase.ReadBlob(Column, BlockNo, Data);
  }
  TKdbResult ReadWideMemo(int32_t Column, int32_t BlockNo, std::u16string& Text) override {
    return FBase.ReadWideMemo(Column, BlockNo, Text);
  }
  TKdbResult CheckIntegrity(TKdbRelation* Results) override { return FBase.CheckIntegrity(Results); }
  // Empties the base table itself, and so affects every other relation that stands on it.
  TKdbResult EmptyTable() override { return FBase.EmptyTable(); }
  TKdbResult FlushBuffers() override { return FBase.FlushBuffers(); }
  TKdbResult RefreshBuffers() override { return FBase.RefreshBuffers(); }
  std::string GetBaseDirectory(int32_t Column) override { return FBase.GetBaseDirectory(Column); }
  void GetColumnOrigin(int32_t Column, std::string& Relation, std::string& ColumnName) override {
    FBase.GetColumnOrigin(Column, Relation, ColumnName);
  }
  int32_t GetMaxRecords() override { return FBase.GetMaxRecords(); }
  // Looked up in the base's definitions and not in the copies held here; the number fits both
  // while their order agrees.
  int32_t GetColumnNo(std::string_view Name) override { return FBase.GetColumnNo(Name); }
  TKdbIndexDef GetIdDefinition() override { return FBase.GetIdDefinition(); }
  int32_t FirstRecNo() override { return FBase.FirstRecNo(); }
  int32_t NextRecNo(int32_t RecNo) override { return FBase.NextRecNo(RecNo); }
  int32_t PriorRecNo(int32_t RecNo) override { return FBase.PriorRecNo(RecNo); }
  int32_t LastRecNo() override { return FBase.LastRecNo(); }
  TKdbResult AssignRecordId(TKdbBytes Buffer) override { return FBase.AssignRecordId(Buffer); }
  TKdbResult AdjustRecordIdCounter(TKdbConstBytes Buffer) override { return FBase.AdjustRecordIdCounter(Buffer); }
  TKdbResult ReleaseRecordId(int32_t Id) override { return FBase.ReleaseRecordId(Id); }
  // Fills the caller's buffer and leaves this object's record buffer alone. No position is kept
  // here either, which lets two users of the same table stand on different records.
  TKdbResult ReadRecord(int32_t RecNo, TKdbBytes Buffer) override { return FBase.ReadRecord(RecNo, Buffer); }
  void InitRecord(TKdbBytes Buffer) override { FBase.InitRecord(Buffer); }
  // Nothing is announced from here, nor in the other writing methods. The listeners of this
  // relation hear of a write when the base reports it to FListener; a notification here as well
  // would reach them twice.
  TKdbResult AppendRecord(TKdbBytes Buffer, TKdbBytes Second) override { return FBase.AppendRecord(Buffer, Second); }
  TKdbResult ModifyRecord(TKdbConstBytes OldRecord, TKdbBytes NewRecord, int32_t RecNo, int32_t Flag) override {
    return FBase.ModifyRecord(OldRecord, NewRecord, RecNo, Flag);
  }
  TKdbResult DeleteRecord(TKdbConstBytes Buffer, int32_t RecNo) override { return FBase.DeleteRecord(Buffer, RecNo); }
  TKdbResult AppendRecordItems(TKdbBytes Buffer, const TKdbBlobDataList& Items) override {
    return FBase.AppendRecordItems(Buffer, Items);
  }
  TKdbResult ModifyRecordItems(TKdbBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo,
                               const TKdbBlobDataList& Items) override {
    return FBase.ModifyRecordItems(NewRecord, OldRecord, RecNo, Items);
  }
  TKdbResult ComputeColumns(TKdbBytes Buffer, uint8_t Kinds) override { return FBase.ComputeColumns(Buffer, Kinds); }
  bool ComputesColumns(uint8_t Kinds) override { return FBase.ComputesColumns(Kinds); }
  int32_t GetNextRecordId() override { return FBase.GetNextRecordId(); }
  TKdbResult WriteMemo(TKdbBytes Buffer, int32_t Column, const std::string& Text) override {
    return FBase.WriteMemo(Buffer, Column, Text);
  }
  TKdbResult WriteBlob(TKdbBytes Buffer, int32_t Column, const std::string& Data) override {
    return FBase.WriteBlob(Buffer, Column, Data);
  }
  TKdbResult WriteWideMemo(TKdbBytes Buffer, int32_t Column, const std::u16string& Text) override {
    return FBase.WriteWideMemo(Buffer, Column, Text);
  }
  TKdbResult GetRecordIdText(int32_t Id, std::u16string& Text) override { return FBase.GetRecordIdText(Id, Text); }
  int32_t FindFulltextIndex(const std::string& Name) override { return FBase.FindFulltextIndex(Name); }
  TKdbResult SearchFulltext(const std::string& IndexName, const std::u16string& Text, int32_t Kind,
                            TKdbFulltextResult& Result) override {
    return FBase.SearchFulltext(IndexName, Text, Kind, Result);
  }
  int32_t GetUserCount() override { return FBase.GetUserCount(); }
  // Counts at the base, so locks taken directly on it or through another virtual relation are
  // included.
  int32_t GetReadLockCount() override { return FBase.GetReadLockCount(); }
  int32_t GetWriteLockCount() override { return FBase.GetWriteLockCount(); }
  TKdbResult CheckForChanges() override { return FBase.CheckForChanges(); }
  TKdbResult TryBeginRead() override { return FBase.TryBeginRead(); }
  TKdbResult TryBeginWrite() override { return FBase.TryBeginWrite(); }
  TKdbResult LockExclusive() override { return FBase.LockExclusive(); }
  // Every lock call acts on the lock state of the base, so a Begin made here must be matched by
  // its End, just as if it had been made on the base.
  TKdbResult BeginRead() override { return FBase.BeginRead(); }
  TKdbResult BeginWrite() override { return FBase.BeginWrite(); }
  void EndRead() override { FBase.EndRead(); }
  // Unlike EndRead it has a result, which callers should check: the end of a write can fail.
  TKdbResult EndWrite() override { return FBase.EndWrite(); }
  TKdbResult UnlockExclusive() override { return FBase.UnlockExclusive(); }
  // The base receives the caller's listener, not FListener, so the record lock is tied to the one
  // who asked for it.
  TKdbResult LockRecord(int32_t RecNo, IRelationListener* Listener) override {
    return FBase.LockRecord(RecNo, Listener);
  }
  // The new number comes first, as in RecordMoved. Both are int32_t, so swapped arguments would
  // compile without complaint.
  TKdbResult LogRecordMove(int32_t NewRecNo, int32_t OldRecNo) override {
    return FBase.LogRecordMove(NewRecNo, OldRecNo);
  }
  TKdbResult UnlockRecord(int32_t RecNo) override { return FBase.UnlockRecord(RecNo); }
  TKdbResult Resync(int32_t Reserved, int32_t IndexListCount, int32_t ChangeCounter) override {
    return FBase.Resync(Reserved, IndexListCount, ChangeCounter);
  }

private:
  // Hears the base's changes and passes them on to the virtual relation's
  // own listeners.
  class TBaseListener : public IRelationListener {
  public:
    // Runs while the owner is still being constructed, so it may only store the reference and not
    // call into the owner.
    explicit TBaseListener(TKdbVirtualRelation& Owner) : FOwner(Owner) {}
    // For an owner whose Name() is B this gives VirtualRelation_B, which tells apart several
    // virtual relations listening to one base.
    std::string GetListenerName() override;
    void RecordMoved(int32_t NewRecNo, int32_t OldRecNo) override;
    void RecordModified(int32_t RecNo) override;
    void TableChanged() override;
    void TableEmptied() override;
    // Allowed is the caller's own variable, passed on by reference, so what a listener of the
    // virtual relation writes into it reaches the base.
    void CanRemoveIndex(int32_t Slot, bool& Allowed) override;
    void IndexRemoved(int32_t Slot) override;
    // Lets a record used only through the virtual relation count as in use for the base.
    bool IsRecordInUse(int32_t RecNo) override;

  private:
    TKdbVirtualRelation& FOwner;
  };

  // Set as the last step of InternalOpen and cleared by a successful Close; it says nothing about
  // whether the base is open.
  bool FOpened = false;
  std::string FName;
  // Not owned, and fixed for life since a reference cannot be rebound. The base has to outlive
  // this object, because the destructor and every forwarded call use it.
  TKdbRelation& FBase;
  // The base holds the address of this member and the member refers back to its owner, so an
  // object must stay where it was built. Registration waits for the constructor body, when the
  // listener is complete.
  TBaseListener FListener{*this};
};
