// Record walks: a sub-report runs its body once per record the SQL
// engine's query plan joins along the link model, unsorted or sorted on
// the engine sorter; and the opcodes that set a table's access order, key
// range and records.
//
// A walk read-locks the tables of its run set and their masters, saves the
// db context's positions, the stop flag and the solver's context, and gives
// every one of them back on every path, errors and exceptions included.
#include <memory>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbSorter.h"
#include "foundation/SqlServices.h"
#include "language/coder/KdbCoreCoder.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/compiler/KdbCompilerText.h"
#include "programs/modules/compiler/KdbModuleCodeWalk.h"
#include "programs/modules/printout/KdbPrintOut.h"
#include "programs/modules/runtime/KdbRuntimeLimits.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/KdbStackProbe.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbRelation.h"

namespace {

// A body whose wrapped values never finish stops after this many runs for
// one record.
constexpr int32_t KdbMaxBodyRepeats = 10000;

int32_t FirstTable(const TKdbByteSet& Set) {
  for (int32_t t = 1; t <= KdbMaxTableNo; ++t)
    if (ByteSetContains(Set, t)) return t;
  return 0;
}

// The keys of a sorted sub-report compared by the record table's relation.
struct TSortKeys {
  TKdbRelation* Relation = nullptr;
  TKdbIndexDef Definition{};
  size_t Length = 0;
};

bool KeyBefore(void* Data, const void* First, const void* Second, bool&, void*) {
  auto& keys = *static_cast<TSortKeys*>(Data);
  bool distinct = true;
  return keys.Relation->CompareKeys(TKdbConstBytes(static_cast<const uint8_t*>(First), keys.Length),
                                    TKdbConstBytes(static_cast<const uint8_t*>(Second), keys.Length), distinct,
                                    keys.Definition);
}

// Runs Restore when the scope ends, also by an exception.
template <class F>
struct TOnExit {
  F Restore;
  ~TOnExit() { Restore(); }
};
template <class F>
TOnExit(F) -> TOnExit<F>;

}  // namespace

struct TKdbRecordWalk {
  TKdbCompiler& C;
  TKdbSubReportRecord R;
  TKdbLocalSession& Session;
  TKdbCoreSolver& Solver;
  TKdbDbContext& Context;
  TKdbPrintOut& Out;
  TKdbByteSet TableSet{};
  TKdbByteSet RunSet{};
  TKdbCode Condition;  // empty: every record
  int32_t Body = 0;
  std::unique_ptr<IKdbQueryExecutionPlan> Plan;

  TKdbRecordWalk(TKdbCompiler& Compiler, const TKdbSubReportRecord& Record, TKdbLocalSession& Session_,
                 TKdbCoreSolver& Solver_, TKdbDbContext& Context_)
      : C(Compiler), R(Record), Session(Session_), Solver(Solver_), Context(Context_), Out(*Compiler.FPrintOut),
        Body(Record.CodePos + KdbSubRecordSize + int32_t(Record.Condition.size())) {}

  int32_t Field(TKdbReportField F) const { return ReadReportSetting(Out.ReportBlock(), F); }

  void Cancel() { Session.SetCancelFlag(true); }
  bool Stopped() const {
    return C.FError > 0 || C.FStopFlag != 0 || Session.CancelFlag() ||
           (Session.UserBreakPermitted() && Session.AbortRequested());
  }
  void FailFromSolver(int32_t Error) {
    const TKdbServices& services = C.Services();
    C.Fail(Error, services.ErrorCode() == Error ? services.ErrorArg() : std::string());
  }

