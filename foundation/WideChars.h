// Null-terminated UTF-16 texts.  A nullptr source counts as an empty text;
// a destination holds at least the units copied plus the terminating null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Units before the null.
size_t StrLenW(const char16_t* P);
// The address of the null.
const char16_t* StrEndW(const char16_t* P);
// Copies Src with its null; returns Dest.
char16_t* StrCopyW(char16_t* Dest, const char16_t* Src);
// At most MaxLen units of Src, then a null; returns Dest.
char16_t* StrLCopyW(char16_t* Dest, const char16_t* Src, size_t MaxLen);
std::u16string StrPasW(const char16_t* P);
// At most MaxLen units of Text, then a null; returns Dest.
char16_t* StrPLCopyW(char16_t* Dest, std::u16string_view Text, size_t MaxLen);
// S := the low byte of each unit of P, at most MaxLen (and 255) units, up to
// the null.
void ShortStrFromPWideChar(std::string& S, const char16_t* P, int32_t MaxLen);
