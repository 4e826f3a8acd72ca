// The flat calls on marks, searches and keys of a cursor.  The links, the
// relation tables and the assignment lists are in KdbMarkCallsLinks.cpp.
#include "access/KdbMarkCalls.h"

#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "access/KdbMarkCallsRoute.h"
#include "access/KdbRemoteSession.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorScope.h"
#include "engine/KdbLocalSession.h"
#include "foundation/SmallHelpers.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbKeys.h"
#include "storage/KdbRelation.h"

namespace {

// The open index of a name on the cursor's relation, its slot in Slot;
// nil when there is none.
TKdbIndexFile* NamedIndex(TKdbRelation& Relation, const char* IndexName, int32_t& Slot) {
  // Slot is set even when nil is returned, so only the pointer tells whether the index can be
  // used. An unknown name and an index that cannot be opened look the same to the callers, which
  // answer KdbCursorNoIndex to both.
  Slot = Relation.GetIndexNo(KdbText(IndexName));
  if (Slot < 0 || !Relation.CheckIndexOpen(Slot, false)) return nullptr;
  return Relation.GetIndexFile(Slot);
}

// Makes a key of the named index with MakeKey (relation, slot, definition,
// key: 0 or a failure) and searches it as the cursor's accessor does, the
// flag byte in and out.
template <class TMakeKey>
TKdbResult LocateKey(TKdbCursor& Cursor, const char* IndexName, uint8_t* Flag, TMakeKey&& MakeKey) {
  TKdbRelation& relation = *Cursor.GetRelation();
  int32_t slot = 0;
  TKdbIndexFile* index = NamedIndex(relation, IndexName, slot);
  if (!index) return KdbCursorNoIndex;
  TKdbIndexKey key(size_t(index->GetKeyLength()), 0);
  // A failure to make the key goes back unchanged before anything is searched, and the caller's
  // flag byte keeps its value.
  if (const TKdbResult made = MakeKey(relation, slot, index->GetDefinition(), key); made < 0) return made;
  // Only the value 1 asks for an exact search; a null Flag or another value does not.
  bool exact = Flag && *Flag == 1;
  const TKdbResult found = Cursor.Accessor().FindKey(slot, key, exact);
  // The flag comes back as 1 only if a record was found and exact is still set after FindKey; in
  // all other cases it is cleared.
  if (Flag) *Flag = found > 0 && exact ? 1 : 0;
  return found;
}

// The record RecNo into Buffer under a read lock; false when it cannot be
// read.
bool ReadRecordAt(TKdbRelation& Relation, int32_t RecNo, std::vector<uint8_t>& Buffer) {
  TKdbRelationLock lock(Relation, false);
  // The record count is checked under the lock, so that it still holds when the record is read.
  // The lock ends with the function, on each return.
  if (lock.Result() < 0 || RecNo < 1 || RecNo > Relation.GetRecordCount()) return false;
  // At least one byte, so that the buffer is never empty even for a record size of 0.
  Buffer.assign(size_t(std::max(Relation.GetRecordSize(), 1)), 0);
  return Relation.ReadRecord(RecNo, Buffer) >= 0;
}

// 0 when A comes before B, 1 at the same place, 2 after.
TKdbResult Ordered(bool Before, bool After) { return Before ? 0 : After ? 2 : 1; }

TKdbResult CompareByIndex(TKdbRelation& Relation, const char* IndexName, int32_t RecNo1, int32_t RecNo2) {
  int32_t slot = 0;
  TKdbIndexFile* index = NamedIndex(Relation, IndexName, slot);
  if (!index) return KdbCursorNoIndex;
  // The records are read past the cursor, so that its position and its
  // editing state stay as they are.
  std::vector<uint8_t> record;
  // A first record that cannot be read counts as coming before, a second one as coming after. The
  // result is then 0 or 2 and not a failure, and if neither can be read the first decides.
  if (!ReadRecordAt(Relation, RecNo1, record)) return 0;
  const TKdbIndexDef& definition = index->GetDefinition();
  TKdbIndexKey key1, key2;
  // The first key has to be complete before the buffer is used again for the second record.
  Relation.BuildKey(record, definition, key1, RecNo1);
  if (!ReadRecordAt(Relation, RecNo2, record)) return 2;
  Relation.BuildKey(record, definition, key2, RecNo2);
  bool distinct = true;
  // CompareKeys only tells whether its first key comes before its second, so it is asked both ways
  // round. If neither comes first, Ordered gives 1 for the same place.
  const bool before = Relation.CompareKeys(key1, key2, distinct, definition);
  const bool after = Relation.CompareKeys(key2, key1, distinct, definition);
  return Ordered(before, after);
}

TKdbResult MarkDuplicates(TKdbCursor& Cursor, TKdbProgressCallback Progress) {
  TKdbRelation& relation = *Cursor.GetRelation();
  TKdbAccessor& accessor = Cursor.Accessor();
  // Equal keys can be found by neighbourhood only along an index. In another access mode the
  // result is 0 and the marks stay as they were; the same goes for the check below, where an index
  // that holds no equal keys has nothing to mark.
  if (accessor.AccessMode() != KdbAccessIndex) return 0;
  const uint8_t slot = accessor.IndexNo();
  TKdbIndexFile* index = relation.CheckIndexOpen(slot, false) ? relation.GetIndexFile(slot) : nullptr;
  if (!index || index->IsUnique() || index->GetKeysDistinct()) return 0;

  TKdbBookmarkList& marks = Cursor.Marks();
  // From here on the earlier marks are gone, even if the relation then turns out not to be
  // readable.
  marks.Clear();
  const int32_t total = relation.GetRecordCount();
  const int32_t interval = ProgressInterval(total);
  if (Progress) Progress(0, total);
  // The return comes before the guard is set up, so EndRead is called only for a BeginRead that
  // succeeded.
  if (relation.BeginRead() < 0) return KdbCursorNotReadable;
  TKdbResult step = 0;
  {
    // Ends the read on each way out of the block, also on an exception. The block closes before
    // the last progress call, which therefore runs without the read lock.
    TKdbCursorRestore unlock([&] { relation.EndRead(); });
    const TKdbIndexDef& definition = index->GetDefinition();
    TKdbIndexKey previous(size_t(index->GetKeyLength()), 0);
    TKdbIndexKey key(previous.size(), 0);
    int32_t walked = 0;
    for (step = index->FirstKey(key); step == 0; step = index->NextKey(key)) {
      // Equal values lie side by side in the index, so a look at the previous key is enough. The
      // first record of a group stays unmarked: for the values A, A, A, B of records 4, 7, 9, 2
      // the marks are 7 and 9. Deleting the marked records thus leaves one of each.
      if (walked > 0 && relation.KeyValuesEqual(previous, key, definition)) marks.Add(KeyRecNo(key));
      ++walked;
      previous = key;
      // The callback is asked only every interval keys, and an answer of 1 stops the walk. Since
      // step is still 0 then, the result is the count of marks made so far.
      if (Progress && walked % interval == 0 && Progress(walked, total) == 1) break;
    }
  }
  // Reported as complete also after a stopped or failed walk, so that a display opened by the
  // first call can be closed. The answer to this call is ignored.
  if (Progress) Progress(total, total);
  // An index that cannot be read to its end is a failure, not a count.
  return step < 0 ? step : marks.Count();
}

}  // namespace

