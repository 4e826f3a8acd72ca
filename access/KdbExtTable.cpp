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

// When reading, CR, LF and CR LF each end a line; WriteRow writes CR LF.
constexpr char KCr = 13;
constexpr char KLf = 10;

// Both directions pass through wide text. Reading converts in ReadField, so the values of an OEM
// file are ANSI from there on; writing converts in TPlainTextTable::SetValue, because WriteRow
// puts out the bytes as they are.
std::string AnsiToOem(const std::string& Text) { return WideToOem(AnsiToWide(Text)); }
std::string OemToAnsi(const std::string& Text) { return WideToAnsi(OemToWide(Text)); }

// The text without the blanks and control characters around it.
std::string TrimControls(const std::string& Text) {
  // The casts matter where char is signed: 0xFC, an ANSI u umlaut, would be -4, count as below the
  // blank and be trimmed from the end of a name.
  size_t from = 0, to = Text.size();
  while (from < to && uint8_t(Text[from]) <= ' ') ++from;
  while (to > from && uint8_t(Text[to - 1]) <= ' ') --to;
  return Text.substr(from, to - from);
}

// The length of the UTF-8 sequence starting at Text[At], 0 when none starts
// there; Cut is set when the sequence is sound but runs past the end.
size_t Utf8SequenceLength(std::string_view Text, size_t At, bool& Cut) {
  Cut = false;
  const uint8_t lead = uint8_t(Text[At]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint8_t low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only start an overlong form of a one-byte
  // character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte has a narrower range after some leads. Below 0xA0 here, and below 0x90 after
    // 0xF0, the sequence would be overlong; above 0x8F after 0xF4 it would pass U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    // Reached only when the bytes present were all in range. E2 82 at the end of the text sets
    // Cut, while E2 41 fails the range check and leaves it false.
    if (At + i >= Text.size()) {
      Cut = true;
      return 0;
    }
    const uint8_t c = uint8_t(Text[At + i]);
    if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

// Text brings its own punctuation, so callers start it with a colon.
std::u16string LineText(int32_t Line, const char16_t* Text) {
  return u"Zeile " + AnsiToWide(std::to_string(Line)) + Text;
}

}  // namespace

// An empty text is valid; a sequence cut off at the end is not.
bool ExtIsValidUtf8(std::string_view Text) {
  bool cut = false;
  for (size_t i = 0; i < Text.size();) {
    const size_t length = Utf8SequenceLength(Text, i, cut);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Head may stop in the middle of a character, so a cut sequence is accepted, but only after a
// complete multi-byte one. Plain ASCII gives false, as it says nothing about the encoding. C3 BC
// E2 gives true, a lone C3 gives false.
bool ExtLooksLikeUtf8(std::string_view Head) {
  bool cut = false, multiByte = false;
  for (size_t i = 0; i < Head.size();) {
    const size_t length = Utf8SequenceLength(Head, i, cut);
    if (length == 0) return cut && multiByte;
    multiByte = multiByte || length > 1;
    i += length;
  }
  return multiByte;
}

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
  // There is no upper check here because a row may be longer or shorter than the list of names:
  // GetValue gives an empty text beyond the row, and SetValue widens it.
  if (I < 0) RaiseError("Column " + std::to_string(I) + " is not in \"" + FFileName + "\".", 0);
}

std::string TFileTable::GetColumnName(int32_t I) {
  CheckIndex(I);
  if (I >= GetColumnCount()) RaiseError("Column " + std::to_string(I) + " is not in \"" + FFileName + "\".", 0);
  return FColumnNames[size_t(I)];
}

// Opening a text file for reading fills the names but no types or sizes, so -1 and 0 stand for
// columns that AddColumn did not declare.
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
  // Setting column 3 of a row with two values makes it four long and leaves column 2 empty.
  if (FValues.size() <= size_t(I)) FValues.resize(size_t(I) + 1);
  FValues[size_t(I)] = WideToAnsi(Text);
}

void TFileTable::Append() {
  if (!IsWriting()) RaiseError("Must be in writing mode to append", 0);
  // The row starts with one empty value per column, so nothing of the row before is carried over.
  FValues.assign(FColumnNames.size(), std::string());
}

// The three lists run in parallel: one index means the same column in each.
void TFileTable::AddColumn(const std::string& Name, int32_t Type, int32_t Size) {
  FColumnNames.push_back(Name);
  FColumnTypes.push_back(Type);
  FColumnSizes.push_back(Size);
}

void TFileTable::PadRow() {
  // Short rows are filled up with empty values; the surplus values of a long row stay.
  if (FValues.size() < FColumnNames.size()) FValues.resize(FColumnNames.size());
}

// ---------------------------------------------------------------------------
// TTextFileParser

TTextFileParser::TTextFileParser(bool Writing, TcvFileSystem* FileSystem)
    : FWriting(Writing), FFileSystem(FileSystem ? FileSystem : &ExtDefaultFileSystem()) {}

// Destruction does not flush. Rows still gathered in FBuffer reach the file through Close.
TTextFileParser::~TTextFileParser() = default;

void TTextFileParser::SetSeparator(char C) {
  // NextChar reports the end of the file as character 0 and turns zero bytes into blanks, so such
  // a separator could not be found in the text.
  if (C == 0) throw ETextFileParser(std::string("Null-character is not allowed as a separator"));
  FSeparator = C;
}

// A reader runs one character ahead: after Open, FCurrent already holds the first character of the
// file, or FAtEnd is true when there is none. ReadRow and the field readers rely on this.
void TTextFileParser::Open() {
  FStream = ExtOpenFileStream(*FFileSystem, FFileName, FWriting);
  FBuffer.clear();
  FRead = 0;
  FBufferStart = 0;
  FFilePosition = 0;
  FLastResult = RowEof;
  FLastError.clear();
  FRowProblem.clear();
  FLine = 1;
  FRowLine = 0;
  FAfterCr = false;
  // Must be true before NextChar, which otherwise would count a line end left in FCurrent from an
  // earlier file.
  FAtEnd = true;
  if (!FWriting) {
    NextChar();
    SkipByteOrderMark();
  }
}

void TTextFileParser::SkipByteOrderMark() {
  if (FCharSet != ExtCharSetUtf8 || FAtEnd || uint8_t(FCurrent) != 0xEF) return;
  // FRead is 1 because the first byte already sits in FCurrent. Moving it to 3 and taking the next
  // character leaves the first byte after the mark as the current one.
  if (FBuffer.size() >= 3 && FRead == 1 && FBuffer[1] == 0xBB && FBuffer[2] == 0xBF) {
    FRead = 3;
    NextChar();
  }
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

// Gives up FCurrent and loads the next character, refilling the buffer when it is used up. For CR
// LF the CR raises FLine and sets FAfterCr, and the LF then adds nothing, so the pair counts as
// one line.
void TTextFileParser::NextChar() {
  // The character given up ends a line: CR, LF, or LF after CR counted
  // with it.
  if (!FAtEnd) {
    if (FCurrent == KLf) {
      if (!FAfterCr) ++FLine;
      FAfterCr = false;
    } else {
      if (FCurrent == KCr) ++FLine;
      FAfterCr = FCurrent == KCr;
    }
  }
  if (FRead >= FBuffer.size()) {
    const int64_t size = FStream ? FStream->GetSize() : -1;
    if (size < 0) RaiseStreamError(false);
    // A file of 70000 bytes is read as 65536 and then 4464 bytes, with FBufferStart at 0 and
    // 65536. The next refill finds nothing left and sets FBufferStart to 70000, so GetPosition
    // then equals the size.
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
  // Character 0 is kept for the end of the file, so a zero byte in the file becomes a blank.
  FCurrent = c == 0 ? ' ' : c;
}

// Stops on the separator or line end without consuming it; ReadRow decides by it whether another
// field follows. Blanks around the value are lost, which quoting avoids.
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
  bool closed = false;
  while (!FAtEnd) {
    // A quote followed by another stands for one quote in the value: "a""b" gives a"b. Separators
    // and line ends inside the quotes are data, so a row can span several lines.
    if (FCurrent == FQuoteChar) {
      NextChar();
      if (FAtEnd || FCurrent != FQuoteChar) {
        closed = true;
        break;
      }
    }
    field += FCurrent;
    NextChar();
  }
  // A quote left open would take the rest of the file as one value.
  if (!closed) {
    // FRowProblem is set besides the throw because TPlainTextTable::ReadRow raises an error only
    // when it is empty.
    FRowProblem = LineText(FRowLine, u": Das Anführungszeichen wird nicht geschlossen.");
    throw ETextFileParser(FRowProblem);
  }
  // Whatever stands between the closing quote and the separator or the
  // line end is not part of the field.
  while (!FAtEnd && FCurrent != FSeparator && FCurrent != KCr && FCurrent != KLf) NextChar();
  return field;
}

std::string TTextFileParser::ReadField() {
  // The quote must be the very first character of the field. With a blank before it, the field is
  // read as unquoted and keeps its quotes.
  std::string field = FQuoteChar != 0 && !FAtEnd && FCurrent == FQuoteChar ? ReadQuotedField() : ReadUnquotedField();
  return FCharSet == ExtCharSetOem ? OemToAnsi(field) : field;
}

int32_t TTextFileParser::ReadRow(std::vector<std::string>& Values) {
  Values.clear();
  FLastError.clear();
  FRowProblem.clear();
  try {
    if (!FStream || FAtEnd) {
      FLastResult = RowEof;
      return FLastResult;
    }
    // Taken before the first field, since quoted line ends move FLine on while the row is read.
    FRowLine = FLine;
    Values.push_back(ReadField());
    while (!FAtEnd && FCurrent == FSeparator) {
      // A separator promises another field even at the end of the line or file, so "a;" gives two
      // values, the second empty.
      NextChar();
      Values.push_back(ReadField());
    }
    while (!FAtEnd && (FCurrent == KCr || FCurrent == KLf)) NextChar();
    // The loop above took all line ends in a run, so empty lines between rows give no rows.
    FLastResult = RowRead;
    // Bytes that are not UTF-8 leave the result at RowRead; only FRowProblem tells of them, and
    // the values stay available.
    if (FCharSet == ExtCharSetUtf8 &&
        !std::all_of(Values.begin(), Values.end(), [](const std::string& V) { return ExtIsValidUtf8(V); }))
      FRowProblem = LineText(FRowLine, u": keine gültige UTF-8-Zeichenfolge.");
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
  // Moves on only after a successful write. Bytes written plus bytes gathered give the position
  // and size of a writer.
  FFilePosition += int64_t(FBuffer.size());
  FBuffer.clear();
}

std::string ExtTextRow(const std::vector<std::string>& Values, char Quote, char Separator) {
  std::string line;
  for (size_t i = 0; i < Values.size(); ++i) {
    if (i > 0) line += Separator;
    const std::string& value = Values[i];
    // An empty value gets no quotes. With the quote " and the separator ; the values a"b, nothing
    // and c become "a""b";;"c".
    if (value.empty()) continue;
    if (Quote == 0) {
      line += value;
      continue;
    }
    line += Quote;
    for (char c : value) {
      if (c == Quote) line += Quote;
      line += c;
    }
    line += Quote;
  }
  return line;
}

void TTextFileParser::WriteRow(const std::vector<std::string>& Values) {
  if (!FStream) RaiseStreamError(true);
  std::string line = ExtTextRow(Values, FQuoteChar, FSeparator);
  line += KCr;
  line += KLf;
  WriteBytes(line);
}

// Restores the state Open sets for a reader, but keeps the stream, so the first row can be read
// again.
void TTextFileParser::Rewind() {
  if (!FStream) RaiseStreamError(false);
  FBuffer.clear();
  FRead = 0;
  FBufferStart = 0;
  FFilePosition = 0;
  FLastResult = RowEof;
  FRowProblem.clear();
  FLine = 1;
  FRowLine = 0;
  FAfterCr = false;
  FAtEnd = true;
  NextChar();
  SkipByteOrderMark();
}

int64_t TTextFileParser::GetPosition() const {
  if (FWriting) return FFilePosition + int64_t(FBuffer.size());
  // Includes the character already loaded into FCurrent, so the position is one byte past the last
  // one used.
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
  // The base call checks the index and widens the row. For UTF-8 its ANSI text is then replaced
  // from Text itself, so characters without an ANSI code are kept.
  TFileTable::SetValue(I, Text);
  if (FCharSet == ExtCharSetOem) FValues[size_t(I)] = AnsiToOem(FValues[size_t(I)]);
  if (FCharSet == ExtCharSetUtf8) FValues[size_t(I)] = WideToUtf8(Text);
}

std::u16string TPlainTextTable::GetValue(int32_t I) {
  if (FCharSet != ExtCharSetUtf8) return TFileTable::GetValue(I);
  CheckIndex(I);
  return size_t(I) < FValues.size() ? Utf8ToWide(FValues[size_t(I)]) : std::u16string();
}

void TPlainTextTable::Open() {
  FParser = std::make_unique<TTextFileParser>(IsWriting(), FFileSystem);
  // The completed name is stored back, so later messages name the file really used.
  if (!ExtHasExtension(FFileName)) FFileName += ".txt";
  FParser->SetFileName(FFileName);
  FParser->SetQuoteChar(FQuoteChar);
  FParser->SetSeparator(FSeparator);
  FParser->SetCharSet(FCharSet);
  FParser->Open();
  if (!IsWriting()) {
    // One row is read at once because the columns are known only from it. With names in the first
    // row, FValues now holds those names, so First has to come before values are taken.
    ReadRow();
    if (FNamesInFirstRow) {
      FColumnNames = FValues;
      if (FCharSet == ExtCharSetUtf8)
        for (std::string& name : FColumnNames) name = Utf8ToAnsi(name);
    } else {
      FColumnNames.clear();
      // Without names the columns are numbered from 1: a first row of three fields gives Column1,
      // Column2 and Column3.
      for (size_t i = 1; i <= FValues.size(); ++i) FColumnNames.push_back("Column" + std::to_string(i));
    }
    PadRow();
  } else if (FNamesInFirstRow) {
    FValues.clear();
    // Going through SetValue gives the names the same encoding as the data rows. They stay in
    // FValues until Append replaces them.
    for (size_t i = 0; i < FColumnNames.size(); ++i) SetValue(int32_t(i), AnsiToWide(FColumnNames[i]));
    Post();
  }
}

void TPlainTextTable::Close() {
  if (!FParser) return;
  // The parser is taken out first, so the table counts as closed even when writing the last bytes
  // fails.
  std::unique_ptr<TTextFileParser> parser = std::move(FParser);
  parser->Close();
}

void TPlainTextTable::ReadRow() {
  // A row with a RowProblem does not raise, which leaves it to the caller to ask for the problem.
  // At the end of the file the row was cleared, and PadRow makes it a row of empty values.
  if (FParser->ReadRow(FValues) == TTextFileParser::RowError && FParser->RowProblem().empty())
    RaiseError(FParser->LastError(), 0);
  PadRow();
}

void TPlainTextTable::First() {
  if (!FParser) RaiseError("Table \"" + FFileName + "\" is not open.", 0);
  try {
    FParser->Rewind();
  } catch (const EStreamError& E) {
    // A failing stream is passed on as ETable, the error the other calls of the table raise.
    RaiseError(E.Message(), 0);
  }
  // The row of names is read and dropped, so the first row the caller sees is data.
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

// A row with an error is not the end, so a caller can go on past it. A writer reports true, since
// Open sets RowEof and WriteRow does not change it.
bool TPlainTextTable::Eof() { return !FParser || FParser->LastResult() == TTextFileParser::RowEof; }