  void Run() {
    TKdbAdlModel& model = Session.LinkModel();
    TableSet = R.BodyTables;
    // In module mode a record not about the current table is no report's.
    if (C.FModuleMode && R.TopLevel && !ByteSetIsEmpty(TableSet) &&
        !ByteSetContains(TableSet, Context.CurrentTable()))
      R.TopLevel = 0;
    if (R.TopLevel) ByteSetAdd(TableSet, model.ActiveTables());
    TKdbByteSet conditionSet{};
    if (!PrepareCondition(conditionSet)) return;
    RunSet = ByteSetUnion(ByteSetUnion(TableSet, conditionSet), model.ActiveTables());
    ByteSetExclude(RunSet, 0);
    if (ByteSetIsEmpty(RunSet)) return;
    // Every table must be open in this session and seen by the context.
    for (int32_t t = 1; t <= KdbMaxTableNo; ++t) {
      if (!ByteSetContains(RunSet, t) || (Session.GetRelation(t) && Context.GetAccessor(t))) continue;
      C.Fail(KdbErrorInvalidTable, std::to_string(t));
      Cancel();
      return;
    }
    Solver.ResetAggregates(0, TableSet, false);
    {
      TKdbByteSet locked{};
      CollectMasterTables(Session, model, RunSet, locked);
      if (const TKdbResult lock = Session.ReadLockRelationSet(locked); lock < 0) {
        C.Fail(-lock);
        Cancel();
        return;
      }
      TOnExit unlock{[&] { Session.ReadUnlockRelationSet(locked); }};
      C.FSubReports.push_back(std::make_unique<TKdbSubReportRecord>(R));
      TOnExit pop{[&] { C.FSubReports.pop_back(); }};
      IKdbSqlServices* sql = SqlServices();
      Plan = sql ? sql->CreateQueryExecutionPlan(&Session) : nullptr;
      if (!Plan) {
        C.Fail(KdbErrorNotSupported);
        Cancel();
        return;
      }
      TOnExit freePlan{[&] { Plan.reset(); }};
      try {
        if (R.Sorted)
          RunSorted();
        else
          Walk(false);
      } catch (const EKdbEngine& E) {
        C.Fail(E.ErrorCode > 0 ? E.ErrorCode : KdbErrorException, WideToAnsi(E.Description));
        Cancel();
      } catch (const ESqlParser& E) {
        C.Fail(E.ErrorCode > 0 ? E.ErrorCode : KdbErrorException, WideToAnsi(E.Message()));
        Cancel();
      }
    }
    if (const TKdbResult updated = Solver.UpdateAggregates(ByteSetWith(TableSet, 0)); updated < 0 && C.FError <= 0)
      C.Fail(-updated);
    if (!Session.UserBreakPermitted()) Session.SetCancelFlag(false);
  }

  // The condition the records must meet: the record's compiled one, or a
  // text known at run time (the selection text or the value of the
  // record's expression), compiled and checked now.
  bool PrepareCondition(TKdbByteSet& ConditionSet) {
    if (!R.RunTime) {
      Condition = R.Condition;
      ConditionSet = R.ConditionTables;
      return true;
    }
    std::string text;
    if (R.Selection) {
      text = C.FSelectionText;
    } else if (!R.Condition.empty()) {
      TKdbVariant value;
      C.EvaluateCode(0, R.Condition, value);
      if (C.FError > 0) {
        Cancel();
        return false;
      }
      if (value.VType != KdbVtString) {
        C.Fail(KdbErrorTypeMismatch,
               WideToAnsi(EasyTypeName(uint16_t(value.VType))) + "->" + WideToAnsi(EasyTypeName(KdbVtString)));
        Cancel();
        return false;
      }
      text = WideToAnsi(value.Text);
    }
    if (TrimmedBlanks(text).empty()) return true;
    TKdbCoreCoder& coder = *C.Coder();
    TKdbCode code;
    if (const TKdbResult compiled = coder.CompileCondition(0, Context.CurrentTable(), AnsiToWide(text), ConditionSet,
                                                           code);
        compiled < 0) {
      C.Fail(-compiled, text);
      Cancel();
      return false;
    }
    TKdbDbContext* saved = Solver.SwapContext(&Context);
    TKdbVariant value;
    const TKdbResult checked = Solver.EvaluateAtCompileTime(0, code, value);
    Solver.SwapContext(saved);
    if (checked < 0) {
      C.Fail(-checked, coder.ErrorText.empty() ? text : WideToAnsi(coder.ErrorText));
      Cancel();
      return false;
    }
    Condition = std::move(code);
    return true;
  }

