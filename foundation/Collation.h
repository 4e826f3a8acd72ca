// The engine's built-in text order, used to compare texts and to order index
// keys when no language driver is loaded.
//
// Texts compare without regard to case (unless asked), accents folded to their
// base letters and deciding only when all else is equal (the text whose first
// accent comes earlier sorts later), ß as "ss", "^" as a blank, and DEL after
// every other character.  With cfPrefixMatch a trailing "*" of the second text
// makes the comparison a prefix comparison.
#pragma once

#include <cstdint>
#include <string_view>

using TKdbCollateFlags = uint8_t;
constexpr TKdbCollateFlags cfCaseSensitive = 1;
constexpr TKdbCollateFlags cfPrefixMatch = 2;
constexpr TKdbCollateFlags cfNoSharpS = 4;

// -1, 0 or 1.  Negative lengths count as 0.
int CollateCompareBuf(const char* S1, const char* S2, int32_t Len1, TKdbCollateFlags Flags, int32_t Len2);
// The same on UTF-16: DEL counts as 65,535 and characters from 256 up are
// compared as they are.
int CollateCompareBufW(const char16_t* S1, const char16_t* S2, int32_t Len1, TKdbCollateFlags Flags,
                       int32_t Len2);

// Flags 0 (case-insensitive).
int CollateCompareShort(std::string_view S1, std::string_view S2);
int CollateCompareStr(std::string_view S1, std::string_view S2);
int CollateCompareW(std::u16string_view S1, std::u16string_view S2);
// Flags 1 (case-sensitive).
int CollateCompareShortCase(std::string_view S1, std::string_view S2);
// Both texts in the OEM code page, compared as their ANSI forms with flags 0.
int CollateCompareOemShort(std::string_view S1, std::string_view S2);
// A single-byte character as flags 0 compare it: accents folded, upper case,
// "^" as a blank, DEL as 255; ß gives "S" (its first half).
uint32_t CollateFoldedChar(char C);
// A key of S that two texts equal under flags 0 always share: a hash of
// their characters as flags 0 fold them, without the "S"s (a ß may be
// counted once or twice when it meets another ß).  Texts with different
// keys never compare equal; equal keys decide nothing.
uint32_t CollateNameKey(std::string_view S);
