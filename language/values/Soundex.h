// The Soundex code of a name: the classic four characters (a letter and
// three digits) that let names that sound alike compare equal.  The text
// is taken in its single-byte (Windows-1252) form; letters outside A to Z
// count as separators without a code of their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "" for a text without a letter, else the four characters ("M600").
std::string SoundexCode(std::u16string_view Text);
// 1 when both texts have the same Soundex code, else 0; two texts without
// letters are alike.
int32_t SoundexEquals(std::u16string_view A, std::u16string_view B);
