// The text compiler: one pass over the characters, each token written as
// its opcode in source order.  Names are resolved in KdbCoreCoderNames.cpp,
// the bracketed arguments of special built-ins in KdbCoreCoderArgs.cpp.
#include "language/coder/CoderChars.h"
#include "foundation/KdbDateTime.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/EasyClasses.h"
#include "language/coder/KdbCoreCoder.h"

// From foundation/TextScan.h, whose token names clash with the scanner's.
int32_t TextToVariant(std::u16string_view Text, TKdbVariant& V);

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
// A tick is 100 nanoseconds, so a time in ticks needs another divisor than the milliseconds of a
// time stamp.
constexpr double kTicksPerDay = 864000000000.0;

// Dates and times are scanned as numbers as well, so "1.2.2009" and "12:30" stay one token;
// TextToVariant decides what the text is.
bool IsNumberChar(char16_t Ch) { return IsCoderDigit(Ch) || Ch == u'.' || Ch == u':' || Ch == u'_'; }

}  // namespace

// End is the first position that no longer belongs to the range. The old end is put back also
// after an error, since ranges nest. Each CompileToken call must move Position or fail, or the
// loop would not end.
bool TKdbCoreCoder::CompileRange(int32_t End) {
  const int32_t savedEnd = FRangeEnd;
  FRangeEnd = End;
  while (FError == 0 && Position < FRangeEnd) CompileToken();
  FRangeEnd = savedEnd;
  return FError == 0;
}

// Positions count from 1, so Source[Position - 1] is the current character and Source[Position]
// the one after it.
std::u16string TKdbCoreCoder::ReadName() {
  const int32_t start = Position;
  const int32_t end = FRangeEnd;
  while (Position < end) {
    const char16_t ch = Source[Position - 1];
    if (IsCoderNamePart(ch)) {
      ++Position;
    } else if (ch == u'.' && Position + 1 < end && IsCoderNameStart(Source[Position])) {
      ++Position;  // a dotted name: table, link path or member
    } else {
      break;
    }
  }
  return Source.substr(start - 1, Position - start);
}

// Compiles one token at Position, or skips one blank. The order of the tests matters:
// two-character forms and the prefixes L, R, D and T are tried before single characters and names,
// which would otherwise take their first character.
bool TKdbCoreCoder::CompileToken() {
  const char16_t ch = Source[Position - 1];
  const char16_t up = UpCaseLatin1W(ch);
  const char16_t next = Position < FRangeEnd ? UpCaseLatin1W(Source[Position]) : 0;
  // A point or a blank leaves FCurrentType as the token before it left it. Any other character
  // sets it back to the type of the class being compiled.
  if (ch != u'.' && !IsCoderBlank(ch)) FCurrentType = ClassIdToEasyType(uint16_t(FClassId));

  if (ch == u':' && next == u'=') {
    EmitByte(Code, ocAssign);
    Position += 2;
    return true;
  }
  if (ch == u':' || ((up == u'L' || up == u'R') && IsCoderBlank(next))) return CompilePrintWidth(up);
  if (ch == u'.' && next == u'.') {
    Position = FRangeEnd;  // the rest is a comment
    return true;
  }
  if ((up == u'D' || up == u'T') && (next == u'\'' || next == u'"')) return CompileDateLiteral();
  if (IsCoderBlank(ch)) {
    ++Position;
    return true;
  }
  switch (ch) {
    case u'!': case u')': case u'*': case u'+': case u',': case u'-': case u'/':
    case u';': case u'\\': case u']': case u'_': case u'}': case u'~':
      // These characters are written as their own codes.
      EmitByte(Code, uint8_t(ch));
      ++Position;
      return true;
    case u'"':
    case u'\'':
      return CompileStringLiteral();
    case u'#':
      EmitByte(Code, ocNotEqual);
      ++Position;
      return true;
    case u'&':
      // Between conditions & means the same as a comma, so both give the same code.
      EmitByte(Code, ocComma);
      ++Position;
      return true;
    case u'(':
      return CompileOpenParenthesis();
    case u'$':
      return CompileDollarName();
    case u'.': {
      EmitByte(Code, ocMember);
      ++Position;
      // A point without a name behind it stands alone as ocMember.
      if (Position >= FRangeEnd || !IsCoderNameStart(Source[Position - 1])) return true;
      FNameStart = Position;
      const std::u16string name = ReadName();
      // 0 means not found and lets the next lookup try; a negative result is returned as failure
      // without another Fail, and a positive one means the member is done.
      int32_t found = TryMember(name);
      if (found == 0) found = TryLateMember(name);
      if (found == 0) return Fail(KdbErrorUnknownName, name);
      return found > 0;
    }
    case u'<':
      return CompileComparison(next, ocLess, ocLessEqual, u'>');
    case u'=':
      EmitByte(Code, ocEqual);
      ++Position;
      return true;
    case u'>':
      return CompileComparison(next, ocGreater, ocGreaterEqual, u'<');
    case u'?':
      EmitByte(Code, ocLike);
      ++Position;
      // A second question mark adds ocSel with its argument after ocLike. next was read before
      // Position moved, so it is still the character behind the first mark.
      if (next != u'?') return true;
      ++Position;
      EmitByte(Code, ocSel);
      return CompileSpecialArgument(0, ocSel, u"??");
    case u'@':
      return CompileHostName();
    case u'[':
      return CompileOpenBracket();
    case u'^': {
      if (Position >= FRangeEnd) return Fail(KdbErrorNotAllowedHere, u"^");
      // Keeps the low five bits of the character: M is 77, and 77 & 31 is 13. Upper and lower case
      // letters give the same control character.
      const std::u16string control(1, char16_t(Source[Position] & 31));
      EmitByte(Code, ocString);
      EmitWideString(Code, control);
      Position += 2;
      return true;
    }
    case u'{': {
      const size_t close = Source.find(u'}', size_t(Position));
      // close is an index from 0, so the brace stands at position close + 1, which must lie inside
      // the range.
      if (close == std::u16string::npos || int32_t(close) + 1 >= FRangeEnd)
        return Fail(KdbErrorIncomplete, u"}");
      const std::u16string name = Source.substr(size_t(Position), close - size_t(Position));
      // Set to the first character of the name, while Position already goes behind the closing
      // brace.
      FNameStart = Position + 1;
      Position = int32_t(close) + 2;
      return CompileName(name);
    }
    case u'|':
      EmitByte(Code, ocHas);
      ++Position;
      return true;
    default:
      break;
  }
  if (IsCoderDigit(ch)) return CompileNumber();
  if (IsCoderNameStart(ch)) {
    FNameStart = Position;
    return CompileName(ReadName());
  }
  return Fail(KdbErrorNotAllowedHere, std::u16string(1, ch));
}

