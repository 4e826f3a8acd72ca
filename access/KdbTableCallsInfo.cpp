// The table calls that close and describe an open relation: names, the
// table record, statistics, record count, checks and foreign keys, and the
// RecordId counter.
#include <algorithm>

#include "access/KdbTableCalls.h"
#include "access/KdbCallRouting.h"
#include "engine/KdbTable.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"

namespace {

// Divisor for the KB figures in the statistics; KiloBytes is the one place that uses it, so sizes
// stay in bytes until then.
constexpr int64_t BytesPerKB = 1024;

// The bytes of the memo and blob files of a table that has them, and of
// every index file that is open or can be opened.
int64_t CompanionFileBytes(TKdbTable& Table) {
  // Kept in bytes, so that the caller can add the data file and round down once for the whole
  // table.
  int64_t bytes = 0;
  // A memo column alone is not enough: the file object must exist and be open, otherwise the file
  // adds nothing to the sum. The blob file below follows the same rule.
  if (Table.DataFile().HasMemoColumn() && Table.MemoFile() && Table.MemoFile()->IsOpen())
    bytes += Table.MemoFile()->GetFileSize();
  if (Table.DataFile().HasBlobColumn() && Table.BlobFile() && Table.BlobFile()->IsOpen())
    bytes += Table.BlobFile()->GetFileSize();
  // A negative first index number is raised to 0, so no negative slot is asked for. When the last
  // number lies below the start, the loop does not run.
  for (int32_t slot = std::max(Table.GetFirstIndexNo(), 0); slot <= Table.GetLastIndexNo(); ++slot) {
    // This check can open an index that was closed, so gathering statistics may leave more index
    // files open than before. A slot that fails it is passed over and its size is missing from the
    // total, without an error.
    if (!Table.CheckIndexOpen(slot, false)) continue;
    if (TKdbIndexFile* index = Table.GetIndexFile(slot)) bytes += index->Tree().GetFileSize();
  }
  return bytes;
}

// Rounds down and caps before narrowing: 1023 bytes give 0, 1536 give 1, and a size beyond the
// 32-bit range gives INT32_MAX instead of a wrapped value.
int32_t KiloBytes(int64_t Bytes) { return int32_t(std::min<int64_t>(Bytes / BytesPerKB, INT32_MAX)); }

// Works in two stages: the counts hold for every kind of relation, while sizes and state flags
// need a stored table.
void FillStatistics(TKdbRelation& Relation, TKdbTableStatistics& Statistics) {
  // Clears what the caller's record held before, so a relation that is not a stored table reports
  // defaults for the sizes and flags.
  Statistics = TKdbTableStatistics{};
  Statistics.SetRecordCount(std::max(Relation.GetRecordCount(), 0));
  Statistics.SetColumnCount(int16_t(Relation.GetColumnCount()));
  Statistics.SetRecordLength(int16_t(Relation.GetRecordSize()));
  // Another kind of relation has no data file to measure, so it leaves here with its counts only.
  auto* table = dynamic_cast<TKdbTable*>(&Relation);
  if (!table) return;
  // The file as it stands, pages still in the cache included: the data
  // file's own size counts only up to its last record.
  const int64_t data = table->DataFile().ClientStorage().GetStoredSize();
  Statistics.SetDataFileKB(KiloBytes(data));
  // The bytes are added before dividing, so this can exceed the sum of separately rounded parts:
  // 1500 bytes of data and 600 of companions give 2 KB here, though DataFileKB is 1 and the
  // companions alone would give 0.
  Statistics.SetTableKB(KiloBytes(data + CompanionFileBytes(*table)));
  // The stored table keeps no state flag of its own that could be set; its
  // blob file's is its damage mark.
  Statistics.SetTableStateClear(1);
  const TKdbBlobFile* blob = table->BlobFile();
  // Drops to 0 just for an open blob file marked as damaged; a table without a blob file, or with
  // a closed one, reports 1.
  Statistics.SetBlobStateClear(blob && blob->IsOpen() && blob->IsDamaged() ? 0 : 1);
}

}  // namespace

TKdbResult KdbCloseTable(TKdbRelationHandle Relation) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation, [&](TKdbRemoteSession& Remote) { return Remote.CloseTable(Relation); },
      [&](TKdbLocalSession& Local, int32_t Table, TKdbRelation&) {
        // The mapping function ignores the code it is handed and always answers
        // KdbErrCannotDropTable, so the cause of a mapped failure doesn't show in the result.
        return KdbRunMapped(Local, [](TKdbResult) { return KdbErrCannotDropTable; }, [&] {
          const TKdbResult closed = Local.CloseRelation(Table, true, true);
          // A positive result of CloseRelation is folded into 0; a negative one is passed on.
          return closed < 0 ? closed : KdbNoError;
        });
      });
}

TKdbResult KdbGetTableName(TKdbRelationHandle Relation, char* Buffer, int16_t MaxLen, uint8_t Which) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation,
      [&](TKdbRemoteSession& Remote) { return Remote.GetTableName(Relation, Buffer, MaxLen, Which); },
      [&](TKdbLocalSession&, int32_t, TKdbRelation& Current) {
        KdbCopyText(Buffer, MaxLen, Which != 0 ? Current.GetFileName() : Current.GetTableName());
        return KdbNoError;
      });
}

