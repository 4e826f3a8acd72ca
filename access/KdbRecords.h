// The records of the flat engine interface: fixed-size byte blocks that the
// caller fills for create and alter calls and the interface fills for
// information calls, and that travel unchanged to a database server.
//
// Each type holds exactly its bytes and reads and writes its fields through
// TcvMemory (little-endian, at fixed offsets); none is ever cast onto
// bytes.  Text fields char[n] and wide[n] are read to their first zero and
// at most n - 1 units, since a caller's record need not hold the zero; the
// setters zero-fill the field and cut the text to n - 1 units.
//
// The column record TKdbFieldSpec lives with the column definitions
// (storage/KdbColumnDef.h), its list TKdbFieldSpecList with the local
// session.  The conversions at the end turn key, check and foreign-key
// records into the engine's definition objects and back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/NamedDefs.h"
#include "storage/KdbColumnDef.h"

class TKdbServices;

// A list of cursor handles: the first names the current table, the others
// give their positions and marks.
using TKdbTableHdlList = std::vector<int16_t>;

// ---------------------------------------------------------------------------
// The table record of creating, restructuring and describing a table.

// 268 bytes:
//   0  char[256]  table name (a path is allowed); from the engine the file name
// 256  int16      table level 1 to 5 (another value creates a level 5 table)
// 258  char[4]    language driver name, 3 characters
// 262  uint8      encryption kind; 0 on create: the database's kind and password
// 263  1          unused
// 264  int32      capacity
class TKdbTableSpec {
public:
  static constexpr size_t RecordSize = 268;
  static constexpr size_t TableNameOffset = 0;
  static constexpr size_t TableNameField = 256;
  static constexpr size_t LevelOffset = 256;
  static constexpr size_t DriverOffset = 258;
  static constexpr size_t DriverField = 4;
  static constexpr size_t EncryptionOffset = 262;
  static constexpr size_t CapacityOffset = 264;

  std::array<uint8_t, RecordSize> Bytes{};

  std::string TableName() const;
  void SetTableName(std::string_view Name);
  int16_t Level() const;
  void SetLevel(int16_t Level);
  std::string LanguageDriver() const;
  void SetLanguageDriver(std::string_view Name);
  uint8_t Encryption() const;
  void SetEncryption(uint8_t Kind);
  int32_t Capacity() const;
  void SetCapacity(int32_t Capacity);
};

// ---------------------------------------------------------------------------
// Keys, checks and foreign keys of a table.

// 298 bytes:
//   0  uint8      1 for the primary key, 0 for a unique key
//   1  char[41]   key name
//  42  char[256]  key columns as a comma list ("$" and braces allowed)
class TKdbKeySpec {
public:
  static constexpr size_t RecordSize = 298;
  static constexpr size_t PrimaryOffset = 0;
  static constexpr size_t NameOffset = 1;
  static constexpr size_t NameField = 41;
  static constexpr size_t ColumnsOffset = 42;
  static constexpr size_t ColumnsField = 256;

  std::array<uint8_t, RecordSize> Bytes{};

  // Any byte but 0 is the primary key.
  bool IsPrimary() const;
  void SetPrimary(bool Primary);
  std::string Name() const;
  void SetName(std::string_view Name);
  std::string Columns() const;
  void SetColumns(std::string_view Columns);
};

// 556 bytes:
//   0  int16      unused (written as 0)
//   2  char[41]   constraint name
//  43  1          unused
//  44  wide[256]  condition text
class TKdbCheckSpec {
public:
  static constexpr size_t RecordSize = 556;
  static constexpr size_t NameOffset = 2;
  static constexpr size_t NameField = 41;
  static constexpr size_t ConditionOffset = 44;
  static constexpr size_t ConditionField = 256;

  std::array<uint8_t, RecordSize> Bytes{};

  std::string Name() const;
  void SetName(std::string_view Name);
  std::u16string Condition() const;
  void SetCondition(std::u16string_view Text);
};