// Opposite is the other angle bracket, so "<>" and "><" both give ocNotEqual.
bool TKdbCoreCoder::CompileComparison(char16_t Next, uint8_t Alone, uint8_t WithEqual, char16_t Opposite) {
  const bool pair = Next == u'=' || Next == Opposite;
  EmitByte(Code, Next == u'=' ? WithEqual : Next == Opposite ? ocNotEqual : Alone);
  Position += pair ? 2 : 1;
  return true;
}

bool TKdbCoreCoder::CompileNumber() {
  const int32_t start = Position;
  while (Position < FRangeEnd && IsNumberChar(Source[Position - 1])) {
    // ".." ends the text: the first point is not part of the number
    if (Source[Position - 1] == u'.' && Position < FRangeEnd && Source[Position] == u'.') break;
    ++Position;
  }
  // A point at the end is given back and becomes a token of its own. The length test keeps at
  // least one character.
  if (Position > start + 1 && Source[Position - 2] == u'.') --Position;
  const std::u16string text = Source.substr(start - 1, Position - start);
  if (const int32_t emitted = EmitNumberText(text, Code); emitted != 0) {
    // Back to the first digit, so that the error is reported there.
    Position = start;
    return Fail(emitted, text);
  }
  return true;
}

// Returns 0 or a positive error number; the negative result of TextToVariant is turned round for
// Fail.
int32_t TKdbCoreCoder::EmitNumberText(std::u16string_view Text, TKdbCode& Out) {
  TKdbVariant value;
  const int32_t converted = TextToVariant(Text, value);
  if (converted < 0) return -converted;
  return EmitConstant(Out, value);
}

bool TKdbCoreCoder::CompileStringLiteral() {
  std::u16string literal;
  // Nothing else here moves Position, so the scan has to leave it behind the literal.
  const int32_t result = ScanStringLiteral(Source, Position, literal);
  if (result < 0) return Fail(-result, ErrorText);
  EmitByte(Code, ocString);
  const int32_t emitted = EmitWideString(Code, literal);
  return emitted == 0 || Fail(emitted, std::u16string());
}

