/*
 * Passes the detail through the ANSI code page, which the message formatter works in.
 */
#include "language/values/tests/support/RoutineErrors.h"

#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"

std::string RoutineMessage(const TKdbRoutineError& Error) {
  if (Error.Code == 0) return {};
  return WideToUtf8(AnsiToWide(FormatEngineMessage(Error.Code, WideToAnsi(Error.Detail))));
}
