// The whole-table conversions between stored tables and dBase files.
#include <cmath>
#include <cstdlib>
#include <set>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbase.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/EasyTypes.h"
#include "foundation/FileSystem.h"
#include "foundation/KdbDateTime.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"

namespace {

// The open flags of the export's read-only open and of the import's opens.
constexpr uint16_t KExportOpenFlags = 0xFEF0;
constexpr uint16_t KImportCreateFlags = 0xFBFF;
constexpr uint16_t KImportOpenFlags = 0xFEFF;
// The largest number an integer column takes on import, either sign.
constexpr double KIntegerLimit = 2147483647.0;

// Reports Code with Arg; Code (the conversions answer positive numbers).
TKdbResult Report(TKdbServices& Services, int32_t Code, const std::string& Arg) {
  Services.SetError(Code, Arg);
  return Code;
}

// The progress callback every total div 20 records and at the end; true
// when it asks to cancel.
class TProgress {
public:
  TProgress(const TDBaseProgress& Callback, int32_t Total)
      : FCallback(Callback), FTotal(Total), FStep(std::max(Total / 20, 1)) {}
  bool Cancelled(int32_t Position) const {
    return FCallback && Position % FStep == 0 && FCallback(Position, FTotal) != 0;
  }
  void Finish() const {
    if (FCallback) FCallback(FTotal, FTotal);
  }

private:
  const TDBaseProgress& FCallback;
  int32_t FTotal;
  int32_t FStep;
};

void DeleteIfThere(TcvFileSystem& FileSystem, const std::string& Name) {
  if (FileSystem.FileExists(Name)) FileSystem.DeleteFile(Name);
}

std::string DbaseFolderOf(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : Path.substr(0, slash);
}

// The names in the table's folder that a table's files may have: its base
// name followed by "." or "!".
std::set<std::string> TableFileNames(TcvFileSystem& FileSystem, const std::string& DataFile) {
  const size_t slash = DataFile.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : DataFile.substr(0, slash + 1);
  const std::string base = ExtractFileNameNoExt(DataFile);
  std::set<std::string> names;
  for (const char* separator : {".", "!"}) {
    TcvFindFileRec found;
    for (bool more = FileSystem.FindFirst(folder + base + separator + "*", 0, found); more;
         more = FileSystem.FindNext(found))
      names.insert(folder + found.Name);
    FileSystem.FindClose(found);
  }
  return names;
}

// Drops the files a failed import made: those of the table's names that
// were not there before it (the dBase file itself or an unrelated file of
// the same base name stays).
void DeleteNewTableFiles(TcvFileSystem& FileSystem, const std::string& DataFile,
                         const std::set<std::string>& Before) {
  for (const std::string& name : TableFileNames(FileSystem, DataFile))
    if (!Before.contains(name)) FileSystem.DeleteFile(name);
}

// ---------------------------------------------------------------------------
// Export

// The table's handle in the session; opened read-only when it is not open
// (Opened tells), or the negative result of that open.
int32_t ExportHandle(TKdbLocalSession& Session, const std::string& TableName, bool& Opened) {
  Opened = false;
  const int32_t open = Session.FindRelationNo(TableName);
  if (open > 0) return open;
  const int32_t handle = Session.OpenTable(TableName, u"", KExportOpenFlags, false, false, true);
  Opened = handle > 0;
  return handle;
}

TKdbResult ExportRecords(TKdbLocalSession& Session, int32_t Handle, const std::string& Name, int32_t ColumnCount,
                         const TDBaseProgress& Progress, TDBaseFile& File) {
  TKdbServices& services = Session.Services();
  TKdbRelation& relation = *Session.GetRelation(Handle);
  if (const TKdbResult defined = DBaseDefineFields(File, relation, ColumnCount); defined < 0) return -defined;
  // Texts are OEM below level 2, and the header says which code page.
  const bool toOem = relation.GetTableLevel() < 2;
  DBaseSetCodePage(File, toOem ? 850 : 1252);
  TcvFileSystem& fileSystem = *services.DirFileSystem();
  if (DBaseCreateFile(fileSystem, Name, File) < 0) return Report(services, KdbErrorWriteFile, Name);
  TKdbAccessor accessor(uint16_t(Session.GetSessionNo()), "Dat2Dbf_Temp", int16_t(Handle));
  const int32_t total = relation.GetRecordCount();
  const TProgress progress(Progress, total);
  for (int32_t recNo = 1; recNo <= total; ++recNo) {
    if (progress.Cancelled(recNo)) return Report(services, KdbErrorCancelled, "");
    if (const TKdbResult moved = accessor.GotoRecord(recNo); moved < 0) return Report(services, -moved, "");
    if (const TKdbResult made = DBaseRecordFromAccessor(accessor, File, toOem); made < 0) return -made;
    if (DBaseWriteRecord(File, -1) < 0) return Report(services, KdbErrorWriteFile, Name);
  }
  progress.Finish();
  if (File.Memo && DBaseCloseMemo(File) < 0) return Report(services, KdbErrorWriteFile, Name);
  if (DBaseFinishWrite(File) < 0) return Report(services, KdbErrorWriteFile, Name);
  return 0;
}

// ---------------------------------------------------------------------------
// Import

struct TImportColumn {
  int16_t Type = -1;  // -1: the field gets no column
  int32_t Size = 0;
};

// The column of a dBase field; false for a type letter the import does not
// know.
bool ImportColumn(const TDBaseField& Field, TImportColumn& Column) {
  switch (Field.Type) {
    case 'C':
      Column = Field.Length == 1 ? TImportColumn{ctChar, 1} : TImportColumn{ctString, Field.Length};
      return true;
    case 'D': Column = {ctDate, 0}; return true;
    case 'L': Column = {ctBoolean, 0}; return true;
    case 'M': Column = {ctMemo, 0}; return true;
    case 'N':
    case 'F':
      if (Field.Length == 0) Column = {-1, 0};
      else if (Field.Decimals > 0 || Field.Length > 8) Column = {ctFloat, ((Field.Length - 2) << 4) | Field.Decimals};
      // A signed column even for one or two places: "-9" fits N(2,0).
      else if (Field.Length <= 4) Column = {ctSmallInt, 0};
      else Column = {ctLongInt, 0};
      return true;
    default:
      return false;
  }
}

std::string FieldName(const TDBaseField& Field) {
  std::string name(Field.Name.begin(), Field.Name.end());
  name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The number of a numeric field: blanks removed, an empty text 0.
double FieldNumber(const std::string& Raw) {
  std::string text;
  for (char c : Raw)
    if (c != ' ') text += c;
  return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

// The packed date of a YYYYMMDD field; 0 (an empty date) for a field too
// short to hold one and for a text that is no valid date.
TKdbDate ImportDate(const std::string& Raw) {
  if (Raw.size() < 8) return 0;
  const int year = std::atoi(Raw.substr(0, 4).c_str());
  const int month = std::atoi(Raw.substr(4, 2).c_str());
  const int day = std::atoi(Raw.substr(6, 2).c_str());
  return std::max(TryEncodeKdbDate(year, month, day), TKdbDate(0));
}

// One field into its column; 0, or -81 for a value the column cannot hold.
TKdbResult ImportField(TDBaseFile& File, const TDBaseField& Field, TKdbRelation& Table, TKdbBytes Record,
                       int32_t Column) {
  const std::string raw =
      DBaseTextToAnsi(File, std::string(reinterpret_cast<const char*>(File.Record.data()) + Field.Offset, Field.Length));
  const int16_t type = Table.GetColumnType(Column);
  switch (type) {
    case ctChar:
      Table.SetString(Record, Column, raw.substr(0, 1), false);
      return 0;
    case ctString: {
      const size_t end = raw.find_last_not_of(' ');
      Table.SetString(Record, Column, end == std::string::npos ? "" : raw.substr(0, end + 1), false);
      return 0;
    }
    case ctBoolean: {
      const char c = raw.empty() ? ' ' : raw[0];
      Table.SetByte(Record, Column, c == 'N' || c == 'F' ? 0 : 1, false);
      return 0;
    }
    case ctDate: {
      const TKdbDate date = ImportDate(raw);
      Table.SetLongInt(Record, Column, date, date == 0);
      return 0;
    }
    case ctFloat:
      Table.SetFloat(Record, Column, FieldNumber(raw), false);
      return 0;
    case ctMemo: {
      const double block = FieldNumber(raw);
      if (block < 1 || block > KIntegerLimit) return 0;
      TLineList lines;
      DBaseReadMemo(File, int32_t(block), lines);
      std::string text;
      LineListToStr(lines, text);
      Table.WriteMemo(Record, Column, DBaseTextToAnsi(File, text));
      return 0;
    }
    default: {
      const double value = std::round(std::clamp(FieldNumber(raw), -KIntegerLimit, KIntegerLimit));
      const double low = type == ctByte ? 0 : type == ctSmallInt ? -32768 : -KIntegerLimit;
      const double high = type == ctByte ? 255 : type == ctSmallInt ? 32767 : KIntegerLimit;
      if (value < low || value > high) {
        Table.ReportError(KdbErrorValueNotAllowed, Table.GetColumnName(Column));
        return -KdbErrorValueNotAllowed;
      }
      if (type == ctByte) Table.SetByte(Record, Column, uint8_t(value), false);
      else if (type == ctSmallInt) Table.SetSmallInt(Record, Column, int16_t(value), false);
      else Table.SetLongInt(Record, Column, int32_t(value), false);
      return 0;
    }
  }
}

// The new table's files with one column per field.  0, 135 for an
// unknown field type, 3 when the files cannot be written.
TKdbResult CreateImportTable(TKdbLocalSession& Session, TDBaseFile& File, const std::string& Path, int16_t Level,
                             std::vector<int32_t>& Columns) {
  TKdbServices& services = Session.Services();
  TKdbTable table(services);
  table.SetFileName(AnsiToWide(Path));
  table.DataFile().SetLevel(Level);
  int32_t column = 0;
  for (const TDBaseField& field : File.Fields) {
    TImportColumn made;
    if (!ImportColumn(field, made))
      return Report(services, KdbErrorText, "Unknown field type in table: " + std::string(1, field.Type));
    if (made.Type < 0) {
      Columns.push_back(0);
      continue;
    }
    if (table.DataFile().AddColumn(FieldName(field), uint8_t(made.Type), made.Size, 0, "", u"") < 0)
      return Report(services, KdbErrorWriteFile, Path);
    Columns.push_back(++column);
  }
  table.SetFlags(KImportCreateFlags);
  table.InitName();
  if (table.CreateTableFiles(nullptr, nullptr) < 0) return Report(services, KdbErrorWriteFile, Path);
  return 0;
}

TKdbResult ImportRecords(TKdbLocalSession& Session, TDBaseFile& File, int32_t Handle, const std::string& DbaseName,
                         const std::string& Path, const std::vector<int32_t>& Columns, const TDBaseProgress& Progress) {
  TKdbServices& services = Session.Services();
  TKdbRelation& table = *Session.GetRelation(Handle);
  std::vector<uint8_t> record(size_t(table.GetRecordSize()), 0);
  const int32_t count = File.RecordCount();
  const TProgress progress(Progress, count);
  for (int32_t n = 1; n <= count; ++n) {
    if (progress.Cancelled(n)) return Report(services, KdbErrorCancelled, "");
    if (DBaseReadRecord(File, n) < 0) return Report(services, KdbErrorReadFile, DbaseName);
    if (DBaseIsDeleted(File)) continue;
    std::fill(record.begin(), record.end(), uint8_t(0));
    table.InitRecord(record);
    for (size_t i = 0; i < File.Fields.size(); ++i) {
      if (Columns[i] == 0) continue;
      if (const TKdbResult set = ImportField(File, File.Fields[i], table, record, Columns[i]); set < 0) return -set;
    }
    if (table.AppendRecord(record, {}) < 0) return Report(services, KdbErrorWriteFile, Path);
  }
  progress.Finish();
  return table.FlushBuffers() < 0 ? Report(services, KdbErrorWriteFile, Path) : 0;
}

// The ".dbf" of Name: the extension ".DBF", or ".dbf" when only that file
// is there (file names are case-sensitive here).
std::string DbaseFileName(TcvFileSystem& FileSystem, const std::string& Name) {
  const std::string upper = DBaseChangeExtension(Name, ".DBF");
  const std::string lower = DBaseChangeExtension(Name, ".dbf");
  return !FileSystem.FileExists(upper) && FileSystem.FileExists(lower) ? lower : upper;
}

}  // namespace

TKdbResult ExportTableToDbf(int32_t SessionNo, const std::string& TableName, const std::string& DbaseName,
                            int32_t ColumnCount, const TDBaseProgress& Progress) {
  TKdbLocalSession* session = GetLocalSession(SessionNo);
  if (!session || !session->IsOpen()) return -KdbErrorInvalidTable;
  try {
    const std::string name = DBaseChangeExtension(DbaseName, ".dbf");
    bool opened = false;
    const int32_t handle = ExportHandle(*session, TableName, opened);
    if (handle < 0) return handle;
    TDBaseFile file;
    const TKdbResult result = ExportRecords(*session, handle, name, ColumnCount, Progress, file);
    if (result != 0) {
      const bool created = file.Stream != nullptr;
      DBaseCloseFile(file);
      if (created) {
        TcvFileSystem& fileSystem = *session->Services().DirFileSystem();
        DeleteIfThere(fileSystem, DBaseChangeExtension(name, ".dbt"));
        DeleteIfThere(fileSystem, name);
      }
    }
    if (opened) session->CloseRelation(handle, false, true);
    return result;
  } catch (const EKdbEngine& Error) {
    session->Services().SetError(Error.ErrorCode, Error.Description);
    return Error.ErrorCode;
  }
}

TKdbResult ImportTableFromDbf(int32_t SessionNo, const std::string& DbaseName, const std::string& TableName,
                              const TDBaseProgress& Progress, int16_t Level) {
  TKdbLocalSession* session = GetLocalSession(SessionNo);
  if (!session || !session->IsOpen()) return -KdbErrorInvalidTable;
  TKdbServices& services = session->Services();
  TcvFileSystem& osFiles = *services.DirFileSystem();
  try {
    const std::string dbaseName = DbaseFileName(osFiles, DbaseName);
    const std::string path = session->ExpandTablePath(DBaseChangeExtension(TableName, ".dat"));
    if (session->TableFileExists(path)) return Report(services, KdbErrorTableFileExists, path);
    TDBaseFile file;
    const TKdbResult opened = DBaseOpenFile(osFiles, dbaseName, file);
    if (opened == KdbDbaseUnknownVersion) return Report(services, KdbErrorDbaseVersion, dbaseName);
    if (opened == KdbDbaseFieldLengths) return Report(services, KdbErrorText, DBaseFieldLengthsText(file));
    if (opened < 0) return Report(services, KdbErrorOpenFile, dbaseName);
    TcvFileSystem* tableFiles = services.GetFileSystem(DbaseFolderOf(path));
    const std::set<std::string> before = tableFiles ? TableFileNames(*tableFiles, path) : std::set<std::string>();
    std::vector<int32_t> columns;
    if (const TKdbResult created = CreateImportTable(*session, file, path, Level, columns); created != 0) {
      if (tableFiles) DeleteNewTableFiles(*tableFiles, path, before);
      return created;
    }
    const int32_t handle = session->OpenTable(path, u"", KImportOpenFlags, false, false, true);
    if (handle < 0) {
      DBaseCloseFile(file);
      return -handle;
    }
    // Whatever stops the records, the new table is closed and dropped.
    TKdbResult result = 0;
    try {
      result = ImportRecords(*session, file, handle, dbaseName, path, columns, Progress);
    } catch (const EKdbEngine& Error) {
      services.SetError(Error.ErrorCode, Error.Description);
      result = Error.ErrorCode;
    } catch (const std::exception& Error) {
      result = Report(services, KdbErrorException, Error.what());
    }
    session->CloseRelation(handle, false, true);
    DBaseCloseFile(file);
    if (result != 0 && tableFiles) DeleteNewTableFiles(*tableFiles, path, before);
    return result;
  } catch (const EKdbEngine& Error) {
    services.SetError(Error.ErrorCode, Error.Description);
    return Error.ErrorCode;
  }
}
