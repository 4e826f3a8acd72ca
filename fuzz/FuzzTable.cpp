/*
 * Makes healthy tables with the engine, keeps their files in memory, and runs damaged copies of
 * them through open, change and read. TableFiles builds a shape once with TFuzzTables::Create,
 * which also notes the columns the level accepted. For each input, OpenAndReadTable writes the
 * files to a fresh folder and sets up a new TFuzzTables that learns those columns before the open.
 * Engine errors on damaged files are accepted; crashes and key scans without end are what count.
 * The language double is reached through one process-wide pointer, so only one TFuzzTables may
 * live at a time.
 */
#include "fuzz/FuzzTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "foundation/LanguageServices.h"
#include "platform/classlib/CodePages.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace kdbfuzz {

const std::u16string TablePassword = u"Kestrel;4711";
const std::u16string ProtectionPassword = u"Kestrel4711";

// Both temNone and temDefault give the empty password. The returned reference stays valid, as all
// three strings are static.
const std::u16string& PasswordFor(TKdbEncryptionMethod Method) {
  static const std::u16string none;
  if (Method == temNone || Method == temDefault) return none;
  return Method == temProtection ? ProtectionPassword : TablePassword;
}

namespace {

// The language double of the current input: it sees the columns of the
// tables opened for it, and no input inherits those of another.
TTestLanguageCore* CurrentCore = nullptr;

// Valid only while a TFuzzTables lives, since its constructor sets the pointer and its destructor
// clears it.
TTestLanguageCore& LanguageCore() { return *CurrentCore; }

// The columns of the tables made, by level and method.
std::map<std::pair<int16_t, int>, std::vector<TTestColumn>>& Catalogue() {
  // Filled by TFuzzTables::Create and read by the constructor for later inputs. Keys and record
  // count are not part of the key, because they do not change the columns.
  static std::map<std::pair<int16_t, int>, std::vector<TTestColumn>> columns;
  return columns;
}

// One column of the fuzz schema. A null Value marks a column that AppendFuzzRecord fills in
// another way or, like Ref, leaves as zeros.
struct TColumnShape {
  const char* Name;
  int16_t Type;
  int32_t Size;
  const char* Text;
  // A value as text for the columns that take one (SetAsWideText).
  const char16_t* Value;
};

// Every column type a table may hold; a level that refuses one goes on
// without it.
const TColumnShape FuzzColumns[] = {
    {"Id", ctRecordId, 1, "", nullptr},
    {"Name", ctString, 20, "", u"Name"},
    {"Amount", ctLongInt, 0, "", u"1234"},
    {"Small", ctSmallInt, 0, "", u"-7"},
    {"Price", ctFloat, 2, "", u"12.5"},
    {"Day", ctDate, 0, "", u"24.12.2026"},
    {"Clock", ctTime, 0, "", u"12:34:56"},
    {"Stamp", ctTimeStamp, 0, "", u"24.12.2026 12:34:56"},
    {"Flag", ctBoolean, 0, "", u"1"},
    {"Count", ctByte, 0, "", u"200"},
    {"Letter", ctChar, 0, "", u"K"},
    {"Color", ctEnum, 0, "rot,gruen,blau", u"gruen"},
    {"Wide", ctWideString, 10, "", u"Gr\u00fc\u00dfe"},
    {"Big", ctHugeInt, 0, "", u"-9000000000"},
    {"Key", ctGuid, 0, "", u"{01234567-89AB-CDEF-0123-456789ABCDEF}"},
    {"Note", ctMemo, 0, "", nullptr},
    {"Data", ctBlob, 0, "", nullptr},
    {"Text", ctWideMemo, 0, "", nullptr},
    {"Ref", ctLink, 0, "Other", nullptr},
};

}  // namespace

