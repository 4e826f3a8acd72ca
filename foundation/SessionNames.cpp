/*
 * Splits a session name by searching for its first "@".
 */
#include "foundation/SessionNames.h"

bool IsRemoteDatabaseName(std::string_view Name) { return Name.find('@') != std::string_view::npos; }

// Without "@" find gives npos, and substr then takes the whole name.
std::string ExtractDatabaseName(std::string_view Name) { return std::string(Name.substr(0, Name.find('@'))); }

std::string ExtractServerName(std::string_view Name) {
  const size_t at = Name.find('@');
  return at == std::string_view::npos ? std::string() : std::string(Name.substr(at + 1));
}
