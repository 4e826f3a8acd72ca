// What the session's coder asks of the solver while it compiles, and the
// report of run-time errors through the coder's printer.
#include <algorithm>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/MemberAttributes.h"
#include "language/solver/ExternalCalls.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/os/KdbStackProbe.h"
#include "platform/classlib/CodePages.h"

TKdbCoreCoder* TKdbCoreSolver::SessionCoder() const { return dynamic_cast<TKdbCoreCoder*>(FServices.Coder()); }

void TKdbCoreSolver::AttachToCoder() {
  TKdbCoreCoder* coder = SessionCoder();
  if (coder == nullptr || coder->CompileTimeServices() != nullptr) return;
  coder->SetCompileTimeServices(this);
  // The coder is looked up at each report: the report must not outlive it.
  SetCodeErrorReport([this](int32_t Error, const std::u16string& Detail, const TKdbCode& Code, int32_t,
                            int32_t Reached, uint8_t Mode, uint16_t ClassId) {
    if (TKdbCoreCoder* current = SessionCoder())
      current->ReportCodeError(Error, WideToAnsi(Detail), Mode, Reached, Code, ClassId);
    else
      FServices.SetError(Error, WideToAnsi(Detail));
  });
}

void TKdbCoreSolver::DetachFromCoder() {
  TKdbCoreCoder* coder = SessionCoder();
  if (coder != nullptr && coder->CompileTimeServices() == this) coder->SetCompileTimeServices(nullptr);
}

namespace {

// A compile changes nothing: no execution, no errors reported at once (the
// coder reports the failure with the source text), no state left.  Self is
// the temporary object of the class compiled for, 0 without one.
struct TCompileTimeState {
  TCompileTimeState(TKdbCoreSolver& Solver_, TKdbCodeErrorReport& Report_, int32_t ClassId)
      : Solver(Solver_), Report(Report_), RunFlag(Solver_.RunFlag), ReportErrors(Solver_.ReportErrors),
        Saved(std::move(Report_)) {
    Solver.RunFlag = false;
    Solver.ReportErrors = false;
    Report = [](int32_t, const std::u16string&, const TKdbCode&, int32_t, int32_t, uint8_t, uint16_t) {};
    if (ClassId != 0) Self = Solver.NewObject(ClassId);
  }
  ~TCompileTimeState() {
    Solver.FreeObject(Self);
    Solver.RunFlag = RunFlag;
    Solver.ReportErrors = ReportErrors;
    Report = std::move(Saved);
  }
  TCompileTimeState(const TCompileTimeState&) = delete;
  TCompileTimeState& operator=(const TCompileTimeState&) = delete;

  TKdbCoreSolver& Solver;
  TKdbCodeErrorReport& Report;
  bool RunFlag;
  bool ReportErrors;
  TKdbCodeErrorReport Saved;
  int32_t Self = 0;
};

// The condition reader's analysis: both sides of every AND and OR read, as
// a validation of a stored condition reads them.
constexpr uint8_t ConditionAnalysis = 0;

}  // namespace

TKdbResult TKdbCoreSolver::EvaluateAtCompileTime(int32_t ClassId, const TKdbCode& Code, TKdbVariant& Result) {
  const TCompileTimeState state(*this, FCodeErrorReport, ClassId);
  int32_t position = 1;
  uint16_t level = 0;
  const uint16_t error = Evaluate(static_cast<int16_t>(state.Self), Code, position, 0, Result, level);
  if (error == 0 || error == KdbEvaluateVolatile) return 0;
  if (TKdbCoreCoder* coder = SessionCoder()) coder->ErrorText = ErrorText;
  return -static_cast<int32_t>(error);
}

TKdbResult TKdbCoreSolver::CheckConditionAtCompileTime(int32_t ClassId, const TKdbCode& Code) {
  const TCompileTimeState state(*this, FCodeErrorReport, ClassId);
  // The reader inserts its skips into the code it reads: it reads a copy.
  TKdbCode copy = Code;
  uint16_t level = 0;
  const TKdbResult result = ValidateConditionFor(static_cast<int16_t>(state.Self), level, copy, ConditionAnalysis);
  if (result < 0)
    if (TKdbCoreCoder* coder = SessionCoder()) coder->ErrorText = ErrorText;
  return result;
}

TKdbResult TKdbCoreSolver::EvaluateIndexExpression(int16_t TableNo, const TKdbCode& Code, TKdbVariant& Value) {
  int32_t pos = 1;
  uint16_t level = 0;
  // A table being opened has no accessor yet: its columns are read for
  // the type through a scratch one.
  std::unique_ptr<TKdbDbContext> scratch;
  TKdbLocalSession* session = LocalSession();
  TKdbRelation* relation = session && TableNo >= 1 && TableNo <= 254 ? session->GetRelation(TableNo) : nullptr;
  if (relation && !GetAccessor(TableNo))
    scratch = std::make_unique<TKdbDbContext>(
        *session, std::make_unique<TKdbAccessor>(uint16_t(session->GetSessionNo()), relation->Name(), TableNo));
  const uint16_t evaluated = scratch ? EvaluateIn(0, Code, pos, 0, scratch.get(), Value, level)
                                     : Evaluate(0, Code, pos, 0, Value, level);
  if (evaluated != 0 && evaluated != KdbEvaluateVolatile) return -int32_t(evaluated);
  return 0;
}

int32_t TKdbCoreSolver::NewAggregateObject(int32_t ClassId) { return std::max(NewObject(ClassId), 0); }

bool TKdbCoreSolver::HasStackRoom() { return !KdbStackIsLow(); }

int32_t TKdbCoreSolver::FindExternalCall(const std::string& Name) {
  auto* calls = dynamic_cast<TExternalCalls*>(&FServices.ExternalCalls());
  int32_t number = 0;
  TMemberAttributes attributes;
  return calls != nullptr && calls->FindFunction(Name, number, attributes) ? number : -1;
}

std::string TKdbCoreSolver::GetExternalCallName(int32_t Number) {
  auto* calls = dynamic_cast<TExternalCalls*>(&FServices.ExternalCalls());
  TMemberAttributes attributes;
  return calls != nullptr && calls->GetFunctionAttributes(Number, attributes) ? attributes.Name : std::string();
}
