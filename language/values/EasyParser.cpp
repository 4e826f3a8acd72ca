/*
 * Reads parameter declarations such as "var a, b: Real[2,3]; c: String" from a stream and breaks
 * short strings into tokens. TEasyParser keeps one character read ahead in Current and one token
 * in Token; Start must load both before ParseParameters runs, and each parsing step leaves the
 * first token it did not use for the next. ScanEasyToken is a separate, simpler scanner over a
 * string with a position kept by the caller, and EasyTokenToFloat turns its number, time and date
 * tokens into values.
 */
#include "language/values/EasyParser.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/CharRules.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbDateText.h"
#include "foundation/KdbDateTime.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/MemoryStream.h"
#include "language/values/EasyIdentifiers.h"

namespace {

// Longer tokens are still read to their end; only the text kept is cut.
constexpr size_t kMaxTokenText = 255;

struct TKeyword {
  const char* Name;
  uint8_t Token;
};

// English and German spellings share a token. KeywordName returns the first entry of a token, so
// the order decides which spelling an error message shows.
constexpr TKeyword kKeywords[] = {
    {"USES", ptUses},       {"PROCEDURE", ptProcedure}, {"PROZEDUR", ptProcedure},
    {"ENDPROC", ptEndProc}, {"ENDPROZ", ptEndProc},     {"VARDEF", ptVarDef},
    {"VAR", ptVar},         {"DLLPROC", ptDllProc},     {"LIBRARY", ptLibrary},
    {"CONST", ptConst},     {"INCLUDE", ptInclude},
};

uint8_t KeywordToken(std::string_view Name) {
  for (const TKeyword& k : kKeywords)
    if (SameText(Name, k.Name)) return k.Token;
  return ptName;
}

// The name of a keyword token, empty for any other token.
const char* KeywordName(uint8_t Token) {
  for (const TKeyword& k : kKeywords)
    if (k.Token == Token) return k.Name;
  return "";
}

bool IsBlank(char Ch) { return Ch == ' ' || Ch == '\t'; }

}  // namespace

EParser::EParser(const std::string& Text, int32_t Code, int32_t Line, int32_t Column, std::string LineText)
    : Exception(Text), Code(Code), Line(Line), Column(Column), LineText(std::move(LineText)) {}

TEasyClass::TEasyClass(std::string_view Name, uint16_t TypeCode)
    : Name(Name.substr(0, kMaxTokenText)), TypeCode(TypeCode) {}

// The Token field of TKeyword holds a type code here. Real and Number are two names of one type.
TEasyContext::TEasyContext() {
  static constexpr TKeyword kTypes[] = {
      {"Real", KdbVtReal}, {"Number", KdbVtReal},       {"Integer", KdbVtInteger}, {"Time", KdbVtTime},
      {"Date", KdbVtDate}, {"DateTime", KdbVtDateTime}, {"String", KdbVtString},   {"Object", KdbVtObject},
  };
  for (const TKeyword& t : kTypes) FClasses.push_back(std::make_unique<TEasyClass>(t.Name, t.Token));
}

uint16_t TEasyContext::FindType(std::string_view Name) const {
  for (const auto& c : FClasses)
    if (SameText(c->Name, Name)) return c->TypeCode;
  return 0;
}

// ---------------------------------------------------------------------------
// Scanner

TEasyParser::TEasyParser(TStream& Input) : FInput(Input) {}

// Resets the position and reads the first character and token; the stream itself is not rewound,
// so reading starts where it stands.
void TEasyParser::Start() {
  Line = 0;
  Column = 0;
  LineText.clear();
  FAtEnd = false;
  Token = ptComment;
  ReadChar();
  NextToken();
}

bool TEasyParser::ReadChar() {
  uint8_t b = 0;
  if (FInput.Read(&b, 1) != 1) {
    // FAtEnd marks the end, not the 0 in Current, because a zero byte can also occur in the input.
    Current = 0;
    FAtEnd = true;
    return false;
  }
  Current = static_cast<char>(b);
  // The carriage return already begins the new line at column 0, and the line feed after it counts
  // as no column. A tab is one column but adds two blanks to LineText.
  if (b == '\r') {
    ++Line;
    Column = 0;
    LineText.clear();
  } else if (b != '\n') {
    ++Column;
    LineText += b == '\t' ? std::string_view("  ") : std::string_view(&Current, 1);
  }
  return true;
}