// ---------------------------------------------------------------------------
// Marks

TKdbResult KdbMarkRecords(TKdbCursorHandle Cursor, const int32_t* RecordNumbers, int32_t Count) {
  // The calls below share this shape: KdbRouteCursor takes the handle and two functions, one
  // passing the call on to a remote session, the other doing the work on a local cursor. The
  // remote one is given the handle itself, the local one the cursor object.
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.MarkRecords(Cursor, RecordNumbers, Count); },
      [&](TKdbCursor& C) -> TKdbResult {
        // A negative count must not reach the span below, where the conversion to size_t would
        // make it huge.
        if (!RecordNumbers || Count <= 0) return 0;
        // A record marked twice would be deleted twice by KdbDeleteMarked,
        // the second time as the record renumbered into its place.
        TKdbBookmarkList& marks = C.Marks();
        // Holds the marks already set and those added on the way, so each number is looked up
        // without a walk through the list. With record 3 marked, the input 5, 3, 5, 0 adds only 5:
        // 3 and the second 5 are known, and 0 is no record number.
        std::unordered_set<int32_t> marked;
        for (int32_t i = 0; i < marks.Size(); ++i) marked.insert(marks.GetItem(i));
        for (int32_t recNo : std::span(RecordNumbers, size_t(Count)))
          if (recNo > 0 && marked.insert(recNo).second) marks.Add(recNo);
        return 0;
      });
}

