/*
 * Scans single-byte and wide texts with shared templates and builds on them a tokenizer, literal
 * conversion, identifier replacement and link texts. A caller hands the same Pos from call to
 * call; the readers look at S[Pos - 1] and leave Pos on the first character they did not take.
 * Quoted texts differ: Pos stays on the closing quote, and the caller has to step over it before
 * reading on. NextTextToken picks the kind by the first character, and ReplaceIdentifier runs it
 * over a whole text.
 */
#include "foundation/TextScan.h"

#include <cmath>

#include "foundation/CharRules.h"
#include "foundation/KdbDateText.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbVariant.h"
#include "foundation/NumberText.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

constexpr size_t kShortMax = 255;
constexpr int32_t kMaxTableName = 40;

bool IsBlank(char16_t C) { return C == ' ' || C == '\t'; }

bool IsNameCharT(char C) { return IsNameChar(C); }
bool IsNameCharT(char16_t C) { return IsNameCharW(C); }

template <class C>
void SkipBlanksT(std::basic_string_view<C> S, int32_t& Pos) {
  // A position past the end stays as it is, which callers use as their end test.
  if (Pos < 1) Pos = 1;
  while (Pos <= static_cast<int32_t>(S.size()) && IsBlank(S[Pos - 1])) ++Pos;
}

// Appends the characters from Pos on while Accept(character) holds.
template <class C, class TAccept>
void ReadWhile(std::basic_string_view<C> S, int32_t& Pos, std::basic_string<C>& Out, TAccept Accept) {
  if (Pos < 1) Pos = 1;
  while (Pos <= static_cast<int32_t>(S.size()) && Accept(S[Pos - 1])) Out.push_back(S[Pos++ - 1]);
}

// Gives back the trailing characters of Out that are not name characters.
template <class C>
void DropTrailingNonName(std::basic_string<C>& Out, int32_t& Pos) {
  // Out must hold exactly the characters just before Pos, so that each one dropped moves Pos back
  // by one: "ab." with Extra "." gives "ab" and Pos 3, on the full stop.
  while (!Out.empty() && !IsNameCharT(Out.back())) {
    Out.pop_back();
    --Pos;
  }
}

template <class C>
void ReadNameCharsT(std::basic_string_view<C> S, C Extra, int32_t& Pos, std::basic_string<C>& Name) {
  Name.clear();
  // The test for 0 keeps a zero character in the text from matching an Extra of 0.
  ReadWhile(S, Pos, Name, [Extra](C Ch) { return IsNameCharT(Ch) || (Extra != 0 && Ch == Extra); });
  DropTrailingNonName(Name, Pos);
}

// The characters after the quote at Pos up to the closing quote; Pos ends
// on the closing quote, or past the end when there is none.
template <class C>
void ReadQuoted(std::basic_string_view<C> S, int32_t& Pos, std::basic_string<C>& Text) {
  const C quote = S[Pos - 1];
  // Pos counts from 1 and find from 0, so index Pos is the character after the opening quote. For
  // 'ab' at Pos 1 the closing quote is at index 3, Text becomes ab and Pos 4. A doubled quote is
  // no escape: its first half ends the text.
  size_t close = S.find(quote, Pos);
  if (close == S.npos) close = S.size();
  Text.assign(S.substr(Pos, close - Pos));
  Pos = static_cast<int32_t>(close) + 1;
}

bool IsQuote(char16_t C) { return C == '\'' || C == '"'; }

template <class C>
void ReadNameTokenT(std::basic_string_view<C> S, C Extra, int32_t& Pos, std::basic_string<C>& Name) {
  Name.clear();
  SkipBlanksT(S, Pos);
  if (Pos > static_cast<int32_t>(S.size())) return;
  if (IsQuote(S[Pos - 1])) {
    ReadQuoted(S, Pos, Name);
    return;
  }
  ReadWhile(S, Pos, Name, [Extra](C Ch) { return IsNameCharT(Ch) || Ch == '.' || (Extra != 0 && Ch == Extra); });
  DropTrailingNonName(Name, Pos);
}