// The position is that of the character read ahead, so for a finished token it usually lies just
// behind it.
void TEasyParser::Fail(int32_t Code, const std::string& Text) const {
  throw EParser(Text, Code, Line, Column, LineText);
}

// Checks only and does not read on. A missing keyword is reported by its name; for any other token
// the message carries the text found instead.
void TEasyParser::Expect(uint8_t Expected) const {
  if (Token == Expected) return;
  const char* keyword = KeywordName(Expected);
  if (*keyword != 0) Fail(KdbErrorExpected, keyword);
  Fail(KdbErrorEndprocExpected, TokenText);
}

void TEasyParser::Append(char Ch) {
  // The two texts are cut separately: RawText also holds the blanks before the token and so can be
  // full earlier.
  if (TokenText.size() < kMaxTokenText) TokenText += Ch;
  if (RawText.size() < kMaxTokenText) RawText += Ch;
}

// Returns false for a comment and true for every other token, the end included. Line ends are not
// blanks; they come back as tokens of their own.
bool TEasyParser::NextToken() {
  RawText.clear();
  TokenText.clear();
  NumberValue = 0;
  while (!FAtEnd && IsBlank(Current)) {
    if (RawText.size() < kMaxTokenText) RawText += Current;
    ReadChar();
  }
  if (FAtEnd) {
    Token = ptEnd;
    return true;
  }
  const char c = Current;
  if (IsEasyLetter(c) || c == '$') {
    ScanName();
  } else if (IsDigitChar(c)) {
    ScanNumber();
  } else if (c == '"' || c == '\'') {
    ScanQuoted();
  } else if (c == '.') {
    Append(c);
    ReadChar();
    // A single dot is a token, two dots begin a comment.
    if (FAtEnd || Current != '.') {
      Token = ptDot;
      return true;
    }
    // A comment runs up to the carriage return that ends its line.
    while (!FAtEnd && Current != '\r') {
      Append(Current);
      ReadChar();
    }
    Token = ptComment;
    return false;
  } else {
    ScanOperator();
  }
  return true;
}

// The first character is taken unchecked because NextToken let it through; that is how "$" can
// begin a name but not continue one. As "-" is an identifier character, "a-b" is one name and not
// a subtraction.
void TEasyParser::ScanName() {
  do {
    Append(Current);
    ReadChar();
  } while (!FAtEnd && IsEasyIdentifierChar(Current));
  Token = KeywordToken(TokenText);
}

void TEasyParser::ScanNumber() {
  do {
    Append(Current);
    ReadChar();
  } while (!FAtEnd && (IsDigitChar(Current) || Current == '.'));
  // The loop takes any run of digits and dots, so "1.2.3" is only refused here.
  if (!TryStrToFloat(TokenText, NumberValue)) Fail(KdbErrorNotAllowedHere, TokenText);
  Token = ptNumber;
}

// The quotes stay in TokenText. The other kind of quote may stand inside, and a doubled quote ends
// one token and begins the next.
void TEasyParser::ScanQuoted() {
  const char quote = Current;
  Append(quote);
  ReadChar();
  while (!FAtEnd && Current != quote) {
    Append(Current);
    ReadChar();
  }
  if (FAtEnd) Fail(KdbErrorEndprocExpected, TokenText);
  Append(quote);
  ReadChar();
  Token = ptQuoted;
}