// 604 bytes:
//   0  char[41]   foreign key name
//  41  char[45]   parent table
//  86  char[256]  parent columns, comma list
// 342  char[256]  child columns of this table, comma list
// 598  int16      the update action as the engine reports it; never read
// 600  int16      update action (KdbFkReject ... KdbFkCascade; low byte read)
// 602  int16      delete action (the same)
class TKdbIntegrityRuleSpec {
public:
  static constexpr size_t RecordSize = 604;
  static constexpr size_t NameOffset = 0;
  static constexpr size_t NameField = 41;
  static constexpr size_t ParentTableOffset = 41;
  static constexpr size_t ParentTableField = 45;
  static constexpr size_t ParentColumnsOffset = 86;
  static constexpr size_t ColumnsField = 256;
  static constexpr size_t ChildColumnsOffset = 342;
  static constexpr size_t ReportedUpdateOffset = 598;
  static constexpr size_t UpdateActionOffset = 600;
  static constexpr size_t DeleteActionOffset = 602;

  std::array<uint8_t, RecordSize> Bytes{};

  std::string Name() const;
  void SetName(std::string_view Name);
  std::string ParentTable() const;
  void SetParentTable(std::string_view Name);
  std::string ParentColumns() const;
  void SetParentColumns(std::string_view Columns);
  std::string ChildColumns() const;
  void SetChildColumns(std::string_view Columns);
  int16_t ReportedUpdateAction() const;
  void SetReportedUpdateAction(int16_t Action);
  // The low byte of the field.
  uint8_t UpdateAction() const;
  void SetUpdateAction(int16_t Action);
  uint8_t DeleteAction() const;
  void SetDeleteAction(int16_t Action);
};

using TKdbKeySpecList = std::vector<TKdbKeySpec>;
using TKdbCheckSpecList = std::vector<TKdbCheckSpec>;
using TKdbIntegrityRuleSpecList = std::vector<TKdbIntegrityRuleSpec>;

// ---------------------------------------------------------------------------
// Index and full-text index descriptions.

// 162 bytes, all zero for an unknown or unusable index:
//   0  char[144]  index name
// 144  int16      key length in bytes (without the record number)
// 146  int16      order of the B-tree (half the entries of a page)
// 148  int16      depth of the B-tree (0 when empty)
// 150  int64      capacity: the most keys the tree holds
// 158  int32      page size of the index file
class TKdbIndexInfo {
public:
  static constexpr size_t RecordSize = 162;
  static constexpr size_t NameOffset = 0;
  static constexpr size_t NameField = 144;
  static constexpr size_t KeyLengthOffset = 144;
  static constexpr size_t OrderOffset = 146;
  static constexpr size_t DepthOffset = 148;
  static constexpr size_t CapacityOffset = 150;
  static constexpr size_t PageSizeOffset = 158;

  std::array<uint8_t, RecordSize> Bytes{};

  // Every byte 0.
  void Clear();
  std::string Name() const;
  void SetName(std::string_view Name);
  int16_t KeyLength() const;
  void SetKeyLength(int16_t Length);
  int16_t Order() const;
  void SetOrder(int16_t Order);
  int16_t Depth() const;
  void SetDepth(int16_t Depth);
  int64_t Capacity() const;
  void SetCapacity(int64_t Capacity);
  int32_t PageSize() const;
  void SetPageSize(int32_t Size);
};

// 1106 bytes:
//    0  char[41]    name of the full-text index
//   41  char[1024]  indexed columns (the index's field list text)
// 1065  char[41]    dictionary table
class TKdbFulltextIndexInfo {
public:
  static constexpr size_t RecordSize = 1106;
  static constexpr size_t NameOffset = 0;
  static constexpr size_t NameField = 41;
  static constexpr size_t ColumnsOffset = 41;
  static constexpr size_t ColumnsField = 1024;
  static constexpr size_t DictionaryOffset = 1065;
  static constexpr size_t DictionaryField = 41;

  std::array<uint8_t, RecordSize> Bytes{};

  std::string Name() const;
  void SetName(std::string_view Name);
  std::string Columns() const;
  void SetColumns(std::string_view Columns);
  std::string Dictionary() const;
  void SetDictionary(std::string_view Name);
};

// ---------------------------------------------------------------------------
// Session settings and table statistics.

// 692 bytes:
//   0  char[257]  first kept text ("AUTO" by default); not used locally
// 257  char[128]  private folder: log and temporary files
// 385  3          unused
// 388  int32      connection number, the user number in lock files
// 392  char[41]   connection name shown to other users
// 433  char[257]  second kept text (empty by default); not used locally
// 690  2          unused
class TKdbSessionConfig {
public:
  static constexpr size_t RecordSize = 692;
  static constexpr size_t FirstTextOffset = 0;
  static constexpr size_t KeptTextField = 257;
  static constexpr size_t PrivateDirOffset = 257;
  static constexpr size_t PrivateDirField = 128;
  static constexpr size_t ConnectionNoOffset = 388;
  static constexpr size_t ConnectionNameOffset = 392;
  static constexpr size_t ConnectionNameField = 41;
  static constexpr size_t SecondTextOffset = 433;

