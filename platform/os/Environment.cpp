/*
 * Looks up a process environment variable, treating an empty name as unset.
 */
#include "platform/os/Environment.h"

#include <cstdlib>

std::string SysGetEnvironmentVariable(const std::string& Name) {
  const char* value = Name.empty() ? nullptr : std::getenv(Name.c_str());
  return value ? std::string(value) : std::string();
}
