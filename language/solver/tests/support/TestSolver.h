// A solver without an evaluator, for tests of what the solver base holds:
// the value arithmetic, the object table and the comparison of values.
// Evaluating records the code and answers with Answer, Failure and level 3;
// comparing uses the given services' collation.
#pragma once

#include <string>
#include <vector>

#include "foundation/KdbServices.h"
#include "language/solver/KdbSolver.h"

class TTestSolver : public TKdbSolver {
public:
  TTestSolver(uint16_t Session, const TKdbServices& Services) : TKdbSolver(Session), FServices(Services) {}

  int16_t CompareVariants(const TKdbVariant& Left, const TKdbVariant& Right, TKdbCollateFlags Flags) override;

  // Kept in Reported.
  void ReportError(int32_t Code, const std::string& Argument) override;
  TKdbResult EvaluateGuarded(const TKdbCode& Code, uint8_t Mode, TKdbVariant& Result, uint16_t& Level) override;
  bool AnalyseCondition(int32_t, TKdbCode&, int32_t&, int32_t&, uint8_t) override { return true; }
  TKdbResult ValidateCondition(uint16_t&, TKdbCode&, uint8_t) override { return 0; }
  void ExecuteAssignments(const TKdbCode&, bool, int32_t&, bool) override {}
  void ExecuteUpdate(const TKdbCode&, bool, int32_t&, TKdbDbContext*) override {}
  int32_t EvaluateOnRecord(int16_t, const uint8_t*, TKdbVariant&, const TKdbCode&, uint16_t&) override { return 0; }
  bool IsTypeCompatible(int32_t, int32_t, bool) override { return true; }
  TKdbDbContext* GetContext() override { return nullptr; }
  TKdbDbContext* SwapContext(TKdbDbContext*) override { return nullptr; }
  TKdbAccessor* GetAccessor(int16_t) override { return nullptr; }
  TKdbResult ReadFieldValue(const uint8_t*, int32_t, int32_t&, int16_t&, int16_t&) override { return -1; }
  int32_t GetRangeQuality() override { return 0; }
  void ClearRangeQuality() override {}

  std::vector<std::pair<int32_t, std::string>> Reported;
  TKdbVariant Answer;
  TKdbResult Failure = 0;
  std::vector<TKdbCode> Codes;
  std::vector<uint8_t> Modes;

private:
  const TKdbServices& FServices;
};