TKdbResult KdbGetMarks(TKdbCursorHandle Cursor, int32_t* Buffer) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.GetMarks(Cursor, Buffer); },
      [&](TKdbCursor& C) -> TKdbResult {
        const int32_t count = C.Marks().Count();
        // A null Buffer asks for the number of marks only. A caller can thus size its buffer
        // first; it must hold that many entries, as no length is passed in.
        return Buffer ? C.GetMarks(std::span(Buffer, size_t(count))) : count;
      });
}

TKdbResult KdbGetMarkCount(TKdbCursorHandle Cursor) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.GetMarkCount(Cursor); },
      [&](TKdbCursor& C) -> TKdbResult { return C.Marks().Count(); });
}

TKdbResult KdbToggleMark(TKdbCursorHandle Cursor) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.ToggleMark(Cursor); },
      [&](TKdbCursor& C) -> TKdbResult {
        // Without a current record there is nothing to mark.
        if (const int32_t recNo = C.GetRecNo(); recNo > 0) C.Marks().Toggle(recNo);
        return 0;
      });
}

TKdbResult KdbClearMarks(TKdbCursorHandle Cursor) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.ClearMarks(Cursor); },
      [&](TKdbCursor& C) -> TKdbResult { return C.ClearMarks(); });
}

TKdbResult KdbIsMarked(TKdbCursorHandle Cursor, int32_t RecordNo) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.IsMarked(Cursor, RecordNo); },
      [&](TKdbCursor& C) -> TKdbResult {
        // A record number of 0 or below stands for the current record. If there is none either,
        // the answer is 0.
        const int32_t recNo = RecordNo > 0 ? RecordNo : C.GetRecNo();
        return recNo > 0 && C.Marks().IndexOf(recNo) >= 0 ? 1 : 0;
      });
}

TKdbResult KdbNextMarked(TKdbCursorHandle Cursor, int32_t Direction, uint8_t FromStart) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.NextMarked(Cursor, Direction, FromStart); },
      [&](TKdbCursor& C) { return C.NextMarked(Direction, FromStart != 0); });
}

TKdbResult KdbSortMarks(TKdbCursorHandle Cursor, const char* SortExpression) {
  // The relation does the sorting, as the expression is evaluated on its records; it is handed the
  // cursor's own mark list to work on. The expression comes in as ANSI text and is widened first.
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.SortMarks(Cursor, SortExpression); },
      [&](TKdbCursor& C) { return C.GetRelation()->SortBookmarks(AnsiToWide(KdbText(SortExpression)), C.Marks()); });
}

TKdbResult KdbSetMarkFilter(TKdbCursorHandle Cursor, uint8_t On) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.SetMarkFilter(Cursor, On); },
      [&](TKdbCursor& C) { return C.SetMarkFilter(On != 0); });
}

TKdbResult KdbDeleteMarked(TKdbCursorHandle Cursor, TKdbProgressCallback Progress, uint8_t Flag) {
  // Locally the flat callback is wrapped into the event form the cursor expects, while a remote
  // session receives it as it is.
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.DeleteMarked(Cursor, Progress, Flag); },
      [&](TKdbCursor& C) { return C.DeleteMarked(KdbProgressEventOf(Progress)); });
}

TKdbResult KdbMarkDuplicates(TKdbCursorHandle Cursor, TKdbProgressCallback Progress) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.MarkDuplicates(Cursor, Progress); },
      [&](TKdbCursor& C) { return MarkDuplicates(C, Progress); });
}

// ---------------------------------------------------------------------------
// Searches and filters

TKdbResult KdbSetFilter(TKdbCursorHandle Cursor, const char16_t* Condition, uint16_t Flags) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.SetFilter(Cursor, Condition, Flags); },
      [&](TKdbCursor& C) -> TKdbResult {
        // An empty condition is not an error but removes the filter. For any other text each
        // negative result of the cursor is reported as KdbCursorBadCondition, whatever its cause,
        // and each other result as 0.
        const std::u16string text = KdbWideText(Condition);
        if (text.empty()) {
          C.ClearFilter();
          return 0;
        }
        return C.SetFilter(text, Flags) < 0 ? KdbCursorBadCondition : 0;
      });
}

TKdbResult KdbFindByCondition(TKdbCursorHandle Cursor, const char16_t* Condition, uint16_t Flags,
                              TKdbProgressCallback Progress) {
  // Unlike with KdbSetFilter, the cursor's result goes back to the caller unchanged.
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.FindByCondition(Cursor, Condition, Flags, Progress); },
      [&](TKdbCursor& C) { return C.FindByCondition(KdbWideText(Condition), KdbProgressEventOf(Progress), Flags); });
}

