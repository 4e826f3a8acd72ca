// Random lower-case letters "a" to "z" from the time source's generator (so
// a test's manual source repeats them exactly).
#pragma once

#include <cstdint>
#include <string>

// N letters (none for N below 1).
std::string RandomLowerStr(int32_t N);
// Min + random(Max - Min + 1) letters.
std::u16string RandomLowerStrW(int32_t Min, int32_t Max);
