/*
 * Runs a callable and reports an EKdbEngine as its code; other exceptions pass through.
 */
#include "storage/tests/support/EngineErrors.h"

#include "foundation/KdbError.h"

int32_t EngineErrorOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EKdbEngine& e) {
    return e.ErrorCode;
  }
  return 0;
}
