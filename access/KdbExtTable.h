// External tables: files outside the database seen as a sequence of rows of
// text values with named columns, through which the export and import
// drivers and the batch move work on every file format.
//
// TExternalTable is the row protocol; TFileTable keeps the column lists and
// the current row for the file formats; TPlainTextTable reads and writes
// delimited text through TTextFileParser; TXmlTable writes an XML data
// packet (export only).  The dBase and KestrelDB tables are in KdbExtKdb.h.
//
// Column numbers are from 0.  Column names are single-byte (Windows-1252)
// text, values cross the protocol as wide text.  Every failure raises ETable
// (or, from the text parser, ETextFileParser); the drivers catch them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/SysUtils.h"

class TcvFileSystem;
class TcvFileSystemStream;

// A failure of an external table: its message and a 16-bit code (the
// engine's code where one caused it, else 0).
class ETable : public Exception {
public:
  ETable(std::u16string Message, int16_t Code) : Exception(std::move(Message)), Code(Code) {}
  // A single-byte (Windows-1252) message.
  ETable(const std::string& Message, int16_t Code) : Exception(Message), Code(Code) {}
  int16_t Code;
};

// A failure of reading or writing delimited text.
KDB_DECLARE_EXCEPTION(ETextFileParser, Exception);

// The character sets of text, dBase and KestrelDB external tables.  UTF-8
// is for delimited text only.
constexpr uint8_t ExtCharSetOem = 1;
constexpr uint8_t ExtCharSetAnsi = 0;
constexpr uint8_t ExtCharSetUtf8 = 2;

// Whether Text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF).
bool ExtIsValidUtf8(std::string_view Text);
// Whether the head of a file reads as UTF-8 rather than single-byte text:
// well-formed (a sequence cut by the end of Head allowed) with at least one
// multi-byte sequence.
bool ExtLooksLikeUtf8(std::string_view Head);

// Whether a column of the engine's Type holds texts (Char, String,
// WideString, Memo, WideMemo): an empty value read for it is an empty text,
// for any other type no value.
bool ExtIsTextColumn(int32_t Type);

// One row of delimited text as a text export writes it, without its line
// end: values joined by Separator, each but an empty one between Quote
// characters (quotes inside doubled) when Quote is not 0.
std::string ExtTextRow(const std::vector<std::string>& Values, char Quote, char Separator);

class TExternalTable : public TObject {
public:
  ~TExternalTable() override = default;

  // Stores the file name; the formats add their default extension.
  virtual void SetFileName(const std::string& Name);
  const std::string& GetFileName() const { return FFileName; }
  // 1 writing, 0 reading; set before Open.
  void SetWritingMode(uint8_t Mode) { FWritingMode = Mode; }
  uint8_t GetWritingMode() const { return FWritingMode; }
  bool IsWriting() const { return FWritingMode != 0; }

  virtual int32_t GetColumnCount() = 0;
  virtual std::string GetColumnName(int32_t I) = 0;
  // The column type code; -1 where the format does not know it.
  virtual int32_t GetColumnType(int32_t I) = 0;
  virtual int32_t GetColumnSize(int32_t I) = 0;
  // Size of the source and the position in it: total and amount done of
  // the progress.
  virtual int64_t GetSize() = 0;
  virtual int64_t GetPosition() = 0;
  // Value I of the current row.
  virtual std::u16string GetValue(int32_t I) = 0;
  // True when value I of the current row holds no value rather than an
  // empty text.  Formats that cannot tell the two apart (delimited text,
  // dBase) say false and leave an empty value to the column it fills.
  virtual bool IsNullValue(int32_t) { return false; }
  // Sets value I of the current row; an empty text is an empty text.
  virtual void SetValue(int32_t I, std::u16string_view Text) = 0;
  // Sets value I of the current row to no value; formats without one
  // write an empty value.
  virtual void SetNullValue(int32_t I) { SetValue(I, std::u16string_view()); }
  // Opens (reading) or creates (writing) the file.
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Reading: the first and the next row.
  virtual void First() = 0;
  virtual void Next() = 0;
  // Writing: a new empty row, and the row written.
  virtual void Append() = 0;
  virtual void Post() = 0;
  virtual void Flush() = 0;
  // True when no current row is left.
  virtual bool Eof() = 0;
  // Defines a column before a writing Open.
  virtual void AddColumn(const std::string& Name, int32_t Type, int32_t Size) = 0;
  // Reading: the line of the file on which the current row starts (from
  // 1); 0 where the format has no lines.
  virtual int32_t RowLine() { return 0; }
  // Reading: why the current row cannot be taken (its text is no valid
  // text of the file's character set, a quote is not closed); empty for a
  // sound row.  The next row can still be read.
  virtual std::u16string RowProblem() { return {}; }

protected:
  [[noreturn]] static void RaiseError(const std::string& Message, int16_t Code);
  [[noreturn]] static void RaiseError(std::u16string Message, int16_t Code);

  std::string FFileName;
  uint8_t FWritingMode = 0;
};

