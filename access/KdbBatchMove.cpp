// The batch move component: the object, Execute, and the file transfer
// through the engine's export and import drivers with its progress.
#include "access/KdbBatchMove.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>

#include "access/KdbCursorCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbSessionCalls.h"
#include "access/KdbExtTableFiles.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/SessionList.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/NameCrossing.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataSet.h"

namespace KdbDataSet {

namespace {

// The batch move whose file transfer is running on this thread: the
// engine's progress callback carries no object.
thread_local TKdbBatchMove* RunningBatchMove = nullptr;

// A file name as the file system finds it: links resolved, folders made
// absolute, letters in one case (a table's files are found so).
std::string SameFileKey(const std::string& Name) {
  // weakly_canonical also takes a path whose last parts do not exist yet, as with an export's new
  // file. If it fails, the path is only made absolute, with links left unresolved.
  std::error_code error;
  const std::filesystem::path given(NameToPlatform(Name));
  std::filesystem::path path = std::filesystem::weakly_canonical(given, error);
  if (error) path = std::filesystem::absolute(given, error);
  std::string key = path.string();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char holds for bytes from 0x80 on. The key serves comparison only; it must not be used
  // to open a file.
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char C) { return char(std::tolower(C)); });
  return key;
}

// Whether a table of the engine, open in any session of this process, is
// kept in the file Path.
bool IsOpenTableFile(const std::string& Path) {
  const std::string key = SameFileKey(Path);
  // Session and table numbers both count from 1, and an unused session number gives null. The
  // search covers the whole process, not just the session of this dataset, since another session's
  // table may be kept in the same file.
  for (int32_t no = 1; no <= KdbMaxSessions; ++no) {
    TKdbLocalSession* session = GetLocalSession(no);
    if (!session) continue;
    for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) {
      // The leading :: picks the engine's table class, not the component KdbDataSet::TKdbTable.
      // The cast gives null both for an empty handle and for a relation of another kind, so either
      // is passed over.
      auto* table = dynamic_cast<::TKdbTable*>(session->GetRelation(handle));
      if (table && table->IsOpen() && SameFileKey(WideToAnsi(table->FileName())) == key) return true;
    }
  }
  return false;
}

}  // namespace

void TKdbBatchMove::CheckTargetNotOpen(const std::string& Path, const std::string& Name) {
  if (IsOpenTableFile(Path)) DatabaseErrorFmt("Die Zieltabelle %s ist geöffnet und kann nicht ersetzt werden.", {Name});
}

void TKdbBatchMove::SplitMapping(const std::string& Line, std::string& Target, std::string& Source) {
  // Only the first "=" splits: "Nr=$1" gives "Nr" and "$1", while "a=b=c" gives "a" and "b=c".
  // Without one, equals is npos and substr takes the whole line as target.
  const size_t equals = Line.find('=');
  Target = Trim(Line.substr(0, equals));
  Source = equals == std::string::npos ? std::string() : Trim(Line.substr(equals + 1));
}

int32_t TKdbBatchMove::MappingFieldNumber(const std::string& Text) {
  // At most five digits may follow the "$", so the sum below cannot exceed 99999 and needs no
  // overflow check.
  if (Text.size() < 2 || Text[0] != '$' || Text.size() > 6) return 0;
  int32_t number = 0;
  for (size_t i = 1; i < Text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(Text[i]))) return 0;
    number = number * 10 + (Text[i] - '0');
  }
  // The engine's column numbers are int16_t. "$12" builds 1, then 12; "$40000" passes the digit
  // loop but yields 0, the same answer as for text that is no reference, and so does "$0".
  return number <= INT16_MAX ? number : 0;
}

TKdbBatchMove::TKdbBatchMove(TComponent* AOwner) : TComponent(AOwner), FMappings(std::make_unique<TStringList>()) {}

TKdbBatchMove::~TKdbBatchMove() {
  // A progress callback arriving after this would otherwise reach a destroyed object; with null,
  // ProgressCallback answers 0.
  if (RunningBatchMove == this) RunningBatchMove = nullptr;
}

void TKdbBatchMove::SetKdbDataSet(TKdbDataSet* Value) {
  if (FKdbDataSet == Value) return;
  // The batch move does not own the dataset. It registers for the dataset's destruction so that
  // Notification can clear the pointer, and gives up the registration with the old one first.
  if (FKdbDataSet) RemoveFreeNotification(FKdbDataSet);
  FKdbDataSet = Value;
  if (Value) FreeNotification(Value);
}