void TEasyParser::ScanOperator() {
  struct TPair {
    char First, Second;
    uint8_t Token;
  };
  static constexpr TPair kPairs[] = {
      {'<', '=', ptLessEqual}, {'>', '=', ptGreaterEqual}, {'<', '>', ptNotEqual},
      {':', '=', ptAssign},    {'\r', '\n', ptLineEnd},
  };
  static constexpr TPair kSingles[] = {
      {';', 0, ptSemicolon},  {',', 0, ptComma},       {'(', 0, ptOpenParen},   {')', 0, ptCloseParen},
      {'=', 0, ptEqual},      {':', 0, ptColon},       {'<', 0, ptLess},        {'>', 0, ptGreater},
      {'#', 0, ptHash},       {'-', 0, ptMinus},       {'+', 0, ptPlus},        {'*', 0, ptStar},
      {'/', 0, ptSlash},      {'\\', 0, ptBackslash},  {'[', 0, ptOpenBracket}, {']', 0, ptCloseBracket},
      {'_', 0, ptUnderscore}, {'!', 0, ptExclamation}, {'?', 0, ptQuestion},
  };
  const char c = Current;
  // "<", ">", ":" and the carriage return may begin a pair. For "<5" the pair search fails at "5",
  // and "<" is returned alone with "5" still to be read.
  const bool startsPair =
      std::any_of(std::begin(kPairs), std::end(kPairs), [c](const TPair& p) { return p.First == c; });
  const TPair* single =
      std::find_if(std::begin(kSingles), std::end(kSingles), [c](const TPair& p) { return p.First == c; });
  // Refused before reading on, so that the position names the character.
  if (!startsPair && single == std::end(kSingles)) Fail(KdbErrorNotAllowedHere, std::string(1, c));
  Append(c);
  ReadChar();
  if (startsPair && !FAtEnd) {
    for (const TPair& p : kPairs) {
      if (p.First == c && p.Second == Current) {
        Append(Current);
        ReadChar();
        Token = p.Token;
        return;
      }
    }
  }
  // Only a carriage return without a line feed gets here, since the other characters that begin a
  // pair also stand in kSingles.
  if (single == std::end(kSingles)) Fail(KdbErrorNotAllowedHere, std::string(1, c));
  Token = single->Token;
}

// ---------------------------------------------------------------------------
// Parameter lists

void TEasyParser::ParseParameters(TEasyParameterList& List) {
  // A semicolon demands another group, so a list ending in ";" fails in ParseGroup, as does an
  // empty list.
  for (;;) {
    ParseGroup(List);
    if (Token != ptSemicolon) return;
    NextToken();
  }
}

// The type follows the names, so the names are collected first and each then gets a copy of the
// same description: "var a, b: Real" adds two parameters by reference. The "var" holds for this
// group only.
void TEasyParser::ParseGroup(TEasyParameterList& List) {
  TEasyParameter param;
  if (Token == ptVar) {
    param.ByReference = true;
    // NextToken gives false for a comment, which may not follow "var".
    if (!NextToken()) Fail(KdbErrorEndprocExpected, TokenText);
  }
  std::vector<std::string> names;
  for (;;) {
    Expect(ptName);
    names.push_back(TokenText.substr(0, EasyMaxParamName));
    NextToken();
    if (Token != ptComma) break;
    NextToken();
  }
  Expect(ptColon);
  NextToken();
  Expect(ptName);
  param.TypeCode = FContext.FindType(TokenText);
  if (param.TypeCode == 0) Fail(KdbErrorUnknownName, TokenText);
  NextToken();
  if (Token == ptOpenBracket) {
    NextToken();
    ParseDimensions(param);
  }
  for (std::string& name : names) {
    param.Name = std::move(name);
    List.push_back(param);
  }
}

void TEasyParser::ParseDimensions(TEasyParameter& Param) {
  // "[]" declares an array of open size: one dimension, marked -1.
  if (Token == ptCloseBracket) {
    Param.DimensionCount = 1;
    Param.Dimensions[0] = -1;
    NextToken();
    return;
  }
  do {
    Expect(ptNumber);
    // Tested before the write, so the fixed array of dimensions is never overrun.
    if (Param.DimensionCount == EasyMaxDimensions) Fail(KdbErrorEndprocExpected, TokenText);
    const double size = std::nearbyint(NumberValue);
    // Converting a double too large for int32_t is undefined, hence the test before the cast;
    // written with "!" it refuses NaN too.
    if (!(size <= INT32_MAX)) Fail(KdbErrorNotAllowedHere, TokenText);
    Param.Dimensions[Param.DimensionCount++] = static_cast<int32_t>(size);
    NextToken();
    // The comma is optional, so "[2 3]" reads like "[2,3]".
    if (Token == ptComma) NextToken();
  } while (Token != ptCloseBracket);
  NextToken();
}

