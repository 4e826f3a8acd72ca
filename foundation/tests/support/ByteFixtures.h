// Byte fixtures for file-layout tests: hex text written by hand from a
// layout table, placed into or compared with the bytes of a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<uint8_t>;

// "81 75 E4 39" as bytes; blanks between the pairs are optional.
TBytes Hex(std::string_view Text);
// The same bytes as a byte string.
std::string HexString(std::string_view Text);
// Bytes as upper-case hex pairs separated by blanks.
std::string ToHex(const uint8_t* Bytes, size_t Count);
std::string ToHex(std::string_view Bytes);

TBytes ReadWholeFile(const std::string& Path);
void WriteWholeFile(const std::string& Path, const TBytes& Bytes);

// Writes Bytes into File at Offset, growing it with zeros as needed.
void Put(TBytes& File, size_t Offset, const TBytes& Bytes);
// The hex of Count bytes of File at Offset ("" past its end).
std::string HexAt(const TBytes& File, size_t Offset, size_t Count);
