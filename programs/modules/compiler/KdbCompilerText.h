#pragma once
// Small text helpers the compiler's and run-time's files share.

#include <string>

// Text without its leading and trailing blanks.
inline std::string TrimmedBlanks(const std::string& Text) {
  const size_t first = Text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(' ') - first + 1);
}

// The name of a file without its folder ("/" or "\" ends the folder).
inline std::string FileNameOnly(const std::string& Path) {
  const size_t slash = Path.find_last_of("/\\");
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}
