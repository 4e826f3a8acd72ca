// The external-table base, the file tables' column lists and the delimited
// text table with its reader and writer.
#include "access/KdbExtTable.h"

#include <algorithm>

#include "access/KdbExtTableFiles.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbStream.h"
#include "platform/classlib/CodePages.h"

namespace {

// Bytes read from or gathered for the file at a time.
constexpr size_t KBufferSize = 65536;

constexpr char KCr = 13;
constexpr char KLf = 10;

std::string AnsiToOem(const std::string& Text) { return WideToOem(AnsiToWide(Text)); }
std::string OemToAnsi(const std::string& Text) { return WideToAnsi(OemToWide(Text)); }

// The text without the blanks and control characters around it.
std::string TrimControls(const std::string& Text) {
  size_t from = 0, to = Text.size();
  while (from < to && uint8_t(Text[from]) <= ' ') ++from;
  while (to > from && uint8_t(Text[to - 1]) <= ' ') --to;
  return Text.substr(from, to - from);
}

}  // namespace

bool ExtIsTextColumn(int32_t Type) {
  return Type == ctChar || Type == ctString || Type == ctWideString || Type == ctMemo || Type == ctWideMemo;
}

// ---------------------------------------------------------------------------
// TExternalTable

void TExternalTable::SetFileName(const std::string& Name) { FFileName = Name; }

void TExternalTable::RaiseError(const std::string& Message, int16_t Code) { throw ETable(Message, Code); }

void TExternalTable::RaiseError(std::u16string Message, int16_t Code) { throw ETable(std::move(Message), Code); }

// ---------------------------------------------------------------------------
// TFileTable

void TFileTable::CheckIndex(int32_t I) const {
  if (I < 0) RaiseError("Column " + std::to_string(I) + " is not in \"" + FFileName + "\".", 0);
}

std::string TFileTable::GetColumnName(int32_t I) {
  CheckIndex(I);
  if (I >= GetColumnCount()) RaiseError("Column " + std::to_string(I) + " is not in \"" + FFileName + "\".", 0);
  return FColumnNames[size_t(I)];
}

int32_t TFileTable::GetColumnType(int32_t I) {
  return I >= 0 && size_t(I) < FColumnTypes.size() ? FColumnTypes[size_t(I)] : -1;
}

int32_t TFileTable::GetColumnSize(int32_t I) {
  return I >= 0 && size_t(I) < FColumnSizes.size() ? FColumnSizes[size_t(I)] : 0;
}

std::u16string TFileTable::GetValue(int32_t I) {
  CheckIndex(I);
  return size_t(I) < FValues.size() ? AnsiToWide(FValues[size_t(I)]) : std::u16string();
}

void TFileTable::SetValue(int32_t I, std::u16string_view Text) {
  CheckIndex(I);
  if (FValues.size() <= size_t(I)) FValues.resize(size_t(I) + 1);
  FValues[size_t(I)] = WideToAnsi(Text);
}

void TFileTable::Append() {
  if (!IsWriting()) RaiseError("Must be in writing mode to append", 0);
  FValues.assign(FColumnNames.size(), std::string());
}

void TFileTable::AddColumn(const std::string& Name, int32_t Type, int32_t Size) {
  FColumnNames.push_back(Name);
  FColumnTypes.push_back(Type);
  FColumnSizes.push_back(Size);
}

void TFileTable::PadRow() {
  if (FValues.size() < FColumnNames.size()) FValues.resize(FColumnNames.size());
}

// ---------------------------------------------------------------------------
// TTextFileParser

TTextFileParser::TTextFileParser(bool Writing, TcvFileSystem* FileSystem)
    : FWriting(Writing), FFileSystem(FileSystem ? FileSystem : &ExtDefaultFileSystem()) {}

TTextFileParser::~TTextFileParser() = default;

void TTextFileParser::SetSeparator(char C) {
  if (C == 0) throw ETextFileParser(std::string("Null-character is not allowed as a separator"));
  FSeparator = C;
}

