// The real language core with the core coder for sessions made by tests and
// fuzz targets: each session's coder asks the session's core solver (in a
// checking pass) for the values it needs at compile time.  While Tables is
// set, the core hands out the double's objects instead: the services of a
// table being created have no session whose columns the real coder could
// name.
#pragma once

#include <memory>
#include <vector>

#include "foundation/tests/support/LanguageDoubles.h"
#include "language/core/KdbLanguageCore.h"

class TSolverCompileTime;

class TSessionCore : public TKdbLanguageCore {
public:
  TSessionCore();
  ~TSessionCore() override;
  std::unique_ptr<IKdbCoderServices> CreateCoder(TKdbServices& Services) override;
  std::unique_ptr<IKdbSolverServices> CreateSolver(TKdbServices& Services) override;
  std::unique_ptr<IKdbVariablesServices> CreateVariables(TKdbStack& Stack, TKdbSorter& Sorter) override;
  std::unique_ptr<IKdbExternalCallsServices> CreateExternalCalls() override;

  TTestLanguageCore* Tables = nullptr;

private:
  std::vector<std::unique_ptr<TSolverCompileTime>> FCompileTimes;
};
