// What every call of the language call interface shares: the session
// check and routing, the session's compiler, and the mark of a program run
// on the stack that keeps the calls which free or replace the running code
// away from it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "access/KdbCallRouting.h"
#include "access/KdbEngineInterface.h"
#include "programs/modules/compiler/KdbCompiler.h"

class TKdbCoreSolver;
class TKdbRemoteSession;

// The session's compiler, made on first use.
TKdbCompiler& KdbLanguageCompiler(TKdbLocalSession& Session);
// The compiler's solver; raises "not supported" for a compiler without one.
TKdbCoreSolver& KdbLanguageSolver(TKdbCompiler& Compiler);

// Operation(session, compiler) inside the entry frame for an open local
// session: -105 for a session that is not open, -107 for a remote one.
template <class TOperation>
TKdbResult KdbRouteLanguageCall(TKdbSessionHandle Session, TOperation&& Operation) {
  return KdbRouteSessionCall(
      Session, true, [](TKdbRemoteSession&) { return KdbErrNotSupported; },
      [&](TKdbLocalSession& Local) { return Operation(Local, KdbLanguageCompiler(Local)); });
}

// True while a run of the session's program is on the stack.
bool KdbLanguageRunActive(int32_t SessionNo);

// Marks a run of the session's program for its lifetime.
class TKdbLanguageRunMark {
public:
  explicit TKdbLanguageRunMark(int32_t SessionNo);
  ~TKdbLanguageRunMark();
  TKdbLanguageRunMark(const TKdbLanguageRunMark&) = delete;
  TKdbLanguageRunMark& operator=(const TKdbLanguageRunMark&) = delete;

private:
  int32_t FSessionNo;
};

// While the session's run is on the stack: error 82 naming CallName
// recorded, and -62.  Otherwise 0.
TKdbResult KdbRefuseDuringRun(TKdbLocalSession& Session, const char* CallName);

// Records engine error Code with Argument as the session's last error.
void KdbRecordLanguageError(TKdbLocalSession& Session, int32_t Code, const std::string& Argument);
