// The statement, its command list, the frame every command shares, the
// splitting of nested queries into sub-commands and the binding of their
// results, and the table locks around a run.
//
// A text is parsed once into syntax commands.  Preparing splits them in
// place: every nested query moves into a sub-command and leaves the
// placeholder table "SplitQuery" behind; binding later gives each
// placeholder, in the order of splitting, the name of its sub-command's
// result.  Since the trees are rewritten, preparing again parses the text
// anew.
//
// No exception leaves SetSqlText, Prepare, Execute or Unprepare: an engine
// error is recorded and gives its negated code, any other exception is
// recorded as message 123 and gives -102 (Execute gives -60 for both).
#include "sql/KdbStatement.h"

#include <algorithm>

#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbServices.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQuery.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlParser.h"
#include "sql/KdbSqlSubqueries.h"
#include "sql/KdbWriteCommands.h"
#include "storage/KdbRelation.h"
#include "storage/RelationList.h"

namespace {

// The statement's entry frame: the operation's result, or the recorded
// exception's; an exception that is no engine error gives -102.
template <class TOperation>
TKdbResult RunStatementStep(TKdbLocalSession* Session, TOperation&& Operation) {
  const TKdbResult result = RunKdbEntryPoint(Session->Services(), std::forward<TOperation>(Operation));
  return result == -KdbErrorException ? KdbStatementException : result;
}

bool IsPlaceholder(const std::string& Name) { return Name == KdbSplitQueryName; }

// The 1-based character offset of Row and Column in Text.
int32_t TextPosition(const std::u16string& Text, int32_t Row, int32_t Column) {
  size_t offset = 0;
  for (int32_t row = 1; row < Row && offset < Text.size(); ++row) {
    const size_t end = Text.find(u'\n', offset);
    if (end == std::u16string::npos) break;
    offset = end + 1;
  }
  return int32_t(offset) + Column;
}

// An empty lock list: -1 first, zeros after it.
void StartLockList(TKdbNumberList& List) {
  List.fill(0);
  List[0] = -1;
}

// Appends Handle to the Count entries of List unless it is there, is no
// handle or the list is full; -1 follows the last entry while there is room.
void AddToLockList(TKdbNumberList& List, size_t& Count, int16_t Handle) {
  if (Handle <= 0 || Count >= List.size()) return;
  const auto end = List.begin() + long(Count);
  if (std::find(List.begin(), end, Handle) != end) return;
  List[Count++] = Handle;
  if (Count < List.size()) List[Count] = -1;
}

void RemoveFromList(TKdbNumberList& List, int16_t Handle) {
  for (int16_t& entry : List) {
    if (entry < 0) return;
    if (entry == Handle) entry = 0;
  }
}

// Releases the locks of a run on every path; the lists outlive it.
class TStatementLocks {
public:
  TStatementLocks(TKdbLocalSession& Session, const TKdbNumberList& Read, const TKdbNumberList& Write)
      : FSession(Session), FRead(Read), FWrite(Write) {}
  ~TStatementLocks() {
    if (FReadLocked) ReadUnlockRelations(FSession, FRead);
    if (FWriteLocked) WriteUnlockRelations(FSession, FWrite);
  }
  TStatementLocks(const TStatementLocks&) = delete;
  TStatementLocks& operator=(const TStatementLocks&) = delete;

