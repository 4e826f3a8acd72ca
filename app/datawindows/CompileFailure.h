// What the engine tells about a text that did not compile: the source as
// far as the compiler read it, the text of the result code and the
// session's last error message.  The dialogs that check formulas and
// conditions build their messages from it.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbError.h"

struct TCompileFailure {
  std::string Source;     // Windows-1252
  std::string CodeText;   // the text of the result code
  std::string LastError;  // the session's last engine message
};

// Code is the compile's result: negative, or the error position when the
// text itself is faulty; then the text of NotCompiled stands for it.
TCompileFailure ReadCompileFailure(int16_t Session, TKdbResult Code, TKdbResult NotCompiled);
