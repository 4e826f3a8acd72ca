// Conversions between the code pages the system uses and UTF-16.
//
// Single-byte text is always Windows-1252.  The five bytes that Windows-1252
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the UTF-16 units of
// the same value and back, so every byte string survives a round trip.
// OEM text is code page 850 (437 where a caller asks for it).  A character
// that the target code page cannot show becomes "?".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class TOemCodePage { Cp850 = 850, Cp437 = 437 };

char16_t AnsiCharToWide(uint8_t Ch);
// The Windows-1252 byte of a UTF-16 unit, or '?' when there is none.
uint8_t WideCharToAnsi(char16_t Ch);

std::u16string AnsiToWide(std::string_view S);
std::string WideToAnsi(std::u16string_view S);

char16_t OemCharToWide(uint8_t Ch, TOemCodePage Page = TOemCodePage::Cp850);
uint8_t WideCharToOem(char16_t Ch, TOemCodePage Page = TOemCodePage::Cp850);
std::u16string OemToWide(std::string_view S, TOemCodePage Page = TOemCodePage::Cp850);
std::string WideToOem(std::u16string_view S, TOemCodePage Page = TOemCodePage::Cp850);

// UTF-8 (the encoding of source literals, file names and terminal output).
// Malformed UTF-8 gives U+FFFD; unpaired surrogates are written as U+FFFD.
std::u16string Utf8ToWide(std::string_view S);
std::string WideToUtf8(std::u16string_view S);
std::string Utf8ToAnsi(std::string_view S);
std::string AnsiToUtf8(std::string_view S);
// True when S is all ASCII, which reads alike in UTF-8 and Windows-1252 and
// needs no conversion (most names and texts the system converts are such).
bool IsAscii(std::string_view S);
