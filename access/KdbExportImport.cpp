// The seven export and import calls: each makes the external table of its
// file format, defines or reads its columns, runs a driver and frees the
// table.
#include "access/KdbExportImport.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbExtKdb.h"
#include "access/KdbExtTable.h"
#include "access/KdbExtTableFiles.h"
#include "engine/KdbDbase.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbServices.h"
#include "foundation/OSFileSystem.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/FileTemps.h"
#include <unistd.h>
#include "storage/KdbColumnDef.h"

namespace {

// The local cursor of a handle, or the result for another: -107 for a
// remote cursor, -101 for an invalid one.
TKdbResult LocalCursorOf(TKdbCursorHandle Cursor, TKdbCursor*& Local) {
  Local = nullptr;
  const int32_t kind = KdbCursorHandleKind(Cursor);
  if (kind == KdbHandleRemote) return KdbErrNotSupported;
  if (kind != KdbHandleLocal) return KdbErrInvalidCursor;
  Local = KdbLocalCursor(Cursor);
  return Local ? 0 : KdbErrInvalidCursor;
}

// The column of the cursor as a plain stored column: its calculation
// dropped, the calculated and the linked flag cleared.
TKdbFieldSpec PlainColumn(TKdbCursor& Cursor, int32_t Column) {
  TKdbFieldSpec field;
  Cursor.GetFieldSpec(Column, field);
  field.SetCalcText("");
  field.SetFlags(uint8_t(field.Flags() & ~0x03));
  return field;
}

bool IsExported(const TColumnList& Columns, int32_t Column) {
  return Column >= 1 && size_t(Column - 1) < Columns.size() && Columns[size_t(Column - 1)] > 0;
}

// The cursor columns 1 to the cursor's count: the columns of a file that
// holds every column of the cursor, in order.
std::vector<int32_t> AllColumns(TKdbCursor& Cursor) {
  std::vector<int32_t> columns;
  for (int32_t column = 1; column <= Cursor.GetFieldCount(); ++column) columns.push_back(column);
  return columns;
}

// Defines one column of Table per cursor column in cursor order (All), or
// per column whose map entry is above 0 in the order of the entries (equal
// entries in cursor order), with the cursor's name, type and size; a Guid
// column as a String of 38 characters (GuidAsString).  The cursor columns
// defined, in the table's column order.
std::vector<int32_t> DefineColumns(TKdbCursor& Cursor, TExternalTable& Table, const TColumnList& Columns, bool All,
                                   bool GuidAsString) {
  std::vector<int32_t> defined = AllColumns(Cursor);
  if (!All) {
    std::erase_if(defined, [&](int32_t Column) { return !IsExported(Columns, Column); });
    std::stable_sort(defined.begin(), defined.end(),
                     [&](int32_t A, int32_t B) { return Columns[size_t(A - 1)] < Columns[size_t(B - 1)]; });
  }
  for (const int32_t column : defined) {
    const TKdbFieldSpec field = PlainColumn(Cursor, column);
    int32_t type = field.Type();
    int32_t size = field.Length();
    if (GuidAsString && type == ctGuid) {
      type = ctString;
      size = 38;
    }
    Table.AddColumn(field.Name(), type, size);
  }
  return defined;
}

// The map that sends each exported cursor column to the file's column of
// its own name, the one defined from it (Defined lists the cursor column of
// each file column): the caller's list only says which columns go, so one
// that leaves out, reorders or repeats columns never writes a value under
// another column's name.
TColumnList ColumnsByName(const TColumnList& Columns, const std::vector<int32_t>& Defined) {
  TColumnList map(Columns.size(), 0);
  for (size_t i = 0; i < Defined.size(); ++i)
    if (IsExported(Columns, Defined[i])) map[size_t(Defined[i] - 1)] = int16_t(i + 1);
  return map;
}

// A delimited-text table with its options.
std::unique_ptr<TPlainTextTable> TextTable(char Quote, char Separator, uint8_t NamesInFirstRow, uint8_t CharSet) {
  auto table = std::make_unique<TPlainTextTable>(nullptr);
  table->SetQuoteChar(Quote);
  table->SetSeparator(Separator);
  table->SetNamesInFirstRow(NamesInFirstRow != 0);
  table->SetCharSet(CharSet);
  return table;
}

// A dBase table on the session's operating-system files.
std::unique_ptr<TDBaseTable> DBaseTable(TKdbCursor& Cursor, uint8_t CharSet) {
  TcvFileSystem* files = Cursor.Session().Services().DirFileSystem();
  if (!files) RaiseKdbEngineError(KdbErrorInvalidTable, AnsiToWide(Cursor.Accessor().Name()));
  auto table = std::make_unique<TDBaseTable>(*files);
  table->SetCharSet(CharSet);
  return table;
}

// The name of the file an export writes first: beside Target, marked with
// the process, and with Target's extension (a dBase memo file follows it).
std::string SideFileName(const std::string& Target, int32_t Pid = int32_t(::getpid())) {
  const size_t cut = ExtHasExtension(Target) ? Target.find_last_of('.') : Target.size();
  return Target.substr(0, cut) + "~kdb" + std::to_string(Pid) + Target.substr(cut);
}

// The processes, gone now, whose exports of Target left files beside it
// named Prefix + "kdb<pid>" + ...: a killed export never dropped them.
std::vector<int32_t> GoneExporters(TcvFileSystem& Files, const std::string& Folder, const std::string& Prefix) {
  std::vector<int32_t> gone;
  TcvFindFileRec rec;
  if (!Files.FindFirst(Folder + Prefix + "kdb*", 0, rec)) return gone;
  do {
    if (rec.Name.size() <= Prefix.size() + 3) continue;
    int64_t pid = 0;
    size_t at = Prefix.size() + 3;
    for (; at < rec.Name.size() && rec.Name[at] >= '0' && rec.Name[at] <= '9' && pid <= INT32_MAX; ++at)
      pid = pid * 10 + (rec.Name[at] - '0');
    if (at == Prefix.size() + 3 || pid > INT32_MAX || pid == ::getpid()) continue;
    if (std::find(gone.begin(), gone.end(), int32_t(pid)) == gone.end() && SysProcessIsGone(int32_t(pid)))
      gone.push_back(int32_t(pid));
  } while (Files.FindNext(rec));
  Files.FindClose(rec);
  return gone;
}

// Target split into its folder (with the delimiter) and its name without
// extension.
std::pair<std::string, std::string> FolderAndStem(const std::string& Target) {
  const size_t slash = Target.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = Target.substr(start);
  if (ExtHasExtension(name)) name.erase(name.find_last_of('.'));
  return {Target.substr(0, start), name};
}

// Runs an export of Table into Side, beside its target Target, and then has
// Place put it in the target's place: a failure or a stop has DropSide take
// away what was written and leaves the old target as it was.  A stop gives
// 0 with message 114; a Place that fails gives a write error on Target.
template <class TRun, class TDropSide, class TPlace>
TKdbResult RunBeside(TKdbCursor& Cursor, TExternalTable& Table, const std::string& Target, const std::string& Side,
                     TRun&& Run, TDropSide&& DropSide, TPlace&& Place) {
  Table.SetFileName(Side);
  const TKdbResult result = Run();
  TKdbServices& services = Cursor.Session().Services();
  const bool stopped = result >= 0 && services.ErrorCode() == -KdbErrorCancelled;
  if (result < 0 || stopped) {
    DropSide();
    // The messages name the file the user chose.
    if (result < 0 && services.ErrorArg() == Side)
      services.SetErrorAt(-services.ErrorCode(), Target, true, services.ErrorSource(), 0);
    return stopped ? 0 : result;
  }
  if (!Place()) {
    DropSide();
    services.SetErrorAt(KdbErrorWriteFile, Target, true, "Erfolgreich exportiert: 0", 0);
    return KdbErrExportFailed;
  }
  return result;
}

// RunBeside for a file (the table's name, with Extension added where it has
// none), and the dBase memo file with Memo.
template <class TRun>
TKdbResult ExportBeside(TKdbCursor& Cursor, TExternalTable& Table, TcvFileSystem& Files, const std::string& Extension,
                        bool Memo, TRun&& Run) {
  std::string target = Table.GetFileName();
  if (!ExtHasExtension(target)) target += Extension;
  const std::string side = SideFileName(target);
  const auto memoOf = [](const std::string& Name) { return DBaseChangeExtension(Name, ".dbt"); };
  const auto [folder, stem] = FolderAndStem(target);
  for (const int32_t pid : GoneExporters(Files, folder, stem + "~")) {
    const std::string left = SideFileName(target, pid);
    if (Files.FileExists(left)) Files.DeleteFile(left);
    if (Memo && Files.FileExists(memoOf(left))) Files.DeleteFile(memoOf(left));
  }
  return RunBeside(
      Cursor, Table, target, side, Run,
      [&] {
        if (Files.FileExists(side)) Files.DeleteFile(side);
        if (Memo && Files.FileExists(memoOf(side))) Files.DeleteFile(memoOf(side));
      },
      [&] {
        bool placed = ExtReplaceFile(Files, side, target);
        if (placed && Memo) {
          if (Files.FileExists(memoOf(side)))
            placed = ExtReplaceFile(Files, memoOf(side), memoOf(target));
          else if (Files.FileExists(memoOf(target)))
            placed = Files.DeleteFile(memoOf(target));
        }
        return placed;
      });
}

// A table of the engine beside Target: SideFileName with a leading "~",
// which the engine takes as a table name at every level.
std::string SideTableName(const std::string& Target, const std::string& Mark, int32_t Pid = int32_t(::getpid())) {
  const size_t slash = Target.find_last_of("/\\");
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string side = SideFileName(Target, Pid);
  side.insert(side.find("~kdb", start), Mark);
  return side.substr(0, start) + "~" + side.substr(start);
}

// RunBeside for a table of the engine, with its index, memo and blob files,
// through the session's own drop and rename: an old table is first renamed
// aside, so that a rename of the new one that fails can put it back.
// Relation tables are named by their column, not their table, and so are
// never dropped here.
template <class TRun>
TKdbResult ExportTableBeside(TKdbCursor& Cursor, TExternalTable& Table, TRun&& Run) {
  TKdbLocalSession& session = Cursor.Session();
  // The names as the engine resolves them: in the session's folder, or in
  // a single-file database.
  const std::string target = session.ExpandTablePath(Table.GetFileName());
  const std::string side = SideTableName(target, "");
  const std::string aside = SideTableName(target, "~old");
  const auto exists = [&](const std::string& Name) {
    TcvFileSystem* files = session.Services().GetFileSystem(Name.substr(0, Name.find_last_of("/\\") + 1));
    return files && files->FileExists(Name);
  };
  // What a killed export left: an old table it had renamed aside goes back
  // where no table took its place, then its side tables are dropped.
  const auto [folder, stem] = FolderAndStem(target);
  if (TcvFileSystem* files = session.Services().GetFileSystem(folder)) {
    std::vector<int32_t> gone = GoneExporters(*files, folder, "~" + stem + "~");
    for (const int32_t pid : GoneExporters(*files, folder, "~" + stem + "~old~"))
      if (std::find(gone.begin(), gone.end(), pid) == gone.end()) gone.push_back(pid);
    for (const int32_t pid : gone) {
      const std::string leftAside = SideTableName(target, "~old", pid);
      if (exists(leftAside)) {
        // One that cannot go back stays aside: it may be all there is.
        if (exists(target))
          session.DropTable(leftAside, u"", {}, 0);
        else
          session.RenameTable(leftAside, target, u"");
      }
      const std::string leftSide = SideTableName(target, "", pid);
      if (exists(leftSide)) session.DropTable(leftSide, u"", {}, 0);
    }
  }
  return RunBeside(
      Cursor, Table, target, side, Run,
      [&] {
        if (exists(side)) session.DropTable(side, u"", {}, 0);
      },
      [&] {
        const bool hadOld = exists(target);
        if (hadOld && session.RenameTable(target, aside, u"") < 0) return false;
        if (session.RenameTable(side, target, u"") < 0) {
          if (hadOld) session.RenameTable(aside, target, u"");
          return false;
        }
        // The new table is in place; an old one that cannot go stays aside.
        if (hadOld) session.DropTable(aside, u"", {}, 0);
        return true;
      });
}

// Runs Driver on the table made by Make once the cursor proved local.
template <class TMake, class TDriver>
TKdbResult WithTable(TKdbCursorHandle Cursor, const char* FileName, TMake&& Make, TDriver&& Driver) {
  TKdbCursor* cursor = nullptr;
  if (const TKdbResult local = LocalCursorOf(Cursor, cursor); local < 0) return local;
  std::unique_ptr<TExternalTable> table;
  const TKdbResult made = KdbRunLocal(cursor->Session(), [&]() -> TKdbResult {
    table = Make(*cursor);
    table->SetFileName(KdbText(FileName));
    return 0;
  });
  if (made < 0) return made;
  return Driver(*table);
}

}  // namespace