void TTextFileParser::Open() {
  FStream = ExtOpenFileStream(*FFileSystem, FFileName, FWriting);
  FBuffer.clear();
  FRead = 0;
  FBufferStart = 0;
  FFilePosition = 0;
  FLastResult = RowEof;
  FLastError.clear();
  if (!FWriting) NextChar();
}

void TTextFileParser::Close() {
  if (!FStream) return;
  // The file is closed also when its last bytes cannot be written.
  try {
    if (FWriting) FlushWrite();
  } catch (const Exception&) {
    FStream.reset();
    FBuffer.clear();
    throw;
  }
  FStream.reset();
  FBuffer.clear();
}

void TTextFileParser::RaiseStreamError(bool Write) const { ExtRaiseStreamError(*FFileSystem, Write, FFileName); }

void TTextFileParser::NextChar() {
  if (FRead >= FBuffer.size()) {
    const int64_t size = FStream ? FStream->GetSize() : -1;
    if (size < 0) RaiseStreamError(false);
    FBufferStart = FFilePosition;
    FBuffer.clear();
    FRead = 0;
    const int64_t left = size - FFilePosition;
    if (left <= 0) {
      FAtEnd = true;
      FCurrent = 0;
      return;
    }
    FBuffer.resize(size_t(std::min<int64_t>(left, int64_t(KBufferSize))));
    if (FStream->Read(int32_t(FBuffer.size()), FBuffer.data(), FFilePosition, false) < 0) {
      FBuffer.clear();
      RaiseStreamError(false);
    }
    FFilePosition += int64_t(FBuffer.size());
  }
  FAtEnd = false;
  const char c = char(FBuffer[FRead++]);
  FCurrent = c == 0 ? ' ' : c;
}

std::string TTextFileParser::ReadUnquotedField() {
  std::string field;
  while (!FAtEnd && FCurrent != KCr && FCurrent != KLf && FCurrent != FSeparator) {
    field += FCurrent;
    NextChar();
  }
  return TrimControls(field);
}

std::string TTextFileParser::ReadQuotedField() {
  if (FAtEnd || FCurrent != FQuoteChar)
    throw ETextFileParser(std::string(1, FQuoteChar) + " expected.");
  NextChar();
  std::string field;
  while (!FAtEnd) {
    if (FCurrent == FQuoteChar) {
      NextChar();
      if (FAtEnd || FCurrent != FQuoteChar) break;
    }
    field += FCurrent;
    NextChar();
  }
  // Whatever stands between the closing quote and the separator or the
  // line end is not part of the field.
  while (!FAtEnd && FCurrent != FSeparator && FCurrent != KCr && FCurrent != KLf) NextChar();
  return field;
}

std::string TTextFileParser::ReadField() {
  std::string field = FQuoteChar != 0 && !FAtEnd && FCurrent == FQuoteChar ? ReadQuotedField() : ReadUnquotedField();
  return FCharSet == ExtCharSetOem ? OemToAnsi(field) : field;
}

int32_t TTextFileParser::ReadRow(std::vector<std::string>& Values) {
  Values.clear();
  FLastError.clear();
  try {
    if (!FStream || FAtEnd) {
      FLastResult = RowEof;
      return FLastResult;
    }
    Values.push_back(ReadField());
    while (!FAtEnd && FCurrent == FSeparator) {
      NextChar();
      Values.push_back(ReadField());
    }
    while (!FAtEnd && (FCurrent == KCr || FCurrent == KLf)) NextChar();
    FLastResult = RowRead;
  } catch (const Exception& E) {
    FLastError = E.Message();
    FLastResult = RowError;
  }
  return FLastResult;
}

void TTextFileParser::WriteBytes(std::string_view Bytes) {
  FBuffer.insert(FBuffer.end(), Bytes.begin(), Bytes.end());
  if (FBuffer.size() >= KBufferSize) FlushWrite();
}

void TTextFileParser::FlushWrite() {
  if (FBuffer.empty() || !FStream) return;
  if (FStream->Write(int32_t(FBuffer.size()), FBuffer.data(), FFilePosition, false) < 0) RaiseStreamError(true);
  FFilePosition += int64_t(FBuffer.size());
  FBuffer.clear();
}

