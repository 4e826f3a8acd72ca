/*
 * Scans source text into tokens, writes values as byte code and answers lookups in the class
 * registry. BeginScan stores the text, clears the code and table set and reads the first token;
 * from then on the parser works one token ahead, with Token and TokenText describing what was read
 * and Position standing behind it. Positions count from 1, so the character at Position is
 * Source[Position - 1]. Scanning failures come back as negated error codes with details in
 * ErrorText, and the parse wrappers pass them through Checked to be reported. The Emit methods
 * append to the code buffer they are given.
 */
#include "language/coder/KdbCoder.h"

#include <vector>

#include "foundation/CharRules.h"
#include "language/coder/CoderChars.h"
#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "language/values/EasyClasses.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/ValueArithmetic.h"
#include "platform/classlib/CodePages.h"

namespace {

// Bounds the stack of open brackets in SkipGroup; a quote met at this depth is refused as well.
constexpr size_t kMaxNesting = 100;
// ScanStringLiteral puts the whole rest of the text into ErrorText, so Checked cuts it to this
// length before reporting.
constexpr size_t kMaxReportText = 255;

struct TWordOperator {
  std::u16string Word;
  uint8_t Token;
};

// The word operators in their German and English forms.
const std::vector<TWordOperator>& WordOperators() {
  // Some words share the token of a sign: "upto" gives ocLessEqual like "<=", and "and" gives
  // ocComma like "&". By token alone the parser cannot tell the two spellings apart.
  static const std::vector<TWordOperator> words = {
      {u"wie", ocLike},           {u"like", ocLike},
      {u"von", ocFrom},           {u"from", ocFrom},
      {u"bis", ocLessEqual},      {u"upto", ocLessEqual},
      {u"in", ocIn},              {u"hat", ocHas},
      {Utf8ToWide("enthält"), ocHas},  {u"has", ocHas},
      {Utf8ToWide("ähnlich"), ocSimilar}, {u"similar", ocSimilar},
      {u"and", ocComma},          {u"und", ocComma},
      {u"or", ocOr},              {u"oder", ocOr},
      {u"not", ocNot},            {u"nicht", ocNot},
  };
  return words;
}

// Words are compared by collation, not by code units. A name that matches no operator word stays
// tkName.
uint8_t NameToken(const std::u16string& Name) {
  for (const TWordOperator& w : WordOperators())
    if (CollateCompareW(Name, w.Word) == 0) return w.Token;
  return tkName;
}

// The closing bracket of an opening one; 0 for any other character.
char16_t ClosingOf(char16_t Ch) {
  // The two strings pair up by index, so a new bracket must be added at the same place in both.
  constexpr std::u16string_view kOpen = u"([{";
  constexpr std::u16string_view kClose = u")]}";
  const size_t i = kOpen.find(Ch);
  return i == std::u16string_view::npos ? 0 : kClose[i];
}

// The group skipper of both text widths.  ErrorText gets the expected
// closing character on failure.
template <class Ch>
int32_t SkipGroup(std::basic_string_view<Ch> Text, int32_t& Pos, std::u16string& ErrorText) {
  // The stack holds the closers still owed, innermost last, and the walk ends as soon as it is
  // empty after a step. From position 1 of "(a[1])b" it pushes ")" and "]", pops both and leaves
  // Pos at 7, on the "b". A plain character outside brackets is a group of its own and moves Pos
  // by one.
  const int32_t len = static_cast<int32_t>(Text.size());
  std::vector<char16_t> expected;
  int32_t p = Pos < 1 ? 1 : Pos;
  // Gives the error code without negating it, unlike the scanner methods, and moves Pos to the
  // place of the failure. A closer that nothing opened leaves ErrorText empty.
  auto fail = [&](char16_t Expected, int32_t At) {
    ErrorText = Expected == 0 ? std::u16string() : std::u16string(1, Expected);
    Pos = At;
    return KdbErrorIncomplete;
  };
  while (p <= len) {
    // Going through the unsigned type keeps a byte above 127 in the range 128 to 255 where char is
    // signed.
    const char16_t c = static_cast<std::make_unsigned_t<Ch>>(Text[p - 1]);
    if (c == u'"' || c == u'\'') {
      if (expected.size() == kMaxNesting) return fail(c, p);
      // Brackets inside quotes are passed over without touching the stack. A doubled quote within
      // brackets simply reads as two literals side by side.
      int32_t q = p + 1;
      while (q <= len && static_cast<std::make_unsigned_t<Ch>>(Text[q - 1]) != c) ++q;
      if (q > len) return fail(c, len + 1);
      p = q;
    } else if (ClosingOf(c) != 0) {
      if (expected.size() == kMaxNesting) return fail(ClosingOf(c), p);
      expected.push_back(ClosingOf(c));
    } else if (c == u')' || c == u']' || c == u'}') {
      if (expected.empty() || expected.back() != c) return fail(expected.empty() ? 0 : expected.back(), p);
      expected.pop_back();
    } else if (c == u'^') {
      // The character after "^" belongs to it, so "^)" does not close a bracket.
      ++p;
    }
    ++p;
    if (expected.empty()) {
      Pos = p;
      return 0;
    }
  }
  return fail(expected.empty() ? 0 : expected.back(), len + 1);
}

}  // namespace

