/*
 * Reads the declarations of ByteCode.h line by line with one regular expression and reduces them
 * to the set of byte values in use. Values are kept by name while reading, so an alias resolves
 * against the declarations above it.
 */
#include "language/code/tests/support/OpcodeDeclarations.h"

#include <cctype>
#include <fstream>
#include <map>
#include <regex>

std::filesystem::path SourceRoot() { return KDB_SOURCE_ROOT; }

std::vector<TOpcodeDeclaration> ReadOpcodeDeclarations() {
  std::ifstream header(SourceRoot() / "language" / "code" / "ByteCode.h");
  const std::regex declaration(R"(^constexpr\s+uint8_t\s+(oc\w+)\s*=\s*(\d+|oc\w+)\s*;)");
  std::vector<TOpcodeDeclaration> found;
  std::map<std::string, int32_t> values;
  std::string line;
  for (int32_t number = 1; std::getline(header, line); ++number) {
    std::smatch m;
    if (!std::regex_search(line, m, declaration)) continue;
    TOpcodeDeclaration d;
    d.Name = m[1];
    d.Line = number;
    if (std::isdigit(static_cast<unsigned char>(m.str(2)[0]))) {
      d.Value = std::stoi(m[2]);
    } else {
      d.AliasOf = m[2];
      const auto other = values.find(d.AliasOf);
      // An alias whose target has not been read yet gets -1, which the range test in
      // DeclaredOpcodes then leaves out of the set.
      d.Value = other == values.end() ? -1 : other->second;
    }
    values[d.Name] = d.Value;
    found.push_back(d);
  }
  return found;
}

std::set<uint8_t> DeclaredOpcodes() {
  std::set<uint8_t> bytes;
  for (const TOpcodeDeclaration& d : ReadOpcodeDeclarations())
    if (d.Value >= 0 && d.Value <= 255) bytes.insert(uint8_t(d.Value));
  return bytes;
}
