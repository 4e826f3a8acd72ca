/*
 * Answers the solver base with prepared values and records what it was asked, so that a test can
 * check both sides.
 */
#include "language/solver/tests/support/TestSolver.h"

#include "language/values/ValueCompare.h"

int16_t TTestSolver::CompareVariants(const TKdbVariant& Left, const TKdbVariant& Right, TKdbCollateFlags Flags) {
  return CompareValues(Left, Right, Flags, FServices, ErrorText);
}

void TTestSolver::ReportError(int32_t Code, const std::string& Argument) { Reported.emplace_back(Code, Argument); }

TKdbResult TTestSolver::EvaluateGuarded(const TKdbCode& Code, uint8_t Mode, TKdbVariant& Result, uint16_t& Level) {
  Codes.push_back(Code);
  Modes.push_back(Mode);
  // Answer and level are handed over even when Failure is not 0.
  KdbVarCopy(Result, Answer);
  Level = 3;
  return Failure;
}