int32_t TKdbCoder::FindClassId(const std::string& Name) { return EasyObjectClasses().IndexOf(Name); }

// ---------------------------------------------------------------------------
// Scanning

int32_t TKdbCoder::BeginScan(int16_t Table, int32_t StartPosition, const std::u16string& Text) {
  Source = Text;
  Position = StartPosition;
  Code.clear();
  TableSet.fill(0);
  CurrentTable = Table;
  return NextToken();
}

// Position stays on the refused character, so the error is reported there, and Token becomes
// tkEnd.
int32_t TKdbCoder::Refuse(const std::u16string& Text) {
  Token = tkEnd;
  ErrorText = Text;
  return -KdbErrorNotAllowedHere;
}

// Position must still stand on the operator's first character, since both the text and the step
// forward are taken from it.
int32_t TKdbCoder::ScanOperator(uint8_t TokenCode, int32_t Length) {
  Token = TokenCode;
  TokenText = Source.substr(Position - 1, Length);
  Position += Length;
  return 0;
}

// The end of the text is no error: it gives tkEnd and 0, and further calls repeat that answer.
int32_t TKdbCoder::NextToken() {
  const int32_t len = static_cast<int32_t>(Source.size());
  if (Position < 1) Position = 1;
  while (Position <= len && IsCoderBlank(Source[Position - 1])) ++Position;
  TokenStart = Position;
  TokenText.clear();
  if (Position > len) {
    Token = tkEnd;
    return 0;
  }
  return ScanToken(UpCaseAsciiW(Source[Position - 1]));
}