template <class C>
void ReadPathTokenT(std::basic_string_view<C> S, int32_t& Pos, std::basic_string<C>& Path) {
  Path.clear();
  SkipBlanksT(S, Pos);
  // Nothing is given back here: a trailing "." or "\" belongs to the path.
  ReadWhile(S, Pos, Path,
            [](C Ch) { return IsNameCharT(Ch) || Ch == ':' || Ch == '\\' || Ch == '/' || Ch == '.'; });
}

void CutToShort(std::string& S) {
  // Pos is not touched by the cut, so characters beyond 255 count as consumed.
  if (S.size() > kShortMax) S.resize(kShortMax);
}

int32_t CountOf(std::u16string_view S, char16_t Ch) {
  int32_t n = 0;
  for (char16_t c : S) n += c == Ch;
  return n;
}

}  // namespace

void SkipBlanks(std::string_view S, int32_t& Pos) { SkipBlanksT(S, Pos); }
void SkipBlanksW(std::u16string_view S, int32_t& Pos) { SkipBlanksT(S, Pos); }

void ReadSmallNumber(std::string_view S, int32_t& Pos, uint16_t& Value) {
  std::string digits;
  ReadWhile(S, Pos, digits, IsDigitChar);
  Value = 0;
  // The test comes before the multiplication: 6499 can still become 64999, which fits 16 bits,
  // while 6500 and above take no further digit.
  for (char d : digits)
    if (Value < 6500) Value = static_cast<uint16_t>(Value * 10 + (d - '0'));
}

void ReadIntNumber(std::string_view S, int32_t& Pos, int32_t& Value) {
  constexpr int32_t kMax = 2147483647;
  std::string digits;
  ReadWhile(S, Pos, digits, IsDigitChar);
  Value = 0;
  // Tests before it multiplies, as a signed overflow would be undefined. From 214748364 a 7 still
  // gives 2147483647; for an 8 the bound is 214748363, so the value becomes the maximum and stays
  // there.
  for (char d : digits) Value = Value > (kMax - (d - '0')) / 10 ? kMax : Value * 10 + (d - '0');
}

void ReadNumberText(std::u16string_view S, int32_t& Pos, std::u16string& Text) {
  Text.clear();
  ReadWhile(S, Pos, Text, [](char16_t Ch) { return IsDigitCharW(Ch) || Ch == '.' || Ch == ':' || Ch == '_'; });
  if (!Text.empty() && Text.back() == '.') {
    Text.pop_back();
    --Pos;
  }
}

void ReadNameWord(std::string_view S, char Extra, int32_t& Pos, std::string& Name) {
  SkipBlanksT(S, Pos);
  ReadNameCharsT(S, Extra, Pos, Name);
  CutToShort(Name);
}

void ReadNameCharsW(std::u16string_view S, char16_t Extra, int32_t& Pos, std::u16string& Name) {
  ReadNameCharsT(S, Extra, Pos, Name);
}

void ReadNameWordW(std::u16string_view S, char16_t Extra, int32_t& Pos, std::u16string& Name) {
  SkipBlanksT(S, Pos);
  ReadNameCharsT(S, Extra, Pos, Name);
}

void ReadNameToken(std::string_view S, char Extra, int32_t& Pos, std::string& Name) {
  ReadNameTokenT(S, Extra, Pos, Name);
  CutToShort(Name);
}

void ReadNameTokenAnsi(std::string_view S, char Extra, int32_t& Pos, std::string& Name) {
  ReadNameTokenT(S, Extra, Pos, Name);
}

void ReadNameTokenW(std::u16string_view S, char16_t Extra, int32_t& Pos, std::u16string& Name) {
  ReadNameTokenT(S, Extra, Pos, Name);
}