TKdbResult KdbExpandTableFileName(TKdbRelationHandle Relation, const char* FileName, char* Buffer, int16_t MaxLen) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation,
      [&](TKdbRemoteSession& Remote) { return Remote.ExpandTableFileName(Relation, FileName, Buffer, MaxLen); },
      [&](TKdbLocalSession& Local, int32_t, TKdbRelation&) {
        // The relation serves only to find the session; its own name and folder play no part in
        // the call.
        KdbCopyText(Buffer, MaxLen, Local.ExpandTablePath(KdbText(FileName)));
        return KdbNoError;
      });
}

TKdbResult KdbGetTableInfo(TKdbRelationHandle Relation, TKdbTableSpec* Table) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation, [&](TKdbRemoteSession& Remote) { return Remote.GetTableInfo(Relation, Table); },
      [&](TKdbLocalSession&, int32_t, TKdbRelation& Current) {
        auto* stored = dynamic_cast<TKdbTable*>(&Current);
        // The kind of relation is tested before the pointer, so a null Table still tells a stored
        // table (0) from another relation (-17).
        if (!stored) return KdbErrInvalidRelation;
        if (!Table) return KdbNoError;
        const TKdbDataFile1& data = stored->DataFile();
        *Table = TKdbTableSpec{};
        Table->SetTableName(WideToAnsi(stored->FileName()));
        Table->SetLevel(stored->GetTableLevel());
        Table->SetLanguageDriver(data.LanguageDriver());
        Table->SetEncryption(uint8_t(data.EncryptionMethod()));
        Table->SetCapacity(data.Capacity());
        return KdbNoError;
      });
}

TKdbResult KdbGetTableStatistics(TKdbRelationHandle Relation, TKdbTableStatistics* Statistics) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation,
      [&](TKdbRemoteSession& Remote) { return Remote.GetTableStatistics(Relation, Statistics); },
      [&](TKdbLocalSession&, int32_t, TKdbRelation& Current) {
        // A null Statistics is accepted: nothing is gathered and the result is 0.
        if (Statistics) FillStatistics(Current, *Statistics);
        return KdbNoError;
      });
}

TKdbResult KdbGetTableRecordCount(TKdbRelationHandle Relation) {
  // Count and error codes share the return value. A negative count is therefore raised to 0, or a
  // caller would take it for a failure.
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidCursor, [&](TKdbRemoteSession& Remote) { return Remote.GetTableRecordCount(Relation); },
      [&](TKdbLocalSession&, int32_t, TKdbRelation& Current) { return std::max(Current.GetRecordCount(), 0); });
}

TKdbResult KdbGetCheckCount(TKdbRelationHandle Relation) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation, [&](TKdbRemoteSession& Remote) { return Remote.GetCheckCount(Relation); },
      [&](TKdbLocalSession&, int32_t, TKdbRelation& Current) { return Current.GetCheckCount(); });
}

TKdbResult KdbGetCheck(TKdbRelationHandle Relation, int16_t N, TKdbCheckSpec* Check) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation, [&](TKdbRemoteSession& Remote) { return Remote.GetCheck(Relation, N, Check); },
      [&](TKdbLocalSession&, int32_t, TKdbRelation& Current) {
        // Numbers run from 0: with three checks, 0 to 2 are looked up and 3 is refused. The range
        // is tested first, so GetCheck never sees a number outside it.
        const TKdbCheckDef* def = N >= 0 && N < Current.GetCheckCount() ? Current.GetCheck(N) : nullptr;
        if (!def) return KdbCursorNoIndex;
        // A null Check still reports whether number N exists.
        if (Check) CheckDefToSpec(*def, Current.GetTableLevel(), *Check);
        return KdbNoError;
      });
}

TKdbResult KdbGetForeignKeyCount(TKdbRelationHandle Relation) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation, [&](TKdbRemoteSession& Remote) { return Remote.GetForeignKeyCount(Relation); },
      [&](TKdbLocalSession&, int32_t, TKdbRelation& Current) { return Current.GetForeignKeyCount(); });
}

TKdbResult KdbGetForeignKey(TKdbRelationHandle Relation, int16_t N, TKdbIntegrityRuleSpec* Key) {
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation,
      [&](TKdbRemoteSession& Remote) { return Remote.GetForeignKey(Relation, N, Key); },
      [&](TKdbLocalSession&, int32_t, TKdbRelation& Current) {
        // Numbers run from 1 here, unlike in KdbGetCheck, and are shifted for the lookup: with two
        // keys, N = 1 reads entry 0, N = 2 reads entry 1, and 0 or 3 gives -10.
        const TKdbForeignKeyDef* def =
            N >= 1 && N <= Current.GetForeignKeyCount() ? Current.GetForeignKey(N - 1) : nullptr;
        if (!def) return KdbCursorBadColumn;
        if (Key) ForeignKeyDefToSpec(*def, *Key);
        return KdbNoError;
      });
}

TKdbResult KdbRecalcAutoInc(TKdbRelationHandle Relation) {
  // A remote handle is refused here without any call to its session.
  return KdbRouteRelationCall(
      Relation, KdbErrInvalidRelation, [&](TKdbRemoteSession&) { return KdbErrNotSupported; },
      [&](TKdbLocalSession&, int32_t, TKdbRelation& Current) {
        auto* stored = dynamic_cast<TKdbTable*>(&Current);
        if (!stored) return KdbErrInvalidRelation;
        const TKdbResult result = stored->RecalcAutoInc();
        // Success is always 0, so a positive value from the table's RecalcAutoInc does not reach
        // the caller.
        return result < 0 ? result : KdbNoError;
      });
}
