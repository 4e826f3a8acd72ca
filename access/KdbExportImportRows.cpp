// The export and import drivers: the cursor's records that satisfy a filter
// written into an external table, and an external table's rows read into
// the cursor's stored table in one of the five import modes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "access/KdbExportImport.h"
#include "access/KdbExtKdb.h"
#include "access/KdbExtTable.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorScope.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "foundation/SmallHelpers.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbIndexFile.h"

namespace {

// Compiles Filter as a condition for the cursor's table; an empty filter
// gives empty code, which holds for every record.  0, or the negated
// engine message recorded: the coder's, or 7 for a condition that reads
// another table than the cursor's.
TKdbResult CompileFilter(TKdbCursor& Cursor, const std::string& Filter, TKdbCode& Code) {
  Code.clear();
  if (Filter.empty()) return 0;
  TKdbLocalSession& session = Cursor.Session();
  IKdbCoderServices* coder = session.GetCoder();
  IKdbSolverServices* solver = session.GetSolver();
  if (!coder || !solver) {
    session.Services().SetError(KdbErrorNotSupported, "KestrelPL");
    return -KdbErrorNotSupported;
  }
  int32_t position = 1;
  TKdbByteSet used{};
  TKdbResult result =
      coder->Compile(0, Cursor.Handle(), position, AnsiToWide(Filter), used, Code, session.GetOpenRelationSet());
  if (result >= 0) {
    uint16_t level = 0;
    result = solver->ValidateCondition(level, Code, 0);
  }
  if (result < 0) {
    Code.clear();
    if (session.Services().ErrorCode() == 0) session.Services().SetError(-result, Filter);
    return result;
  }
  ByteSetExclude(used, Cursor.Handle());
  if (!ByteSetIsEmpty(used)) {
    Code.clear();
    session.Services().SetError(KdbErrorInvalidCondition, Filter);
    return -KdbErrorInvalidCondition;
  }
  return 0;
}

// Whether the current record of the solver's context satisfies Code; a
// failing evaluation leaves its engine message in Error.
bool FilterHolds(TKdbLocalSession& Session, TKdbCode& Code, int32_t& Error) {
  if (Code.empty()) return true;
  int32_t position = 0;
  return Session.GetSolver()->AnalyseCondition(0, Code, position, Error, 3);
}

// Records the failure Message of a driver with Summary as its source text;
// the argument recorded with the message stays when that message is the
// one recorded, else Fallback becomes it.
void RecordFailure(TKdbServices& Services, int32_t Message, const std::string& Fallback, const std::string& Summary) {
  const std::string arg = Services.ErrorCode() == -Message ? Services.ErrorArg() : Fallback;
  Services.SetErrorAt(Message, arg, true, Summary, 0);
}

// An engine error met inside a driver recorded as such; its message
// number.
int32_t RecordEngineError(TKdbServices& Services, const EKdbEngine& Error) {
  Services.SetError(Error.ErrorCode, WideToAnsi(Error.Description));
  return Error.ErrorCode;
}

// The engine message recorded, else Message.
int32_t ReportedMessage(const TKdbServices& Services, int32_t Message) {
  return Services.ErrorCode() < 0 ? -Services.ErrorCode() : Message;
}

// Closes Table after a failure; a failing close adds nothing to the
// failure already met.
void CloseQuietly(TExternalTable& Table) {
  try {
    Table.Close();
  } catch (const Exception&) {
    // The failure that brought us here is the one reported.
  }
}

// A progress amount of an external table as the callback takes it.
int32_t ProgressAmount(int64_t Value) { return int32_t(std::clamp<int64_t>(Value, 0, INT32_MAX)); }

bool IsNumberColumn(int32_t Type) {
  return Type == ctSmallInt || Type == ctFloat || Type == ctByte || Type == ctLongInt;
}

TKdbResult ExportRow(TKdbCursor& Cursor, TExternalTable& Table, const TColumnList& Columns) {
  const int32_t count = std::min(Cursor.GetFieldCount(), int32_t(Columns.size()));
  for (int32_t column = 1; column <= count; ++column) {
    const int16_t target = Columns[size_t(column - 1)];
    if (target <= 0) continue;
    const int32_t type = Cursor.GetFieldType(column);
    // Blob contents do not travel as text.
    if (type == ctBlob) {
      Table.SetValue(target - 1, u"");
      continue;
    }
    std::u16string text;
    const TKdbResult read = Cursor.Accessor().GetFieldAsWideString(column, text);
    if (read < 0) return read;
    // No value stays none where the file can tell it from an empty text.
    if (read == 0) {
      Table.SetNullValue(target - 1);
      continue;
    }
    if (IsNumberColumn(type)) text.erase(0, std::min(text.find_first_not_of(u' '), text.size()));
    Table.SetValue(target - 1, text);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Export

class TExportRun {
public:
  TExportRun(TKdbCursor& Cursor, TExternalTable& Table, const TColumnList& Columns, TKdbProgressCallback Progress)
      : FCursor(Cursor), FSession(Cursor.Session()), FServices(FSession.Services()), FTable(Table),
        FColumns(Columns), FProgress(Progress) {}

  TKdbResult Run(const std::string& Filter) {
    FServices.ClearError();
    FSession.SetCancelFlag(false);
    TKdbCode code;
    if (const TKdbResult compiled = CompileFilter(FCursor, Filter, code); compiled < 0) return Fail(-compiled);
    TKdbRelation* relation = FCursor.GetRelation();
    if (!relation) return KdbErrInvalidCursor;
    // The filter is evaluated in a context over the cursor's own accessor,
    // which the context does not own.
    IKdbSolverServices* solver = FSession.GetSolver();
    TKdbDbContext context(FSession, std::unique_ptr<TKdbAccessor>(&FCursor.Accessor()));
    TKdbDbContext* previous = solver ? solver->SwapContext(&context) : nullptr;
    TKdbCursorRestore restore([&] {
      if (solver) solver->SwapContext(previous);
      context.Reset();
      FSession.SetCancelFlag(false);
    });
    if (const TKdbResult locked = relation->BeginRead(); locked < 0) return Fail(-locked);
    {
      TKdbCursorRestore unlock([&] { relation->EndRead(); });
      Walk(code);
    }
    if (FFailure != 0) return Fail(FFailure);
    if (FSession.CancelFlag()) FServices.SetError(KdbErrorCancelled, "");
    return FWritten;
  }

private:
  void Walk(TKdbCode& Code) {
    const int32_t total = std::max(FCursor.GetRecordCount(), 0);
    const int32_t interval = ProgressInterval(total);
    Ask(0, total);
    int32_t done = 0;
    try {
      FTable.SetWritingMode(1);
      FTable.Open();
      TKdbResult moved = FSession.CancelFlag() ? KdbCursorNoRecord : FCursor.MoveFirst();
      while (moved >= 0 && FFailure == 0 && !FSession.CancelFlag()) {
        int32_t error = 0;
        const bool hit = FilterHolds(FSession, Code, error);
        if (error != 0) {
          FFailure = error;
          break;
        }
        if (hit) WriteRow();
        if (FFailure != 0) break;
        ++done;
        if (done % interval == 0) Ask(done, total);
        moved = FCursor.MoveNext();
      }
      if (moved == KdbCursorMoveFailed && FFailure == 0) FFailure = ReportedOr(KdbErrorReadFile);
      FTable.Close();
    } catch (const EKdbEngine& e) {
      CloseQuietly(FTable);
      FFailure = RecordEngineError(FServices, e);
    } catch (const Exception&) {
      CloseQuietly(FTable);
      FServices.SetError(KdbErrorWriteFile, FTable.GetFileName());
      FFailure = KdbErrorWriteFile;
    }
    if (FProgress) FProgress(done, total);
  }

  void WriteRow() {
    FTable.Append();
    if (const TKdbResult filled = ExportRow(FCursor, FTable, FColumns); filled < 0) {
      FFailure = -filled;
      return;
    }
    FTable.Post();
    if (++FWritten % 100 == 0) FTable.Flush();
  }

  void Ask(int32_t Done, int32_t Total) {
    if (FProgress && FProgress(Done, Total) == 1) FSession.SetCancelFlag(true);
  }

  int32_t ReportedOr(int32_t Message) const { return ReportedMessage(FServices, Message); }

  TKdbResult Fail(int32_t Message) {
    RecordFailure(FServices, Message, FTable.GetFileName(), "Erfolgreich exportiert: " + std::to_string(FWritten));
    FSession.SetCancelFlag(false);
    return KdbErrExportFailed;
  }


  TKdbCursor& FCursor;
  TKdbLocalSession& FSession;
  TKdbServices& FServices;
  TExternalTable& FTable;
  const TColumnList& FColumns;
  TKdbProgressCallback FProgress;
  int32_t FWritten = 0;
  int32_t FFailure = 0;
};

// ---------------------------------------------------------------------------
// Import

class TImportRun {
public:
  TImportRun(TKdbCursor& Cursor, TKdbTable& Table, TKdbAccessor& Accessor, TExternalTable& File, uint8_t Mode,
             bool WithRecordIds, const TColumnList& Columns, uint8_t Option, TKdbImportReport& Report)
      : FCursor(Cursor), FSession(Cursor.Session()), FServices(FSession.Services()), FTable(Table),
        FAccessor(Accessor), FFile(File), FMode(Mode), FWithRecordIds(WithRecordIds), FColumns(Columns),
        FAllOrNothing((Option & KdbImportAllOrNothing) != 0), FReport(Report) {}

  TKdbResult Run(const std::string& Filter, TKdbProgressCallback Progress, int32_t& Failures) {
    Failures = 0;
    FServices.ClearError();
    FSession.SetCancelFlag(false);
    FProgress = Progress;
    TKdbCode code;
    if (const TKdbResult compiled = CompileFilter(FCursor, Filter, code); compiled < 0) return Fail(-compiled);
    // The accessor follows the cursor's index and range, so that update
    // and delete find existing records by the cursor's key.
    const uint8_t mode = FAccessor.AccessMode();
    const uint8_t index = FAccessor.IndexNo();
    std::vector<uint8_t> ownLower, ownUpper;
    FAccessor.GetRange(ownLower, ownUpper);
    TKdbCursorRestore path([&] {
      FAccessor.Cancel();
      FAccessor.ClearBlobData();
      // The record it stands on may be gone with the undo.
      if (FReport.Undone) FAccessor.GotoRecord(-1);
      FAccessor.SetAccessPath(mode, index);
      FAccessor.SetRange(index, ownLower, ownUpper);
      FSession.SetCancelFlag(false);
    });
    TKdbAccessor& source = FCursor.Accessor();
    if (const TKdbResult set = FAccessor.SetAccessPath(source.AccessMode(), source.IndexNo()); set < 0)
      return Fail(-set);
    std::vector<uint8_t> lower, upper;
    source.GetRange(lower, upper);
    FAccessor.SetRange(source.IndexNo(), lower, upper);
    FRecord.assign(size_t(std::max(FTable.GetRecordSize(), 1)), 0);

    try {
      FFile.SetWritingMode(0);
      FFile.Open();
    } catch (const Exception& e) {
      FServices.SetError(KdbErrorReadFile, WideToAnsi(e.Message()));
      return Fail(KdbErrorReadFile);
    }
    const int32_t total = ProgressAmount(FFile.GetSize());
    Ask(0, total);
    // Append undoes its own records; the other modes write in a
    // transaction of their own.
    FTransaction = FAllOrNothing && FMode != KdbImportAppend;
    if (FTransaction) {
      if (const TKdbResult started = FSession.StartTransaction(); started < 0) {
        FTransaction = false;
        CloseQuietly(FFile);
        return Fail(ReportedOr(-started));
      }
    }
    if (const TKdbResult locked = FTable.BeginWrite(); locked < 0) {
      if (FTransaction) FSession.EndTransaction(false);
      CloseQuietly(FFile);
      return Fail(ReportedOr(-locked));
    }
    FStartCount = FTable.GetRecordCount();
    FStartNextId = FTable.HasRecordId() ? FTable.GetNextRecordId() : 0;
    try {
      if (FMode == KdbImportCopy) EmptyTarget();
      if (FFailure == 0) FFile.First();
      while (FFailure == 0 && !FSession.CancelFlag() && !FFile.Eof()) {
        ++FRowNo;
        ImportRow(code);
        Ask(ProgressAmount(FFile.GetPosition()), total);
        if (FFailure == 0) FFile.Next();
      }
    } catch (const EKdbEngine& e) {
      FFailure = RecordEngineError(FServices, e);
    } catch (const Exception& e) {
      FServices.SetError(KdbErrorReadFile, WideToAnsi(e.Message()));
      FFailure = KdbErrorReadFile;
    }
    FReport.Cancelled = FSession.CancelFlag();
    const bool undo = FAllOrNothing && (FFailure != 0 || FReport.ProblemCount > 0 || FReport.Cancelled);
    Failures = FFailures;
    if (undo && !FTransaction) UndoAppend();
    if (FWithRecordIds && FTable.HasRecordId() && FFailure == 0 && !undo) {
      if (const TKdbResult recalculated = FTable.RecalcAutoInc(); recalculated < 0)
        FFailure = ReportedOr(-recalculated);
    }
    FTable.FlushBuffers();
    if (FFailure != 0 || FImported > 0) FCursor.InvalidateView();
    if (FFailure == 0 && !undo) Ask(100, 100);
    FTable.EndWrite();
    if (FTransaction) EndTransaction(!undo);
    CloseQuietly(FFile);
    FReport.Undone = undo;
    if (undo) {
      FImported = 0;
      // A stop alone is told as such; a refusal by its engine message.
      if (FFailure == 0 && FReport.ProblemCount == 0) return Fail(KdbErrorCancelled);
      return Fail(FFailure != 0 ? FFailure : FFirstRefusal);
    }
    if (FFailure != 0) return Fail(FFailure);
    if (FReport.Cancelled) FServices.SetError(KdbErrorCancelled, "");
    return FImported;
  }

private:
  void Ask(int32_t Done, int32_t Total) {
    if (FProgress && FProgress(Done, Total) == 1) FSession.SetCancelFlag(true);
  }

  // Copy mode: the table emptied; inside a transaction, which refuses
  // EmptyTable, record by record from the last.
  void EmptyTarget() {
    if (!FTransaction) {
      if (const TKdbResult emptied = FTable.EmptyTable(); emptied < 0) FFailure = ReportedOr(-emptied);
      return;
    }
    for (int32_t recNo = FTable.GetRecordCount(); recNo >= 1 && FFailure == 0; --recNo) DeleteAt(recNo);
  }

  void DeleteAt(int32_t RecNo) {
    FAccessor.Cancel();
    TKdbResult result = FAccessor.GotoRecord(RecNo);
    if (result >= 0) result = FAccessor.DeleteRecord();
    if (result < 0) FFailure = ReportedOr(-result);
  }

  // The records this append added, newest first, and the RecordId counter
  // as it was: the table as before the import.
  void UndoAppend() {
    const int32_t failure = FFailure;
    FFailure = 0;
    for (int32_t recNo = FTable.GetRecordCount(); recNo > FStartCount && FFailure == 0; --recNo) DeleteAt(recNo);
    if (FFailure == 0 && FTable.HasRecordId()) {
      if (const TKdbResult set = FTable.SetNextAutoInc(FStartNextId); set < 0) FFailure = ReportedOr(-set);
    }
    if (failure != 0) FFailure = failure;
  }

  // Commits or rolls back the import's transaction; the counter of
  // RecordIds drawn for refused rows is put back after a rollback.
  void EndTransaction(bool Commit) {
    const TKdbResult ended = FSession.EndTransaction(Commit);
    if (ended < 0 && FFailure == 0) FFailure = ReportedOr(-ended);
    if (!Commit && FTable.HasRecordId() && FTable.GetNextRecordId() != FStartNextId)
      FTable.SetNextAutoInc(FStartNextId);
  }

  // One row of the file: the record made, the filter asked, then appended,
  // written over the existing record or that record deleted.  After a
  // refusal of an all-or-nothing import the row is only checked.
  void ImportRow(TKdbCode& Code) {
    if (const std::u16string problem = FFile.RowProblem(); !problem.empty()) {
      Refuse("", u"", WideToUtf8(problem), KdbErrorText, WideToAnsi(problem));
      return;
    }
    // A mode that may append starts a new record with the columns' defaults
    // and a RecordId drawn; zeroed when the RecordIds come from the file.
    // Update and delete only look for the record's key, which a table open
    // without the insert right must allow too: a zeroed record.
    const bool appends = FMode == KdbImportAppend || FMode == KdbImportCopy || FMode == KdbImportAppendUpdate;
    if (!appends) {
      FAccessor.Cancel();
      if (const TKdbResult made = FAccessor.InitRecordBuffer(false); made < 0) {
        FFailure = ReportedOr(-made);
        return;
      }
    } else if (const TKdbResult made = FAccessor.NewRecord(); made < 0) {
      FFailure = ReportedOr(-made);
      return;
    } else if (FWithRecordIds) {
      std::fill(FRecord.begin(), FRecord.end(), 0);
      FAccessor.LoadRecord(FRecord);
    }
    FValues.clear();
    const int32_t columns = std::min(FTable.GetColumnCount(), int32_t(FColumns.size()));
    const int32_t external = FFile.GetColumnCount();
    for (int32_t column = 1; column <= columns; ++column) {
      const int16_t from = FColumns[size_t(column - 1)];
      if (from <= 0 || from > external) continue;
      const int32_t type = FTable.GetColumnType(column);
      if (!FWithRecordIds && type == ctRecordId) continue;
      std::u16string text = FFile.GetValue(from - 1);
      // An empty value is an empty text in a text column, unless the file
      // says it is none; in any other column it is none.
      const bool isNull = text.empty() && (!ExtIsTextColumn(type) || FFile.IsNullValue(from - 1));
      if (!Store(column, type, text, isNull)) {
        FAccessor.Cancel();
        return;
      }
      FValues.push_back({column, std::move(text), isNull});
    }
    if (!FWriting) {
      FAccessor.Cancel();
      return;
    }
    int32_t error = 0;
    const bool hit = FilterHolds(FSession, Code, error);
    if (error != 0) {
      FFailure = error;
      return;
    }
    if (!hit) {
      FAccessor.Cancel();
      return;
    }
    FServices.ClearError();
    const int32_t existing = FindExisting();
    if (FFailure != 0) return;
    if (FMode == KdbImportAppend || FMode == KdbImportCopy || (FMode == KdbImportAppendUpdate && existing == 0))
      Append();
    else if (existing > 0 && (FMode == KdbImportUpdate || FMode == KdbImportAppendUpdate))
      Update(existing);
    else if (existing > 0 && FMode == KdbImportDelete)
      Delete(existing);
    else
      FAccessor.Cancel();
  }

  // Stores Text into Column of the accessor's record; a text longer than
  // its column or a value the column refuses refuses the row.
  bool Store(int32_t Column, int32_t Type, const std::u16string& Text, bool IsNull) {
    const int32_t size = Type == ctString || Type == ctWideString ? TextColumnLength(FTable.GetColumnDef(Column)) : 0;
    if (size > 0 && Text.size() > size_t(size)) {
      const std::string reason = "Der Wert ist l\xE4nger als " + std::to_string(size) + " Zeichen.";
      Refuse(FTable.GetColumnName(Column), Text, AnsiToUtf8(reason), KdbErrorText, reason);
      return false;
    }
    const TKdbResult stored = ExtSetColumnText(FAccessor, Column, Text, IsNull);
    if (stored >= 0) return true;
    RefuseByEngine(Column, Text, ReportedOr(-stored));
    return false;
  }

  // The row refused with the engine message recorded for it.
  void RefuseByEngine(int32_t Column, const std::u16string& Value, int32_t Message) {
    const std::string arg = FServices.ErrorCode() == -Message ? FServices.ErrorArg() : std::string();
    Refuse(Column > 0 ? FTable.GetColumnName(Column) : std::string(), Value,
           AnsiToUtf8(FormatEngineMessage(Message, arg)), Message, arg);
  }

  // A refused row: listed in the report.  All or nothing: the writing ends
  // and the rows left are only checked; else the import ends with Message.
  void Refuse(const std::string& Column, const std::u16string& Value, const std::string& Reason, int32_t Message,
              const std::string& Arg) {
    const int32_t line = FFile.RowLine() > 0 ? FFile.RowLine() : FRowNo;
    if (FReport.Problems.size() < TKdbImportReport::MaxProblems)
      FReport.Problems.push_back({line, AnsiToUtf8(Column), WideToUtf8(Value), Reason});
    ++FReport.ProblemCount;
    ++FFailures;
    FLastValue = Value;
    if (FFirstRefusal == 0) {
      FFirstRefusal = Message;
      FFirstArg = Arg;
    }
    if (FAllOrNothing) {
      FWriting = false;
      FServices.ClearError();
      return;
    }
    if (FServices.ErrorCode() != -Message) FServices.SetError(Message, Arg);
    FFailure = Message;
  }

  // The record with the new record's key in the accessor's index; 0 when
  // there is none or the accessor is not in index order.
  int32_t FindExisting() {
    if (FMode != KdbImportUpdate && FMode != KdbImportAppendUpdate && FMode != KdbImportDelete) return 0;
    if (FAccessor.AccessMode() != KdbAccessIndex) return 0;
    const uint8_t slot = FAccessor.IndexNo();
    TKdbIndexFile* index = FTable.CheckIndexOpen(slot, false) ? FTable.GetIndexFile(slot) : nullptr;
    if (!index) return 0;
    TKdbIndexKey key(size_t(std::max(FAccessor.GetKeySize(), 0)), 0);
    if (const TKdbResult built = FAccessor.BuildKey(index->GetDefinition(), key); built < 0) {
      FFailure = ReportedOr(-built);
      return 0;
    }
    bool exact = true;
    const TKdbResult found = FAccessor.FindKey(slot, key, exact);
    if (found < 0) FFailure = ReportedOr(-found);
    return found > 0 ? found : 0;
  }

  void Append() {
    const TKdbResult appended = FAccessor.Post();
    if (appended < 0) {
      FAccessor.Cancel();
      RefuseByEngine(0, FLastValue, ReportedOr(-appended));
      return;
    }
    if (FWithRecordIds) FTable.AdjustRecordIdCounter(FAccessor.GetRecordBuffer());
    ++FImported;
  }

  // The existing record takes the values read from the file; every column
  // the map leaves out, memo and blob columns too, keeps its value.
  void Update(int32_t Existing) {
    FAccessor.Cancel();
    TKdbResult result = FAccessor.GotoRecord(Existing);
    if (result >= 0) result = FAccessor.ModifyRecord();
    int32_t column = 0;
    std::u16string value;
    for (size_t i = 0; i < FValues.size() && result >= 0; ++i) {
      const TValue& v = FValues[i];
      result = ExtSetColumnText(FAccessor, v.Column, v.Text, v.IsNull);
      if (result < 0) {
        column = v.Column;
        value = v.Text;
      }
    }
    if (result >= 0) result = FAccessor.Post();
    if (result < 0) {
      FAccessor.Cancel();
      RefuseByEngine(column, value, ReportedOr(-result));
      return;
    }
    ++FImported;
  }

  void Delete(int32_t Existing) {
    FAccessor.Cancel();
    TKdbResult result = FAccessor.GotoRecord(Existing);
    if (result >= 0) result = FAccessor.DeleteRecord();
    if (result < 0) {
      RefuseByEngine(0, u"", ReportedOr(-result));
      return;
    }
    ++FImported;
  }

  int32_t ReportedOr(int32_t Message) const { return ReportedMessage(FServices, Message); }

  TKdbResult Fail(int32_t Message) {
    const std::string summary = FFile.GetFileName() + ": Erfolgreich importiert: " + std::to_string(FImported) +
                                ", Feld: " + WideToAnsi(FLastValue);
    if (Message == FFirstRefusal && FServices.ErrorCode() != -Message) FServices.SetError(Message, FFirstArg);
    RecordFailure(FServices, Message, FFile.GetFileName(), summary);
    return KdbErrImportFailed;
  }

  TKdbCursor& FCursor;
  TKdbLocalSession& FSession;
  TKdbServices& FServices;
  TKdbTable& FTable;
  TKdbAccessor& FAccessor;
  TExternalTable& FFile;
  uint8_t FMode;
  bool FWithRecordIds;
  const TColumnList& FColumns;
  bool FAllOrNothing;
  TKdbImportReport& FReport;
  TKdbProgressCallback FProgress = nullptr;
  // A value read from the file for a column of the record.
  struct TValue {
    int32_t Column;
    std::u16string Text;
    bool IsNull;
  };

  std::vector<uint8_t> FRecord;
  std::vector<TValue> FValues;
  std::u16string FLastValue;
  int32_t FImported = 0;
  int32_t FFailures = 0;
  int32_t FFailure = 0;
  // The rows read so far.
  int32_t FRowNo = 0;
  // False once an all-or-nothing import refused a row.
  bool FWriting = true;
  bool FTransaction = false;
  // The engine message and argument of the first refusal.
  int32_t FFirstRefusal = 0;
  std::string FFirstArg;
  // The table before the import.
  int32_t FStartCount = 0;
  int32_t FStartNextId = 0;
};

TKdbResult RunImport(TKdbCursor& Cursor, TExternalTable& File, uint8_t Mode, int32_t& Failures,
                     TKdbProgressCallback Progress, bool WithRecordIds, const std::string& Filter,
                     const TColumnList& Columns, uint8_t Option, TKdbImportReport& Report) {
  Failures = 0;
  auto* table = dynamic_cast<TKdbTable*>(Cursor.GetRelation());
  TKdbAccessor* accessor = Cursor.Session().GetAccessor(Cursor.Handle());
  if (!table || !accessor) return KdbErrInvalidCursor;
  if (!Cursor.IsWritable()) {
    Cursor.Session().Services().SetError(KdbErrorNoPermission, table->Name());
    return KdbErrReadOnly;
  }
  return TImportRun(Cursor, *table, *accessor, File, Mode, WithRecordIds, Columns, Option, Report)
      .Run(Filter, Progress, Failures);
}

}  // namespace

TKdbResult ExportCurrentRow(TKdbCursorHandle Cursor, TExternalTable& Table, const TColumnList& Columns) {
  if (!KdbIsLocalCursor(Cursor)) return KdbErrInvalidCursor;
  TKdbCursor& cursor = *KdbLocalCursor(Cursor);
  return KdbRunLocal(cursor.Session(), [&] { return ExportRow(cursor, Table, Columns); });
}

TKdbResult ExportRows(TKdbCursorHandle Cursor, TExternalTable& Table, const TColumnList& Columns,
                      TKdbProgressCallback Progress, const std::string& Filter) {
  if (!KdbIsLocalCursor(Cursor)) return KdbErrInvalidCursor;
  TKdbCursor& cursor = *KdbLocalCursor(Cursor);
  return KdbRunLocal(cursor.Session(), [&] { return TExportRun(cursor, Table, Columns, Progress).Run(Filter); });
}

TKdbResult ImportRows(TKdbCursorHandle Cursor, TExternalTable& Table, uint8_t Mode, int32_t& Failures,
                      TKdbProgressCallback Progress, bool WithRecordIds, const std::string& Filter,
                      const TColumnList& Columns, uint8_t Option, TKdbImportReport* Report) {
  Failures = 0;
  TKdbImportReport own;
  TKdbImportReport& report = Report ? *Report : own;
  report = TKdbImportReport();
  if (!KdbIsLocalCursor(Cursor)) return KdbErrInvalidCursor;
  TKdbCursor& cursor = *KdbLocalCursor(Cursor);
  return KdbRunLocal(cursor.Session(), [&] {
    return RunImport(cursor, Table, Mode, Failures, Progress, WithRecordIds, Filter, Columns, Option, report);
  });
}
