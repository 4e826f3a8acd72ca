// The interpreter of module byte code: one activation of RunByteCode per
// procedure call, section and sub-report body, all sharing the compiler's
// code buffer, db context, print-out and error state.
#include "language/modules/compiler/KdbCompiler.h"

#include "engine/KdbLocalSession.h"

void TKdbCompiler::AbortProgram() {
  Fail(114);
  if (TKdbLocalSession* session = Session()) session->SetCancelFlag(true);
}