int32_t TKdbCoder::ScanToken(char16_t Ch) {
  const int32_t len = static_cast<int32_t>(Source.size());
  // As Position counts from 1, Source[Position] is the character after the current one. At the end
  // it is 0, so the tests for two-character operators fail.
  const char16_t next = Position < len ? Source[Position] : 0;
  switch (Ch) {
    case u'!':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u',':
    case u'-':
    case u'/':
    case u';':
    case u'[':
    case u'\\':
    case u']':
    case u'_':
    case u'}':
    case u'~':
      return ScanOperator(static_cast<uint8_t>(Ch), 1);
    case u'&':
      return ScanOperator(ocComma, 1);
    case u'#':
      return ScanOperator(ocNotEqual, 1);
    case u'=':
      return ScanOperator(ocEqual, 1);
    case u'?':
      return ScanOperator(ocLike, 1);
    case u'@':
      return ScanOperator(ocHostName, 1);
    case u'|':
      return ScanOperator(ocHas, 1);
    case u':':
      return next == u'=' ? ScanOperator(ocAssign, 2) : ScanOperator(ocPrintWidth, 1);
    case u'<':
      if (next == u'=') return ScanOperator(ocLessEqual, 2);
      if (next == u'>') return ScanOperator(ocNotEqual, 2);
      return ScanOperator(ocLess, 1);
    case u'>':
      if (next == u'=') return ScanOperator(ocGreaterEqual, 2);
      if (next == u'<') return ScanOperator(ocNotEqual, 2);
      return ScanOperator(ocGreater, 1);
    case u'.':
      if (next != u'.') return ScanOperator(ocMember, 1);
      // The rest of the text is a comment.
      Position = len + 1;
      Token = tkEnd;
      return 0;
    case u'"':
    case u'\'':
      Token = tkString;
      return ScanStringLiteral(Source, Position, TokenText);
    case u'^':
      if (Position >= len) return Refuse(u"^");
      Token = tkString;
      // Keeps the low five bits, which makes a control character: "^M" is 0x4D & 0x1F = 13, a
      // carriage return.
      TokenText = std::u16string(1, static_cast<char16_t>(next & 0x1F));
      Position += 2;
      return 0;
    case u'$': {
      // The text leaves out the "$": for "$in" at position 1, end stops at 4 and two characters
      // are taken from index 1. NameToken is not asked, so an operator word can be used as a name
      // this way.
      int32_t end = Position + 1;
      while (end <= len && IsNameCharW(Source[end - 1])) ++end;
      Token = tkQuotedName;
      TokenText = Source.substr(Position, end - Position - 1);
      Position = end;
      return 0;
    }
    case u'{': {
      // Braces do not nest; the first "}" ends the name. For "{ab}" close is index 3, so Position
      // becomes 5, just behind the brace.
      const size_t close = Source.find(u'}', Position);
      if (close == std::u16string::npos) return Refuse(u"<end of file>");
      Token = tkQuotedName;
      TokenText = Source.substr(Position, close - Position);
      Position = static_cast<int32_t>(close) + 2;
      return 0;
    }
    default:
      break;
  }
  int32_t end = Position;
  if (IsCoderDigit(Ch)) {
    // Collects the characters without checking their order, so "12:30" is one tkNumber whose text
    // is kept as written. The first character is a digit, which also stops the loop that drops
    // trailing dots.
    while (end <= len && (IsCoderDigit(Source[end - 1]) || Source[end - 1] == u'.' || Source[end - 1] == u':' ||
                          Source[end - 1] == u'_'))
      ++end;
    // A number never ends in a dot: "1.." is 1 and a comment.
    while (Source[end - 2] == u'.') --end;
    Token = tkNumber;
  } else if (IsCoderNameStart(Ch)) {
    while (end <= len && IsNameCharW(Source[end - 1])) ++end;
  } else {
    return Refuse(std::u16string(1, Source[Position - 1]));
  }
  TokenText = Source.substr(Position - 1, end - Position);
  Position = end;
  if (!IsCoderDigit(Ch)) Token = NameToken(TokenText);
  return 0;
}

// A doubled quote stands for one, so 'it''s' gives it's, while the other kind of quote is plain
// text. Pos moves behind the closing quote on success and stays put on failure.
int32_t TKdbCoder::ScanStringLiteral(std::u16string_view Text, int32_t& Pos, std::u16string& Literal) {
  const int32_t len = static_cast<int32_t>(Text.size());
  Literal.clear();
  const char16_t quote = Pos >= 1 && Pos <= len ? Text[Pos - 1] : 0;
  if (quote == u'"' || quote == u'\'') {
    for (int32_t i = Pos + 1; i <= len; ++i) {
      if (Text[i - 1] != quote) {
        Literal += Text[i - 1];
      } else if (i < len && Text[i] == quote) {
        Literal += quote;
        ++i;
      } else {
        Pos = i + 1;
        return 0;
      }
    }
  }
  Literal.clear();
  // The range test comes first because substr throws for a start beyond the end of the text.
  ErrorText = Pos >= 1 && Pos <= len ? std::u16string(Text.substr(Pos - 1)) : std::u16string();
  return -KdbErrorIncomplete;
}

// The expected characters are ASCII, the same in both widths.
int32_t TKdbCoder::SkipBalanced(std::string_view Text, int32_t& Pos) { return SkipGroup(Text, Pos, ErrorText); }

int32_t TKdbCoder::SkipBalancedW(std::u16string_view Text, int32_t& Pos) { return SkipGroup(Text, Pos, ErrorText); }

// ---------------------------------------------------------------------------
// Parse wrappers

