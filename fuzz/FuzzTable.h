// The stored-table surroundings of the engine's fuzz targets: tables made by
// the engine itself as the healthy files a target damages, and the read of
// a whole table that each input goes through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/KdbTable.h"
#include "engine/tests/support/TableFixture.h"
#include "fuzz/FuzzSupport.h"

namespace kdbfuzz {

// The password of every encrypted table the targets make (the classic
// cipher takes the part after the ";"), and of protected tables, whose
// password holds no ";".
extern const std::u16string TablePassword;
extern const std::u16string ProtectionPassword;
// The password the targets give a table of Method.
const std::u16string& PasswordFor(TKdbEncryptionMethod Method);

// A table of the fuzz schema (every column type the level takes, memo,
// blob and wide-memo contents, a Link column).
struct TTableShape {
  int16_t Level = 5;
  TKdbEncryptionMethod Method = temNone;
  // A primary key on Id (where the level has one) and the Id text Name.
  bool Keys = true;
  int32_t Records = 5;
};

// One input's surroundings: a clock whose sleeps pass at once, a session's
// services over a folder, the language double that compiles key
// definitions.  The page cache and relation list are reset at the end.
class TFuzzTables {
public:
  // With Columns, the language double knows the columns of the tables made
  // by that shape (made before) from the start: an open compiles the key
  // definitions of a table before its own columns can be registered.
  explicit TFuzzTables(const std::string& Dir, const TTableShape* Columns = nullptr);
  ~TFuzzTables();
  TFuzzTables(const TFuzzTables&) = delete;
  TFuzzTables& operator=(const TFuzzTables&) = delete;

  TTableEnvironment& Env() { return *FEnv; }
  // Creates Name by Shape and appends its records; 0 or the error.
  TKdbResult Create(const std::string& Name, const TTableShape& Shape);
  // The table opened, or nil when the open fails.
  std::unique_ptr<TKdbTable> Open(const std::string& Name, uint16_t Flags, bool Tolerant,
                                  const std::u16string& Password);

private:
  TTableClock FClock;
  std::unique_ptr<TTestLanguageCoreScope> FLanguage;
  std::unique_ptr<TTableEnvironment> FEnv;
};

// Appends record N of the fuzz schema, with memo, blob and wide-memo
// contents that fill several blocks; its number or the error.
TKdbResult AppendFuzzRecord(TKdbTable& Table, int32_t N);

// Reads every record and every field, every memo and blob chain, all keys
// of every usable index both ways and the block tables, and runs the
// integrity check.  A key scan that does not end is a finding.
void ReadWholeTable(TKdbTable& Table);

// The files of the table "T.dat" made by Shape, made once per shape and
// process.
const TFileSet& TableFiles(const TTableShape& Shape);

// Appends a record, changes the first (its memo, blob and wide memo too)
// and deletes it, under one write lock.
void ChangeTable(TKdbTable& Table);

// Writes Files into a fresh work folder, opens "T.dat" (its columns
// those of the tables made by Columns), changes it when Write is set, reads
// it whole and closes it.
void OpenAndReadTable(const TFileSet& Files, const TTableShape& Columns, uint16_t Flags, bool Tolerant,
                      const std::u16string& Password, bool Write = false);

// A companion file's input: the table BaseShape(Selector) with the file
// that Pick names (none: nothing is done) replaced by Bytes, opened, changed
// when Selector's bit 4 is set (ChangeTable) and read whole.
using TPickFile = std::string (*)(const TFileSet& Files, uint8_t Selector);
void ReadTableWithFile(uint8_t Selector, TPickFile Pick, std::string_view Bytes);

// The tables the targets that damage one companion file start from:
// level 5 plain, level 3 with the classic cipher, level 4 with the fast
// cipher, level 5 with Rijndael.  A selector picks one by its low 2 bits.
const TTableShape& BaseShape(uint8_t Selector);
constexpr int32_t BaseShapeCount = 4;

// Makes the tables of every BaseShape (a target's preparation).
void MakeBaseTables();

// The index files among Files (every file but the data, memo, blob, lock,
// move-log and journal files), in name order.
std::vector<std::string> IndexFileNames(const TFileSet& Files);

// The names in Files ending in Extension (ignoring case), in name order.
std::vector<std::string> FilesEndingIn(const TFileSet& Files, const std::string& Extension);

}  // namespace kdbfuzz
