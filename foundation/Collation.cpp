/*
 * Walks two texts side by side: equal raw characters are passed over, unequal ones are normalised
 * and compared, and the first difference decides. Accents count only when both texts end together.
 * One template serves single-byte and UTF-16 text, and the public functions choose the flags and
 * the value DEL takes. CollateNameKey hashes the same folded characters, so a change to the
 * folding must keep texts that compare equal on one key.
 */
#include "foundation/Collation.h"

#include <array>
#include <string>

#include "foundation/CharRules.h"

namespace {

// Letters with a diacritic to their base letter, for the characters 128 to
// 255; ß goes to "s" (when it is not expanded), every other character
// stays.
constexpr std::array<uint8_t, 128> BuildAccentFolding() {
  std::array<uint8_t, 128> t{};
  // Starts as the identity, so a character no range below covers, such as × (215) or þ (254),
  // keeps its code.
  for (int c = 128; c < 256; ++c) t[c - 128] = static_cast<uint8_t>(c);
  auto set = [&](int First, int Last, char Base) {
    for (int c = First; c <= Last; ++c) t[c - 128] = static_cast<uint8_t>(Base);
  };
  set(138, 138, 'S');  // Š
  set(140, 140, 'O');  // Œ
  set(154, 154, 's');  // š
  set(156, 156, 'o');  // œ
  set(159, 159, 'Y');  // Ÿ
  set(192, 198, 'A');
  set(199, 199, 'C');
  set(200, 203, 'E');
  set(204, 207, 'I');
  set(208, 208, 'D');
  set(209, 209, 'N');
  set(210, 214, 'O');
  set(216, 216, 'O');
  set(217, 220, 'U');
  set(221, 221, 'Y');
  set(223, 223, 's');
  set(224, 230, 'a');
  set(231, 231, 'c');
  set(232, 235, 'e');
  set(236, 239, 'i');
  set(240, 240, 'd');
  set(241, 241, 'n');
  set(242, 246, 'o');
  set(248, 248, 'o');
  set(249, 252, 'u');
  set(253, 253, 'y');
  set(255, 255, 'y');
  return t;
}

constexpr std::array<uint8_t, 128> kAccentFolding = BuildAccentFolding();
constexpr uint32_t kSharpSCodePoint = 223;
constexpr uint32_t kDel = 127;

// Without the step through uint8_t a signed char such as é would become a huge number and miss the
// folding table.
uint32_t Unit(char C) { return static_cast<uint8_t>(C); }
uint32_t Unit(char16_t C) { return C; }

// One text's walk: its position, the pending second half of a ß, and the
// position of its first folded accent (-1 when none is remembered).
template <typename TUnit>
struct TCollateSide {
  // Borrowed, and bounded by Len alone; no terminator is looked for.
  const TUnit* Text;
  int32_t Len;
  int32_t Pos = 0;
  bool SharpPending = false;
  int32_t FirstAccent = -1;

  bool Inside() const { return Pos < Len; }
  uint32_t Raw() const { return Unit(Text[Pos]); }

  // Also drops a pending half of a ß, so the next character starts afresh.
  void Advance() {
    ++Pos;
    SharpPending = false;
  }