// Fills the record by the columns the table really has, not by FuzzColumns, since a level may have
// refused some. Columns count from 1 and items from 0, hence the "- 1". The same N always gives
// the same contents, which keeps the seeds and the inputs repeatable.
TKdbResult AppendFuzzRecord(TKdbTable& Table, int32_t N) {
  std::vector<uint8_t> record(size_t(Table.GetRecordSize()), 0);
  TKdbBlobDataList items(size_t(Table.GetColumnCount()));
  for (int32_t column = 1; column <= Table.GetColumnCount(); ++column) {
    const int16_t type = int16_t(Table.GetColumnType(column));
    const std::string name = Table.GetColumnName(column);
    auto& item = items[size_t(column) - 1];
    if (type == ctRecordId) {
      Table.SetRecordId(record, N);
    } else if (type == ctMemo) {
      // Contents grow with N: record 5 gets the 9 bytes "Notiz 5" and line break, then 450 times
      // "f", 459 bytes in all.
      item = {column, "Notiz " + std::to_string(N) + "\r\n" + std::string(size_t(N) * 90, char('a' + N)), u""};
    } else if (type == ctBlob) {
      // Record 5 gets 350 bytes of value 5.
      item = {column, std::string(size_t(N) * 70, char(N)), u""};
    } else if (type == ctWideMemo) {
      // Record 5 gets 6 characters of text and 100 times U+0405.
      item = {column, "", u"Gr\u00fc\u00dfe " + std::u16string(size_t(N) * 20, char16_t(0x400 + N))};
    } else {
      for (const TColumnShape& shape : FuzzColumns)
        if (shape.Value && SameText(name, shape.Name)) {
          std::u16string value = shape.Value;
          // Only the string columns take the number, so record 3 is named "Name3" and the names
          // differ between records. Numbers, dates and the GUID must keep their form and are the
          // same in each record.
          if (type == ctString || type == ctWideString) value += AnsiToWide(std::to_string(N));
          Table.SetAsWideText(record, column, false, value);
        }
    }
  }
  return Table.AppendRecord(record, items);
}

// The clock and the language double must stand before the environment, which is built over the
// double. When no table of this level and method was made before, the catalogue entry is empty and
// no columns are registered.
TFuzzTables::TFuzzTables(const std::string& Dir, const TTableShape* Columns) {
  SetTimeSource(&FClock);
  FLanguage = std::make_unique<TTestLanguageCoreScope>();
  CurrentCore = &FLanguage->Core();
  if (Columns)
    for (const TTestColumn& c : Catalogue()[{Columns->Level, int(Columns->Method)}])
      CurrentCore->AddColumn(1, c.Name, c.Number, c.Size, c.Type);
  FEnv = std::make_unique<TTableEnvironment>(LanguageCore(), Dir, 1);
  // A small block size makes even the short contents of AppendFuzzRecord run over several blocks,
  // so that block chains exist to be damaged.
  FEnv->Services.SetBlobBlockSize(64);
  // The files outlive no crash of the target: the disk need not have them.
  FEnv->FileSystem.SkipSyncs = true;
}

// Tears down in reverse: the environment holds the double and goes before it, and the clock is
// detached only after the page cache and relation list are reset. A table from Open must be gone
// by then; the functions here declare it after the TFuzzTables, so it is destroyed first.
TFuzzTables::~TFuzzTables() {
  FEnv.reset();
  FLanguage.reset();
  CurrentCore = nullptr;
  ResetPageManager();
  ResetRelationList();
  SetTimeSource(nullptr);
}

