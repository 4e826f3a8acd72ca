/*
 * Moves whole files to and from strings in binary mode, so line ends and zero bytes pass
 * unchanged; neither function reports a failure.
 */
#include "access/tests/support/FileBytes.h"

#include <fstream>
#include <sstream>

std::string ReadFileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& Path, std::string_view Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), std::streamsize(Bytes.size()));
}
