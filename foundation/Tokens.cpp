/*
 * Splits a text into items one call at a time and joins items back into a text. NextTokenW does
 * the scanning; the single-byte and short forms convert and cut around it, and SplitTokensW calls
 * it until it returns false. The caller carries the state between calls in Pos.
 */
#include "foundation/Tokens.h"

#include <algorithm>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

bool IsSpaceOrBreak(char16_t C) { return C == u'\t' || C == u'\n' || C == u'\r' || C == u' '; }

char16_t ClosingChar(char16_t Quote) {
  switch (Quote) {
    case u'(':
      return u')';
    case u'[':
      return u']';
    case u'{':
      return u'}';
    default:
      return Quote;
  }
}

}  // namespace

bool NextTokenW(std::u16string_view S, char16_t Separator, char16_t QuoteChar, std::u16string& Token, int32_t& Pos) {
  Token.clear();
  // 0-based from here on.
  const size_t n = S.size();
  size_t i = Pos < 1 ? 0 : static_cast<size_t>(Pos) - 1;
  if (i >= n) return false;
  while (i < n && IsSpaceOrBreak(S[i])) ++i;
  const char16_t closing = ClosingChar(QuoteChar);
  bool inQuotes = false, opened = false;
  // A quote opens the item only as its first character after the blanks. One met later only
  // toggles the state in the loop below and stays in the item.
  if (QuoteChar != 0 && i < n && S[i] == QuoteChar) {
    opened = inQuotes = true;
    ++i;
  }
  const size_t start = i;
  // Nothing but blanks after a separator is no item, so "a, " gives only a.
  if (start >= n) return false;
  while (i < n) {
    // The test against 0 keeps a zero unit in the text from toggling when there is no quoting.
    if (closing != 0 && S[i] == closing) inQuotes = !inQuotes;
    else if (S[i] == Separator && !inQuotes) break;
    ++i;
  }
  size_t end = i;  // one past the item's last character
  while (end > start && IsSpaceOrBreak(S[end - 1])) --end;
  // Comes after the trimming, so in "'b,c' " the blank goes first and then the quote, while blanks
  // inside the quotes stay.
  if (opened && end > start && S[end - 1] == closing) --end;
  Token.assign(S.substr(start, end - start));
  // The separator has the 0-based offset i, so the 1-based position behind it is i + 2. At the end
  // of the text this gives n + 2, and the next call returns false.
  Pos = static_cast<int32_t>(std::min<size_t>(i + 2, size_t(INT32_MAX)));
  return true;
}

bool NextToken(std::string_view S, char Separator, char QuoteChar, std::string& Token, int32_t& Pos) {
  std::u16string token;
  // Pos counts UTF-16 units here and serves as a position in S because each single byte becomes
  // one unit.
  bool found = NextTokenW(AnsiToWide(S), AnsiCharToWide(static_cast<uint8_t>(Separator)),
                          QuoteChar ? AnsiCharToWide(static_cast<uint8_t>(QuoteChar)) : u'\0', token, Pos);
  Token = WideToAnsi(token);
  return found;
}

bool NextTokenShort(std::string_view S, char Separator, char QuoteChar, std::string& Token, int32_t& Pos,
                    int32_t MaxLen) {
  bool found = NextToken(S, Separator, QuoteChar, Token, Pos);
  // Only the token is cut; Pos has already moved past the whole item.
  size_t limit = static_cast<size_t>(std::clamp(MaxLen, 0, 255));
  if (Token.size() > limit) Token.resize(limit);
  return found;
}

void SplitTokensW(std::u16string_view S, char16_t Separator, char16_t QuoteChar, std::vector<std::string>& List) {
  std::u16string token;
  int32_t pos = 1;
  while (NextTokenW(S, Separator, QuoteChar, token, pos)) List.push_back(WideToAnsi(token));
}

std::u16string JoinTokensW(const std::vector<std::string>& List, char16_t Separator, char16_t QuoteChar) {
  std::u16string r;
  for (size_t i = 0; i < List.size(); ++i) {
    if (i > 0 && Separator != 0) r += Separator;
    if (QuoteChar != 0) r += QuoteChar;
    r += AnsiToWide(List[i]);
    if (QuoteChar != 0) r += QuoteChar;
  }
  return r;
}

int32_t EnumValueByText(const std::vector<std::string>& Values, std::string_view Text) {
  // The exact pass comes first, so with "ROT" and "rot" the text "rot" gives 2, although "ROT"
  // stands earlier.
  for (size_t i = 0; i < Values.size(); ++i)
    if (Values[i] == Text) return int32_t(i + 1);
  for (size_t i = 0; i < Values.size(); ++i)
    if (SameText(Values[i], Text)) return int32_t(i + 1);
  return 0;
}
