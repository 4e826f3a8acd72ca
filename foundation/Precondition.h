// The exception of a broken internal rule and the checks that raise it.
#pragma once

#include <string>

#include "platform/classlib/SysUtils.h"

KDB_DECLARE_EXCEPTION(EcvPreconditionFailed, Exception);

// Raises EcvPreconditionFailed with Message when Condition is false.
void CheckPrecondition(bool Condition, const std::string& Message);
// The same for a literal message, built only when the check fails: cheap
// enough for checks on every element access.
inline void CheckPrecondition(bool Condition, const char* Message) {
  if (!Condition) throw EcvPreconditionFailed(std::string(Message));
}
// An assertion hook kept in the calls; does nothing.
inline void DebugAssert(bool, const char*) {}