  // Positions, solver context and stop flag saved for one walk; the plan
  // built over the run set with Primary the link model's primary table.
  struct TWalkScope {
    TKdbRecordWalk& W;
    TKdbStack& Stack;
    TKdbDbContext* SavedContext = nullptr;
    uint8_t SavedStop = 0;
    TWalkScope(TKdbRecordWalk& Walk, int32_t Primary) : W(Walk), Stack(Walk.C.Services().Stack()) {
      PushDbContext(W.Context, Stack);
      TKdbAdlModel& model = W.Session.LinkModel();
      try {
        model.SetPrimaryTable(Primary);
        W.Plan->Build(&model, &W.Context, W.RunSet, u"");
      } catch (...) {
        PopDbContext(W.Context, Stack);
        throw;
      }
      SavedContext = W.Solver.SwapContext(&W.Context);
      SavedStop = W.C.FStopFlag;
      W.C.FStopFlag = 0;
    }
    ~TWalkScope() {
      W.C.FStopFlag = SavedStop;
      W.Solver.SwapContext(SavedContext);
      PopDbContext(W.Context, Stack);
    }
    TWalkScope(const TWalkScope&) = delete;
    TWalkScope& operator=(const TWalkScope&) = delete;
  };

  bool ConditionHolds() {
    if (Condition.empty()) return true;
    int32_t pair = 0;
    int32_t error = 0;
    const bool holds = Solver.EvaluateConditionIn(0, Condition, &Context, pair, error, KdbModeExecute);
    if (error > 0) {
      FailFromSolver(error);
      Cancel();
      return false;
    }
    return holds;
  }

  // Runs the body for the plan's row: page start, form letter and group
  // change first for a top-level record.  False when the walk ends.
  bool RunRecord(int16_t BodyTable) {
    if (Field(TKdbReportField::PageStartPending) != 0) {
      C.StartPage();
      if (C.FError > 0) return false;
    }
    if (R.TopLevel) {
      if (C.FFormLetterRun) {
        if (Field(TKdbReportField::PageStarted) != 0)
          WriteReportSetting(Out.ReportBlock(), TKdbReportField::PageStarted, 0);
        else
          C.NewPage();
      }
      C.CheckGroupChange(false);
    }
    const int16_t enclosing = Context.CurrentTable();
    if (BodyTable != 0) Context.SetCurrentTable(BodyTable);
    TOnExit back{[&] { Context.SetCurrentTable(enclosing); }};
    RunBody();
    return !Stopped();
  }

  // The body from its start, again while values wait in the print-out's
  // continuation slots.
  void RunBody() {
    for (int32_t round = 0;; ++round) {
      TKdbVariant result;
      C.RunByteCode(0, Body, result, TableSet);
      if (Stopped() || !Out.HasPendingSlots()) return;
      if (round == KdbMaxBodyRepeats) {
        Out.ClearSlots();
        return;
      }
    }
  }

  // After the last record of a report's walk: the group footer, and the
  // closing group check unless each group's header comes first.
  void CloseGroups() {
    if (C.FError > 0) return;
    C.RunSection(KdbSectionGroupFooter);
    if (Field(TKdbReportField::GroupHeaderFirst) == 0) C.CheckGroupChange(true);
  }