  std::array<uint8_t, RecordSize> Bytes{};

  std::string FirstKeptText() const;
  void SetFirstKeptText(std::string_view Text);
  std::string PrivateDir() const;
  void SetPrivateDir(std::string_view Folder);
  int32_t ConnectionNo() const;
  void SetConnectionNo(int32_t Number);
  std::string ConnectionName() const;
  void SetConnectionName(std::string_view Name);
  std::string SecondKeptText() const;
  void SetSecondKeptText(std::string_view Text);
};

// 18 bytes:
//   0  int32  record count
//   4  int16  column count
//   6  int16  record size in bytes
//   8  int32  data file size in KB (0 for a relation that is not stored)
//  12  int32  size of data, memo, blob and open index files in KB
//  16  uint8  1 when the stored table's first state flag is clear
//  17  uint8  1 when the blob file's state flag is clear
class TKdbTableStatistics {
public:
  static constexpr size_t RecordSize = 18;
  static constexpr size_t RecordCountOffset = 0;
  static constexpr size_t ColumnCountOffset = 4;
  static constexpr size_t RecordSizeOffset = 6;
  static constexpr size_t DataFileKBOffset = 8;
  static constexpr size_t TableKBOffset = 12;
  static constexpr size_t TableStateOffset = 16;
  static constexpr size_t BlobStateOffset = 17;

  std::array<uint8_t, RecordSize> Bytes{};

  int32_t RecordCount() const;
  void SetRecordCount(int32_t Count);
  int16_t ColumnCount() const;
  void SetColumnCount(int16_t Count);
  int16_t RecordLength() const;
  void SetRecordLength(int16_t Size);
  int32_t DataFileKB() const;
  void SetDataFileKB(int32_t KB);
  int32_t TableKB() const;
  void SetTableKB(int32_t KB);
  uint8_t TableStateClear() const;
  void SetTableStateClear(uint8_t Flag);
  uint8_t BlobStateClear() const;
  void SetBlobStateClear(uint8_t Flag);
};

// ---------------------------------------------------------------------------
// Keyword index definition and full-text search block.

// 1820 bytes, the definition of a keyword index:
//    0  wide[45]   keyword table (an open table of the session)
//   90  wide[41]   Relation column of the indexed table to the keyword table
//  172  wide[256]  indexed columns: names ("$" prefixed) each followed by a
//                  zero, ended by an empty name
//  684  wide[256]  word characters besides the letters
// 1196  wide[256]  stop-word source
// 1708  2          passed on as given, not used locally
// 1710  wide[41]   a column of the keyword table (empty: none)
// 1792  int32      first numeric setting of the index builder
// 1796  int32      second numeric setting
// 1800  5 x uint8  options: 1800 sets builder flag bit 0, 1801 = 0 sets bit
//                  1, 1802 bit 3, 1803 bit 4, 1804 bit 2
// 1805  3          unused
// 1808  3 x int32  out: the three counts the builder reports
class TKdbKeywordIndexSpec {
public:
  static constexpr size_t RecordSize = 1820;
  static constexpr size_t KeywordTableOffset = 0;
  static constexpr size_t KeywordTableField = 45;
  static constexpr size_t RelationColumnOffset = 90;
  static constexpr size_t RelationColumnField = 41;
  static constexpr size_t ColumnsOffset = 172;
  static constexpr size_t LongField = 256;
  static constexpr size_t WordCharsOffset = 684;
  static constexpr size_t StopWordsOffset = 1196;
  static constexpr size_t KeywordColumnOffset = 1710;
  static constexpr size_t KeywordColumnField = 41;
  static constexpr size_t FirstSettingOffset = 1792;
  static constexpr size_t SecondSettingOffset = 1796;
  static constexpr size_t OptionsOffset = 1800;
  static constexpr size_t OptionCount = 5;
  static constexpr size_t CountsOffset = 1808;
  static constexpr size_t CountCount = 3;

  std::array<uint8_t, RecordSize> Bytes{};

