// Test aid: the message a routine's error shows the user.
#pragma once

#include <string>

#include "language/values/KdbRoutineError.h"

// The engine message with the detail in its "%s", as UTF-8; empty for no
// error.
std::string RoutineMessage(const TKdbRoutineError& Error);