  // The current character under the collation rules; moves past it (a ß
  // counted as "ss" stays for a second round).
  uint32_t Normalise(TKdbCollateFlags Flags, uint32_t DelValue) {
    uint32_t c = Raw();
    if (c == '^') {
      c = ' ';
      Advance();
    } else if (c == kSharpSCodePoint && !(Flags & cfNoSharpS)) {
      c = 's';
      if (SharpPending) Advance();
      else SharpPending = true;
    } else if (c == kDel) {
      c = DelValue;
      Advance();
    } else if (c >= 128 && c < 256) {
      c = kAccentFolding[c - 128];
      // Remembers the first character from 128 to 255 that gets here, even one the table leaves
      // alone. Under cfNoSharpS a ß counts as an accented s.
      if (FirstAccent < 0) FirstAccent = Pos;
      Advance();
    } else {
      Advance();
    }
    // Comes after the folding, so ä has already become "a" and ends as "A"; plain ASCII case is
    // all that is left to handle.
    if (!(Flags & cfCaseSensitive) && c >= 'a' && c <= 'z') c -= 32;
    return c;
  }
};

template <typename TUnit>
int CollateCompare(const TUnit* S1, const TUnit* S2, int32_t Len1, TKdbCollateFlags Flags, int32_t Len2,
                   uint32_t DelValue) {
  if (Len1 < 0) Len1 = 0;
  if (Len2 < 0) Len2 = 0;
  // "Maier" against "Ma*" drops the star and cuts the first text to 2 characters, so "Ma" meets
  // "Ma" and the result is 0. A first text shorter than the prefix stays as it is and sorts before
  // it.
  if ((Flags & cfPrefixMatch) && Len2 > 0 && Unit(S2[Len2 - 1]) == '*') {
    --Len2;
    if (Len1 > Len2) Len1 = Len2;
  }
  TCollateSide<TUnit> a{S1, Len1};
  TCollateSide<TUnit> b{S2, Len2};
  while (a.Inside() && b.Inside()) {
    // The raw characters are compared even when one side is halfway through a ß. "ß" against "sß"
    // pairs the first half with "s", then passes ß on both sides, so the two are equal.
    if (a.Raw() == b.Raw()) {
      a.Advance();
      b.Advance();
      continue;
    }
    uint32_t c1 = a.Normalise(Flags, DelValue);
    uint32_t c2 = b.Normalise(Flags, DelValue);
    // Accents at the same position cancel out, as in é against è; forgetting both lets a later
    // accent decide.
    if (a.FirstAccent == b.FirstAccent) a.FirstAccent = b.FirstAccent = -1;
    if (c1 != c2) return c1 < c2 ? -1 : 1;
  }
  // A ß with its second half pending is still inside: "ß" against "s" ends here with 1.
  if (a.Inside()) return 1;
  if (b.Inside()) return -1;
  // Equal but for accents: the text whose first accent came earlier is greater.
  if (a.FirstAccent >= 0 && (b.FirstAccent < 0 || a.FirstAccent < b.FirstAccent)) return 1;
  // "aé" against "éa" has its first accents at 1 and 0, so the second text is greater and the
  // result is -1.
  if (b.FirstAccent >= 0 && (a.FirstAccent < 0 || b.FirstAccent < a.FirstAccent)) return -1;
  return 0;
}

// Clamped because a plain cast could turn a huge size negative, which would then count as an empty
// text.
int32_t Len(size_t N) { return static_cast<int32_t>(N > INT32_MAX ? INT32_MAX : N); }

}  // namespace

int CollateCompareBuf(const char* S1, const char* S2, int32_t Len1, TKdbCollateFlags Flags, int32_t Len2) {
  // No other single-byte character keeps the value 255, since ÿ folds to "y", so DEL sorts last.
  return CollateCompare(S1, S2, Len1, Flags, Len2, 255);
}

int CollateCompareBufW(const char16_t* S1, const char16_t* S2, int32_t Len1, TKdbCollateFlags Flags,
                       int32_t Len2) {
  return CollateCompare(S1, S2, Len1, Flags, Len2, 65535);
}

int CollateCompareStr(std::string_view S1, std::string_view S2) {
  return CollateCompareBuf(S1.data(), S2.data(), Len(S1.size()), 0, Len(S2.size()));
}

int CollateCompareShort(std::string_view S1, std::string_view S2) { return CollateCompareStr(S1, S2); }

int CollateCompareW(std::u16string_view S1, std::u16string_view S2) {
  return CollateCompareBufW(S1.data(), S2.data(), Len(S1.size()), 0, Len(S2.size()));
}

int CollateCompareShortCase(std::string_view S1, std::string_view S2) {
  return CollateCompareBuf(S1.data(), S2.data(), Len(S1.size()), cfCaseSensitive, Len(S2.size()));
}

uint32_t CollateFoldedChar(char C) {
  TCollateSide<char> side{&C, 1};
  return side.Normalise(0, 255);
}

uint32_t CollateNameKey(std::string_view S) {
  uint32_t key = 2166136261u;
  // The inline range stops before "^", which must become a blank and so takes the call, as do DEL
  // and the characters from 128 up.
  for (const char c : S) {
    // Letters, digits and most signs of ASCII fold in line.
    const uint32_t folded = c >= 'a' && c <= 'z'                  ? uint32_t(c - 'a' + 'A')
                            : (c >= ' ' && c < '^') || c == '_' ? uint32_t(c)
                                                                : CollateFoldedChar(c);
    // "Straße" and "STRASSE" both hash just T, R, A and E; "ß" and "sß" both leave the key at its
    // start value.
    if (folded != 'S') key = (key ^ folded) * 16777619u;
  }
  return key;
}

int CollateCompareOemShort(std::string_view S1, std::string_view S2) {
  // Copies, because the conversion works in place; it is needed since the folding table is laid
  // out for Windows-1252.
  std::string a(S1), b(S2);
  OemToAnsiShort(a);
  OemToAnsiShort(b);
  return CollateCompareStr(a, b);
}