TKdbResult KdbExportKdbTable(TKdbCursorHandle Cursor, const char* FileName, const TColumnList& Columns,
                             const char* Filter, TKdbProgressCallback Progress) {
  TColumnList map;
  return WithTable(
      Cursor, FileName,
      [&](TKdbCursor& C) {
        auto table = std::make_unique<TExtKdbTable>(C.Session().GetSessionNo());
        TKdbRelation* relation = C.GetRelation();
        table->SetTableLevel(int16_t(relation ? relation->GetTableLevel() : 0));
        for (int32_t column = 1; column <= C.GetFieldCount(); ++column) table->AddColumnDefinition(PlainColumn(C, column));
        map = ColumnsByName(Columns, AllColumns(C));
        return table;
      },
      [&](TExternalTable& T) {
        return ExportTableBeside(*KdbLocalCursor(Cursor), T,
                                 [&] { return ExportRows(Cursor, T, map, Progress, KdbText(Filter)); });
      });
}

TKdbResult KdbExportText(TKdbCursorHandle Cursor, const char* FileName, char Quote, char Separator,
                         uint8_t NamesInFirstRow, uint8_t CharSet, const TColumnList& Columns, const char* Filter,
                         TKdbProgressCallback Progress) {
  TColumnList map;
  return WithTable(
      Cursor, FileName,
      [&](TKdbCursor& C) {
        auto table = TextTable(Quote, Separator, NamesInFirstRow, CharSet);
        map = ColumnsByName(Columns, DefineColumns(C, *table, Columns, false, false));
        return table;
      },
      [&](TExternalTable& T) {
        return ExportBeside(*KdbLocalCursor(Cursor), T, ExtDefaultFileSystem(), ".txt", false,
                            [&] { return ExportRows(Cursor, T, map, Progress, KdbText(Filter)); });
      });
}