void ReadPathToken(std::string_view S, int32_t& Pos, std::string& Path) {
  ReadPathTokenT(S, Pos, Path);
  CutToShort(Path);
}

void ReadPathTokenW(std::u16string_view S, int32_t& Pos, std::u16string& Path) { ReadPathTokenT(S, Pos, Path); }

int32_t NextTextToken(std::u16string_view S, int32_t& Pos, std::u16string& Token) {
  static constexpr std::u16string_view kPunctuation = u"!$+,-.:;?";
  Token.clear();
  SkipBlanksW(S, Pos);
  if (Pos > static_cast<int32_t>(S.size())) return tkOther;
  const char16_t ch = S[Pos - 1];
  // Comes before the other kinds although "-" is also a name character: "-5" gives "-" and then 5,
  // while a "-" inside a name stays in it.
  if (kPunctuation.find(ch) != kPunctuation.npos) {
    Token.assign(1, ch);
    ++Pos;
    return tkPunctuation;
  }
  if (IsQuote(ch)) {
    ReadQuoted(S, Pos, Token);
    return tkString;
  }
  if (IsGermanLetterW(ch)) {
    ReadWhile(S, Pos, Token, IsNameCharW);
    return tkIdentifier;
  }
  if (IsDigitCharW(ch)) {
    ReadNumberText(S, Pos, Token);
    return tkNumber;
  }
  Token.assign(1, ch);
  ++Pos;
  return tkOther;
}

int32_t NextTextTokenShort(std::u16string_view S, int32_t& Pos, std::string& Token) {
  std::u16string token;
  int32_t kind = NextTextToken(S, Pos, token);
  Token = WideToAnsi(token);
  CutToShort(Token);
  return kind;
}

bool IsValidTableName(std::string_view Name) {
  if (Name.empty() || Name.size() > kMaxTableName || !IsGermanLetter(Name[0])) return false;
  for (char c : Name.substr(1))
    if (!IsGermanLetter(c) && !IsDigitChar(c) && c != '_' && c != '-') return false;
  return true;
}

int32_t TextToVariant(std::u16string_view Text, TKdbVariant& V) {
  KdbVarClear(V);
  const int32_t dots = CountOf(Text, u'.');
  const std::string ansi = WideToAnsi(Text);
  // The order of the tests decides: 1.2.3_4:5 has two dots and a colon too, but its "_" sends it
  // to the time stamp reader. V was cleared above and is set only after a successful conversion.
  if (CountOf(Text, u'_') > 0) {
    TKdbTimeStamp stamp;
    if (StrToKdbTimeStamp(ansi, stamp) != 0) return -KdbErrorNoTimeStamp;
    KdbVarSetDateTime(V, stamp);
  } else if (dots == 2) {
    TKdbDate date = 0;
    if (StrToKdbDate(ansi, date) != 0) return -KdbErrorNoTimeStamp;
    KdbVarSetDate(V, KdbDateToDayNo(date));
  } else if (CountOf(Text, u':') > 0) {
    TKdbTicks ticks = 0;
    if (StrToTicks(ansi, ticks) != 0) return -KdbErrorNoTimeStamp;
    KdbVarSetTime(V, ticks);
  } else if (dots >= 3) {
    return -KdbErrorIncomplete;
  } else {
    int64_t integer = 0;
    double real = 0;
    // The whole number is tried first, so "12" becomes Integer and "1.5" falls through to Real.
    if (ValInt64W(Text, integer) == 0)
      KdbVarSetInt(V, false, integer);
    else if (ValFloatW(Text, real) == 0)
      KdbVarSetReal(V, false, real);
    else
      return -KdbErrorNotANumber;
  }
  return 0;
}

