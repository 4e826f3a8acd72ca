#include "language/core/KdbLanguageCore.h"

#include "foundation/Precondition.h"
#include "language/core/BuiltinRoutines.h"
#include "language/core/ExceptionObjectClass.h"
#include "language/core/ExternalCalls.h"
#include "language/core/KdbCoreCoder.h"
#include "language/core/KdbCoreSolver.h"
#include "language/core/KdbKplCalculation.h"
#include "language/core/KdbRoutineGlue.h"
#include "language/core/KdbRunTimeServices.h"
#include "language/core/KdbMarkRoutines.h"
#include "language/core/KdbMemoRoutines.h"
#include "language/core/KdbProgramRoutines.h"
#include "language/core/KdbTableRoutines.h"
#include "language/core/KdbVars.h"

std::unique_ptr<IKdbCoderServices> TKdbLanguageCore::CreateCoder(TKdbServices& Services) {
  return CreateKdbCoreCoder(Services);
}

std::unique_ptr<IKdbSolverServices> TKdbLanguageCore::CreateSolver(TKdbServices& Services) {
  auto* variables = dynamic_cast<TKdbVariables*>(&Services.Variables());
  CheckPrecondition(variables != nullptr, "The session's variables are not the language core's");
  return std::make_unique<TKdbCoreSolver>(Services, *variables);
}

std::unique_ptr<IKdbVariablesServices> TKdbLanguageCore::CreateVariables(TKdbStack& Stack, TKdbSorter& Sorter) {
  return std::make_unique<TKdbVariables>(Stack, Sorter);
}

std::unique_ptr<IKdbExternalCallsServices> TKdbLanguageCore::CreateExternalCalls() {
  return std::make_unique<TExternalCalls>();
}

void RegisterKdbLanguageCore() {
  RegisterLanguageCore(std::make_unique<TKdbLanguageCore>());
  RegisterExceptionClass();
  InstallCgiOutput();
  RegisterKplFactories();
  RegisterRoutineGlue();
  RegisterTableRoutines();
  RegisterMarkRoutines();
  RegisterMemoRoutines();
  RegisterProgramRoutines();
}

void ResetKdbLanguageCore() {
  ResetLanguageCore();
  UnregisterEasyClass(ExceptionClassName);
  ResetCgiOutput();
  UnregisterKplFactories();
  ResetBuiltinRoutines();
}