int32_t TKdbCoder::Checked(int32_t Result) {
  // Only negative results are errors; the code is handed on as a positive number and the result
  // returned unchanged.
  if (Result < 0) ReportError(-Result, ErrorText.substr(0, kMaxReportText), Position, Source);
  return Result;
}

int32_t TKdbCoder::ParseConditionChecked() { return Checked(ParseCondition()); }

int32_t TKdbCoder::ParseExpressionChecked() { return Checked(ParseExpression()); }

// ParseVariable has to leave the token after the variable in Token, since ":=" is tested without
// scanning. Each way out passes through Checked once, so an error is reported once.
int32_t TKdbCoder::ParseAssignment() {
  int32_t r = ParseVariable();
  if (r < 0) return Checked(r);
  if (Token != ocAssign) {
    ErrorText = u":=";
    return Checked(-KdbErrorExpected);
  }
  EmitByte(Code, ocAssign);
  r = NextToken();
  if (r < 0) return Checked(r);
  return Checked(ParseExpression());
}

// ---------------------------------------------------------------------------
// Writing code

void TKdbCoder::EmitByte(TKdbCode& Code, uint8_t Value) { AppendCodeByte(Code, Value); }

// In the Emit methods the parameter Code hides the member of the same name, so they write only to
// the buffer passed in.
void TKdbCoder::EmitByteWord(TKdbCode& Code, uint8_t Value, uint16_t Word) {
  AppendCodeByte(Code, Value);
  AppendCodeWord(Code, Word);
}

void TKdbCoder::EmitInt64(TKdbCode& Code, int64_t Value) {
  AppendCodeByte(Code, ocInt64);
  AppendCodeInt64(Code, Value);
}

void TKdbCoder::EmitReal(TKdbCode& Code, double Value) {
  AppendCodeByte(Code, ocReal);
  AppendCodeReal(Code, Value);
}

void TKdbCoder::EmitSmallInt(TKdbCode& Code, uint16_t Value) {
  if (Value < 256) {
    EmitByte(Code, ocByte);
    EmitByte(Code, static_cast<uint8_t>(Value));
  } else {
    EmitByteWord(Code, ocWord, Value);
  }
}

int32_t TKdbCoder::EmitWideString(TKdbCode& Code, std::u16string_view Text) {
  return AppendCodeWideString(Code, Text);
}

void TKdbCoder::EmitTableSet(TKdbCode& Code, const TKdbCodeTableSet& Set) { AppendCodeTableSet(Code, Set); }

