// Padding and trimming of texts: by visible width for the fixed-width short
// texts of records and print-outs, by character count otherwise.  A visible
// character is one above 31.
#pragma once

#include <cstdint>
#include <string>

int32_t VisibleLengthShort(const std::string& S);
int32_t VisibleLengthW(const std::u16string& S);
// Removes characters from the end until at most N are visible; Count is
// the visible count left.
void TruncateToVisibleShort(std::string& S, int32_t N, int32_t& Count);
// Truncates to Width visible characters, then appends (Right) or inserts at
// the front (Left) Ch until Width are visible.  A short text never grows
// beyond 255 characters.
void PadRightShort(std::string& S, int32_t Width, char Ch);
void PadLeftShort(std::string& S, int32_t Width, char Ch);
// By character count: a longer text is cut to its first Len characters, a
// shorter one filled with Ch to Len.
void PadRight(std::string& S, int32_t Len, char Ch);
void PadRightW(std::u16string& S, int32_t Len, char16_t Ch);
void PadLeft(std::string& S, int32_t Len, char Ch);
void PadLeftW(std::u16string& S, int32_t Len, char16_t Ch);
// Remove Ch repeated at the start or the end.
void TrimLeftCharShort(std::string& S, char Ch);
void TrimLeftCharW(std::u16string& S, char16_t Ch);
void TrimRightCharShort(std::string& S, char Ch);
void TrimRightChar(std::string& S, char Ch);
void TrimRightCharW(std::u16string& S, char16_t Ch);
