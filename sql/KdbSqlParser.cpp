// The SQL scanner and the syntax errors.
#include "sql/KdbSqlParser.h"

#include "foundation/KdbError.h"
#include "language/coder/KdbCoder.h"
#include "platform/classlib/CodePages.h"

namespace {

// Classes of the ASCII characters for the scanner's loops; the few letters
// beyond ASCII that names may hold are asked for one by one.
constexpr uint8_t ccBlank = 1, ccIdentifierStart = 2, ccIdentifierChar = 4;

// A table of bit masks indexed by character code, so the scanner's loops test a class with one
// lookup. Letters carry both identifier bits; digits, "-" and "_" carry just the one for later
// characters, so a name cannot begin with them.
struct TSqlCharClasses {
  uint8_t Of[128] = {};
  constexpr TSqlCharClasses() {
    for (const int c : {int(' '), 9, 10, 13}) Of[c] = ccBlank;
    for (int c = 'A'; c <= 'Z'; ++c) Of[c] = Of[c + 'a' - 'A'] = ccIdentifierStart | ccIdentifierChar;
    for (int c = '0'; c <= '9'; ++c) Of[c] = ccIdentifierChar;
    // As "-" may continue a name, a-b is one identifier, and a subtraction needs a blank before
    // the minus. Likewise a--b starts no comment.
    Of[int('-')] = Of[int('_')] = ccIdentifierChar;
  }
};
constexpr TSqlCharClasses SqlCharClasses;

bool IsBlank(char16_t C) { return C < 128 && (SqlCharClasses.Of[C] & ccBlank) != 0; }

// Ä, Ö, Ü, ä, ö and ü by their Latin-1 codes, which UTF-16 shares.
bool IsUmlaut(char16_t C) { return C == 196 || C == 214 || C == 220 || C == 228 || C == 246 || C == 252; }

bool IsIdentifierStart(char16_t C) {
  return C < 128 ? (SqlCharClasses.Of[C] & ccIdentifierStart) != 0 : IsUmlaut(C);
}

bool IsIdentifierChar(char16_t C) {
  // 223 is ß: it may stand inside a name but not begin one.
  return C < 128 ? (SqlCharClasses.Of[C] & ccIdentifierChar) != 0 : IsUmlaut(C) || C == 223;
}

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// The decimal separator of the fixed German defaults.
constexpr char16_t LocaleDecimalComma = u',';

std::string UnexpectedMessageText(const std::string& Expected, const std::string& Found, int32_t Row,
                                  int32_t Column) {
  return Format("\"%s\" expected at row %d, column %d.\r\n\"%s\" found", {Expected, Row, Column, Found});
}

}  // namespace

EKdbSqlUnexpectedToken::EKdbSqlUnexpectedToken(const std::string& Expected, const std::string& Found, int32_t Row,
                                               int32_t Column, const std::string& LineText)
    : ESqlParser(AnsiToWide(UnexpectedMessageText(Expected, Found, Row, Column)), KdbErrorExpected, Row, Column,
                 Expected, LineText),
      Found(Found) {}

void RaiseSqlParserError(int32_t ErrorCode, int32_t Row, int32_t Column, const std::string& Argument,
                         const std::string& LineText) {
  throw ESqlParser(ErrorCode, Row, Column, Argument, LineText);
}

// Positions count from 1. Outside the text the result is 0, so a look one character ahead needs no
// range check at the end.
char16_t TSqlParser::CharAt(int32_t Position) const {
  return Position >= 1 && Position <= int32_t(Text.size()) ? Text[size_t(Position - 1)] : char16_t(0);
}

// Text has to be set before, since the first token is read here; from then on FToken holds the
// token to be examined next.
void TSqlParser::Start(TKdbLocalSession* Session_) {
  Session = Session_;
  FPosition = 1;
  FNesting = 0;
  NextToken();
}

void TSqlParser::SkipBlanksAndComments() {
  const char16_t* const text = Text.data();
  const size_t length = Text.size();
  size_t at = size_t(FPosition - 1);
  for (;;) {
    while (at < length && IsBlank(text[at])) ++at;
    if (at >= length) break;
    const char16_t c = text[at], next = at + 1 < length ? text[at + 1] : char16_t(0);
    if ((c == u'-' && next == u'-') || (c == u'/' && next == u'/')) {
      while (at < length && text[at] != 10) ++at;
    } else if (c == u'/' && next == u'*') {
      at += 2;
      while (at < length && !(text[at] == u'*' && at + 1 < length && text[at + 1] == u'/')) ++at;
      // In a comment without its end the loop stops at length; the minimum keeps the index from
      // going two past it.
      at = std::min(at + 2, length);
    } else {
      break;
    }
  }
  FPosition = int32_t(at + 1);
}