  bool Lock() {
    if (FSession.WriteLockRelations(FWrite) < 0) return false;
    FWriteLocked = true;
    if (FSession.ReadLockRelations(FRead) < 0) return false;
    FReadLocked = true;
    return true;
  }

private:
  TKdbLocalSession& FSession;
  const TKdbNumberList& FRead;
  const TKdbNumberList& FWrite;
  bool FReadLocked = false;
  bool FWriteLocked = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// The command list

TKdbCommandList::~TKdbCommandList() = default;

void TKdbCommandList::Clear() { Items.clear(); }

TKdbResult TKdbCommandList::SplitAll() {
  TKdbResult result = 0;
  for (const auto& command : Items) {
    result = command->Split();
    if (result < 0) return result;
  }
  return result;
}

void TKdbCommandList::InitNodes(TKdbSyntaxNodeVisitor& Visitor) {
  for (const auto& command : Items) {
    if (!command->TakesParameters()) continue;
    command->SyntaxCommand->Accept(Visitor);
    if (command->SubCommands) command->SubCommands->InitNodes(Visitor);
  }
}

TKdbResult TKdbCommandList::PrepareCommands() {
  TKdbResult result = 0;
  for (const auto& command : Items) {
    result = command->PrepareCommand();
    if (result < 0) return result;
  }
  return result;
}

TKdbResult TKdbCommandList::PrepareAll() {
  TKdbResult result = 0;
  for (const auto& command : Items) {
    result = command->Prepare();
    if (result < 0) return result;
  }
  return result;
}

TKdbResult TKdbCommandList::ExecuteAll() {
  TKdbResult sum = 0;
  for (const auto& command : Items) {
    // A correlated query runs whenever its enclosing query needs it.
    if (TKdbQuery* query = command->AsQuery(); query && query->IsCorrelated())
      continue;
    const TKdbResult result = command->Execute();
    if (result < 0) return result;
    sum += result;
  }
  return sum;
}

void TKdbCommandList::UnprepareAll() {
  for (const auto& command : Items) command->Unprepare();
}

// ---------------------------------------------------------------------------
// The command frame

TKdbCommand::TKdbCommand(TKdbLocalSession* Session_, std::unique_ptr<TKdbSqlCommand> SyntaxCommand_)
    : Session(Session_), SyntaxCommand(std::move(SyntaxCommand_)) {}

TKdbCommand::~TKdbCommand() {
  // The sub-commands go before the syntax command their queries refer to.
  SubCommands.reset();
  Context.reset();
}

TKdbDbContext* TKdbCommand::GetContext() { return Context.get(); }

TKdbResult TKdbCommand::Split() { return 0; }

void TKdbCommand::BindSubResults() {}

TKdbResult TKdbCommand::Plan() { return 0; }

TKdbResult TKdbCommand::Prepare() {
  try {
    SyntaxCommand->Resolve(GetContext(), 0);
  } catch (const EKdbEngine& e) {
    Session->Services().SetError(e.ErrorCode, e.Description);
    return KdbStatementEngineError;
  }
  return SubCommands ? SubCommands->PrepareAll() : 0;
}

TKdbResult TKdbCommand::Execute() { return SubCommands ? SubCommands->ExecuteAll() : 0; }

// A literal has no use for the parameters.
bool TKdbCommand::TakesParameters() const { return SubCommands || !SyntaxCommand->AcceptsLiteralsAlone(); }

void TKdbCommand::Unprepare() {
  SubCommands.reset();
  Context.reset();
}

TKdbResult TKdbCommand::PrepareCommand() {
  if (SubCommands) {
    const TKdbResult result = SubCommands->PrepareCommands();
    if (result < 0) return result;
  }
  BindSubResults();
  const TKdbResult resolved = Resolve();
  if (resolved < 0) return resolved;
  try {
    SyntaxCommand->ResolveValues(GetContext(), sqlIgnoreCase);
  } catch (const EKdbEngine& e) {
    Session->Services().SetError(e.ErrorCode, e.Description);
    return -e.ErrorCode;
  }
  return Plan();
}

void TKdbCommand::AddSubQuery(const std::string& Name, std::unique_ptr<TKdbSqlQuery> SyntaxQuery,
                              TKdbSqlCommand* OuterSyntaxCommand) {
  (void)Name;  // always the placeholder
  if (!SubCommands) SubCommands = std::make_unique<TKdbCommandList>();
  SyntaxQuery->SetEnclosingCommand(OuterSyntaxCommand);
  SubCommands->Add(Session, std::move(SyntaxQuery));
}

std::string TKdbCommand::GetSubResultName(int32_t Index) const {
  if (!SubCommands || Index < 0 || Index >= SubCommands->GetCount()) return {};
  TKdbQuery* query = SubCommands->GetItem(Index)->AsQuery();
  TKdbRelation* result = query ? query->GetFinalRelation() : nullptr;
  return result ? result->Name() : std::string();
}

// ---------------------------------------------------------------------------
// Splitting

namespace {

std::unique_ptr<TKdbSqlTablePrimitive> PlaceholderPrimitive() {
  return std::make_unique<TKdbSqlTableSimplePrimitive>(KdbSplitQueryName);
}

bool IsNamedTable(const TKdbSqlTablePrimitive& Primitive) { return Primitive.IsTable(); }

}  // namespace

void TKdbCommand::AddSplitQuery(std::unique_ptr<TKdbSqlTableExpression> TableExpression) {
  AddSubQuery(KdbSplitQueryName, std::make_unique<TKdbSqlQuery>(Session, std::move(TableExpression), nullptr),
              SyntaxCommand.get());
}

bool TKdbCommand::SplitPrimitiveInPlace(std::unique_ptr<TKdbSqlTablePrimitive>& Primitive) {
  if (auto* derived = dynamic_cast<TKdbSqlTableSimplePrimitive*>(Primitive.get())) {
    if (!derived->TableName.empty() || !derived->Subquery) return false;
    std::unique_ptr<TKdbSqlTableExpression> expression = derived->ReplaceSubqueryByTable(KdbSplitQueryName);
    AddSplitQuery(std::move(expression));
    return true;
  }
  if (dynamic_cast<TKdbSqlSelectExpression*>(Primitive.get())) {
    auto term = std::make_unique<TKdbSqlTableTerm>(std::move(Primitive));
    auto expression = std::make_unique<TKdbSqlTableExpression>(std::move(term));
    Primitive = PlaceholderPrimitive();
    AddSplitQuery(std::move(expression));
    return true;
  }
  return false;
}

void TKdbCommand::SplitRightTerms(std::unique_ptr<TKdbSqlTableTerm>& Terms) {
  if (!Terms->Next && IsNamedTable(*Terms->Primitive)) return;
  if (!Terms->Next && SplitPrimitiveInPlace(Terms->Primitive)) return;
  auto expression = std::make_unique<TKdbSqlTableExpression>(std::move(Terms));
  Terms = std::make_unique<TKdbSqlTableTerm>(PlaceholderPrimitive());
  AddSplitQuery(std::move(expression));
}

TKdbResult TKdbCommand::SplitTableExpression(TKdbSqlTableExpression& TableExpression) {
  TKdbSqlTableExpression& e = TableExpression;
  if (e.Next) {
    // Named tables on both sides of the set operation.
    if (e.Term->Next || (!IsNamedTable(*e.Term->Primitive) && !SplitPrimitiveInPlace(e.Term->Primitive))) {
      auto left = std::make_unique<TKdbSqlTableExpression>(std::move(e.Term));
      e.Term = std::make_unique<TKdbSqlTableTerm>(PlaceholderPrimitive());
      AddSplitQuery(std::move(left));
    }
    TKdbSqlTableExpression& right = *e.Next;
    if (right.Next || right.Term->Next ||
        (!IsNamedTable(*right.Term->Primitive) && !SplitPrimitiveInPlace(right.Term->Primitive))) {
      std::unique_ptr<TKdbSqlTableExpression> rest = std::move(e.Next);
      e.Next = std::make_unique<TKdbSqlTableExpression>(std::make_unique<TKdbSqlTableTerm>(PlaceholderPrimitive()));
      AddSplitQuery(std::move(rest));
    }
    return 0;
  }
  TKdbSqlTableTerm& term = *e.Term;
  if (term.Next) {
    if (!IsNamedTable(*term.Primitive)) SplitPrimitiveInPlace(term.Primitive);
    SplitRightTerms(term.Next);
    return 0;
  }
  if (auto* block = dynamic_cast<TKdbSqlSelectExpression*>(term.Primitive.get())) {
    SplitCondition(block->Where.get());
    SplitCondition(block->Having.get());
    return 0;
  }
  // A bracketed set operation standing alone reads its sub-query's result.
  if (!IsNamedTable(*term.Primitive)) SplitPrimitiveInPlace(term.Primitive);
  return 0;
}

TKdbResult TKdbCommand::SplitCondition(TKdbSearchCondition* SearchCondition) {
  for (TKdbSearchCondition* c = SearchCondition; c; c = c->Next.get())
    for (TKdbBooleanTerm* t = c->Term.get(); t; t = t->Next.get()) {
      TKdbBooleanFactor* factor = t->Factor.get();
      if (!factor) continue;
      if (auto* comparison = dynamic_cast<TKdbSqlSubQueryComparison*>(factor)) {
        if (std::unique_ptr<TKdbSqlQuery> query = comparison->DetachQuery()) {
          AddSubQuery(KdbSplitQueryName, std::move(query), SyntaxCommand.get());
          for (std::unique_ptr<TKdbSqlQuery>& probe : comparison->MakeProbes())
            AddSubQuery(KdbSplitQueryName, std::move(probe), SyntaxCommand.get());
        }
      } else if (factor->SubCondition) {
        SplitCondition(factor->SubCondition.get());
      }
    }
  return 0;
}

// ---------------------------------------------------------------------------
// Binding

void TKdbCommand::BindSubResultNames(TKdbSqlTableExpression& TableExpression, int32_t& Counter) {
  for (TKdbSqlTableExpression* e = &TableExpression; e; e = e->Next.get())
    for (TKdbSqlTableTerm* t = e->Term.get(); t; t = t->Next.get()) {
      if (auto* table = dynamic_cast<TKdbSqlTableSimplePrimitive*>(t->Primitive.get())) {
        if (IsPlaceholder(table->TableName)) table->TableName = GetSubResultName(Counter++);
        continue;
      }
      auto* block = dynamic_cast<TKdbSqlSelectExpression*>(t->Primitive.get());
      if (!block) continue;
      for (int32_t i = 0; i < block->From.GetCount(); ++i) {
        TKdbSqlTableReference* reference = block->From.GetItem(i);
        if (!reference->IsJoin && IsPlaceholder(reference->TableName))
          reference->TableName = GetSubResultName(Counter++);
      }
      BindSubQueryComparisons(block->Where.get(), Counter);
      BindSubQueryComparisons(block->Having.get(), Counter);
    }
}

void TKdbCommand::BindSubQueryComparisons(TKdbSearchCondition* SearchCondition, int32_t& Counter) {
  for (TKdbSearchCondition* c = SearchCondition; c; c = c->Next.get())
    for (TKdbBooleanTerm* t = c->Term.get(); t; t = t->Next.get()) {
      TKdbBooleanFactor* factor = t->Factor.get();
      if (!factor) continue;
      if (auto* comparison = dynamic_cast<TKdbSqlSubQueryComparison*>(factor)) {
        comparison->SetResultRelation(Session, GetSubResultName(Counter++));
        for (int32_t i = 0; i < comparison->ProbeCount(); ++i)
          comparison->SetProbeResult(i, Session, GetSubResultName(Counter++));
      } else if (factor->SubCondition)
        BindSubQueryComparisons(factor->SubCondition.get(), Counter);
    }
}

// ---------------------------------------------------------------------------
// The parameter visitor

bool TKdbInitNodesVisitor::Visit(TObject* Node) {
  // A factor is never a query: most nodes are factors.
  if (auto* factor = SyntaxNodeAs<TKdbSimpleFactor>(Node)) {
    factor->SetVariableList(Parameters);
    return true;
  }
  if (auto* query = SyntaxNodeAs<TKdbSqlQuery>(Node)) query->SetVariables(Parameters);
  return true;
}

// ---------------------------------------------------------------------------
// The statement

TKdbStatement::TKdbStatement(TKdbLocalSession* Session_)
    : Session(Session_),
      Parameters(std::make_unique<TKdbSqlVariableList>()),
      Commands(std::make_unique<TKdbCommandList>()) {}

TKdbStatement::~TKdbStatement() {
  try {
    Commands.reset();
  } catch (...) {  // a destructor lets nothing escape
  }
}

TKdbResult TKdbStatement::SetSqlText(const std::u16string& Text) {
  return RunStatementStep(Session, [&] { return ParseText(Text); });
}

TKdbResult TKdbStatement::ParseText(const std::u16string& Text) {
  Prepared = 0;
  Split = false;
  Unparsed = true;
  Commands->Clear();
  // The parser reads the statement's own copy of the text, lent to it for
  // the parse (Text may be that copy).
  if (&Text != &SqlText) SqlText = Text;
  TSqlParser parser;
  parser.PositionalParameters = ParameterMarkers >= 1;
  parser.LocaleDecimalSeparator = false;
  struct TLend {
    std::u16string& Owner;
    std::u16string& Borrower;
    ~TLend() { Owner.swap(Borrower); }
  } lend{SqlText, parser.Text};
  SqlText.swap(parser.Text);
  try {
    parser.Start(Session);
    while (parser.Token() != stEndOfStatement) {
      std::unique_ptr<TKdbSqlCommand> command = parser.ParseStatement(Session);
      command->Simplify();
      if (TKdbWriteCommand* writer = Commands->Add(Session, std::move(command))->AsWriteCommand())
        writer->SetSpareContext(&SpareContext);
    }
  } catch (const ESqlParser& e) {
    ErrorRow = e.Row;
    ErrorColumn = e.Column;
    Session->Services().SetErrorAt(e.ErrorCode, e.Argument, true, WideToAnsi(parser.Text),
                                   TextPosition(parser.Text, e.Row, e.Column));
    return KdbStatementSyntaxError;
  }
  Unparsed = false;
  return 0;
}

TKdbResult TKdbStatement::Prepare() {
  const TKdbResult result = RunStatementStep(Session, [&] { return PrepareCommands(); });
  if (result < 0) {
    try {
      Commands->UnprepareAll();
    } catch (const EKdbEngine& e) {
      Session->Services().SetError(e.ErrorCode, e.Description);
    }
    Prepared = 0;
  }
  return result;
}

TKdbResult TKdbStatement::PrepareCommands() {
  if (Unparsed) {
    // Parsing again records the syntax error once more.
    const TKdbResult parsed = ParseText(SqlText);
    if (parsed < 0) return parsed;
  } else if (Split) {
    // Splitting rewrote the trees: start again from the text.
    Commands->UnprepareAll();
    const TKdbResult parsed = ParseText(SqlText);
    if (parsed < 0) return parsed;
  }
  Prepared = 0;
  Split = true;
  for (int32_t i = 0; i < Commands->GetCount(); ++i)
    if (TKdbQuery* query = Commands->GetItem(i)->AsQuery()) query->ResultMode = ResultMode;
  TKdbResult result = Commands->SplitAll();
  if (result >= 0) {
    TKdbInitNodesVisitor visitor(Parameters.get());
    Commands->InitNodes(visitor);
    result = Commands->PrepareCommands();
  }
  if (result >= 0) result = Commands->PrepareAll();
  if (result < 0) return result;
  Prepared = 1;
  return result;
}

TKdbResult TKdbStatement::Execute() {
  if (!Prepared) return KdbStatementNotPrepared;
  bool locked = true;
  const TKdbResult result = RunKdbEntryPoint(Session->Services(), [&] { return ExecuteCommands(locked); });
  if (!locked) return KdbStatementLocked;
  return result < 0 ? KdbStatementFailed : result;
}

TKdbResult TKdbStatement::ExecuteCommands(bool& Locked) {
  TKdbNumberList readList, writeList;
  GetLockLists(readList, writeList);
  // A lone write command runs right after the lock on the handle just
  // found for its target: it is handed over, not looked up again.
  TKdbWriteCommand* lone = Commands->GetCount() == 1 ? Commands->GetItem(0)->AsWriteCommand() : nullptr;
  struct THandOver {
    TKdbWriteCommand* Writer;
    ~THandOver() {
      if (Writer) Writer->SetLockedHandle(-1);
    }
  } handOver{lone};
  if (lone) lone->SetLockedHandle(std::max<int16_t>(writeList[0], 0));
  TStatementLocks locks(*Session, readList, writeList);
  Locked = locks.Lock();
  if (!Locked) return KdbStatementLocked;
  return Commands->ExecuteAll();
}

void TKdbStatement::GetLockLists(TKdbNumberList& Read, TKdbNumberList& Write) const {
  StartLockList(Read);
  StartLockList(Write);
  size_t reads = 0, writes = 0;
  bool definitions = false;
  for (int32_t i = 0; i < Commands->GetCount(); ++i) {
    TKdbCommand* command = Commands->GetItem(i);
    if (TKdbQuery* query = command->AsQuery()) {
      if (query->IsCorrelated()) continue;
      // Only the set's bits are visited, not every handle.
      const std::bitset<256>& tables = query->TableSet;
      for (size_t handle = tables._Find_next(0); handle <= size_t(KdbMaxTableNo); handle = tables._Find_next(handle))
        AddToLockList(Read, reads, int16_t(handle));
    } else if (TKdbWriteCommand* writer = command->AsWriteCommand()) {
      AddToLockList(Write, writes, int16_t(Session->FindRelationNo(writer->GetTargetName())));
    } else {
      definitions = true;
    }
  }
  if (!definitions) return;
  // Data-definition commands open their tables themselves.
  for (int32_t i = 0; i < Commands->GetCount(); ++i) {
    TKdbCommand* command = Commands->GetItem(i);
    if (command->AsQuery() || command->AsWriteCommand()) continue;
    const int16_t handle = int16_t(Session->FindRelationNo(command->SyntaxCommand->TableName));
    if (handle <= 0) continue;
    RemoveFromList(Read, handle);
    RemoveFromList(Write, handle);
  }
}

int16_t TKdbStatement::GetResultSet() const {
  for (int32_t i = Commands->GetCount() - 1; i >= 0; --i)
    if (TKdbQuery* query = Commands->GetItem(i)->AsQuery()) return query->GetResultHandle();
  return 0;
}

void TKdbStatement::Unprepare() {
  RunStatementStep(Session, [&] {
    Prepared = 0;
    Commands->UnprepareAll();
    return 0;
  });
}
