/*
 * Finds a session's compiler and solver for the language calls and counts, per session, the
 * program runs on the stack. A TKdbLanguageRunMark raises the count while it lives, and
 * KdbRefuseDuringRun reads it to turn calls away. The counts are shared by the whole process and
 * are touched only under their lock.
 */
#include "programs/host/calls/KdbLanguageSession.h"

#include <mutex>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/modules/runtime/KdbCompilerList.h"
#include "language/solver/KdbCoreSolver.h"

namespace {

// Runs on the stack per session number (entry n - 1 for session n).
struct TRunMarks {
  std::mutex Lock;
  std::vector<int32_t> Depths;
};

TRunMarks& RunMarks() {
  static TRunMarks marks;
  return marks;
}

}  // namespace

TKdbCompiler& KdbLanguageCompiler(TKdbLocalSession& Session) {
  TKdbCompiler* compiler = KdbSessionCompiler(Session.GetSessionNo());
  if (compiler == nullptr) RaiseKdbEngineError(KdbErrorNotSupported, u"Compiler");
  return *compiler;
}

TKdbCoreSolver& KdbLanguageSolver(TKdbCompiler& Compiler) {
  TKdbCoreSolver* solver = Compiler.Solver();
  if (solver == nullptr) RaiseKdbEngineError(KdbErrorNotSupported, u"KestrelPL");
  return *solver;
}

bool KdbLanguageRunActive(int32_t SessionNo) {
  TRunMarks& marks = RunMarks();
  const std::lock_guard<std::mutex> guard(marks.Lock);
  // A number below 1 or beyond the table has never had a run marked, so it counts as idle.
  return SessionNo >= 1 && size_t(SessionNo) <= marks.Depths.size() && marks.Depths[size_t(SessionNo - 1)] > 0;
}

TKdbLanguageRunMark::TKdbLanguageRunMark(int32_t SessionNo) : FSessionNo(SessionNo) {
  TRunMarks& marks = RunMarks();
  const std::lock_guard<std::mutex> guard(marks.Lock);
  if (FSessionNo < 1) return;
  // New entries start at 0. A count and not a flag, so that the end of a nested run leaves the
  // outer one marked.
  if (marks.Depths.size() < size_t(FSessionNo)) marks.Depths.resize(size_t(FSessionNo));
  ++marks.Depths[size_t(FSessionNo - 1)];
}

TKdbLanguageRunMark::~TKdbLanguageRunMark() {
  TRunMarks& marks = RunMarks();
  const std::lock_guard<std::mutex> guard(marks.Lock);
  // A mark for a number below 1 added nothing, so it must take nothing away.
  if (FSessionNo >= 1 && size_t(FSessionNo) <= marks.Depths.size()) --marks.Depths[size_t(FSessionNo - 1)];
}

TKdbResult KdbRefuseDuringRun(TKdbLocalSession& Session, const char* CallName) {
  if (!KdbLanguageRunActive(Session.GetSessionNo())) return 0;
  KdbRecordLanguageError(Session, KdbErrorCommandNotAllowed, CallName);
  return KdbErrRun;
}

void KdbRecordLanguageError(TKdbLocalSession& Session, int32_t Code, const std::string& Argument) {
  Session.Services().SetError(Code, Argument);
}
