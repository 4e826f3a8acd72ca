// The core solver's side of the routine API (RoutineApi.h): every member
// answers from the solver that owns the object, which hands it to each
// built-in routine it runs.  One object per solver, made with it; a call
// allocates nothing beyond what the reader it stands for does.
#pragma once

#include "language/solver/RoutineApi.h"

class TKdbCoreSolver;

class TKdbCoreRoutineApi final : public TKdbRoutineApi {
public:
  explicit TKdbCoreRoutineApi(TKdbCoreSolver& Solver) : FSolver(Solver) {}
  TKdbCoreRoutineApi(const TKdbCoreRoutineApi&) = delete;
  TKdbCoreRoutineApi& operator=(const TKdbCoreRoutineApi&) = delete;

  bool ReadArgList(TKdbArgStart Start, std::initializer_list<TKdbArg> Args, bool Close) override;
  bool Accept(TKdbPunct Punct) override;
  bool Expect(TKdbPunct Punct) override;
  TKdbArgForm PeekArgForm() override;
  int32_t PeekField(int16_t& Table, int16_t& Column) override;
  bool ReadFieldArg(TKdbFieldArg& Field) override;
  bool AcceptWholeArray(int32_t& VariableNo) override;
  const TKdbVariant* AcceptLastVariable() override;

  bool IsExecuting() override;
  bool IsExecutionPass() override;
  bool IsValidating() override;
  bool StrictTyping() override;
  void MarkVolatile() override;
  void EnterLevel(uint16_t Level) override;
  bool Fail(int32_t Code, std::u16string Detail) override;
  bool FailStoredByEngine() override;
  void SetErrorDetail(std::u16string Detail) override;
  bool EvaluateText(const std::u16string& Text, TKdbVariant& Value) override;

  TKdbAccessor* GetAccessor(int16_t Table) override;
  TKdbDbContext* GetContext() override;
  TKdbLocalSession* LocalSession() override;
  TKdbServices& Services() override;
  TKdbVariables& Variables() override;
  IKdbSolverServices& SolverServices() override;
  TKdbHostHooks& HostHooks() override;
  std::u16string& NoteText() override;

private:
  class TPendingViews;
  // One argument after Separator (the solver's NoSeparator for none).
  bool ReadArg(const TKdbArg& Arg, uint8_t Separator, TPendingViews& Views);
  // A literal or a variable alone as the argument at the position, read
  // without the solver's expression reader; false with nothing read for
  // anything else.
  bool ReadArgAlone(const TKdbArg& Arg, TPendingViews& Views);
  bool MayReadAlone() const;
  bool ReadTextLiteral(std::u16string& Text);
  bool ReadIntLiteral(int64_t& Value);
  const TKdbVariant* ReadVariableOfType(int32_t Type);

  TKdbCoreSolver& FSolver;
};
