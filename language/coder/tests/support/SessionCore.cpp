/*
 * Each factory method checks Tables when it is called and passes the request either to the double
 * or to the base class. Switching Tables between two calls thus mixes objects of both kinds, so
 * set it before a session or environment is constructed.
 */
#include "language/coder/tests/support/SessionCore.h"

std::unique_ptr<IKdbCoderServices> TSessionCore::CreateCoder(TKdbServices& Services) {
  return Tables ? Tables->CreateCoder(Services) : TKdbLanguageCore::CreateCoder(Services);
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