TKdbResult KdbExportDBase(TKdbCursorHandle Cursor, const char* FileName, uint8_t CharSet, const TColumnList& Columns,
                          const char* Filter, TKdbProgressCallback Progress) {
  TKdbCursor* cursor = nullptr;
  if (const TKdbResult local = LocalCursorOf(Cursor, cursor); local < 0) return local;
  TKdbLocalSession& session = cursor->Session();
  std::unique_ptr<TDBaseTable> table;
  TColumnList map;
  // A structure the dBase file cannot take is the export's failure, its
  // code the engine message.
  const TKdbResult defined = KdbRunLocal(session, [&]() -> TKdbResult {
    table = DBaseTable(*cursor, CharSet);
    table->SetFileName(KdbText(FileName));
    TKdbRelation* relation = cursor->GetRelation();
    if (!relation) return KdbErrInvalidCursor;
    try {
      table->DefineFromRelation(*relation, cursor->GetFieldCount());
    } catch (const ETable& e) {
      session.Services().SetError(e.Code, table->GetFileName());
      return KdbErrExportFailed;
    }
    // The dBase fields are the cursor's columns in order.
    map = ColumnsByName(Columns, AllColumns(*cursor));
    return 0;
  });
  if (defined < 0) return defined;
  return ExportBeside(*cursor, *table, *session.Services().DirFileSystem(), ".dbf", true,
                      [&] { return ExportRows(Cursor, *table, map, Progress, KdbText(Filter)); });
}