int32_t TKdbCoder::EmitConstant(TKdbCode& Code, const TKdbVariant& Value) {
  switch (Value.VType) {
    case KdbVtInteger:
      // Picks the form by size: 200 goes out as ocByte, 300 as ocWord, and 65536 or -1 as ocInt64.
      if (Value.VInteger >= 0 && Value.VInteger <= 65535)
        EmitSmallInt(Code, static_cast<uint16_t>(Value.VInteger));
      else
        EmitInt64(Code, Value.VInteger);
      return 0;
    case KdbVtReal:
      EmitReal(Code, Value.VReal);
      return 0;
    case KdbVtString:
      return EmitWideString(Code, Value.Text);
    case KdbVtTime:
      AppendCodeByte(Code, ocTime);
      AppendCodeInt64(Code, Value.VTicks);
      return 0;
    case KdbVtDate:
      // Tested before the cast and the first append, so a refused date leaves the code untouched.
      if (Value.VDayNo < 0 || Value.VDayNo > KdbMaxDayNo) return KdbErrorOutOfRange;
      AppendCodeByte(Code, ocDate);
      AppendCodeInt32(Code, DayNoToKdbDate(static_cast<TKdbDayNumber>(Value.VDayNo)));
      return 0;
    case KdbVtDateTime:
      AppendCodeByte(Code, ocDateTime);
      AppendCodeTimeStamp(Code, Value.VTimeStamp);
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Classes and members

// The class registry's answers (EasyClasses.h) under the coder's names.
uint16_t TKdbCoder::GetParentClassId(uint16_t ClassId) { return ::GetParentClassId(ClassId); }
// The leading :: selects the free function; without it the method would call itself endlessly.
bool TKdbCoder::InheritsFromClass(uint16_t ClassId, uint16_t AncestorId) {
  return ::InheritsFromClass(ClassId, AncestorId);
}
int16_t TKdbCoder::FindMemberCode(std::string_view Name) { return ::FindMemberCode(Name); }
bool TKdbCoder::GetMemberAttributes(int16_t Code, TMemberAttributes& Attributes) {
  return ::GetMemberAttributes(Code, Attributes);
}
uint16_t TKdbCoder::EasyTypeFromName(std::string_view Name) { return ::EasyTypeFromName(Name); }

bool TKdbCoder::IsValidClassId(uint16_t ClassId) {
  return ClassId == EasyObjectClassId || EasyObjectClasses().GetClass(ClassId) != nullptr;
}

// Numbers run on from the class to its ancestors: with three members in the class, the second
// member of its parent is number 5. 0 means that the name was not found.
int32_t TKdbCoder::FindMemberIndex(uint16_t ClassId, std::string_view Name) {
  const TEasyObjectClasses& registry = EasyObjectClasses();
  int32_t found = 0;
  int32_t offset = 0;
  int32_t steps = registry.Count();
  // The step count limits the walk to the number of registered classes, so a loop in the parent
  // chain cannot hang it.
  for (uint16_t id = ClassId; id != 0 && steps-- > 0; id = GetParentClassId(id)) {
    const TEasyObjectClass* cls = registry.GetClass(id);
    if (cls == nullptr) break;
    // Through the class's own member operations: a class may make its
    // members as it is asked.
    const int32_t count = cls->MemberCount();
    TMemberAttributes member;
    for (int32_t m = 1; m <= count; ++m) {
      // A member that cannot be fetched is skipped but keeps its number, as offset grows by the
      // full count.
      if (!cls->GetMember(m, member)) continue;
      if (SameText(member.Name, Name) || (!member.Alias.empty() && SameText(member.Alias, Name))) {
        found = offset + m;
        break;
      }
    }
    offset += count;
  }
  return found;
}

bool TKdbCoder::IsValidMemberCode(int16_t Code) {
  // A negative code must go first: its remainder would be zero or negative and could pass the
  // comparison with the member count.
  if (Code < 0) return false;
  const TEasyObjectClass* cls = EasyObjectClasses().GetClass(EasyMemberCodeClassId(Code));
  return cls != nullptr && !cls->Name().empty() && cls->Name()[0] == ':' &&
         Code % EasyMembersPerClass < cls->MemberCount();
}

bool TKdbCoder::HasMember(uint16_t ClassId, int32_t MemberNo) {
  TMemberAttributes attributes;
  return GetClassMember(ClassId, MemberNo, attributes);
}

bool TKdbCoder::GetClassMember(uint16_t ClassId, int32_t MemberNo, TMemberAttributes& Attributes) {
  return EasyObjectClasses().GetMember(ClassId, MemberNo, Attributes);
}

TMemberAttributes TKdbCoder::GetBuiltinAttributes(uint8_t Group, uint8_t Code) {
  // The product outgrows int16_t and wraps: group 200 with code 1 is 51201, kept as -14335.
  // Entries of the table match only if they hold the same wrapped number.
  const int16_t code = static_cast<int16_t>(Group * 256 + Code);
  for (const TMemberAttributes& a : BuiltinMemberAttributes())
    if (a.Code == code) return a;
  return TMemberAttributes();
}

uint16_t TKdbCoder::FindAggregateClass(std::string_view ClassName) {
  const uint16_t id = EasyObjectClasses().IndexOf(ClassName);
  // A class counts as an aggregate if it has a Reset member and a Calculate that is no property.
  if (id == 0 || FindMemberIndex(id, "Reset") == 0) return 0;
  TMemberAttributes calculate;
  if (!GetClassMember(id, FindMemberIndex(id, "Calculate"), calculate) || calculate.IsProperty) return 0;
  const uint16_t type = calculate.Signature.empty() ? 0 : calculate.Signature[0].Type;
  // The range test relies on the order of the KdbVt constants.
  return type >= KdbVtInteger && type <= KdbVtDateTime ? id : 0;
}

