// The seven export and import calls: each makes the external table of its
// file format, defines or reads its columns, runs a driver and frees the
// table.
#include "access/KdbExportImport.h"

#include <memory>
#include <string>

#include "access/KdbExtKdb.h"
#include "access/KdbExtTable.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbServices.h"
#include "foundation/OSFileSystem.h"
#include "platform/classlib/CodePages.h"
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

// Defines one column of Table per cursor column (All) or per column whose
// map entry is above 0, with the cursor's name, type and size; a Guid
// column as a String of 38 characters (GuidAsString).
void DefineColumns(TKdbCursor& Cursor, TExternalTable& Table, const TColumnList& Columns, bool All,
                   bool GuidAsString) {
  for (int32_t column = 1; column <= Cursor.GetFieldCount(); ++column) {
    const bool mapped = size_t(column - 1) < Columns.size() && Columns[size_t(column - 1)] > 0;
    if (!All && !mapped) continue;
    const TKdbFieldSpec field = PlainColumn(Cursor, column);
    int32_t type = field.Type();
    int32_t size = field.Length();
    if (GuidAsString && type == ctGuid) {
      type = ctString;
      size = 38;
    }
    Table.AddColumn(field.Name(), type, size);
  }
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
  return WithTable(
      Cursor, FileName,
      [&](TKdbCursor& C) {
        auto table = std::make_unique<TExtKdbTable>(C.Session().GetSessionNo());
        TKdbRelation* relation = C.GetRelation();
        table->SetTableLevel(int16_t(relation ? relation->GetTableLevel() : 0));
        for (int32_t column = 1; column <= C.GetFieldCount(); ++column) table->AddColumnDefinition(PlainColumn(C, column));
        return table;
      },
      [&](TExternalTable& T) { return ExportRows(Cursor, T, Columns, Progress, KdbText(Filter)); });
}

TKdbResult KdbExportText(TKdbCursorHandle Cursor, const char* FileName, char Quote, char Separator,
                         uint8_t NamesInFirstRow, uint8_t CharSet, const TColumnList& Columns, const char* Filter,
                         TKdbProgressCallback Progress) {
  return WithTable(
      Cursor, FileName,
      [&](TKdbCursor& C) {
        auto table = TextTable(Quote, Separator, NamesInFirstRow, CharSet);
        DefineColumns(C, *table, Columns, false, false);
        return table;
      },
      [&](TExternalTable& T) { return ExportRows(Cursor, T, Columns, Progress, KdbText(Filter)); });
}

TKdbResult KdbExportDBase(TKdbCursorHandle Cursor, const char* FileName, uint8_t CharSet, const TColumnList& Columns,
                          const char* Filter, TKdbProgressCallback Progress) {
  TKdbCursor* cursor = nullptr;
  if (const TKdbResult local = LocalCursorOf(Cursor, cursor); local < 0) return local;
  TKdbLocalSession& session = cursor->Session();
  std::unique_ptr<TDBaseTable> table;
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
    return 0;
  });
  if (defined < 0) return defined;
  return ExportRows(Cursor, *table, Columns, Progress, KdbText(Filter));
}

TKdbResult KdbExportXml(TKdbCursorHandle Cursor, const char* FileName, const TColumnList& Columns, const char* Filter,
                        TKdbProgressCallback Progress) {
  return WithTable(
      Cursor, FileName,
      [&](TKdbCursor& C) {
        auto table = std::make_unique<TXmlTable>();
        DefineColumns(C, *table, Columns, true, true);
        return table;
      },
      [&](TExternalTable& T) { return ExportRows(Cursor, T, Columns, Progress, KdbText(Filter)); });
}

TKdbResult KdbImportKdbTable(TKdbCursorHandle Cursor, const char* FileName, const char* /*KeyText*/,
                             int32_t /*Unused*/, uint8_t Mode, const TColumnList& Columns, const char* Filter,
                             uint8_t /*Option*/, uint8_t WithRecordIds, TKdbProgressCallback Progress,
                             int32_t* Failures) {
  int32_t failures = 0;
  const TKdbResult result = WithTable(
      Cursor, FileName, [&](TKdbCursor& C) { return std::make_unique<TExtKdbTable>(C.Session().GetSessionNo()); },
      [&](TExternalTable& T) {
        return ImportRows(Cursor, T, Mode, failures, Progress, WithRecordIds != 0, KdbText(Filter), Columns);
      });
  if (Failures) *Failures = failures;
  return result;
}

TKdbResult KdbImportText(TKdbCursorHandle Cursor, const char* FileName, uint8_t Mode, char Quote, char Separator,
                         uint8_t NamesInFirstRow, uint8_t CharSet, const TColumnList& Columns, const char* Filter,
                         uint8_t /*Option*/, uint8_t WithRecordIds, TKdbProgressCallback Progress, int32_t* Failures) {
  int32_t failures = 0;
  const TKdbResult result = WithTable(
      Cursor, FileName,
      [&](TKdbCursor&) { return TextTable(Quote, Separator, NamesInFirstRow, CharSet); },
      [&](TExternalTable& T) {
        return ImportRows(Cursor, T, Mode, failures, Progress, WithRecordIds != 0, KdbText(Filter), Columns);
      });
  if (Failures) *Failures = failures;
  return result;
}

TKdbResult KdbImportDBase(TKdbCursorHandle Cursor, const char* FileName, uint8_t Mode, uint8_t CharSet,
                          const TColumnList& Columns, const char* Filter, uint8_t /*Option*/, uint8_t WithRecordIds,
                          TKdbProgressCallback Progress, int32_t* Failures) {
  int32_t failures = 0;
  const TKdbResult result = WithTable(
      Cursor, FileName,
      [&](TKdbCursor& C) { return DBaseTable(C, CharSet); },
      [&](TExternalTable& T) {
        return ImportRows(Cursor, T, Mode, failures, Progress, WithRecordIds != 0, KdbText(Filter), Columns);
      });
  if (Failures) *Failures = failures;
  return result;
}