// Works in two passes: it defines and writes the empty table, then opens it by name and appends
// the records, so they go through the same open as an input's table.
TKdbResult TFuzzTables::Create(const std::string& Name, const TTableShape& Shape) {
  auto table = FEnv->NewTable(Name);
  TKdbDataFile1& file = table->DataFile();
  file.SetLevel(Shape.Level);
  file.SetCapacity(1000);
  file.SetEncryptionMethod(Shape.Method);
  // The data file and the table each get the password, and Open below must be given the same one.
  file.SetPassword(PasswordFor(Shape.Method));
  table->SetPassword(PasswordFor(Shape.Method));
  // The result is not checked: a column the level refuses is just absent, and the catalogue below
  // is therefore taken from the table itself.
  for (const TColumnShape& c : FuzzColumns) file.AddColumn(c.Name, uint8_t(c.Type), c.Size, 0, c.Text, u"");
  table->InitName();
  // The double must know the columns before the index definitions below are compiled from their
  // names.
  LanguageCore().AddColumnsOf(*table);
  std::vector<TTestColumn>& known = Catalogue()[{Shape.Level, int(Shape.Method)}];
  // Without this, making another shape of the same level and method would list the columns twice.
  known.clear();
  for (int32_t column = 1; column <= table->GetColumnCount(); ++column)
    known.push_back({table->GetColumnName(column), int16_t(column), table->GetColumnSize(column),
                     uint8_t(table->GetColumnType(column))});
  TKdbNamedDefs keys;
  if (Shape.Keys) {
    TKdbKeyPartList parts{};
    // When a definition does not compile, the table is made without that key rather than failing.
    if (FEnv->Services.Coder()->BuildOldIndexDefinition(u"Name", table->TableNo(), parts) == 0) {
      TKdbIndexDef definition{};
      ExpandKeyPartList(definition, parts);
      table->SetIdDefinition(definition);
    }
    // Below level 4 the table gets the Id text only, with no primary key.
    if (Shape.Level >= 4) {
      auto key = std::make_unique<TKdbCandidateKeyDef>("", true, "Id");
      if (FEnv->Services.Coder()->BuildIndexDefinition(key->GetColumnNames(), table->TableNo(),
                                                       key->IndexDefinition) == 0)
        keys.Add(std::move(key));
    }
  }
  TKdbNamedDefs foreignKeys;
  const TKdbResult created = table->CreateTableFiles(&keys, &foreignKeys);
  if (created < 0) return created;
  // Destroys the creating object before the same files are opened again.
  table.reset();
  auto opened = Open(Name, KdbOpenEverything, false, PasswordFor(Shape.Method));
  // The engine's own code is lost here; its message can still be read from the environment's
  // services, as TableFiles does.
  if (!opened) return -1;
  for (int32_t n = 1; n <= Shape.Records; ++n) {
    const TKdbResult appended = AppendFuzzRecord(*opened, n);
    if (appended < 0) return appended;
  }
  return opened->Close();
}

std::unique_ptr<TKdbTable> TFuzzTables::Open(const std::string& Name, uint16_t Flags, bool Tolerant,
                                             const std::u16string& Password) {
  auto table = FEnv->NewTable(Name);
  table->SetPassword(Password);
  // Failing here is an ordinary outcome for a damaged input, so it gives null and not a finding.
  const TKdbResult opened = table->OpenTable(Flags, Tolerant);
  // KDB_FUZZ_VERBOSE shows why an input's table did not open.
  if (opened < 0 && std::getenv("KDB_FUZZ_VERBOSE"))
    std::fprintf(stderr, "open: %d %s\n", opened, FEnv->Services.GetErrorMessage().c_str());
  if (opened < 0) return nullptr;
  LanguageCore().AddColumnsOf(*table);
  return table;
}

