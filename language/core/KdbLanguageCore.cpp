/*
 * Builds the objects that make up a session's language side, and enters this factory into the
 * program together with the language's class, output and routine registrations. The factories pass
 * ownership to their caller. The solver is made over the variables object that the services
 * already hold, so the variables have to exist first. The reset function takes registrations back
 * so that a later test can start anew.
 */
#include "language/core/KdbLanguageCore.h"

#include "foundation/Precondition.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/values/ExceptionObjectClass.h"
#include "language/solver/ExternalCalls.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/solver/KdbKplCalculation.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/routines/KdbRunTimeServices.h"
#include "language/routines/KdbMarkRoutines.h"
#include "language/routines/KdbMemoRoutines.h"
#include "language/routines/KdbProgramRoutines.h"
#include "language/routines/KdbTableRoutines.h"
#include "language/values/KdbVars.h"

std::unique_ptr<IKdbCoderServices> TKdbLanguageCore::CreateCoder(TKdbServices& Services) {
  return CreateKdbCoreCoder(Services);
}

std::unique_ptr<IKdbSolverServices> TKdbLanguageCore::CreateSolver(TKdbServices& Services) {
  // The solver needs the concrete TKdbVariables, not the interface, so variables of another
  // implementation are refused here; without the check the dereference below would follow a null
  // pointer.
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
