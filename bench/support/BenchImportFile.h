// The import benchmarks' data: a UTF-8 delimited-text file of contacts and
// the empty table it is imported into, both made in a scratch database.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "access/KdbEngineInterface.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"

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

// The empty table Name of the session: Nr (LongInt), Name and Ort
// (String 30).
inline void MakeContactsTable(TKdbLocalSession& Session, const std::string& Name) {
  TKdbFieldSpecList fields = {MakeFieldSpec(0, "Nr", ctLongInt, 0), MakeFieldSpec(0, "Name", ctString, 30),
                              MakeFieldSpec(0, "Ort", ctString, 30)};
  if (Session.CreateTable(Name, "", nullptr, true, nullptr, nullptr, nullptr, fields, 0, 5, u"", 0) < 0) std::abort();
}

}  // namespace KdbBench