void TKdbBatchMove::SetDataSet(TDataSet* Value) {
  if (FDataSet == Value) return;
  if (FDataSet) RemoveFreeNotification(FDataSet);
  FDataSet = Value;
  if (Value) FreeNotification(Value);
}

void TKdbBatchMove::SetMappings(const TStringList& Value) {
  FMappings->Clear();
  for (const std::string& line : Value.Strings()) FMappings->Add(line);
}

void TKdbBatchMove::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == TOperation::opRemove) {
    // Two separate tests, not an else: one component may be set as both DataSet and KdbDataSet,
    // and then both pointers must go.
    if (AComponent == FDataSet) FDataSet = nullptr;
    if (AComponent == FKdbDataSet) FKdbDataSet = nullptr;
  }
  TComponent::Notification(AComponent, Operation);
}

TKdbDatabase* TKdbBatchMove::GetDatabase() {
  if (!FKdbDataSet) return nullptr;
  // A closed dataset without a database name has nothing to find its database by. Execute turns
  // this null into its "must be open or have database set" error.
  if (!FKdbDataSet->Active() && FKdbDataSet->DatabaseName().empty()) return nullptr;
  return FKdbDataSet->GetDatabase();
}

void TKdbBatchMove::Execute() {
  if (!FKdbDataSet) DatabaseErrorFmt("No KestrelDB data set defined for batch move %s.", {Name()});
  if (!GetDatabase())
    DatabaseErrorFmt("KestrelDB data set %s must be open or have database set.", {FKdbDataSet->Name()});
  if (FFileName.empty() && !FDataSet)
    DatabaseErrorFmt("%s: Either FileName or DataSet must be set for batch move.", {Name()});

  // The checks above come before the reset, so an Execute refused by them leaves the report of the
  // previous run in place.
  ResetReport();
  // Kept so that an Execute started from within another one's progress handler hands the callback
  // back to the outer move when it ends.
  TKdbBatchMove* previous = RunningBatchMove;
  RunningBatchMove = this;
  FKdbDataSet->DisableControls();
  // Afterwards, however the move ended: an import shows the new records,
  // the controls follow the dataset again.
  auto finish = [&] {
    // Done before the Refresh, which may raise: the pointer is then already restored.
    RunningBatchMove = previous;
    if (FDirection == bmdImport && FKdbDataSet->Active()) FKdbDataSet->Refresh();
  };
  try {
    // DataSet goes before FileName: with both set, the file is ignored.
    if (FDataSet)
      DataSetMove();
    else if (FDirection == bmdExport)
      FileExport();
    else
      FileImport();
  } catch (...) {
    try {
      finish();
    } catch (const Exception&) {
      // The move's own failure is the one to report.
    }
    // Pairs with DisableControls on the failing path. It comes after finish, so the Refresh still
    // runs with the controls detached.
    FKdbDataSet->EnableControls();
    throw;
  }
  try {
    // After a successful move an error of the Refresh is not swallowed; it becomes the failure of
    // Execute.
    finish();
  } catch (...) {
    FKdbDataSet->EnableControls();
    throw;
  }
  FKdbDataSet->EnableControls();
}

int16_t TKdbBatchMove::ProgressCallback(int32_t Done, int32_t Total) {
  TKdbBatchMove* move = RunningBatchMove;
  if (!move || !move->OnProgress) return 0;
  return KdbRunCallbackHandler(int16_t(1), [&]() -> int16_t {
    bool stop = false;
    move->OnProgress(move, KdbPercentDoneRounded(Done, Total), stop);
    // Set here and not cleared by a later call that lets the move go on. For an export this is the
    // only source of Cancelled(); for a file import TakeReport later puts the driver's own answer
    // in its place.
    if (stop) move->FCancelled = true;
    return stop ? 1 : 0;
  });
}

// ---------------------------------------------------------------------------
// File transfer