// The file formats' base: the column lists and the values of the current
// row (single-byte text).
class TFileTable : public TExternalTable {
public:
  int32_t GetColumnCount() override { return int32_t(FColumnNames.size()); }
  // Raises ETable for a column that is not there.
  std::string GetColumnName(int32_t I) override;
  // -1 and 0 for a column without a definition.
  int32_t GetColumnType(int32_t I) override;
  int32_t GetColumnSize(int32_t I) override;
  // Raises ETable for a negative I; a value beyond the row is empty.
  std::u16string GetValue(int32_t I) override;
  // Pads the row with empty values up to entry I, then stores the text as
  // single-byte text.  Raises ETable for a negative I.
  void SetValue(int32_t I, std::u16string_view Text) override;
  // Raises ETable "Must be in writing mode to append" outside writing mode;
  // else every value of the row, one per column, empty.
  void Append() override;
  void AddColumn(const std::string& Name, int32_t Type, int32_t Size) override;

protected:
  // Pads the row with empty values up to the column count.
  void PadRow();
  // Raises ETable naming the file for a column index below 0.
  void CheckIndex(int32_t I) const;

  std::vector<std::string> FColumnNames;
  std::vector<int32_t> FColumnTypes;
  std::vector<int32_t> FColumnSizes;
  std::vector<std::string> FValues;
};

// Reads and writes delimited text through a file of a file system.
//
// Reading a row: a field opened by the quote character runs to its
// partner (two quotes stand for one; what follows the closing quote up to
// the separator is skipped); an unquoted field runs to the separator or the
// line end, blanks and control characters around it removed.  Empty lines
// between rows are skipped.  Writing: values joined by the separator, each
// but an empty one between quote characters (quotes inside doubled) when a
// quote character is set, the line ended by CR LF.
class TTextFileParser : public TObject {
public:
  // The result of ReadRow.
  static constexpr int32_t RowRead = 0;
  static constexpr int32_t RowEof = 1;
  static constexpr int32_t RowError = 255;

  // FileSystem nil: the operating system's files.  FileSystem is not
  // owned and must outlive the parser.
  explicit TTextFileParser(bool Writing, TcvFileSystem* FileSystem = nullptr);
  ~TTextFileParser() override;

  void SetFileName(const std::string& Name) { FFileName = Name; }
  const std::string& GetFileName() const { return FFileName; }
  // Raises ETextFileParser "Null-character is not allowed as a separator"
  // for 0.
  void SetSeparator(char C);
  // 0: no quoting.
  void SetQuoteChar(char C) { FQuoteChar = C; }
  // 1 OEM, 2 UTF-8 (fields kept as read, a byte order mark at the start
  // skipped), else ANSI.
  void SetCharSet(uint8_t CharSet) { FCharSet = CharSet; }

  // Writing: creates the file (an existing one is replaced); reading:
  // opens it exclusively and reads the first character.  Raises
  // ETextFileParser with the file system's reason on failure.
  void Open();
  // Writes what is buffered and closes the file.
  void Close();
  // RowRead with the row's fields in Values, RowEof at the end of the
  // file, RowError when reading failed (the fields read so far stay, the
  // reason in LastError).  Also kept as LastResult.  A quoted field that
  // reaches the end of the file is a RowError whose reason names the line;
  // a UTF-8 row that is no valid UTF-8 is read, its reason in RowProblem.
  int32_t ReadRow(std::vector<std::string>& Values);
  // The line (from 1) on which the row last read starts.
  int32_t RowLine() const { return FRowLine; }
  // Why the row last read cannot be taken: the unclosed quote or the
  // invalid UTF-8; empty for a sound row and after stream errors.
  const std::u16string& RowProblem() const { return FRowProblem; }
  // Writes one line; raises ETextFileParser when the file cannot be
  // written.
  void WriteRow(const std::vector<std::string>& Values);
  // Back to the start of the file and its first character.
  void Rewind();
  int64_t GetPosition() const;
  int64_t GetSize() const;
  int32_t LastResult() const { return FLastResult; }
  const std::u16string& LastError() const { return FLastError; }

private:
  // Reads the next character into FCurrent (0 at the end; a zero byte of
  // the file reads as a blank), counting the line ends it passes.
  void NextChar();
  // UTF-8: passes a byte order mark at the start of the file.
  void SkipByteOrderMark();
  std::string ReadField();
  std::string ReadQuotedField();
  std::string ReadUnquotedField();
  void WriteBytes(std::string_view Bytes);
  void FlushWrite();
  [[noreturn]] void RaiseStreamError(bool Write) const;

