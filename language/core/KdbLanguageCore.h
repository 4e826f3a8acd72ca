// The language core's start-up registration: it installs the factory of
// the session objects (coder, solver, variables, external calls),
// registers the language class "Exception" and installs
// the CGI output writer.  A program calls RegisterKdbLanguageCore once at
// start-up; tests take it back with ResetKdbLanguageCore.
#pragma once

#include <memory>

#include "foundation/LanguageServices.h"

class TKdbLanguageCore : public IKdbLanguageCore {
public:
  // The session's core coder; the services make it before the solver.
  std::unique_ptr<IKdbCoderServices> CreateCoder(TKdbServices& Services) override;
  // A core solver over the session's variables, joined to the coder.
  std::unique_ptr<IKdbSolverServices> CreateSolver(TKdbServices& Services) override;
  std::unique_ptr<IKdbVariablesServices> CreateVariables(TKdbStack& Stack, TKdbSorter& Sorter) override;
  std::unique_ptr<IKdbExternalCallsServices> CreateExternalCalls() override;
};

void RegisterKdbLanguageCore();
void ResetKdbLanguageCore();
