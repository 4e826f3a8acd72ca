// The environment variables of the process.
#pragma once

#include <string>

// The value of Name; empty when the process has no such variable.
std::string SysGetEnvironmentVariable(const std::string& Name);
