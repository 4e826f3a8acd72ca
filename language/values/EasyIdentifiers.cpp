/*
 * Judges and repairs identifiers by their single characters. IsValidEasyIdentifier looks each byte
 * up in a table filled once from the two character functions, while MakeEasyIdentifier calls those
 * functions directly, so both follow the same rules.
 */
#include "language/values/EasyIdentifiers.h"

#include <cstdint>

#include "foundation/CharRules.h"

bool IsEasyLetter(char Ch) { return IsGermanLetter(Ch); }

bool IsEasyIdentifierChar(char Ch) { return IsGermanLetter(Ch) || IsDigitChar(Ch) || Ch == '-' || Ch == '_'; }

namespace {

constexpr uint8_t FirstChar = 1;
constexpr uint8_t LaterChar = 2;

// The two rules above for every byte, asked once: every member name of
// every class registered passes through here.
struct TIdentifierChars {
  uint8_t Kinds[256];
  TIdentifierChars() {
    for (int32_t c = 0; c < 256; ++c)
      Kinds[c] = uint8_t((IsEasyLetter(char(c)) ? FirstChar : 0) | (IsEasyIdentifierChar(char(c)) ? LaterChar : 0));
  }
  // The cast keeps the index within 0 to 255 where char is signed and Ä would be negative.
  bool Is(char Ch, uint8_t Kind) const { return (Kinds[uint8_t(Ch)] & Kind) != 0; }
};

const TIdentifierChars& IdentifierChars() {
  static const TIdentifierChars chars;
  return chars;
}

}  // namespace

bool IsValidEasyIdentifier(std::string_view Name) {
  const TIdentifierChars& chars = IdentifierChars();
  // The empty test must come first, because Name[0] is read after it.
  if (Name.empty() || Name.size() > EasyMaxIdentifier || !chars.Is(Name[0], FirstChar)) return false;
  for (size_t i = 1; i < Name.size(); ++i)
    if (!chars.Is(Name[i], LaterChar)) return false;
  return true;
}

std::string MakeEasyIdentifier(std::string_view Name) {
  std::string r(Name);
  for (size_t i = 0; i < r.size(); ++i)
    if (i == 0 ? !IsEasyLetter(r[i]) : !IsEasyIdentifierChar(r[i])) r[i] = '_';
  return r;
}