int32_t TextToKeyNumber(std::u16string_view Text, double& Real, int64_t& Int) {
  const int32_t dots = CountOf(Text, u'.');
  // A ":" outweighs two dots here, whereas TextToVariant tests for two dots first.
  const bool timed = CountOf(Text, u'_') > 0 || CountOf(Text, u':') > 0;
  if (timed || dots == 2) {
    TKdbTimeStamp stamp;
    if (StrToKdbTimeStamp(WideToAnsi(Text), stamp) != 0) return -KdbErrorNoTimeStamp;
    const double value = KdbTimeStampToFloat(stamp);
    if (timed) {
      Real = value;
      return 0;
    }
    // Rounds instead of cutting, so a double just below the day number still gives that day.
    Int = std::llround(value);
    return 1;
  }
  if (dots >= 3) return -KdbErrorIncomplete;
  // The result tells which of Int and Real holds the value; the other one is not to be used.
  if (ValInt64W(Text, Int) == 0) return 1;
  if (ValFloatW(Text, Real) == 0) return 0;
  return -KdbErrorNotANumber;
}

std::u16string ReplaceIdentifier(std::u16string_view Text, std::u16string_view Identifier,
                                 std::u16string_view Replacement, uint32_t Options) {
  const auto same = [&](const std::u16string& Token) {
    return (Options & riIgnoreCase) ? SameTextW(Token, Identifier) : Token == Identifier;
  };
  std::u16string result;
  std::u16string token;
  const int32_t length = static_cast<int32_t>(Text.size());
  int32_t pos = 1;
  while (pos <= length) {
    int32_t start = pos;
    SkipBlanksW(Text, pos);
    // Blanks are copied here because NextTextToken would skip them without reporting them.
    result.append(Text.substr(start - 1, pos - start));
    if (pos > length) break;
    start = pos;
    int32_t kind = NextTextToken(Text, pos, token);
    // Otherwise the next round would take the closing quote for an opening one.
    if (kind == tkString && pos <= length) ++pos;  // the closing quote
    // A name in double quotes counts only with its closing quote.
    const bool quotedName = kind == tkString && (Options & riQuotedNames) && Text[size_t(start - 1)] == u'"' &&
                            pos - start == int32_t(token.size()) + 2;
    // A match drops the old token together with its quotes, so Replacement must bring any it
    // needs. An unclosed "ab spans 3 characters, not 2 + 2, and is copied as it stands.
    if ((kind == tkIdentifier || quotedName) && same(token))
      result.append(Replacement);
    else
      result.append(Text.substr(start - 1, pos - start));
  }
  return result;
}

std::u16string FormatAdlLink(std::u16string_view Table1, std::u16string_view Column1, std::u16string_view Table2,
                             std::u16string_view Column2) {
  // ParseLinkTarget passes over the blanks at the start and after the "=" again.
  std::u16string s = u" ";
  s.append(Table1).append(u"[").append(Column1).append(u"]= ");
  s.append(Table2).append(u"[").append(Column2).append(u"]");
  return s;
}

int32_t ParseLinkTarget(int32_t Side, std::u16string_view Text, std::u16string& TableName,
                        std::u16string& ColumnName) {
  TableName.clear();
  ColumnName.clear();
  const size_t equal = Text.find(u'=');
  if (equal == Text.npos) return -1;
  // For " A[x]= B[y]" side 1 is " A[x]" and any other side " B[y]".
  std::u16string_view side = Side == 1 ? Text.substr(0, equal) : Text.substr(equal + 1);
  int32_t pos = 1;
  SkipBlanksW(side, pos);
  side.remove_prefix(pos - 1);
  if (!side.empty() && side[0] == '$') side.remove_prefix(1);
  const size_t open = side.find(u'[');
  if (open == side.npos) return -2;
  size_t close = side.find(u']', open + 1);
  if (close == side.npos) close = side.size();
  TableName.assign(side.substr(0, open));
  // In B[y] the brackets are at 1 and 3, which gives table B and column y.
  ColumnName.assign(side.substr(open + 1, close - open - 1));
  return 0;
}
