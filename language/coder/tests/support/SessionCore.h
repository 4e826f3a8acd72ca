// The real language core for sessions made by tests and fuzz targets.  While
// Tables is set, it hands out the double's objects instead: the services of
// a table being created have no session whose columns the real coder could
// name.
#pragma once

#include <memory>

#include "foundation/tests/support/LanguageDoubles.h"
#include "language/core/KdbLanguageCore.h"

class TSessionCore : public TKdbLanguageCore {
public:
  std::unique_ptr<IKdbCoderServices> CreateCoder(TKdbServices& Services) override;
  std::unique_ptr<IKdbSolverServices> CreateSolver(TKdbServices& Services) override;
  std::unique_ptr<IKdbVariablesServices> CreateVariables(TKdbStack& Stack, TKdbSorter& Sorter) override;
  std::unique_ptr<IKdbExternalCallsServices> CreateExternalCalls() override;

  TTestLanguageCore* Tables = nullptr;
};