void TSqlParser::ReadQuoted(char16_t Quote) {
  const char16_t* const text = Text.data();
  const size_t length = Text.size();
  // "[" closes with "]", the other quotes with themselves. Two characters can thus stop the run
  // below: in [a[[b] the doubled "[" gives one, and the token is a[b.
  const char16_t close = Quote == u'[' ? u']' : Quote;
  size_t at = size_t(FPosition);  // past the opening character
  FTokenText.clear();
  while (at < length) {
    // The run up to the next closing or quote character goes in at once.
    const size_t start = at;
    while (at < length && text[at] != close && text[at] != Quote) ++at;
    FTokenText.append(text + start, at - start);
    if (at >= length) break;
    if (close != Quote && text[at] == close) {
      ++at;
      break;
    }
    // The quote character: doubled it stands for itself, alone it ends.
    if (at + 1 < length && text[at + 1] == Quote) {
      FTokenText += Quote;
      at += 2;
      continue;
    }
    ++at;
    break;
  }
  FPosition = int32_t(at + 1);
}

// Takes the characters as written, without converting or checking them: since "." and ":" belong
// to the run, 5.3.2009 and 10:30 are one token each.
void TSqlParser::ReadNumber() {
  const char16_t* const text = Text.data();
  const size_t length = Text.size();
  const size_t start = size_t(FPosition - 1);
  size_t at = start;
  for (; at < length; ++at) {
    const char16_t c = text[at];
    if (IsDigit(c) || c == u'_' || c == u'.' || c == u':') continue;
    // A decimal comma only between digits, so that a list "1, 2" stays a list.
    if (LocaleDecimalSeparator && c == LocaleDecimalComma && at + 1 < length && IsDigit(text[at + 1])) continue;
    break;
  }
  // The exponent with its sign belongs to the number, so 1e-3 is one token and its minus no
  // operator.
  if (at < length && (text[at] == u'E' || text[at] == u'e')) {
    ++at;
    if (at < length && (text[at] == u'+' || text[at] == u'-')) ++at;
    while (at < length && IsDigit(text[at])) ++at;
  }
  // Into the token's own room: no new string per number.
  FTokenText.assign(text + start, at - start);
  FPosition = int32_t(at + 1);
}

// Appends to FTokenText, so callers clear it first; those with a marker, "$" or ":", also step
// past it.
void TSqlParser::ReadIdentifierRun() {
  const char16_t* const text = Text.data();
  const size_t length = Text.size();
  const size_t start = size_t(FPosition - 1);
  size_t at = start;
  while (at < length && IsIdentifierChar(text[at])) ++at;
  FTokenText.append(text + start, at - start);
  FPosition = int32_t(at + 1);
}

// Reads one token at FPosition into FToken and FTokenText and leaves FPosition behind it. Blanks
// and comments go first, so that FTokenStart, from which errors take row and column, points at the
// token itself.
void TSqlParser::NextToken() {
  SkipBlanksAndComments();
  FTokenStart = FPosition;
  if (FPosition > int32_t(Text.size())) {
    FToken = stEndOfStatement;
    return;
  }
  const char16_t c = CharAt(FPosition);
  const char16_t next = CharAt(FPosition + 1);
  auto single = [&](TSqlToken Token) {
    FToken = Token;
    FTokenText.assign(1, c);
    ++FPosition;
  };
  auto pair = [&](TSqlToken Token, const char16_t* Text2) {
    FToken = Token;
    FTokenText = Text2;
    FPosition += 2;
  };
  switch (c) {
    case u'(': return single(stLeftParen);
    case u')': return single(stRightParen);
    case u'*': return single(stAsterisk);
    case u'+': return single(stPlus);
    case u',': return single(stComma);
    case u'.': return single(stDot);
    case u';': return single(stSemicolon);
    case u'=': return single(stEqual);
    case u'-': return single(stMinus);
    case u'/': return single(stSlash);
    case u'!': return next == u'=' ? pair(stNotEqual, u"!=") : single(stExclamation);
    case u'>': return next == u'=' ? pair(stGreaterEqual, u">=") : single(stGreater);
    case u'<':
      if (next == u'>') return pair(stNotEqual, u"<>");
      return next == u'=' ? pair(stLessEqual, u"<=") : single(stLess);
    case u'|':
      // "||" concatenates; a single bar means the same and takes nothing more.
      if (next == u'|') return pair(stPlus, u"||");
      return single(stPlus);
    case u'\'':
      FToken = stString;
      return ReadQuoted(c);
    case u'"':
    case u'[':
      // Quoted text skips the keyword lookup, so a reserved word in quotes or brackets is a plain
      // name.
      FToken = stName;
      return ReadQuoted(c);
    case u'$':
      FToken = stName;
      FTokenText.clear();
      ++FPosition;
      return ReadIdentifierRun();
    case u':':
      // A statement has either named or numbered parameters: PositionalParameters refuses ":" here
      // and allows "?" below.
      if (PositionalParameters) RaiseAtToken(KdbErrorNotAllowedHere, ":");
      if (!IsIdentifierStart(next))
        RaiseAtToken(KdbErrorNotAllowedHere, next ? WideToAnsi(std::u16string(1, next)) : std::string());
      FToken = stParameter;
      FTokenText.clear();
      ++FPosition;
      return ReadIdentifierRun();
    case u'?':
      if (!PositionalParameters) RaiseAtToken(KdbErrorNotAllowedHere, "?");
      FToken = stParameter;
      // Numbered in order of appearance: with the counter at 0 the next "?" becomes Param1.
      FTokenText = AnsiToWide(Format("Param%d", {++FParamCounter}));
      ++FPosition;
      return;
    default:
      break;
  }
  if (IsDigit(c)) {
    FToken = stNumber;
    return ReadNumber();
  }
  if (IsIdentifierStart(c)) {
    FTokenText.clear();
    ReadIdentifierRun();
    TSqlToken keyword;
    FToken = LookupSqlKeyword(FTokenText, keyword) ? keyword : stIdentifier;
    return;
  }
  RaiseAtToken(KdbErrorNotAllowedHere, WideToAnsi(std::u16string(1, c)));
}

