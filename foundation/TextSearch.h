// Searching, counting and replacing characters in texts, and the caret swap
// of search keys.  Positions are 1-based; 0 means "not found".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TKdbWShortStr;

// Position of Ch at or after Start (a Start below 1 counts as 1).
int32_t CharPosFrom(char Ch, std::string_view S, int32_t Start);
int32_t CharPosFromW(char16_t Ch, std::u16string_view S, int32_t Start);
int32_t DotPosFrom(std::string_view S, int32_t Start);
// The same, but the length + 1 when Ch is absent.
int32_t CharPosOrEnd(char Ch, std::string_view S, int32_t Start);
int32_t CharPosOrEndW(char16_t Ch, std::u16string_view S, int32_t Start);
// Position of Sub at or after Offset.
int32_t StrPosFrom(std::string_view Sub, std::string_view S, int32_t Offset);
// Position of the last Ch.
int32_t LastCharPos(char Ch, std::string_view S);
// True when Ch occurs among the first 20 characters of S.
bool CharInShortStr20(char Ch, std::string_view S);
int32_t CountChar(char Ch, std::string_view S);

// Every occurrence of Old becomes New.
void ReplaceCharShort(std::string& S, char Old, char New);
void ReplaceChar(std::string& S, char Old, char New);
// S with every occurrence of Old made New.
std::string WithCharReplaced(std::string S, char Old, char New);
void ReplaceCharW(std::u16string& S, char16_t Old, char16_t New);
// Every occurrence of the text Old, left to right, case-sensitive, without
// rescanning inserted text; an empty Old changes nothing.
void ReplaceAllW(std::u16string& S, std::u16string_view Old, std::u16string_view New);

// "surname^first name" becomes "first name^surname": the part after the
// first "^", "^", the part before it.  Texts without "^" stay.
void SwapCaretParts(std::string& S);
void SwapCaretPartsW(std::u16string& S);
// The same, the result cut to MaxLen.
void SwapCaretPartsShort(std::string& S, int32_t MaxLen);
// The same in place; the count stays.
void SwapCaretPartsWShort(TKdbWShortStr& S);