// Looks ahead with pos and leaves Position alone until a digit is found. Without one, a colon
// becomes a bare ocPrintWidth, and L or R is read again as the start of a name.
bool TKdbCoreCoder::CompilePrintWidth(char16_t Kind) {
  const int32_t start = Position;
  int32_t pos = Position + 1;
  while (pos < FRangeEnd && IsCoderBlank(Source[pos - 1])) ++pos;
  if (pos >= FRangeEnd || !IsCoderDigit(Source[pos - 1])) {
    if (Kind == u':') {
      EmitByte(Code, ocPrintWidth);
      Position = start + 1;
      return true;
    }
    FNameStart = Position;
    return CompileName(ReadName());
  }
  EmitByte(Code, Kind == u':' ? ocPrintWidth : Kind == u'L' ? ocLeftForm : ocRightForm);
  uint32_t width = 0;
  while (pos < FRangeEnd && IsCoderDigit(Source[pos - 1])) {
    // Stops growing at 65535, the most the 16-bit operand holds; further digits are still
    // consumed. The test before the multiplication keeps width from overflowing.
    if (width < 65535) width = std::min<uint32_t>(width * 10 + (Source[pos - 1] - u'0'), 65535);
    ++pos;
  }
  EmitSmallInt(Code, uint16_t(width));
  while (pos < FRangeEnd && IsCoderBlank(Source[pos - 1])) ++pos;
  if (pos < FRangeEnd) {
    const char16_t follow = Source[pos - 1];
    // An F counts as the flag only if no name goes on behind it: "L 12F" takes it, while in "L 12
    // Foo" the F is left for the next token.
    const bool nameAfter = pos + 1 < FRangeEnd && IsCoderNamePart(Source[pos]);
    if (UpCaseLatin1W(follow) == u'F' && !nameAfter) {
      EmitByte(Code, ocPrintFlag);
      ++pos;
    } else if (follow == u'.' || follow == u'_') {
      EmitByte(Code, uint8_t(follow));
      ++pos;
    }
  }
  Position = pos;
  return true;
}

// The letter in front is only skipped: the text decides between date, time and both. The result is
// written as a real number of days, with the time as its fraction.
bool TKdbCoreCoder::CompileDateLiteral() {
  const int32_t start = Position;
  ++Position;
  std::u16string text;
  const int32_t scanned = ScanStringLiteral(Source, Position, text);
  if (scanned < 0) return Fail(-scanned, ErrorText);
  TKdbVariant value;
  double real = 0;
  if (TextToVariant(text, value) == 0 && value.VType == KdbVtDate) {
    real = double(value.VDayNo);
  } else if (value.VType == KdbVtTime) {
    // Noon is 432000000000 ticks, which gives 0.5.
    real = double(value.VTicks) / kTicksPerDay;
  } else if (value.VType == KdbVtDateTime) {
    real = double(KdbDateToDayNo(value.VTimeStamp.Date)) + double(value.VTimeStamp.Time) / kMillisecondsPerDay;
  } else {
    Position = start;
    return Fail(KdbErrorNoDate, text);
  }
  EmitReal(Code, real);
  return true;
}

// Returns the position of the matching closing character. 0 is free to mean failure because
// positions count from 1; the error is then already set, with Position on the opening character.
int32_t TKdbCoreCoder::FindClosing(int32_t Open) {
  int32_t pos = Open;
  if (SkipBalancedW(Source, pos) != 0) {
    Position = Open;
    Fail(KdbErrorIncomplete, ErrorText);
    return 0;
  }
  return pos - 1;  // SkipBalanced stops after the closing character
}

bool TKdbCoreCoder::CompileOpenParenthesis() {
  // One successful scan covers all parentheses up to its closing one, so inner ones are not
  // scanned again. A missing partner is therefore reported at the outermost parenthesis.
  if (Position > FBalancedUntil) {
    const int32_t close = FindClosing(Position);
    if (close == 0) return false;
    FBalancedUntil = close;
  }
  EmitByte(Code, ocOpen);
  ++Position;
  return true;
}

bool TKdbCoreCoder::CompileOpenBracket() {
  // Only a bracket directly after ocIn opens a list; elsewhere it opens an index. Code can be
  // empty here, since a nested range starts with an empty one.
  if (Code.empty() || uint8_t(Code.back()) != ocIn) {
    EmitByte(Code, ocOpenIndex);
    ++Position;
    return true;
  }
  const int32_t close = FindClosing(Position);
  if (close == 0) return false;
  ++Position;
  TKdbCode nested;
  TKdbByteSet nestedSet{};
  const bool carry = FEnumCarry;
  FEnumCarry = true;  // enum values stay open across the list's items
  const bool compiled = CompileNested(close, nested, nestedSet);
  FEnumCarry = carry;
  if (!compiled) return false;
  // Tables used inside the list count for the whole expression too.
  TableSet = ByteSetUnion(TableSet, nestedSet);
  // Written only now because the length stands before the items and is known only once they are
  // compiled: "[1, 2]" gives E0 05 00 00 00 and then five bytes.
  EmitByte(Code, ocList);
  if (const int32_t appended = AppendCodeBlock(Code, nested); appended != 0) return Fail(appended, std::u16string());
  Position = close + 1;
  return true;
}

// Lends Code and TableSet to the nested range: both start empty, so the token methods can write as
// usual, and the outer ones return whether it compiled or not. Position moves to End only on
// success; after an error it stays where the error left it.
bool TKdbCoreCoder::CompileNested(int32_t End, TKdbCode& Nested, TKdbByteSet& NestedSet) {
  TKdbCode outerCode;
  outerCode.swap(Code);
  const TKdbByteSet outerSet = TableSet;
  TableSet = {};
  const bool compiled = CompileRange(End);
  Nested.swap(Code);
  Code.swap(outerCode);
  NestedSet = TableSet;
  TableSet = outerSet;
  if (compiled) Position = End;
  return compiled;
}