// Results of the reads are dropped on purpose, because a damaged file may rightly give errors.
// Each part is tried even when an earlier one failed, so one bad record or index does not hide the
// rest from the input.
void ReadWholeTable(TKdbTable& Table) {
  // No healthy input of these sizes holds this many keys: a scan that gets
  // this far goes round in circles.
  constexpr int32_t EndlessScan = 1000000;
  const int32_t count = Table.GetRecordCount();
  // A damaged header could give a negative size, which would turn into a huge one in the cast to
  // size_t.
  std::vector<uint8_t> record(size_t(std::max(Table.GetRecordSize(), 0)));
  for (int32_t recNo = 1; recNo <= count; ++recNo) {
    if (Table.ReadRecord(recNo, record) < 0) continue;
    for (int32_t column = 1; column <= Table.GetColumnCount(); ++column) {
      std::u16string wide;
      std::string text;
      Table.GetAsWideString(record, column, wide);
      const int16_t type = int16_t(Table.GetColumnType(column));
      const bool chained = type == ctMemo || type == ctBlob || type == ctWideMemo;
      // Plain columns hold no block number, so only the chained types are asked for one.
      const int32_t block = chained ? Table.GetBlobNo(record, column) : 0;
      switch (type) {
        case ctMemo:
          Table.GetMemoSize(column, block);
          Table.ReadMemo(column, block, text, false, -1);
          Table.ReadMemo(column, block, text, true, 40);
          break;
        case ctBlob:
          Table.GetBlobSize(column, block);
          Table.GetBlobHeader(column, block);
          Table.ReadBlob(column, block, text);
          break;
        case ctWideMemo:
          Table.ReadWideMemo(column, block, wide);
          break;
        default:
          break;
      }
    }
  }
  // Follows the engine's own record order. The limit stops a chain that goes round in circles
  // without a finding: with 5 records it takes at most six steps.
  for (int32_t recNo = Table.FirstRecNo(), steps = 0; recNo > 0 && steps <= count; recNo = Table.NextRecNo(recNo))
    ++steps;
  for (int32_t slot = 0; slot <= Table.HighestIndexSlot(); ++slot) {
    const TKdbIndexDef* definition = Table.UsableIndexDef(slot);
    TKdbIndexFile* index = Table.GetIndexFile(slot);
    if (!definition || !index) continue;
    // At least one byte, so the key buffer is never empty even if the definition gives a length of
    // zero or less.
    TKdbIndexKey key(size_t(std::max(GetKeyLength(*definition), 1)), 0);
    int32_t steps = 0;
    // Any result other than 0 ends the scan, be it the end of the index or an error. Both
    // directions are walked because each follows its own calls through the index.
    for (TKdbResult r = index->FirstKey(key); r == 0; r = index->NextKey(key))
      if (++steps > EndlessScan) Finding("forward key scan of " + index->GetIndexName() + " does not end");
    steps = 0;
    for (TKdbResult r = index->LastKey(key); r == 0; r = index->PriorKey(key))
      if (++steps > EndlessScan) Finding("backward key scan of " + index->GetIndexName() + " does not end");
    index->GetKeyCount();
  }
  for (TKdbBlockedBinaryFile* file : {static_cast<TKdbBlockedBinaryFile*>(Table.MemoFile()),
                                      static_cast<TKdbBlockedBinaryFile*>(Table.BlobFile())}) {
    // A table without memo or blob columns may have no such file, and one that is not open cannot
    // be asked for its blocks.
    if (!file || !file->IsOpen()) continue;
    std::vector<TKdbBlockTableEntry> blocks;
    int32_t blockCount = 0, freeHead = 0;
    file->ReadBlockTable(blocks, blockCount, freeHead);
  }
  Table.CheckIntegrity(nullptr);
}

// The key holds all four fields of the shape, so two shapes share files only when they are equal.
// Failure to make a table is a finding, as no input is involved yet.
const TFileSet& TableFiles(const TTableShape& Shape) {
  static std::map<std::tuple<int16_t, int, bool, int32_t>, TFileSet> made;
  const auto key = std::make_tuple(Shape.Level, int(Shape.Method), Shape.Keys, Shape.Records);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  const std::string dir = FreshDir("make");
  {
    // The inner block ends the tables' scope, and with it the page cache, before the folder is
    // read.
    TFuzzTables tables(dir);
    const TKdbResult created = tables.Create("T.dat", Shape);
    if (created < 0)
      Finding("cannot make the table of level " + std::to_string(Shape.Level) + ": " +
              tables.Env().Services.GetErrorMessage());
  }
  // The reference stays valid for the whole process, because a std::map does not move its entries
  // when others are added.
  return made[key] = ReadFolder(dir);
}