  bool FWriting;
  TcvFileSystem* FFileSystem;
  std::unique_ptr<TcvFileSystemStream> FStream;
  std::string FFileName;
  char FSeparator = ',';
  char FQuoteChar = '"';
  uint8_t FCharSet = ExtCharSetAnsi;
  // The current character; FAtEnd once the end of the file is met.
  char FCurrent = 0;
  bool FAtEnd = true;
  int32_t FLastResult = TTextFileParser::RowEof;
  std::u16string FLastError;
  std::u16string FRowProblem;
  // The line of FCurrent (CR, LF and CR LF each end one), and of the start
  // of the row last read.
  int32_t FLine = 1;
  int32_t FRowLine = 0;
  bool FAfterCr = false;
  // Read and write buffers: FBuffer holds the bytes from FBufferStart;
  // FRead is the next to read, FFilePosition where the next read or write
  // goes in the file.
  std::vector<uint8_t> FBuffer;
  size_t FRead = 0;
  int64_t FBufferStart = 0;
  int64_t FFilePosition = 0;
};

// A delimited-text file as an external table.
class TPlainTextTable : public TFileTable {
public:
  // FileSystem nil: the operating system's files.
  explicit TPlainTextTable(TcvFileSystem* FileSystem = nullptr);
  ~TPlainTextTable() override;

  void SetCharSet(uint8_t CharSet) { FCharSet = CharSet; }
  uint8_t GetCharSet() const { return FCharSet; }
  void SetNamesInFirstRow(bool Names) { FNamesInFirstRow = Names; }
  bool GetNamesInFirstRow() const { return FNamesInFirstRow; }
  void SetQuoteChar(char C) { FQuoteChar = C; }
  char GetQuoteChar() const { return FQuoteChar; }
  void SetSeparator(char C) { FSeparator = C; }
  char GetSeparator() const { return FSeparator; }

  int64_t GetSize() override;
  int64_t GetPosition() override;
  // As TFileTable's; with the OEM character set the value is then
  // converted to OEM, with UTF-8 kept as UTF-8.
  void SetValue(int32_t I, std::u16string_view Text) override;
  // With UTF-8 the value is read as UTF-8.
  std::u16string GetValue(int32_t I) override;
  int32_t RowLine() override { return FParser ? FParser->RowLine() : 0; }
  std::u16string RowProblem() override { return FParser ? FParser->RowProblem() : std::u16string(); }
  // Adds ".txt" to a name without extension.  Reading: the names row (UTF-8
  // names as Windows-1252), or "Column1" ... for the values of the first
  // row; writing with names: the names row written.
  void Open() override;
  void Close() override;
  // Raise ETable with the reader's reason when a row cannot be read; a row
  // with a RowProblem is read.
  void First() override;
  void Next() override;
  void Post() override;
  void Flush() override {}
  bool Eof() override;

private:
  // Reads a row into the values (padded to the column count); raises
  // ETable when it cannot be read.
  void ReadRow();

  TcvFileSystem* FFileSystem;
  std::unique_ptr<TTextFileParser> FParser;
  uint8_t FCharSet = ExtCharSetAnsi;
  bool FNamesInFirstRow = false;
  char FQuoteChar = '"';
  char FSeparator = ',';
};

// An XML data packet of version 2.0: the column definitions in a metadata
// section, then one ROW element per row whose attributes hold the values.
// Write-only; opened for reading it only opens the file.  Names and values
// are written in UTF-8; attribute values are escaped, and a column name
// that is no XML name is written with _xHHHH_ for each character an XML
// name cannot hold.
class TXmlTable : public TFileTable {
public:
  // FileSystem nil: the operating system's files.
  explicit TXmlTable(TcvFileSystem* FileSystem = nullptr);
  ~TXmlTable() override;

  // The comment written into the head (none when empty).
  void SetComment(std::u16string Comment) { FComment = std::move(Comment); }

  int64_t GetSize() override;
  int64_t GetPosition() override;
  // Values are kept as wide text.
  std::u16string GetValue(int32_t I) override;
  void SetValue(int32_t I, std::u16string_view Text) override;
  void Append() override;
  // Adds ".xml" to a name without extension; writing: the file created and
  // the head written.
  void Open() override;
  // Writing: the closing lines written.
  void Close() override;
  void First() override {}
  void Next() override {}
  // Raises ETable "Cannot post in non-writing mode" outside writing mode.
  void Post() override;
  void Flush() override {}
  // True when the file's position has reached its size.
  bool Eof() override;

  // The attribute name of a column name: each character an XML name cannot
  // hold as _xHHHH_, an "_x" already there as _x005F_x, and a name equal to
  // "RowState" with its first character so written.
  static std::string XmlAttributeName(const std::string& Name);
  // Text escaped for an attribute value in double quotes, as UTF-8.
  static std::string XmlAttributeValue(std::u16string_view Text);
  // The value written for a column of Type from the engine's text form.
  static std::string XmlValue(int32_t Type, const std::u16string& Text);
  // The type text of a column (empty for types the packet does not hold).
  static std::string XmlTypeText(int32_t Type, int32_t Size);

private:
  void WriteLine(std::string_view Line);

  TcvFileSystem* FFileSystem;
  std::unique_ptr<TcvFileSystemStream> FStream;
  int64_t FPosition = 0;
  std::u16string FComment;
  std::vector<std::u16string> FWideValues;
};