void TTextFileParser::WriteRow(const std::vector<std::string>& Values) {
  if (!FStream) RaiseStreamError(true);
  std::string line;
  for (size_t i = 0; i < Values.size(); ++i) {
    if (i > 0) line += FSeparator;
    const std::string& value = Values[i];
    if (value.empty()) continue;
    if (FQuoteChar == 0) {
      line += value;
      continue;
    }
    line += FQuoteChar;
    for (char c : value) {
      if (c == FQuoteChar) line += FQuoteChar;
      line += c;
    }
    line += FQuoteChar;
  }
  line += KCr;
  line += KLf;
  WriteBytes(line);
}

void TTextFileParser::Rewind() {
  if (!FStream) RaiseStreamError(false);
  FBuffer.clear();
  FRead = 0;
  FBufferStart = 0;
  FFilePosition = 0;
  FLastResult = RowEof;
  NextChar();
}

int64_t TTextFileParser::GetPosition() const {
  if (FWriting) return FFilePosition + int64_t(FBuffer.size());
  return FBufferStart + int64_t(FRead);
}

int64_t TTextFileParser::GetSize() const {
  if (FWriting) return FFilePosition + int64_t(FBuffer.size());
  return FStream ? std::max<int64_t>(FStream->GetSize(), 0) : 0;
}

// ---------------------------------------------------------------------------
// TPlainTextTable

TPlainTextTable::TPlainTextTable(TcvFileSystem* FileSystem) : FFileSystem(FileSystem) {}

TPlainTextTable::~TPlainTextTable() = default;

int64_t TPlainTextTable::GetSize() { return FParser ? FParser->GetSize() : 0; }

int64_t TPlainTextTable::GetPosition() { return FParser ? FParser->GetPosition() : 0; }

void TPlainTextTable::SetValue(int32_t I, std::u16string_view Text) {
  TFileTable::SetValue(I, Text);
  if (FCharSet == ExtCharSetOem) FValues[size_t(I)] = AnsiToOem(FValues[size_t(I)]);
}

void TPlainTextTable::Open() {
  FParser = std::make_unique<TTextFileParser>(IsWriting(), FFileSystem);
  if (!ExtHasExtension(FFileName)) FFileName += ".txt";
  FParser->SetFileName(FFileName);
  FParser->SetQuoteChar(FQuoteChar);
  FParser->SetSeparator(FSeparator);
  FParser->SetCharSet(FCharSet);
  FParser->Open();
  if (!IsWriting()) {
    ReadRow();
    if (FNamesInFirstRow) {
      FColumnNames = FValues;
    } else {
      FColumnNames.clear();
      for (size_t i = 1; i <= FValues.size(); ++i) FColumnNames.push_back("Column" + std::to_string(i));
    }
    PadRow();
  } else if (FNamesInFirstRow) {
    FValues.clear();
    for (size_t i = 0; i < FColumnNames.size(); ++i) SetValue(int32_t(i), AnsiToWide(FColumnNames[i]));
    Post();
  }
}

void TPlainTextTable::Close() {
  if (!FParser) return;
  std::unique_ptr<TTextFileParser> parser = std::move(FParser);
  parser->Close();
}

void TPlainTextTable::ReadRow() {
  if (FParser->ReadRow(FValues) == TTextFileParser::RowError) RaiseError(FParser->LastError(), 0);
  PadRow();
}

void TPlainTextTable::First() {
  if (!FParser) RaiseError("Table \"" + FFileName + "\" is not open.", 0);
  try {
    FParser->Rewind();
  } catch (const EStreamError& E) {
    RaiseError(E.Message(), 0);
  }
  if (FNamesInFirstRow) ReadRow();
  ReadRow();
}

void TPlainTextTable::Next() {
  if (!FParser) RaiseError("Table \"" + FFileName + "\" is not open.", 0);
  ReadRow();
}

void TPlainTextTable::Post() {
  if (!FParser) RaiseError("Table \"" + FFileName + "\" is not open.", 0);
  FParser->WriteRow(FValues);
}

bool TPlainTextTable::Eof() { return !FParser || FParser->LastResult() == TTextFileParser::RowEof; }