  std::u16string KeywordTable() const;
  void SetKeywordTable(std::u16string_view Name);
  std::u16string RelationColumn() const;
  void SetRelationColumn(std::u16string_view Name);
  // The names as written, "$" included.
  std::vector<std::u16string> Columns() const;
  // Whole names only; the number written.
  size_t SetColumns(const std::vector<std::u16string>& Names);
  std::u16string WordChars() const;
  void SetWordChars(std::u16string_view Chars);
  std::u16string StopWords() const;
  void SetStopWords(std::u16string_view Text);
  std::u16string KeywordColumn() const;
  void SetKeywordColumn(std::u16string_view Name);
  int32_t FirstSetting() const;
  void SetFirstSetting(int32_t Value);
  int32_t SecondSetting() const;
  void SetSecondSetting(int32_t Value);
  // Option I (0 to 4) is the byte at 1800 + I; outside 0 to 4 reads 0 and
  // writes nothing.
  uint8_t Option(size_t I) const;
  void SetOption(size_t I, uint8_t Value);
  // The builder's flags from the option bytes.
  int16_t BuilderFlags() const;
  // Count I (0 to 2) at 1808 + 4 I; outside 0 to 2 reads 0 and writes nothing.
  int32_t Count(size_t I) const;
  void SetCount(size_t I, int32_t Value);
};

// 1636 bytes, the block of a full-text search over tables:
//    0  wide[45]   the Relation column of the cursor's table that links it to
//                  its keyword table (so its callers write it)
//   90  wide[256]  table names, each followed by a zero, ended by an empty name
//  602  wide[256]  search expression
// 1114  522        not used locally; sent whole to a server
class TKdbFullTextSearchBlock {
public:
  static constexpr size_t RecordSize = 1636;
  static constexpr size_t RelationColumnOffset = 0;
  static constexpr size_t RelationColumnField = 45;
  static constexpr size_t TablesOffset = 90;
  static constexpr size_t LongField = 256;
  static constexpr size_t ExpressionOffset = 602;

  std::array<uint8_t, RecordSize> Bytes{};

  std::u16string RelationColumn() const;
  void SetRelationColumn(std::u16string_view Name);
  std::vector<std::u16string> TableNames() const;
  // Whole names only; the number written.
  size_t SetTableNames(const std::vector<std::u16string>& Names);
  std::u16string Expression() const;
  void SetExpression(std::u16string_view Text);
};

// ---------------------------------------------------------------------------
// Records and the engine's definition objects.

// A candidate key: name, primary flag and the columns of the comma list.
std::unique_ptr<TKdbCandidateKeyDef> KeySpecToDef(const TKdbKeySpec& Rec);
// Conditions from the text: made by the condition factory of Level; the
// definition has no condition when that factory is missing (creating the
// table then refuses it).
std::unique_ptr<TKdbCheckDef> MakeCheckDef(std::string_view Name, const std::u16string& Condition,
                                           TKdbServices* Services, int16_t Level);
std::unique_ptr<TKdbCheckDef> CheckSpecToDef(const TKdbCheckSpec& Rec, TKdbServices* Services, int16_t Level);
// Name, child columns, parent table, parent columns, update and delete
// actions.
std::unique_ptr<TKdbForeignKeyDef> IntegrityRuleSpecToDef(const TKdbIntegrityRuleSpec& Rec);

// The lists, one definition per record in order, added to Defs.  A check's
// text goes through Convert first when one is given.
void KeySpecsToDefs(std::span<const TKdbKeySpec> Recs, TKdbNamedDefs& Defs);
void CheckSpecsToDefs(std::span<const TKdbCheckSpec> Recs, TKdbServices* Services, int16_t Level,
                      TKdbNamedDefs& Defs,
                      const std::function<std::u16string(const std::u16string&)>& Convert = nullptr);
void IntegrityRuleSpecsToDefs(std::span<const TKdbIntegrityRuleSpec> Recs, TKdbNamedDefs& Defs);

// The record of a table's check: its name and condition text, with "@" in
// front of a condition that is not SQL at level 5 and above, as the table
// stores it.  The whole record is written.
void CheckDefToSpec(const TKdbCheckDef& Def, int16_t Level, TKdbCheckSpec& Rec);
// The record of a table's foreign key, columns without "$"; the update
// action also at 598.  The whole record is written.
void ForeignKeyDefToSpec(const TKdbForeignKeyDef& Def, TKdbIntegrityRuleSpec& Rec);
