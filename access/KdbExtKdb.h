// The external tables that are not text files: a dBase file (".dbf" with
// its memo file) read and written through the engine's dBase routines, and
// a table of the engine itself (".dat") read and written through a local
// session and the session's default accessor of that table.  Both follow
// the row protocol of TExternalTable (KdbExtTable.h); every failure raises
// ETable with the engine's code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/KdbExtTable.h"
#include "storage/KdbColumnDef.h"

class TcvFileSystem;
class TDBaseFile;
class TKdbAccessor;
class TKdbRelation;
class TKdbLocalSession;

// Sets Column of the accessor's record from Text, or to no value when
// IsNull.  An enumeration, whose text form knows only value names, takes no
// value as such.  0 or the accessor's negative result.
TKdbResult ExtSetColumnText(TKdbAccessor& Accessor, int32_t Column, std::u16string_view Text, bool IsNull);

// A dBase file.  Column I is the file's field I + 1.  A column index
// outside the file's fields raises ETable naming the file.
class TDBaseTable : public TExternalTable {
public:
  // FileSystem (the session's operating-system file system) is not owned
  // and must outlive the table.
  explicit TDBaseTable(TcvFileSystem& FileSystem);
  ~TDBaseTable() override;

  // 1 OEM, else ANSI: texts are converted between the OEM code page of the
  // file and the ANSI text of the rows.
  void SetCharSet(uint8_t CharSet) { FCharSet = CharSet; }
  uint8_t GetCharSet() const { return FCharSet; }

  // Adds ".dbf" to a name without extension.
  void SetFileName(const std::string& Name) override;
  int32_t GetColumnCount() override;
  // The field's name (up to 11 characters).
  std::string GetColumnName(int32_t I) override;
  // The dBase file knows no column types of the engine: -1 and 0.
  int32_t GetColumnType(int32_t I) override;
  int32_t GetColumnSize(int32_t I) override;
  // The file's size; the position grows with the record number up to it.
  int64_t GetSize() override;
  int64_t GetPosition() override;
  std::u16string GetValue(int32_t I) override;
  // Raises ETable "Error while setting dBase field value." with the
  // engine's code when the field cannot take the text.
  void SetValue(int32_t I, std::u16string_view Text) override;
  // Writing: the file created with the fields defined before ("Cannot
  // create dBase file "..."."); reading: the file opened ("Cannot open
  // dBase file "..."."; versions 3, 0x83, 0x8B and 0xF5 only).
  void Open() override;
  void Close() override;
  void First() override;
  void Next() override;
  // A blank record.
  void Append() override;
  // Raises ETable "Error while appending to dBase file." on failure.
  void Post() override;
  void Flush() override {}
  bool Eof() override { return FEof; }
  // Nothing: the fields come from DefineFromRelation.
  void AddColumn(const std::string&, int32_t, int32_t) override {}

  // Before a writing Open: the fields of the first Count columns of
  // Relation.  Raises ETable "Cannot copy structure to dBase table %s."
  // with the engine message number (reported in the session) as its code.
  void DefineFromRelation(TKdbRelation& Relation, int32_t Count);

private:
  // The field number of column I; raises ETable naming the file when it
  // is not there.
  int32_t FieldOf(int32_t I) const;
  // FieldOf, and raises ETable when the file is not open.
  int32_t ValueFieldOf(int32_t I) const;
  void ReadCurrent();

  TcvFileSystem& FFileSystem;
  std::unique_ptr<TDBaseFile> FFile;
  bool FOpen = false;
  int32_t FRecNo = 0;
  bool FEof = true;
  uint8_t FCharSet = ExtCharSetAnsi;
};

// A table of the engine in a local session.  Column I is the table's column
// I + 1.  A column index outside the table's columns raises ETable naming
// the file.
class TExtKdbTable : public TExternalTable {
public:
  // The capacity and open flags of the tables it makes and opens.
  static constexpr int32_t CreateCapacity = 10000000;
  static constexpr uint16_t OpenFlags = 0xFBFF;

  explicit TExtKdbTable(int16_t SessionNo);
  ~TExtKdbTable() override;

  void SetPassword(std::u16string Password) { FPassword = std::move(Password); }
  // The level of a table to create.
  void SetTableLevel(int16_t Level) { FTableLevel = Level; }
  int16_t GetTableLevel() const { return FTableLevel; }
  // Appends a column of the table to create.
  void AddColumnDefinition(const TKdbFieldSpec& Column) { FColumnDefinitions.push_back(Column); }
  // The table number in the session while open, else 0.
  int16_t GetTableNo() const { return FTableNo; }

  int32_t GetColumnCount() override;
  std::string GetColumnName(int32_t I) override;
  int32_t GetColumnType(int32_t I) override;
  int32_t GetColumnSize(int32_t I) override;
  // The record count of the accessor's view, and the current record number
  // minus one.
  int64_t GetSize() override;
  int64_t GetPosition() override;
  std::u16string GetValue(int32_t I) override;
  // The column holds no value (an empty text column holds one).
  bool IsNullValue(int32_t I) override;
  // A RecordId column is left alone: the table assigns it.  An empty text
  // into a text column stores the empty text.
  void SetValue(int32_t I, std::u16string_view Text) override;
  void SetNullValue(int32_t I) override;
  // Adds ".dat" to a name without extension; writing: the table created
  // from the column definitions; both: opened in the session.
  void Open() override;
  void Close() override;
  void First() override;
  void Next() override;
  // Raises ETable "Could not append to table "..."." on failure.
  void Append() override;
  // Raises ETable "Could not post to table "..."." on failure.
  void Post() override;
  void Flush() override;
  // True when the accessor stands on no record.
  bool Eof() override;
  // Nothing: the columns of a table to create come from AddColumnDefinition.
  void AddColumn(const std::string&, int32_t, int32_t) override {}

private:
  TKdbLocalSession& Session() const;
  TKdbRelation& Relation() const;
  // The column number of column I; raises ETable naming the file when it
  // is not there.
  int32_t ColumnOf(int32_t I) const;
  // Column I of the accessor's record as text; 0 for no value, 1 for one.
  TKdbResult ReadValue(int32_t I, std::u16string& Text);
  void WriteValue(int32_t I, std::u16string_view Text, bool IsNull);

  int16_t FSessionNo;
  int16_t FTableNo = 0;
  TKdbAccessor* FAccessor = nullptr;
  std::u16string FPassword;
  int16_t FTableLevel = 5;
  std::vector<TKdbFieldSpec> FColumnDefinitions;
};
