/*
 * Raises the exception with a message that the caller has already built as a string.
 */
#include "foundation/Precondition.h"

void CheckPrecondition(bool Condition, const std::string& Message) {
  if (!Condition) throw EcvPreconditionFailed(Message);
}
