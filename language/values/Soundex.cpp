// The classic Soundex code (see Soundex.h).
#include "language/values/Soundex.h"

#include <cstdint>

#include "platform/classlib/CodePages.h"

namespace {

// The digit of a letter; '0' for vowels and Y, which separate equal
// digits; ' ' for H and W, which do not.
char DigitOf(char Upper) {
  switch (Upper) {
    case 'B': case 'F': case 'P': case 'V':
      return '1';
    case 'C': case 'G': case 'J': case 'K': case 'Q': case 'S': case 'X': case 'Z':
      return '2';
    case 'D': case 'T':
      return '3';
    case 'L':
      return '4';
    case 'M': case 'N':
      return '5';
    case 'R':
      return '6';
    case 'H': case 'W':
      return ' ';
    default:
      return '0';
  }
}

}  // namespace

std::string SoundexCode(std::u16string_view Text) {
  const std::string ansi = WideToAnsi(Text);
  std::string code;
  char last = 0;
  for (const char c : ansi) {
    char upper = c;
    if (upper >= 'a' && upper <= 'z') upper = char(upper - 'a' + 'A');
    if (upper < 'A' || upper > 'Z') {
      last = '0';
      continue;
    }
    const char digit = DigitOf(upper);
    if (code.empty()) {
      code.push_back(upper);
      last = digit;
      continue;
    }
    if (digit == ' ') continue;
    if (digit != '0' && digit != last) code.push_back(digit);
    last = digit;
    if (code.size() == 4) break;
  }
  if (!code.empty()) code.resize(4, '0');
  return code;
}

int32_t SoundexEquals(std::u16string_view A, std::u16string_view B) {
  return SoundexCode(A) == SoundexCode(B) ? 1 : 0;
}
