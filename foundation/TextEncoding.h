// Writing a text in another language's syntax: as a string literal of the
// expression language, or as HTML with character entities.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// S as a literal of the expression language.  "''" for an empty text;
// otherwise segments joined with "+", each enclosed in the quote it does not
// contain: it's gives "it's" and say "hi" it's gives 'say "hi" it'+"'s".
std::u16string QuoteLiteralW(std::u16string_view S);

// "&name;" for the named characters (quot, amp, lt, gt, cent, copy and the
// HTML 4 names of the common accented letters), "&#code;" for any other
// character from 128 up, the character itself below 128.
std::string HtmlEntityName(char Ch);
// Characters from 256 up stay; others as HtmlEntityName.
std::u16string HtmlEntityW(char16_t Ch);
// Every character not in Keep is replaced by its entity; returns 0.
int32_t HtmlEncodeW(std::u16string& S, std::u16string_view Keep);
int32_t HtmlEncode(std::string& S, std::string_view Keep);