  // The records of the plan in its order; with Collect only each record's
  // key goes to the sorter.
  void Walk(bool Collect, TSortKeys* Keys = nullptr) {
    const int16_t enclosing = Context.CurrentTable();
    TKdbAccessor* current = Context.GetCurrentAccessor();
    const int32_t enclosingRecord = current ? current->RecNo() : 0;
    // Without an enclosing record a nested walk has no linked records.
    if (!R.TopLevel && enclosingRecord < 1) return;
    TWalkScope scope(*this, enclosing);
    if (!R.TopLevel) Plan->SetFixedRecord(enclosing, enclosingRecord);
    Plan->Rewind();
    // A nested body reads its own table as the current one: the record's
    // table, else the first of the run set besides the enclosing one.
    int16_t bodyTable = 0;
    if (!R.TopLevel) {
      TKdbByteSet others = RunSet;
      ByteSetExclude(others, enclosing);
      bodyTable = int16_t(ByteSetContains(RunSet, R.Table) ? R.Table
                          : FirstTable(others) != 0     ? FirstTable(others)
                                                        : FirstTable(RunSet));
    }
    TKdbSorter& sorter = C.Services().Sorter();
    while (!Stopped() && Plan->Next()) {
      if (!ConditionHolds()) {
        if (C.FError > 0) break;
        continue;
      }
      if (Collect) {
        TKdbAccessor* accessor = Context.GetAccessor(R.Table);
        TKdbIndexKey key;
        if (!accessor || accessor->BuildKey(Keys->Definition, key) < 0 || key.size() != Keys->Length) {
          C.Fail(KdbErrorReadFile);
          Cancel();
          break;
        }
        if (!sorter.AddRecord(key.data(), int16_t(key.size()))) {
          C.Fail(KdbErrorNoMemory);
          Cancel();
        }
        continue;
      }
      if (!RunRecord(bodyTable)) break;
    }
    if (!Collect && R.TopLevel) CloseGroups();
  }

  // Keys collected by a first walk, sorted, then the plan fixed on each
  // key's record in turn.
  void RunSorted() {
    TKdbRelation* relation = Session.GetRelation(R.Table);
    TKdbIndexDef definition{};
    ExpandKeyPartList(definition, R.IndexDef);
    if (!relation || !ByteSetContains(RunSet, R.Table) || IndexDefFieldCount(definition) == 0) {
      C.Fail(KdbErrorFaultyIndexDef);
      Cancel();
      return;
    }
    TSortKeys keys;
    keys.Relation = relation;
    keys.Definition = definition;
    keys.Length = size_t(GetKeyLength(definition));
    TKdbSorter& sorter = C.Services().Sorter();
    sorter.BeginSort();
    TOnExit endSort{[&] { sorter.EndSort(); }};
    Walk(true, &keys);
    if (C.FError > 0) return;
    sorter.Sort(&KeyBefore, &keys);
    TWalkScope scope(*this, R.Table);
    std::vector<uint8_t> key(keys.Length);
    while (!sorter.AtEnd() && !Stopped()) {
      sorter.ReadNext(key.data());
      int32_t recNo = 0;
      for (int32_t i = 3; i >= 0; --i) recNo = int32_t((uint32_t(recNo) << 8) | key[size_t(i)]);
      Plan->SetFixedRecord(R.Table, recNo);
      Plan->Rewind();
      const bool row = Plan->Next();
      if (Field(TKdbReportField::PageStartPending) != 0) {
        C.StartPage();
        if (C.FError > 0) break;
      }
      if (!row) break;
      if (!RunRecord(0)) break;
    }
    CloseGroups();
  }
};

int32_t TKdbCompiler::RunSubReport(int32_t& Position, const TKdbSubReportRecord&) {
  TKdbSubReportRecord record;
  if (!DecodeSubReportRecord(Code(), Position, record)) {
    Fail(KdbErrorBadCode);
    return FError;
  }
  Position = record.EndPos;
  ClearError();
  if (KdbStackHeadroom() < KdbActivationHeadroom) {
    Fail(KdbErrorNoMemory);
    return FError;
  }
  TKdbLocalSession* session = Session();
  TKdbCoreSolver* solver = Solver();
  if (!session || !solver || !DbContext() || !Coder()) {
    Fail(KdbErrorNotSupported);
    return FError;
  }
  TKdbRecordWalk walk(*this, record, *session, *solver, *DbContext());
  walk.Run();
  return FError;
}

