// KestrelPL calculations and conditions (see KdbKplCalculation.h).
#include "language/solver/KdbKplCalculation.h"

#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreSolver.h"
#include "storage/KdbCalculation.h"

namespace {

// The callers need Compile and CompileCondition of the core class, so the session's coder is cast
// down to it. Null services, no coder and a coder of another class all end in the same
// KdbErrorNotSupported, which lets callers use the reference unchecked.
TKdbCoreCoder& CoderOf(TKdbServices* Services) {
  auto* coder = Services ? dynamic_cast<TKdbCoreCoder*>(Services->Coder()) : nullptr;
  if (!coder) RaiseKdbEngineError(KdbErrorNotSupported, u"KestrelPL coder");
  return *coder;
}

TKdbCoreSolver& SolverOf(TKdbServices* Services) {
  auto* solver = Services ? dynamic_cast<TKdbCoreSolver*>(Services->Solver()) : nullptr;
  if (!solver) RaiseKdbEngineError(KdbErrorNotSupported, u"KestrelPL solver");
  return *solver;
}

// The tables of the context, with its current table: the open tables a
// text of the context may name.
TKdbByteSet ContextTables(const TKdbDbContext& Context) {
  TKdbByteSet tables{};
  for (int32_t i = 0; i < Context.TableCount(); ++i) ByteSetInclude(tables, Context.TableOrder()[size_t(i)]);
  // The current table is added separately because it need not be in the table order; a number of 0
  // or below means there is none.
  if (Context.CurrentTable() > 0) ByteSetInclude(tables, Context.CurrentTable());
  return tables;
}

// The solver's run flag and strict typing, put back on every path.
class TEvaluationSettings {
public:
  // FRun takes the caller's flag in the initializer list, before the body overwrites it;
  // SetStrictTyping hands back the setting it replaces.
  explicit TEvaluationSettings(TKdbCoreSolver& Solver) : FSolver(Solver), FRun(Solver.RunFlag) {
    FSolver.RunFlag = true;
    FStrict = FSolver.SetStrictTyping(true);
  }
  // Also runs while an exception unwinds, so a raising evaluation cannot leave the session's
  // solver in run mode or strict typing.
  ~TEvaluationSettings() {
    FSolver.SetStrictTyping(FStrict);
    FSolver.RunFlag = FRun;
  }
  TEvaluationSettings(const TEvaluationSettings&) = delete;
  TEvaluationSettings& operator=(const TEvaluationSettings&) = delete;

private:
  TKdbCoreSolver& FSolver;
  bool FRun;
  bool FStrict = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// Calculations

TKdbKplCalculation::TKdbKplCalculation(TKdbServices* Services, std::u16string Text)
    : TKdbContextCalculation(Services, std::move(Text)) {}

void TKdbKplCalculation::Unprepare() {
  FCode.clear();
  FTableSet = {};
  FPreparedTable = 0;
}

// Works on local code and tables and moves them into the members last, so a text that fails to
// compile or check leaves the members as they were.
void TKdbKplCalculation::CompileInContext(TKdbDbContext& Context) {
  TKdbCoreCoder& coder = CoderOf(FServices);
  TKdbCoreSolver& solver = SolverOf(FServices);
  int32_t pos = 1;
  TKdbByteSet tables{};
  TKdbCode code;
  const TKdbResult compiled = coder.Compile(0, Context.CurrentTable(), pos, FText, tables, code, ContextTables(Context));
  // A failure comes back as the negated error number: a result of -50 raises error 50.
  if (compiled < 0) RaiseKdbEngineError(-compiled, coder.ErrorText);
  // A checking pass finds what compiles but cannot be evaluated, and text
  // the compiler left unread.
  TKdbVariant value;
  int32_t position = 1;
  uint16_t level = 0;
  // Mode 0 rather than KdbModeExecute, and the value is dropped. Errors that depend on running,
  // such as the division in "Nr / 0", pass here and appear only in EvaluateInContext.
  const uint16_t error = solver.EvaluateIn(0, code, position, 0, &Context, value, level);
  // KdbEvaluateVolatile counts as success in this pass, so such code is kept.
  if (error != 0 && error != KdbEvaluateVolatile) RaiseKdbEngineError(error, solver.ErrorText);
  // Positions count from 1, so code of 10 bytes is used up when position is 11; at 10 or less
  // something is left over.
  if (position <= int32_t(code.size())) RaiseKdbEngineError(KdbErrorSyntax, FText);
  FCode = std::move(code);
  FTableSet = tables;
}

void TKdbKplCalculation::EvaluateInContext(TKdbDbContext& Context, TKdbVariant& Value) {
  // Cleared before anything can raise, so a missing solver does not leave the previous record's
  // result in Value.
  KdbVarClear(Value);
  TKdbCoreSolver& solver = SolverOf(FServices);
  uint16_t error = 0;
  {
    // The block ends the settings' life right after the evaluation; the caller's settings are back
    // before an error is raised.
    TEvaluationSettings settings(solver);
    int32_t position = 1;
    uint16_t level = 0;
    error = solver.EvaluateIn(0, FCode, position, KdbModeExecute, &Context, Value, level);
  }
  if (error != 0) RaiseKdbEngineError(error, solver.ErrorText);
}

// ---------------------------------------------------------------------------
// Conditions

TKdbKplCondition::TKdbKplCondition(TKdbServices* Services, std::u16string Text)
    : TKdbContextCondition(Services, std::move(Text)) {}

// Taking over the code lets the clone evaluate without a Prepare of its own.
TKdbKplCondition::TKdbKplCondition(const TKdbKplCondition& Other) : TKdbContextCondition(Other), FCode(Other.FCode) {}

std::unique_ptr<TKdbCondition> TKdbKplCondition::Clone() const {
  // The copy constructor is protected, which std::make_unique could not reach; a member can call
  // it through new.
  return std::unique_ptr<TKdbCondition>(new TKdbKplCondition(*this));
}

void TKdbKplCondition::Unprepare() {
  // Empty code is what EvaluateInContext recognises as uncompiled, so evaluating after this raises
  // until the condition is prepared again.
  FCode.clear();
  FPreparedTable = 0;
}

void TKdbKplCondition::CompileInContext(TKdbDbContext& Context) {
  TKdbCoreCoder& coder = CoderOf(FServices);
  TKdbByteSet tables{};
  TKdbCode code;
  // No trial evaluation follows, unlike for calculations: a comparison of mismatched types
  // compiles and raises only when evaluated. The table set is needed for the call alone.
  const TKdbResult compiled = coder.CompileCondition(0, Context.CurrentTable(), FText, tables, code);
  if (compiled < 0) RaiseKdbEngineError(-compiled, coder.ErrorText);
  FCode = std::move(code);
}

bool TKdbKplCondition::EvaluateInContext(TKdbDbContext& Context) {
  if (FCode.empty()) RaiseKdbEngineError(KdbErrorInvalidCondition, FText);
  TKdbCoreSolver& solver = SolverOf(FServices);
  int32_t pair = 0;
  int32_t error = 0;
  const bool holds = solver.EvaluateConditionIn(0, FCode, &Context, pair, error, KdbModeExecute);
  // The error is separate from the truth value and is tested first, so a failed comparison is not
  // taken for a record that does not match.
  if (error != 0) RaiseKdbEngineError(error, solver.ErrorText);
  return holds;
}

// ---------------------------------------------------------------------------
// Factories

void RegisterKplFactories() {
  // Calculations and conditions have separate factory lists, so both can use the same slot number.
  TKdbCalculation::RegisterCalculationFactory(
      KdbKplFactorySlot, [](TKdbServices* Services, const std::u16string& Text) -> std::unique_ptr<TKdbCalculation> {
        return std::make_unique<TKdbKplCalculation>(Services, Text);
      });
  TKdbCondition::RegisterConditionFactory(
      KdbKplFactorySlot, [](TKdbServices* Services, const std::u16string& Text) -> std::unique_ptr<TKdbCondition> {
        return std::make_unique<TKdbKplCondition>(Services, Text);
      });
}

void UnregisterKplFactories() {
  TKdbCalculation::RegisterCalculationFactory(KdbKplFactorySlot, nullptr);
  TKdbCondition::RegisterConditionFactory(KdbKplFactorySlot, nullptr);
}