TKdbResult KdbExportXml(TKdbCursorHandle Cursor, const char* FileName, const TColumnList& Columns, const char* Filter,
                        TKdbProgressCallback Progress) {
  TColumnList map;
  return WithTable(
      Cursor, FileName,
      [&](TKdbCursor& C) {
        auto table = std::make_unique<TXmlTable>();
        map = ColumnsByName(Columns, DefineColumns(C, *table, Columns, true, true));
        return table;
      },
      [&](TExternalTable& T) {
        return ExportBeside(*KdbLocalCursor(Cursor), T, ExtDefaultFileSystem(), ".xml", false,
                            [&] { return ExportRows(Cursor, T, map, Progress, KdbText(Filter)); });
      });
}

TKdbResult KdbImportKdbTable(TKdbCursorHandle Cursor, const char* FileName, const char* /*KeyText*/,
                             int32_t /*Unused*/, uint8_t Mode, const TColumnList& Columns, const char* Filter,
                             uint8_t Option, uint8_t WithRecordIds, TKdbProgressCallback Progress,
                             int32_t* Failures,
                             TKdbImportReport* Report) {
  int32_t failures = 0;
  const TKdbResult result = WithTable(
      Cursor, FileName, [&](TKdbCursor& C) { return std::make_unique<TExtKdbTable>(C.Session().GetSessionNo()); },
      [&](TExternalTable& T) {
        return ImportRows(Cursor, T, Mode, failures, Progress, WithRecordIds != 0, KdbText(Filter), Columns, Option,
                          Report);
      });
  if (Failures) *Failures = failures;
  return result;
}