// Does nothing when the write lock is refused. Once it is held, every path reaches EndWrite, and
// failures of the single changes are ignored, so the delete is tried even after a failed modify.
void ChangeTable(TKdbTable& Table) {
  if (Table.BeginWrite() < 0) return;
  AppendFuzzRecord(Table, 9);
  std::vector<uint8_t> old(size_t(std::max(Table.GetRecordSize(), 0))), record;
  if (Table.GetRecordCount() >= 1 && Table.ReadRecord(1, old) >= 0) {
    // The old record is kept beside the changed copy because ModifyRecord is given both.
    record = old;
    TKdbBlobDataList items(size_t(Table.GetColumnCount()));
    for (int32_t column = 1; column <= Table.GetColumnCount(); ++column) {
      const int16_t type = int16_t(Table.GetColumnType(column));
      if (type == ctMemo || type == ctBlob || type == ctWideMemo)
        items[size_t(column) - 1] = {column, std::string(300, 'n'), u"neu"};
      else if (type == ctLongInt)
        Table.SetAsWideText(record, column, false, u"77");
    }
    Table.ModifyRecord(record, old, 1, items);
    Table.DeleteRecord({}, 1);
  }
  Table.EndWrite();
}

// Columns must be a shape already made in this process, or the double knows no columns during the
// open. Callers get that by taking Files from TableFiles. A failed open ends the input quietly.
void OpenAndReadTable(const TFileSet& Files, const TTableShape& Columns, uint16_t Flags, bool Tolerant,
                      const std::u16string& Password, bool Write) {
  const std::string dir = FreshDir("work");
  WriteFolder(dir, Files);
  TFuzzTables tables(dir, &Columns);
  auto table = tables.Open("T.dat", Flags, Tolerant, Password);
  if (!table) return;
  if (Write) ChangeTable(*table);
  ReadWholeTable(*table);
  table->Close();
}

// Selector 18 is 16 + 2: 18 % 4 picks shape 2, level 4 with the fast cipher, and the bit of value
// 16 asks for the change.
void ReadTableWithFile(uint8_t Selector, TPickFile Pick, std::string_view Bytes) {
  const TTableShape& shape = BaseShape(Selector);
  // A copy, so that the replacement below does not damage the cached healthy files.
  TFileSet files = TableFiles(shape);
  const std::string name = Pick(files, Selector);
  if (name.empty()) return;
  files[name] = std::string(Bytes);
  OpenAndReadTable(files, shape, KdbOpenEverything, false, PasswordFor(shape.Method), (Selector & 16) != 0);
}

const TTableShape& BaseShape(uint8_t Selector) {
  // The four pairs of level and method all differ, so no shape overwrites the catalogue columns of
  // another.
  static const TTableShape shapes[BaseShapeCount] = {
      {5, temNone, true, 5}, {3, temClassic, true, 5}, {4, temFastEncrypt, true, 5}, {5, temRijndael, true, 5}};
  return shapes[Selector % BaseShapeCount];
}

void MakeBaseTables() {
  // Fills both the file cache and the column catalogue, so later inputs only read them.
  for (uint8_t base = 0; base < BaseShapeCount; ++base) TableFiles(BaseShape(base));
}

std::vector<std::string> IndexFileNames(const TFileSet& Files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Files) {
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    bool other = false;
    // Index files are found by exclusion: a name with an unlisted extension, or with none, counts
    // as one.
    for (const char* e : {".dat", ".cin", ".mmo", ".blb", ".net", ".mov", ".tra"})
      other = other || SameText(extension, e);
    if (!other) names.push_back(name);
  }
  return names;
}

// Compares the end of the name, so Extension must bring its own dot. The length is tested first
// because the subtraction would wrap round for a shorter name.
std::vector<std::string> FilesEndingIn(const TFileSet& Files, const std::string& Extension) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : Files)
    if (name.size() >= Extension.size() && SameText(name.substr(name.size() - Extension.size()), Extension))
      names.push_back(name);
  return names;
}

}  // namespace kdbfuzz