void ParseEasyParameters(std::string_view Text, TEasyParameterList& List) {
  TcvMemoryStream input;
  input.Write(Text.data(), static_cast<int32_t>(std::min<size_t>(Text.size(), TcvMemoryStream::MaxSize)));
  // Writing leaves the position behind the text, so without this the parser would find nothing to
  // read.
  input.SetPosition(0);
  TEasyParser parser(input);
  parser.Start();
  parser.ParseParameters(List);
}

// ---------------------------------------------------------------------------
// Short-string tokens

uint8_t ScanEasyToken(std::string_view S, int32_t& Pos, std::string& TokenText, int32_t MaxLength) {
  TokenText.clear();
  const size_t n = S.size();
  // Pos counts from 1, for input and result; values below 1 start at the first character, and
  // values past the end stop at the end.
  size_t i = Pos < 1 ? 0 : std::min(static_cast<size_t>(Pos) - 1, n);
  while (i < n && IsBlank(S[i])) ++i;
  uint8_t token = ptNone;
  // A character that begins no token leaves next on it, so the result is ptNone and Pos does not
  // pass it; a caller that loops must step over it itself.
  size_t from = i, to = i, next = i;  // token text S[from, to), scanning goes on at next
  if (i < n) {
    const char c = S[i];
    if (c == ':' || c == ';' || c == '=') {
      token = c == ':' ? ptColon : c == ';' ? ptSemicolon : ptEqual;
      to = next = i + 1;
    } else if (IsEasyLetter(c)) {
      to = i + 1;
      while (to < n && IsEasyIdentifierChar(S[to])) ++to;
      next = to;
      token = ptName;
    } else if (IsDigitChar(c)) {
      int dots = 0, colons = 0;
      to = i;
      for (; to < n && (IsDigitChar(S[to]) || S[to] == '.' || S[to] == ':'); ++to) {
        dots += S[to] == '.';
        colons += S[to] == ':';
      }
      next = to;
      // The separators decide: "12.5" is a number, "1.2.2003" a date and "12:30" a time. A mix
      // such as "12:30.5" gives ptNone, but Pos still moves past it.
      if (colons == 0)
        token = dots <= 1 ? ptNumber : dots == 2 ? ptDate : ptNone;
      else
        token = dots == 0 ? ptTime : ptNone;
    } else if (c == '\'' || c == '"') {
      const size_t close = S.find(c, i + 1);
      if (close == std::string_view::npos) {
        // Without a closing quote the rest of the string is skipped and the result is ptNone with
        // empty text.
        next = n;
      } else {
        // Here the quotes are left out of the text, unlike in TEasyParser.
        from = i + 1;
        to = close;
        next = close + 1;
        token = ptQuoted;
      }
    }
  }
  // MaxLength shortens only the text returned; Pos still moves past the whole token.
  const size_t limit = static_cast<size_t>(std::clamp<int32_t>(MaxLength, 0, kMaxTokenText));
  TokenText.assign(S.substr(from, std::min(to - from, limit)));
  Pos = static_cast<int32_t>(std::min<size_t>(next + 1, INT32_MAX));
  return token;
}

// An invalid number raises EConvertError, but a time or date that cannot be read gives 0, which
// the caller cannot tell from a real 0.
double EasyTokenToFloat(std::string_view TokenText, uint8_t Token) {
  switch (Token) {
    case ptNumber: {
      double value = 0;
      if (!TryStrToFloat(TokenText, value))
        throw EConvertError("'" + std::string(TokenText) + "' is not a valid floating point value");
      return value;
    }
    case ptTime: {
      int16_t minutes = 0;
      return StrToMinuteOfDay(TokenText, minutes) == 0 ? minutes : 0;
    }
    case ptDate: {
      TKdbDate date = 0;
      return StrToKdbDate(TokenText, date) == 0 ? KdbDateToDayNo(date) : 0;
    }
    default:
      throw EConvertError(std::string("Unknown token"));
  }
}
