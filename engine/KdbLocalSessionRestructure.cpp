// Restructuring a stored table and copying records between relations.
//
// A restructure builds the new table beside the old one under a temporary
// name of its own and copies every record across through a column
// mapping.  Only then do the old table's files step aside and the new
// table's take their names; the files set aside are deleted last.  A note
// beside the table (KdbRestructureNote.h) names each of these steps before
// it is taken, so that the next opening of a table whose restructure was
// killed finds the old table or the new one, whole.  Every failure before
// the new table stands under the old name puts the old files back and
// removes only what the restructure created.
// A restructure never drops a record: a copy that was cancelled or that
// refused a record (a duplicate key, a value the new column cannot hold)
// fails, and the old table is kept.  The failure names the first such
// record, the new table's column and the reason, for the table designer.
#include <algorithm>

#include "engine/KdbAccessor.h"
#include "engine/KdbColumnClasses.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbLocalSessionFiles.h"
#include "engine/KdbTable.h"
#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Paths.h"
#include "foundation/TextScan.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Clock.h"
#include "platform/os/FileNames.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbFTIndex.h"
#include "storage/KdbFileNames.h"
#include "storage/RelationList.h"

namespace {

// Rights a restructure needs: assign record ids, modify, rebuild indexes.
constexpr uint16_t RestructureRights = KdbOpenAssignIds | KdbOpenModify | KdbOpenIndexRights;
// All rights, exclusive.
constexpr uint16_t ExclusiveAllRights = 0x10F;
// Appended records between two flushes of the copy's target.
constexpr int32_t CopyFlushInterval = 100;
constexpr int32_t RandomLetters = 8;
constexpr int32_t NameTries = 100;

bool IsTextClass(int32_t C) { return C == KdbClassText; }
bool IsScalarClass(int32_t C) {
  return C == KdbClassInteger || C == KdbClassFloat || C == KdbClassTime || C == KdbClassDate ||
         C == KdbClassTimeStamp;
}

std::string RandomLetterText() {
  std::string text;
  for (int32_t i = 0; i < RandomLetters; ++i) text.push_back(char('a' + TimeSource().Random(26)));
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Column compatibility

bool TKdbLocalSession::AreColumnsCompatible(int32_t HandleA, int32_t ColumnA, int32_t ColumnB, int32_t HandleB) const {
  TKdbRelation* a = GetRelation(HandleA);
  TKdbRelation* b = GetRelation(HandleB);
  if (!a || !b || ColumnA < 1 || ColumnA > a->GetColumnCount() || ColumnB < 1 || ColumnB > b->GetColumnCount())
    return false;
  const int32_t s = KdbColumnTypeClass(a->GetColumnType(ColumnA));
  const int32_t t = KdbColumnTypeClass(b->GetColumnType(ColumnB));
  if (s == KdbClassNone || t == KdbClassNone) return false;
  if (s == t) return true;
  if (IsLinkPairType(HandleA, HandleB, ColumnB, ColumnA)) return true;
  if (b->GetColumnType(ColumnB) == ctMemo && IsTextClass(s)) return true;
  if (IsTextClass(t) && IsScalarClass(s)) return true;
  if ((t == KdbClassTime || t == KdbClassDate) && s == KdbClassTimeStamp) return true;
  if (t == KdbClassTimeStamp && (s == KdbClassTime || s == KdbClassDate)) return true;
  if ((t == KdbClassFloat && s == KdbClassInteger) || (t == KdbClassInteger && s == KdbClassFloat)) return true;
  return IsScalarClass(t) && IsTextClass(s);
}

void TKdbLocalSession::MatchColumnsByName(int32_t HandleA, int32_t HandleB, bool WithRecordIds,
                                          TKdbColumnMap& Mapping) const {
  Mapping.fill(0);
  TKdbRelation* a = GetRelation(HandleA);
  TKdbRelation* b = GetRelation(HandleB);
  if (!a || !b) return;
  for (int32_t d = 1; d <= b->GetColumnCount(); ++d) {
    if (b->GetColumnType(d) == ctRecordId && !WithRecordIds) continue;
    const int32_t e = a->FindColumn(b->GetColumnName(d));
    if (e > 0 && AreColumnsCompatible(HandleA, e, d, HandleB) && !ColumnMapAdd(Mapping, int16_t(e), int16_t(d))) return;
  }
}

bool TKdbLocalSession::AbortRequested() const { return FAbortFlag || (FAbortHook && FAbortHook()); }

// ---------------------------------------------------------------------------
// Copying records

TKdbResult TKdbLocalSession::CopyRecords(int32_t SourceHandle, int32_t TargetHandle, const TKdbProgressEvent& Progress,
                                         const TKdbCode& Condition, const TKdbColumnMap& Mapping) {
  TCopyOutcome outcome;
  return CopyRecordsCounted(SourceHandle, TargetHandle, Progress, Condition, Mapping, outcome);
}

TKdbResult TKdbLocalSession::CopyRecordsCounted(int32_t SourceHandle, int32_t TargetHandle,
                                                const TKdbProgressEvent& Progress, const TKdbCode& Condition,
                                                const TKdbColumnMap& Mapping, TCopyOutcome& Outcome) {
  Outcome = {};
  TKdbRelation* source = GetRelation(SourceHandle);
  TKdbRelation* target = GetRelation(TargetHandle);
  TKdbAccessor* from = GetAccessor(SourceHandle);
  TKdbAccessor* to = GetAccessor(TargetHandle);
  if (!source || !target || !from || !to) return Fail(KdbErrorTableNotFound, std::to_string(source ? TargetHandle : SourceHandle));
  bool keepIds = false;
  for (int32_t i = 1; i <= ColumnMapCount(Mapping); ++i) {
    const int32_t column = ColumnMapTarget(Mapping, i);
    if (column >= 1 && column <= target->GetColumnCount() && target->GetColumnType(column) == ctRecordId) keepIds = true;
  }
  target->SuspendNotifications(false);
  TKdbResult result = source->BeginRead();
  if (result >= 0) {
    result = target->BeginWrite();
    if (result < 0) source->EndRead();
  }
  if (result < 0) {
    target->SuspendNotifications(true);
    return result;
  }
  if (keepIds && target->GetNextRecordId() < source->GetNextRecordId())
    if (auto* table = dynamic_cast<TKdbTable*>(target)) table->DataFile().SetNextRecordId(source->GetNextRecordId());

  const int32_t total = source->GetRecordCount();
  const int32_t step = std::max(total / 100, 1);
  if (Progress) Progress(0, total);
  SetAbortFlag(false);
  int32_t count = 0;
  TKdbResult moved = from->First();
  IKdbSolverServices* solver = GetSolver();
  while (moved >= 0 && result >= 0) {
    result = to->NewRecord();
    if (result >= 0) {
      int32_t unfit = 0;
      result = to->CopyFields(*from, Mapping, false, &unfit);
      if (result < 0 && unfit > 0) {
        Outcome.UnfitRecNo = from->RecNo();
        Outcome.UnfitColumn = unfit;
      }
    }
    if (result >= 0 && keepIds) {
      int32_t id = 0;
      result = from->GetRecordId(id);
      if (result >= 0) result = to->SetRecordId(id);
    }
    bool passes = true;
    if (result >= 0 && !Condition.empty() && solver) {
      TKdbCode code = Condition;
      int32_t position = 0;
      int32_t error = 0;
      passes = solver->AnalyseCondition(0, code, position, error, 3);
      if (error != 0) result = -std::abs(error);
    }
    if (result >= 0 && passes) {
      if (keepIds) target->AdjustRecordIdCounter(to->GetRecordBuffer());
      result = to->Post();
      if (result == -KdbErrorNotUnique) {
        ++Outcome.Refused;
        if (Outcome.FirstRefusal == 0) {
          Outcome.FirstRefusal = result;
          Outcome.RefusedRecNo = from->RecNo();
          if (auto* table = dynamic_cast<TKdbTable*>(target)) Outcome.RefusedKeySlot = table->RefusingKeySlot();
          Outcome.RefusalMessage = FServices->GetErrorMessage();
        }
        result = 0;
      } else if (result >= 0) {
        result = 0;
        if (++Outcome.Appended % CopyFlushInterval == 0) result = target->FlushBuffers();
      }
    }
    if (to->State() != KdbStateBrowse) to->Cancel();
    if (result < 0) break;
    ++count;
    if (count % step == 0 && ((Progress && Progress(count, total) == 1) || AbortRequested())) {
      Outcome.Cancelled = true;
      break;
    }
    moved = from->Next();
  }
  // Records whose pages could not be written are not copied.
  if (const TKdbResult flushed = target->FlushBuffers(); flushed < 0 && result >= 0) result = flushed;
  if (!Outcome.Cancelled && result >= 0 && Progress) Progress(total, total);
  target->SuspendNotifications(true);
  source->EndRead();
  target->EndWrite();
  SetAbortFlag(false);
  if (result < 0) return result;
  if (Outcome.Cancelled) return 0;
  if (moved < 0 && moved != -KdbErrorRecordNotFound) return moved;
  return Outcome.Appended;
}

// ---------------------------------------------------------------------------
// Restructuring

std::string TKdbLocalSession::UnusedTableName(const std::string& Folder, const std::string& Extension) const {
  std::string path;
  for (int32_t attempt = 0; attempt < NameTries; ++attempt) {
    path = Folder + "~" + RandomLetterText() + Extension;
    if (!TableFileExists(path) && FindRelationNo(path) == 0) return path;
  }
  return std::string();
}

TKdbResult TKdbLocalSession::AlterTable(int32_t Handle, const std::string& DriverName, const TKdbProgressEvent& Progress,
                                        const TKdbNamedDefs* ForeignKeyDefs, const TKdbNamedDefs* CheckDefs,
                                        const TKdbNamedDefs* KeyDefs, const TKdbFieldSpecList& ColumnSpecs,
                                        int32_t Capacity, int32_t Level, const std::u16string& Password,
                                        int32_t Encryption) {
  TKdbTable* table = GetTable(Handle);
  if (!table || (table->Flags() & RestructureRights) != RestructureRights)
    return Fail(KdbErrorNoRestructureRight, table ? table->Name() : std::to_string(Handle));
  if (GetRelationCount() + 2 > KdbMaxTableNo) return Fail(KdbErrorTooManyTables, table->Name());
  // Refused here as the new table's creation would refuse it, but naming
  // this table rather than the new file.
  if (!LevelKeepsDefinitions(Level, CheckDefs, ForeignKeyDefs)) return Fail(KdbErrorLevelFeature, table->Name());
  TAlterState state;
  state.Handle = Handle;
  state.OldPath = WideToAnsi(table->FileName());
  state.OldFlags = table->Flags();
  state.OldPassword = table->DataFile().Password();
  const std::string folder = SessionFolderOf(state.OldPath);
  const std::string extension = SessionExtensionOf(state.OldPath);

  // Pages that cannot be written now would be lost by the close below.
  TKdbResult result = table->FlushBuffers();
  if (result < 0) return result;
  result = CloseRelation(Handle, true, false);
  if (result == -KdbErrorTableStillUsed) {
    CloseUnusedRelations(false, false);
    result = CloseRelation(Handle, true, false);
  }
  if (result < 0) return result;
  table->SetFlags(ExclusiveAllRights);
  result = ReopenRelation(Handle, true);
  if (result >= 0) result = AlterTableSteps(state, DriverName, Progress, ForeignKeyDefs, CheckDefs, KeyDefs,
                                            ColumnSpecs, Capacity, Level, Password, Encryption, folder, extension);
  if (result < 0) {
    RestoreAfterAlter(state);
    return result;
  }
  return 0;
}

TKdbResult TKdbLocalSession::AlterTableSteps(TAlterState& State, const std::string& DriverName,
                                             const TKdbProgressEvent& Progress, const TKdbNamedDefs* ForeignKeyDefs,
                                             const TKdbNamedDefs* CheckDefs, const TKdbNamedDefs* KeyDefs,
                                             const TKdbFieldSpecList& ColumnSpecs, int32_t Capacity, int32_t Level,
                                             const std::u16string& Password, int32_t Encryption,
                                             const std::string& Folder, const std::string& Extension) {
  TKdbTable& table = *GetTable(State.Handle);
  std::u16string password = Password;
  if (password.empty() && Encryption != temNone) password = State.OldPassword;
  State.NewPassword = password;

  State.TempPath = UnusedTableName(Folder, Extension);
  if (State.TempPath.empty()) return Fail(KdbErrorTableFileExists, Folder + "~");
  const int16_t newLevel = int16_t(Level < 1 || Level > 5 ? 5 : Level);
  // Relation tables that exist now are not this restructure's to remove.
  for (const TKdbFieldSpec& fieldDef : ColumnSpecs)
    if (fieldDef.Type() == ctRelation) {
      const std::string path = Folder + RelationTableFileName(fieldDef.Name(), newLevel);
      if (!TableFileExists(path)) State.CreatedRelationTables.push_back(path);
    }
  // The note names the new table before its first file exists.
  std::vector<std::string> newIndexFiles;
  for (int32_t slot = std::max(table.GetFirstIndexNo(), 0); newLevel <= 3 && slot <= table.GetLastIndexNo(); ++slot)
    if (TKdbIndexFile* index = table.GetIndexFile(slot); index && !index->IsSystemIndex())
      newIndexFiles.push_back(ExtractFileNameNoExt(index->GetIndexName()) + ".$$i");
  TcvFileSystem* files = FServices->GetFileSystem(Folder);
  if (!files) return Fail(KdbErrorFileNotFound, Folder);
  State.Note = std::make_unique<TKdbRestructureNote>(*files, State.OldPath);
  if (!State.Note->Begin(ExtractFileNameNoExt(State.TempPath), newIndexFiles))
    return Fail(KdbErrorWriteFile, TKdbRestructureNote::NoteName(State.OldPath));
  State.DriverName = FServices->DriverName();
  if (GetRelationCount() == 1) FServices->UnloadLanguageDriver();
  State.Created = true;
  TKdbResult result = CreateTable(State.TempPath, DriverName, &table, true, KeyDefs, CheckDefs, ForeignKeyDefs,
                                  ColumnSpecs, Capacity, Level, password, Encryption);
  if (result < 0) return result;
  const int32_t target = OpenTable(State.TempPath, password, ExclusiveAllRights, false, false, false);
  if (target <= 0) return target < 0 ? target : Fail(KdbErrorFileNotFound, State.TempPath);
  State.Target = target;
  TKdbTable& created = *GetTable(target);

  // The mapping and the Relation columns that keep their relation tables.
  TKdbColumnMap mapping{};
  std::vector<int32_t> keptRelationColumns;
  std::vector<std::pair<std::string, std::string>> renamedRelationTables;
  for (int32_t m = 1; m <= int32_t(ColumnSpecs.size()) && m <= created.GetColumnCount(); ++m) {
    const int32_t n = ColumnSpecs[size_t(m - 1)].ColumnNo();
    if (n <= 0 || !AreColumnsCompatible(State.Handle, n, m, target)) continue;
    ColumnMapAdd(mapping, int16_t(n), int16_t(m));
    if (table.GetColumnType(n) != ctRelation) continue;
    keptRelationColumns.push_back(n);
    const std::string oldName = table.GetRelationTableName(table.GetColumnName(n));
    const std::string newName = created.GetRelationTableName(created.GetColumnName(m));
    if (CollateCompareStr(oldName, newName) != 0) renamedRelationTables.push_back({Folder + oldName, Folder + newName});
  }

  // An index definition with the renamed columns' new names.
  const auto renamedColumns = [&](std::u16string Text) {
    for (int32_t i = 1; i <= ColumnMapCount(mapping); ++i) {
      const std::string oldColumn = table.GetColumnName(ColumnMapSource(mapping, i));
      const std::string newColumn = created.GetColumnName(ColumnMapTarget(mapping, i));
      if (oldColumn != newColumn) Text = ReplaceIdentifier(Text, AnsiToWide(oldColumn), AnsiToWide(newColumn));
    }
    return Text;
  };

  // A definition that names an old column no new one takes its values from.
  const auto namesDroppedColumn = [&](const std::u16string& Text) {
    for (int32_t column = 1; column <= table.GetColumnCount(); ++column) {
      bool mapped = false;
      for (int32_t i = 1; i <= ColumnMapCount(mapping) && !mapped; ++i) mapped = ColumnMapSource(mapping, i) == column;
      const std::u16string name = AnsiToWide(table.GetColumnName(column));
      if (!mapped && ReplaceIdentifier(Text, name, u"", riIgnoreCase) != Text) return true;
    }
    return false;
  };

  // User indexes, with renamed columns in their definitions.
  for (int32_t slot = std::max(table.GetFirstIndexNo(), 0); slot <= table.GetLastIndexNo(); ++slot) {
    TKdbIndexFile* index = table.GetIndexFile(slot);
    if (!index || index->IsSystemIndex() || !table.UsableIndexDef(slot)) continue;
    if (table.GetIndexKind(index->GetIndexName()) != KdbUserIndexKind) continue;
    std::string name = ExtractFileNameNoExt(index->GetIndexName());
    if (newLevel <= 3) name += ".$$i";
    // A named candidate key passed again is the new table's already.
    if (created.GetIndexNo(name) >= 0) continue;
    const std::u16string oldText = AnsiToWide(table.GetIndexDefText(slot, true, 1, false));
    // An index over a column the new table drops goes with the column.
    if (namesDroppedColumn(oldText)) continue;
    result = created.CreateIndexFromText(name, renamedColumns(oldText), Progress, Capacity, index->IsUnique());
    // The message names the index that cannot be made.
    if (result < 0)
      return Fail(KdbErrorText, Format("Index \"%s\": %s", {ExtractFileNameNoExt(index->GetIndexName()),
                                                               FServices->GetErrorMessage()}));
  }

  // The records: none may be lost.
  if (TKdbAccessor* base = GetAccessor(State.Handle)) base->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  const int32_t records = table.GetRecordCount();
  TCopyOutcome outcome;
  result = CopyRecordsCounted(State.Handle, target, Progress, TKdbCode(), mapping, outcome);
  if (result < 0 && outcome.UnfitRecNo > 0)
    return RefuseRecord(outcome.UnfitRecNo, created.GetColumnName(outcome.UnfitColumn),
                        UnfitReason(State.Handle, created, mapping, outcome, FServices->GetErrorMessage()));
  if (result < 0) return result;
  if (outcome.Cancelled) return Fail(KdbErrorCancelled, "");
  if (outcome.RefusedRecNo > 0)
    return RefuseRecord(outcome.RefusedRecNo,
                        outcome.RefusedKeySlot >= 0 ? created.GetIndexDefText(outcome.RefusedKeySlot, true, 0, false)
                                                    : std::string(),
                        outcome.RefusalMessage);
  if (outcome.Refused > 0 || outcome.Appended != records)
    return outcome.FirstRefusal < 0 ? outcome.FirstRefusal : Fail(KdbErrorNotUnique, table.Name());

  // Full-text indexes, filled from the copied records.  One that cannot be
  // opened, or names a column the new table lacks, fails the restructure
  // rather than being lost.
  for (int32_t n = 1; newLevel > 3 && n <= table.GetFulltextIndexCount(); ++n) {
    if (!table.GetFulltextIndex(n)) continue;
    result = table.OpenFulltextIndex(n);
    if (result < 0) return result;
    const TKdbFulltextIndex& index = *table.GetFulltextIndex(n);
    const std::string columns = WideToAnsi(renamedColumns(AnsiToWide(index.GetFieldListText())));
    result = created.AddFulltextIndex(index.GetIndexName(), columns, Progress, index.GetDictionaryName());
    if (result < 0) return result;
  }

  result = created.FlushBuffers();
  if (result < 0) return result;

  // Relation tables of Relation columns the new table drops go with the
  // old table.
  std::vector<std::string> droppedRelationTables;
  for (int32_t column = 1; column <= table.GetColumnCount(); ++column)
    if (table.GetColumnType(column) == ctRelation &&
        std::find(keptRelationColumns.begin(), keptRelationColumns.end(), column) == keptRelationColumns.end())
      droppedRelationTables.push_back(Folder + table.GetRelationTableName(table.GetColumnName(column)));
  result = PlaceNewTable(State, table, Folder, Extension);
  if (result < 0) return result;

  // The new table stands under the old name.
  for (const std::string& path : droppedRelationTables)
    if (TableFileExists(path)) DropTable(path, u"", {}, 0);
  for (const auto& [oldName, newName] : renamedRelationTables) {
    DropTable(newName, u"", {}, 0);
    if (const TKdbResult renamed = RenameTable(oldName, newName, u""); renamed < 0 && result == 0) result = renamed;
  }

  FContext->RemoveAccessor(State.Handle);
  table.SetFileName(AnsiToWide(State.OldPath));
  table.SetPassword(password);
  table.SetFlags(State.OldFlags);
  const TKdbResult reopened = ReopenRelation(State.Handle, false);
  if (reopened < 0) return reopened;
  auto accessor = std::make_unique<TKdbAccessor>(uint16_t(GetSessionNo()), "AlterTable_Base", int16_t(State.Handle));
  TKdbAccessor& added = *accessor;
  FContext->AddAccessor(std::move(accessor));
  added.First();
  for (int32_t i = 0; i < table.GetCheckCount(); ++i) {
    TKdbCondition* condition = table.GetCheck(i) ? table.GetCheck(i)->Condition() : nullptr;
    if (!condition) continue;
    try {
      condition->Prepare(int16_t(State.Handle));
    } catch (const EKdbEngine&) {
      // A check that does not compile refuses the writes it concerns.
    }
  }
  State.Done = true;
  return result;
}

TKdbResult TKdbLocalSession::PlaceNewTable(TAlterState& State, TKdbTable& Old, const std::string& Folder,
                                           const std::string& Extension) {
  TKdbTable& created = *GetTable(State.Target);
  const std::string note = TKdbRestructureNote::NoteName(State.OldPath);
  // From here the new table's index list names its files under the old
  // name: it is removed by its files, never opened as a table again.
  TKdbResult result = created.CloseUnderNewName(State.OldPath, true, State.PlaceMoves);
  State.Placed = true;
  CloseRelation(State.Target, true, true);
  State.Target = 0;
  if (result < 0) return result;
  const std::vector<std::string> oldFiles = Old.FileNames();
  result = CloseRelation(State.Handle, true, false);
  if (result < 0) return result;

  const std::string asideStem = ExtractFileNameNoExt(UnusedTableName(Folder, Extension));
  if (asideStem.empty()) return Fail(KdbErrorTableFileExists, Folder + "~");
  std::vector<TKdbFileMove> aside, place;
  for (size_t i = 0; i < oldFiles.size(); ++i)
    aside.push_back({oldFiles[i], Folder + asideStem + "." + std::to_string(i)});
  for (const TKdbFileMove& move : State.PlaceMoves) place.push_back(move);
  const auto bare = [](std::vector<TKdbFileMove> Moves) {
    std::string dir, from, to;
    for (TKdbFileMove& move : Moves) {
      SplitFilePath(move.From, dir, from);
      SplitFilePath(move.To, dir, to);
      move = {from, to};
    }
    return Moves;
  };
  if (!State.Note->Go(bare(aside), bare(place))) return Fail(KdbErrorWriteFile, note);

  TcvFileSystem& files = *FServices->GetFileSystem(Folder);
  std::vector<TKdbFileMove> moves = aside;
  moves.insert(moves.end(), place.begin(), place.end());
  for (const TKdbFileMove& move : moves) {
    if (!files.FileExists(move.From)) continue;
    if (!files.RenameFile(move.From, move.To)) return Fail(KdbErrorWriteFile, move.From);
    State.Moved.push_back(move);
  }
  if (!files.FlushDirOf(State.OldPath)) return Fail(KdbErrorWriteFile, State.OldPath);
  State.Created = false;
  State.Placed = false;
  State.Moved.clear();
  // Files set aside that cannot be deleted now are left with the note to
  // the next opening; the restructure itself is done.
  State.Note->Finish();
  State.Note.reset();
  return 0;
}

TKdbResult TKdbLocalSession::RefuseRecord(int32_t RecNo, const std::string& Column, const std::string& Reason) const {
  return Fail(KdbErrorText, Format("Datensatz %d, Spalte \"%s\": %s", {RecNo, Column, Reason}));
}

std::string TKdbLocalSession::UnfitReason(int32_t Source, TKdbRelation& Target, const TKdbColumnMap& Mapping,
                                          const TCopyOutcome& Outcome, const std::string& Reported) {
  // A text longer than its new column says so with both lengths; any other
  // value keeps the copy's own message.
  const TKdbColumnDef& column = Target.GetColumnDef(Outcome.UnfitColumn);
  const int16_t type = column.Type();
  TKdbAccessor* from = GetAccessor(Source);
  if (!from || (type != ctString && type != ctWideString && type != ctChar)) return Reported;
  int32_t sourceColumn = 0;
  for (int32_t i = 1; i <= ColumnMapCount(Mapping); ++i)
    if (ColumnMapTarget(Mapping, i) == Outcome.UnfitColumn) sourceColumn = ColumnMapSource(Mapping, i);
  TKdbVariant value;
  if (sourceColumn <= 0 || from->GotoRecord(Outcome.UnfitRecNo) < 0 ||
      from->GetFieldAsVariant(sourceColumn, value) < 0 || value.VType != KdbVtString)
    return Reported;
  const int64_t length = int64_t(value.Text.size());
  const int64_t room = type == ctChar ? 1 : TextColumnLength(column);
  if (length <= room) return Reported;
  return Format("%s (%d Zeichen, die Spalte fasst %d)",
                {GetEngineMessageText(KdbErrorValueNotAllowed), int32_t(length), int32_t(room)});
}

void TKdbLocalSession::RestoreAfterAlter(TAlterState& State) {
  if (State.Done) return;
  const int32_t code = -FServices->ErrorCode();
  const std::string argument = FServices->ErrorArg();
  TKdbTable* table = GetTable(State.Handle);
  if (State.Target > 0) CloseRelation(State.Target, false, true);
  TcvFileSystem* files = FServices->GetFileSystem(SessionFolderOf(State.OldPath));
  // Renames done are taken back, the last first; one that cannot be
  // leaves the note to the next opening, which finishes the restructure.
  bool movedBack = true;
  for (auto move = State.Moved.rbegin(); files && move != State.Moved.rend() && movedBack; ++move)
    movedBack = files->RenameFile(move->To, move->From);
  if (!State.Moved.empty() && files && movedBack) files->FlushDirOf(State.OldPath);
  // Only what this restructure created goes.
  if (State.Placed && State.Note && movedBack) {
    State.Note->Undo();
  } else if (State.Created && !State.Placed && !State.TempPath.empty() && TableFileExists(State.TempPath)) {
    DropTable(State.TempPath, State.NewPassword, {}, 0);
  }
  if (State.Created && movedBack)
    for (const std::string& path : State.CreatedRelationTables)
      if (TableFileExists(path)) DropTable(path, u"", {}, 0);
  if (State.Note && movedBack) State.Note->Abandon();
  State.Note.reset();
  if (table) {
    CloseRelation(State.Handle, true, false);
    table->SetFileName(AnsiToWide(State.OldPath));
    table->SetPassword(State.OldPassword);
    table->SetFlags(State.OldFlags);
    ReopenRelation(State.Handle, false);
  }
  // The session's language driver, unloaded for the new table, comes back.
  if (!State.DriverName.empty() && FServices->DriverName() != State.DriverName) {
    FServices->UnloadLanguageDriver();
    if (State.DriverName != "*") FServices->SetLanguageDriver(State.DriverName);
  }
  if (code > 0) FServices->SetError(code, argument);
}