TKdbResult KdbImportText(TKdbCursorHandle Cursor, const char* FileName, uint8_t Mode, char Quote, char Separator,
                         uint8_t NamesInFirstRow, uint8_t CharSet, const TColumnList& Columns, const char* Filter,
                         uint8_t Option, uint8_t WithRecordIds, TKdbProgressCallback Progress, int32_t* Failures,
                             TKdbImportReport* Report) {
  int32_t failures = 0;
  const TKdbResult result = WithTable(
      Cursor, FileName,
      [&](TKdbCursor&) { return TextTable(Quote, Separator, NamesInFirstRow, CharSet); },
      [&](TExternalTable& T) {
        return ImportRows(Cursor, T, Mode, failures, Progress, WithRecordIds != 0, KdbText(Filter), Columns, Option,
                          Report);
      });
  if (Failures) *Failures = failures;
  return result;
}

TKdbResult KdbImportDBase(TKdbCursorHandle Cursor, const char* FileName, uint8_t Mode, uint8_t CharSet,
                          const TColumnList& Columns, const char* Filter, uint8_t Option, uint8_t WithRecordIds,
                          TKdbProgressCallback Progress, int32_t* Failures,
                             TKdbImportReport* Report) {
  int32_t failures = 0;
  const TKdbResult result = WithTable(
      Cursor, FileName,
      [&](TKdbCursor& C) { return DBaseTable(C, CharSet); },
      [&](TExternalTable& T) {
        return ImportRows(Cursor, T, Mode, failures, Progress, WithRecordIds != 0, KdbText(Filter), Columns, Option,
                          Report);
      });
  if (Failures) *Failures = failures;
  return result;
}