void TKdbBatchMove::FileExport() {
  if (!FKdbDataSet->Active()) DatabaseErrorFmt("KestrelDB data set %s is not open.", {FKdbDataSet->Name()});
  // Relies on tffKdb being the last value of TKdbTableFormat; a format added after it would be
  // refused here.
  if (FFileType > tffKdb) DatabaseError("Cannot export to this data format.");
  const TKdbCursorHandle cursor = FKdbDataSet->Cursor();
  // Every column in table order; Mappings play no part in an export.
  TColumnList columns(size_t(std::max<TKdbResult>(KdbGetFieldCount(cursor), 0)));
  // The driver takes column numbers from 1: three columns give {1, 2, 3}. A negative field count,
  // the engine's way to report an error, was raised to 0 above and leaves the list empty.
  for (size_t i = 0; i < columns.size(); ++i) columns[i] = int16_t(i + 1);
  const std::string filter = WideToAnsi(FFilter);
  // Points into FFileName, so the name must not change while the driver runs, not even from an
  // OnProgress handler.
  const char* file = FFileName.c_str();
  // Every export replaces its file: one into a table's data file, whatever
  // its type, would destroy that table.
  std::string path = FFileName;
  // Only for the check: "kunden" is compared as "kunden.dat", while the driver gets the name as it
  // was set.
  if (FFileType == tffKdb && !ExtHasExtension(path)) path += ".dat";
  CheckTargetNotOpen(path, FFileName);
  const TKdbResult result = KdbCallWithCallbacks([&] {
    switch (FFileType) {
      case tffDBase:
        return KdbExportDBase(cursor, file, FCharSet, columns, filter.c_str(), ProgressCallback);
      case tffSDF:
        return KdbExportText(cursor, file, FQuote, FSeparator, FColumnNames, FCharSet, columns, filter.c_str(),
                             ProgressCallback);
      case tffMyBase:
        return KdbExportXml(cursor, file, columns, filter.c_str(), ProgressCallback);
      default:
        return KdbExportKdbTable(cursor, file, columns, filter.c_str(), ProgressCallback);
    }
  });
  // This code gets a message of its own that tells the user what to change, so it is tested before
  // the general failure branch.
  if (result == KdbErrInvalidCursor)
    DatabaseErrorFmt("%s: \"%s\" must be an open database table (not a result set and not a detail table).",
                     {Name(), FKdbDataSet->Name()});
  if (result < 0)
    RaiseDriverError(Format("Exporting from table \"%s\" into file \"%s\"", {FKdbDataSet->Name(), FFileName}), result);
  // A result that is not negative is the number of records written.
  FMovedCount = result;
}

void TKdbBatchMove::FileImport() {
  if (FFileType != tffDBase && FFileType != tffSDF && FFileType != tffKdb)
    DatabaseError("Cannot import from this table format.");
  const TKdbCursorHandle cursor = FKdbDataSet->Cursor();
  const TColumnList columns = ImportColumns();
  const std::string filter = WideToAnsi(FFilter);
  const char* file = FFileName.c_str();
  // The opposite of RecalcAutoInc: ids are taken from the source only when they are not to be
  // drawn anew.
  const uint8_t withIds = FRecalcAutoInc ? 0 : 1;
  const uint8_t option = FAllOrNothing ? KdbImportAllOrNothing : 0;
  FImportCount = 0;
  TKdbImportReport report;
  const TKdbResult result = KdbCallWithCallbacks([&] {
    switch (FFileType) {
      case tffDBase:
        return KdbImportDBase(cursor, file, FMode, FCharSet, columns, filter.c_str(), option, withIds,
                              ProgressCallback, &FImportCount, &report);
      case tffSDF:
        return KdbImportText(cursor, file, FMode, FQuote, FSeparator, FColumnNames, FCharSet, columns,
                             filter.c_str(), option, withIds, ProgressCallback, &FImportCount, &report);
      default:
        return KdbImportKdbTable(cursor, file, "", 0, FMode, columns, filter.c_str(), option, withIds,
                                 ProgressCallback, &FImportCount, &report);
    }
  });
  // The report is taken over before anything is raised, so the caller can read Problems() after a
  // failed Execute too. RaiseUndone also needs the FProblemCount set here to choose its message.
  TakeReport(report.Problems, report.ProblemCount, report.Cancelled);
  // Asked before the result code, so an undone import is reported as such and not as a driver
  // error.
  if (report.Undone) RaiseUndone();
  if (result < 0)
    RaiseDriverError(Format("Importing from file %s into table %s", {FFileName, FKdbDataSet->Name()}), result);
  FMovedCount = result;
}

void TKdbBatchMove::ResetReport() {
  FProblems.clear();
  FProblemCount = 0;
  FCancelled = false;
}

void TKdbBatchMove::TakeReport(const std::vector<TKdbImportProblem>& Problems, int32_t Count, bool Cancelled) {
  for (const TKdbImportProblem& p : Problems) {
    // The list is capped but the count is not: with 1200 refused rows, Problems() holds the first
    // 1000 and ProblemCount() gives 1200.
    if (FProblems.size() >= size_t(MaxKeptProblems)) break;
    FProblems.push_back({p.Line, p.Column, p.Value, p.Reason});
  }
  FProblemCount = Count;
  FCancelled = Cancelled;
}