void TSqlParser::CheckToken(TSqlToken Token) {
  if (FToken != Token) RaiseUnexpected(Token);
}

// Checks before reading on, so that on a failure the position is still that of the wrong token,
// which the error reports.
void TSqlParser::Expect(TSqlToken Token) {
  CheckToken(Token);
  NextToken();
}

// A quoted string passes as a name too. The token is checked but not consumed.
void TSqlParser::ExpectName() {
  if (FToken != stIdentifier && FToken != stName && FToken != stString) RaiseUnexpected(stName);
}



// There is one saved state: a second call replaces the first.
void TSqlParser::SaveState() {
  FSavedPosition = FPosition;
  FSavedToken = FToken;
  FSavedTokenText = FTokenText;
  FSavedTokenStart = FTokenStart;
}

void TSqlParser::RestoreState() {
  FPosition = FSavedPosition;
  FToken = FSavedToken;
  FTokenText = FSavedTokenText;
  FTokenStart = FSavedTokenStart;
}

TSqlToken TSqlParser::PeekToken() {
  // Kept in locals, so a state held by SaveState survives a peek. The parameter counter goes back
  // too, or a "?" peeked at and then read would be counted twice and become Param2.
  const int32_t position = FPosition, start = FTokenStart, counter = FParamCounter;
  const TSqlToken token = FToken;
  const std::u16string text = FTokenText;
  NextToken();
  const TSqlToken next = FToken;
  FPosition = position;
  FTokenStart = start;
  FParamCounter = counter;
  FToken = token;
  FTokenText = text;
  return next;
}

int32_t TSqlParser::GetRow() const {
  int32_t row = 1;
  // A row ends at character 10, so CR LF counts once. For a token on the second line one line feed
  // lies before it, giving row 2.
  for (int32_t i = 1; i < FTokenStart && i <= int32_t(Text.size()); ++i)
    if (CharAt(i) == 10) ++row;
  return row;
}

int32_t TSqlParser::GetColumn() const {
  int32_t column = 1;
  // Walks back from the character before the token; right after a line feed the loop does not run
  // and the column is 1.
  for (int32_t i = FTokenStart - 1; i >= 1 && CharAt(i) != 10; --i) ++column;
  return column;
}

std::string TSqlParser::GetLineText() const {
  int32_t first = FTokenStart;
  while (first > 1 && CharAt(first - 1) != 10) --first;
  // Ends one past the line's last character; stopping at 13 as well keeps the CR of a CR LF out.
  int32_t last = first;
  while (last <= int32_t(Text.size()) && CharAt(last) != 10 && CharAt(last) != 13) ++last;
  return WideToAnsi(std::u16string_view(Text).substr(size_t(first - 1), size_t(last - first)));
}

bool TSqlParser::LookupUserAggregate(std::string_view Name) { return TKdbCoder::FindAggregateClass(Name) != 0; }

uint8_t TSqlParser::LookupDataType(const std::u16string& Name) { return LookupSqlDataType(Name); }

void TSqlParser::RaiseAtToken(int32_t Code, const std::string& Argument) {
  RaiseSqlParserError(Code, GetRow(), GetColumn(), Argument, GetLineText());
}

void TSqlParser::RaiseUnexpected(TSqlToken Expected) {
  throw EKdbSqlUnexpectedToken(SqlTokenName(Expected), WideToAnsi(FTokenText), GetRow(), GetColumn(),
                               GetLineText());
}

void TSqlParser::RaiseSyntaxError() { RaiseAtToken(KdbErrorSyntax, std::string(1, char(2))); }

void TSqlParser::RaiseUnknownIdentifier(const std::u16string& Name) {
  RaiseAtToken(KdbErrorUnknownName, WideToAnsi(Name));
}
