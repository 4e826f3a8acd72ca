// Short texts kept in heap blocks of their own: a length byte and at most 255
// characters, exactly length + 1 bytes.  Read one with TcvMemory::ReadStr8.
#pragma once

#include <cstdint>
#include <string_view>

// P := a heap copy of S (its first 255 characters).
void AllocShortStr(std::string_view S, uint8_t*& P);
// A heap short text of the characters First to Last (1-based) of S; Last is
// cut to the length, and a Last before First gives the empty text.
uint8_t* AllocShortStrCopy(std::string_view S, int32_t First, int32_t Last);
// Frees P when it is set and sets it to nullptr.
void FreeShortStr(uint8_t*& P);