void TKdbBatchMove::AddProblem(int32_t Line, const std::string& Column, const std::string& Value,
                               const std::string& Reason) {
  if (FProblems.size() < size_t(MaxKeptProblems)) FProblems.push_back({Line, Column, Value, Reason});
  ++FProblemCount;
}

std::string TKdbBatchMove::ProblemText(const TKdbTransferProblem& Problem) {
  // rfind with position 0 is a prefix test. Such a reason already names its line, and adding it
  // again would say it twice.
  if (Problem.Reason.rfind("Zeile ", 0) == 0) return Problem.Reason;
  std::string line = "Zeile " + std::to_string(Problem.Line);
  if (Problem.Column.empty()) return line + ": " + Problem.Reason;
  return line + ", Spalte " + Problem.Column + ": \"" + Problem.Value + "\" – " + Problem.Reason;
}

void TKdbBatchMove::RaiseUndone() {
  // A dataset transfer has counted records that were then rolled back, and a file import may still
  // show the count of an earlier run.
  FMovedCount = 0;
  // Refused rows take precedence: a run that had some and was stopped as well reports the rows,
  // not the stop.
  if (FProblemCount > 0)
    DatabaseErrorFmt("Es wurde nichts übertragen: %d Zeilen können nicht übernommen werden.",
                     {FProblemCount});
  DatabaseError("Der Transfer wurde abgebrochen; die Tabelle ist unverändert.");
}

TColumnList TKdbBatchMove::ImportColumns() {
  const TKdbCursorHandle cursor = FKdbDataSet->Cursor();
  const int32_t count = std::max<TKdbResult>(KdbGetFieldCount(cursor), 0);
  // Entry i belongs to column i + 1; 0 leaves the column to the engine.
  TColumnList columns(size_t(count), 0);
  if (FMappings->Count() == 0) {
    TKdbFieldDefs& defs = FKdbDataSet->FieldDefsKdb();
    for (int32_t i = 0; i < count; ++i) {
      const bool autoInc = i < defs.Count() && defs.Items(i)->DataTypeKdb() == dtAutoInc;
      // Skipping an AutoInc column does not shift those after it: with an AutoInc Id before Nr,
      // Name and Ort the list is {0, 2, 3, 4}, so the file's first column stands in Id's place and
      // is not read.
      if (!autoInc) columns[size_t(i)] = int16_t(i + 1);
    }
    return columns;
  }
  for (const std::string& line : FMappings->Strings()) {
    std::string target, source;
    SplitMapping(line, target, source);
    // The field name is tried first, so a field really named "$2" wins over the reference to
    // column 2.
    int32_t field = KdbGetFieldNo(cursor, target.c_str());
    if (field <= 0) field = MappingFieldNumber(target);
    // Also guards the index below, which is field - 1 in a list of count entries.
    if (field < 1 || field > count) DatabaseErrorFmt("Wrong target column name '%s'", {target});
    const int32_t from = MappingFieldNumber(source);
    // A file's columns can be given by number only, so a name or an empty source ends here.
    if (from < 1) DatabaseErrorFmt("Wrong source column name '%s'", {source});
    if (FRecalcAutoInc && KdbGetFieldType(cursor, int16_t(field)) == ctRecordId)
      DatabaseErrorFmt("Must not import into AutoInc field \"%s\" if property RecalcAutoInc is set", {target});
    // "Nr=$1", "Name=$2" and "Ort=$3" on the columns Id, Nr, Name, Ort give {0, 1, 2, 3}. If two
    // lines name the same target, the later one holds.
    columns[size_t(field - 1)] = int16_t(from);
  }
  return columns;
}

void TKdbBatchMove::RaiseDriverError(const std::string& Message, TKdbResult Code) {
  // The driver's summary (rows done, the value that failed) follows the
  // engine's message.
  const int16_t session = FKdbDataSet->SessionHandle();
  // Filled with zeros and read with a limit of 255, which leaves a terminator in the last place;
  // an empty summary shows as a first character of 0.
  char16_t summary[256] = {};
  if (session > 0) KdbGetErrorSource(session, summary, 255);
  try {
    RaiseEngineError(session, Message, Code);
  } catch (EKestrelDBError& e) {
    // The exception is caught by reference and passed on with a bare throw, so the caller gets the
    // same object, error code included, with the longer message.
    if (summary[0] != 0) e.SetMessage(e.Message() + u" (" + std::u16string(summary) + u")");
    throw;
  }
}

}  // namespace KdbDataSet
