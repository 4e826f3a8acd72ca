// The import benchmark's data: a UTF-8 delimited-text file of contacts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>


namespace KdbBench {

// Path: "Nr;Name;Ort" and Rows rows, Name of 30 characters with umlauts,
// in UTF-8 with CR LF.
inline void WriteContactsCsv(const std::string& Path, int32_t Rows) {
  std::ofstream file(Path, std::ios::binary | std::ios::trunc);
  file << "Nr;Name;Ort\r\n";
  for (int32_t r = 1; r <= Rows; ++r) {
    std::string number = std::to_string(r);
    // "Müller-Strauß " is 14 characters; the number fills the rest.
    std::string name = "M\xC3\xBCller-Strau\xC3\x9F " + std::string(16 - number.size(), '0') + number;
    file << r << ';' << name << ';' << (r % 2 ? "K\xC3\xB6ln" : "D\xC3\xBCsseldorf") << "\r\n";
  }
  if (!file.good()) std::abort();
}

}  // namespace KdbBench