bool SubReportRecordsFit(std::string_view Code) {
  TKdbModuleCodeWalk walk(Code);
  TKdbModuleInstruction instruction;
  while (walk.Next(instruction)) {
    if (instruction.Opcode != KdbMopSubReport) continue;
    TKdbSubReportRecord record;
    if (instruction.Cut || !DecodeSubReportRecord(Code, instruction.Pos + 1, record)) return false;
  }
  return true;
}

void TKdbCompiler::RunRecordOpcode(uint8_t Opcode, std::string& Text) {
  TKdbDbContext* context = DbContext();
  TKdbCoreSolver* solver = Solver();
  TKdbCoreCoder* coder = Coder();
  if (!context || !solver || !coder) {
    Fail(KdbErrorNotSupported);
    return;
  }
  const int16_t table = context->CurrentTable();
  TKdbAccessor* accessor = context->GetCurrentAccessor();
  TKdbRelation* relation = accessor ? accessor->GetRelation() : nullptr;
  switch (Opcode) {
    case KdbMopAppend:
    case KdbMopReplace: {
      int32_t error = 0;
      TKdbByteSet tables{};
      // A dry run (run flag off) checks the statement and writes nothing.
      const bool checkOnly = !solver->RunFlag;
      if (Opcode == KdbMopAppend)
        solver->ExecuteInsert(Text, checkOnly, error, tables, context);
      else
        solver->ExecuteUpdate(Text, checkOnly, error, context);
      if (error > 0) {
        const TKdbServices& services = Services();
        Fail(error, services.ErrorCode() == error ? services.ErrorArg() : std::string());
      }
      return;
    }
    case KdbMopCompileCondition: {
      TKdbByteSet tables{};
      TKdbCode code;
      if (const TKdbResult compiled = coder->CompileCondition(0, table, AnsiToWide(Text), tables, code); compiled < 0) {
        Fail(-compiled, Text);
        return;
      }
      Text = std::move(code);
      return;
    }
    default:
      break;
  }
  if (!relation) {
    Fail(KdbErrorInvalidTable, std::to_string(table));
    return;
  }
  switch (Opcode) {
    case KdbMopAccess: {
      const std::string name = TrimmedBlanks(Text);
      TKdbResult set = 0;
      if (SameText(name, "Markierung")) {
        set = accessor->SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex);
      } else if (SameText(name, "Nummer")) {
        set = accessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
      } else {
        const TKdbResult slot = relation->GetIndexNo(name);
        set = slot >= 0 && relation->CheckIndexOpen(slot, false)
                  ? accessor->SetAccessPath(KdbAccessIndex, uint8_t(slot))
                  : -KdbErrorInvalidAccess;
      }
      if (set < 0) Fail(KdbErrorInvalidAccess, Text);
      return;
    }
    case KdbMopFilter: {
      const size_t slash = Text.find('/');
      const std::string low = Text.substr(0, slash);
      const std::string high = slash == std::string::npos ? std::string() : Text.substr(slash + 1);
      if (const TKdbResult set = accessor->SetRangeText(accessor->IndexNo(), AnsiToWide(low), u',', AnsiToWide(high));
          set < 0)
        Fail(-set, Text);
      return;
    }
    case KdbMopSortBy: {
      TKdbKeyPartArray definition{};
      if (coder->BuildIndexDefinition(AnsiToWide(Text), table, definition) < 0) {
        Fail(KdbErrorAlreadyReported);
        return;
      }
      if (accessor->AccessMode() == KdbAccessMarkList) return;
      const TKdbResult slot = relation->FindOrCreateIndex(definition, false, false);
      if (slot < 0 || !relation->CheckIndexOpen(slot, false) ||
          accessor->SetAccessPath(KdbAccessIndex, uint8_t(slot)) < 0)
        Fail(KdbErrorAlreadyReported);
      return;
    }
    default:
      Fail(KdbErrorBadCode);
      return;
  }
}
