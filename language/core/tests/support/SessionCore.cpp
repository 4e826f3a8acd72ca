/*
 * Hands a session the parts of its language core, from the doubles while Tables is set and from
 * the real core otherwise. On the real path each new coder is linked to an adapter that passes
 * compile-time evaluation to the solver of the same services object. Tables is read at each call,
 * so a change affects later creations only.
 */
#include "language/core/tests/support/SessionCore.h"

#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "language/core/KdbCoreCoder.h"
#include "language/core/KdbCoreSolver.h"
#include "language/core/KdbStackProbe.h"

// The compile-time evaluation the coder asks for (NLoop, Choice), by the
// session's core solver in a checking pass.
class TSolverCompileTime : public IKdbCompileTimeServices {
public:
  explicit TSolverCompileTime(TKdbServices& Services) : FServices(Services) {}
  TKdbResult EvaluateAtCompileTime(int32_t, const TKdbCode& Code, TKdbVariant& Result) override {
    auto* solver = dynamic_cast<TKdbCoreSolver*>(FServices.Solver());
    if (!solver) return -KdbErrorNotSupported;
    // The solver also serves the session, so its flag is saved and put back after the pass.
    const bool run = solver->RunFlag;
    solver->RunFlag = false;
    int32_t position = 1;
    uint16_t level = 0;
    const uint16_t error = solver->Evaluate(0, Code, position, 0, Result, level);
    solver->RunFlag = run;
    // Both 0 and 0xFFFF count as success; another code comes back negated, so 5 becomes -5.
    return error == 0 || error == 0xFFFF ? 0 : -int32_t(error);
  }
  bool HasStackRoom() override { return !KdbStackIsLow(); }
  int32_t FindExternalCall(const std::string&) override { return -1; }
  std::string GetExternalCallName(int32_t) override { return {}; }

private:
  TKdbServices& FServices;
};

// Defined here, where TSolverCompileTime is complete, because the vector's unique_ptr must be able
// to delete it.
TSessionCore::TSessionCore() = default;
TSessionCore::~TSessionCore() = default;

std::unique_ptr<IKdbCoderServices> TSessionCore::CreateCoder(TKdbServices& Services) {
  if (Tables) return Tables->CreateCoder(Services);
  auto coder = std::make_unique<TKdbCoreCoder>(Services);
  // The coder gets a raw pointer, so this core must outlive it; growth of the vector moves the
  // owners, not the adapters.
  FCompileTimes.push_back(std::make_unique<TSolverCompileTime>(Services));
  coder->SetCompileTimeServices(FCompileTimes.back().get());
  return coder;
}

std::unique_ptr<IKdbSolverServices> TSessionCore::CreateSolver(TKdbServices& Services) {
  return Tables ? Tables->CreateSolver(Services) : TKdbLanguageCore::CreateSolver(Services);
}

std::unique_ptr<IKdbVariablesServices> TSessionCore::CreateVariables(TKdbStack& Stack, TKdbSorter& Sorter) {
  return Tables ? Tables->CreateVariables(Stack, Sorter) : TKdbLanguageCore::CreateVariables(Stack, Sorter);
}

std::unique_ptr<IKdbExternalCallsServices> TSessionCore::CreateExternalCalls() {
  return Tables ? Tables->CreateExternalCalls() : TKdbLanguageCore::CreateExternalCalls();
}
