/*
 * Hex turns written text into bytes, Put lays those bytes over a file image held in memory, and
 * HexAt or ToHex turns bytes back into text for comparison. The whole-file helpers carry such an
 * image to and from disk in binary mode, so line ends are not translated.
 */
#include "foundation/tests/support/ByteFixtures.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

TBytes Hex(std::string_view Text) {
  TBytes bytes;
  std::string pair;
  for (char c : Text) {
    if (c == ' ') continue;
    // Digits pair up across blanks, so "8 1" gives the byte 0x81 just as "81" does; a single digit
    // left at the end throws.
    pair += c;
    if (pair.size() == 2) {
      bytes.push_back(uint8_t(std::stoul(pair, nullptr, 16)));
      pair.clear();
    }
  }
  if (!pair.empty()) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

std::string HexString(std::string_view Text) {
  const TBytes bytes = Hex(Text);
  return std::string(bytes.begin(), bytes.end());
}

std::string ToHex(std::string_view Bytes) {
  return ToHex(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

std::string ToHex(const uint8_t* Bytes, size_t Count) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < Count; ++i) {
    std::snprintf(pair, sizeof(pair), "%02X", Bytes[i]);
    if (i > 0) text += ' ';
    text += pair;
  }
  return text;
}

TBytes ReadWholeFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& Path, const TBytes& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

void Put(TBytes& File, size_t Offset, const TBytes& Bytes) {
  // Grows but never shrinks: 2 bytes put at offset 6 of a 4-byte file make it 8 long, with zeros
  // at 4 and 5.
  if (File.size() < Offset + Bytes.size()) File.resize(Offset + Bytes.size(), 0);
  std::copy(Bytes.begin(), Bytes.end(), File.begin() + std::ptrdiff_t(Offset));
}

std::string HexAt(const TBytes& File, size_t Offset, size_t Count) {
  if (Offset + Count > File.size()) return "";
  return ToHex(File.data() + Offset, Count);
}