TKdbResult KdbLocateKey(TKdbCursorHandle Cursor, const char* IndexName, const char16_t* KeyText, uint8_t* Flag) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.LocateKey(Cursor, IndexName, KeyText, Flag); },
      [&](TKdbCursor& C) {
        const std::u16string text = KdbWideText(KeyText);
        // LocateKey does the search; only the making of the key differs from KdbLocateRecordKey.
        // Text that TextToKey refuses ends the call with its failure code and no search takes
        // place.
        return LocateKey(C, IndexName, Flag, [&](TKdbRelation& R, int32_t Slot, const TKdbIndexDef&, TKdbIndexKey& K) {
          return R.TextToKey(Slot, text, K, u',', 0);
        });
      });
}

TKdbResult KdbLocateRecordKey(TKdbCursorHandle Cursor, const char* IndexName, const uint8_t* Record,
                              uint8_t* Flag) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.LocateRecordKey(Cursor, IndexName, Record, Flag); },
      [&](TKdbCursor& C) -> TKdbResult {
        // Without a record nothing is searched: the result is 0 and the flag byte is not touched.
        if (!Record) return 0;
        return LocateKey(C, IndexName, Flag, [&](TKdbRelation& R, int32_t, const TKdbIndexDef& D, TKdbIndexKey& Key) {
          // Record must point to a whole record of the relation, since its length is taken from
          // there and not from the caller. The record number is passed as 0, as the caller hands
          // over only the bytes of a record and no number.
          R.BuildKey(std::span(Record, size_t(R.GetRecordSize())), D, Key, 0);
          return 0;
        });
      });
}

TKdbResult KdbCompareRecords(TKdbCursorHandle Cursor, const char* IndexName, int32_t RecordNo1,
                             int32_t RecordNo2) {
  return KdbRouteCursor(
      Cursor,
      [&](TKdbRemoteSession& Remote) { return Remote.CompareRecords(Cursor, IndexName, RecordNo1, RecordNo2); },
      [&](TKdbCursor& C) -> TKdbResult {
        TKdbAccessor& accessor = C.Accessor();
        // The order meant is the one the cursor currently runs in, so the same two records can
        // compare differently after a change of access mode. IndexName matters only in index mode.
        switch (accessor.AccessMode()) {
          case KdbAccessMarkList: {
            const TKdbBookmarkList& marks = accessor.Marks();
            // What counts is the place in the mark list, not the record number: with the marks 8,
            // 3, 5, record 8 comes before record 5 and the result is 0. A record that is not in
            // the list has a negative place and so comes before a marked one.
            const int32_t at1 = marks.IndexOf(RecordNo1);
            const int32_t at2 = marks.IndexOf(RecordNo2);
            return Ordered(at1 < at2, at1 > at2);
          }
          case KdbAccessRecordOrder:
            // The numbers alone decide, without reading the records: 4 against 9 gives 0, 9
            // against 4 gives 2.
            return Ordered(RecordNo1 < RecordNo2, RecordNo1 > RecordNo2);
          case KdbAccessIndex:
            // The index is found by the name given, which need not be the one the cursor is
            // running on.
            return CompareByIndex(*C.GetRelation(), IndexName, RecordNo1, RecordNo2);
          default:
            return KdbCursorNoIndex;
        }
      });
}

TKdbResult KdbGetKeyText(TKdbCursorHandle Cursor, char* Buffer, int32_t MaxLen) {
  return KdbRouteCursor(
      Cursor, [&](TKdbRemoteSession& Remote) { return Remote.GetKeyText(Cursor, Buffer, MaxLen); },
      [&](TKdbCursor& C) -> TKdbResult {
        // Stays empty when the cursor does not run on an index or has no record in its buffer. The
        // caller then gets an empty text and still the result 0, so the result does not tell the
        // cases apart.
        std::u16string text;
        TKdbAccessor& accessor = C.Accessor();
        if (accessor.AccessMode() == KdbAccessIndex) {
          const TKdbBytes record = accessor.GetRecordBuffer();
          if (!record.empty()) C.GetRelation()->GetKeyText(record, accessor.IndexNo(), text);
        }
        // The text is converted to ANSI before it is copied, so MaxLen applies to the converted
        // text and not to the wide one.
        KdbCopyText(Buffer, MaxLen, WideToAnsi(text));
        return 0;
      });
}
