// The index name area of a table data file header and, at level 1, the
// ".cin" companion file that holds names 6 to 15: their bytes in and out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/KdbDataFileFormat.h"

// The names an area of Level holds; at level 1 the first five and, in
// Count, how many the table has (up to 15).  False when the area is
// damaged: a count beyond the level's capacity, a name beyond its entry.
bool DecodeIndexArea(int16_t Level, const std::string& Area, int32_t& Count, std::vector<std::string>& Names);
// The area of Level for Names, which must fit the level's capacity; at
// level 1 it holds the count and the first five names.
std::string EncodeIndexArea(int16_t Level, const std::vector<std::string>& Names);

// Names 6 to Count from the 130 bytes of a ".cin" file; false when
// damaged.
bool DecodeCompanionNames(const uint8_t* Bytes, int32_t Count, std::vector<std::string>& Names);
// The 130 bytes of a ".cin" file for names 6 onward of Names.
std::string EncodeCompanionNames(const std::vector<std::string>& Names);
