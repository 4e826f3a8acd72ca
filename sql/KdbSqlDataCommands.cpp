// DELETE, INSERT and UPDATE: texts, resolution and assignment.
#include "sql/KdbSqlDataCommands.h"

#include <array>
#include <cmath>
#include <typeinfo>

#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlConditions.h"
#include "storage/KdbRelation.h"

namespace {

// The texts of Items, each followed by ", ", the last ", " turned into ") ".
template <class TText>
std::u16string ClosedList(size_t Count, TText Text) {
  std::u16string list;
  for (size_t i = 0; i < Count; ++i) list += Text(i) + u", ";
  // For items 1 and 2 the list is "1, 2, ", six characters long; position 4, the last comma,
  // becomes a bracket and gives "1, 2) ". The space behind it stays, which is why "(a, b)  VALUES"
  // has two spaces. An empty list has nothing to replace and is returned empty.
  if (!list.empty()) list.replace(list.size() - 2, 1, u")");
  return list;
}

// The lookup lambda holds Command by reference and the result carries its address, so a
// TKdbSqlResolve must not outlive its command. Callers build one for each resolve instead of
// storing it.
TKdbSqlResolve CommandResolve(TKdbSqlCommand& Command, TKdbDbContext* Context, TKdbSqlResolveFlags Flags) {
  return TKdbSqlResolve{Context, Flags,
                        [&Command](TObject* Asker, TKdbSimpleFactor& Factor, const std::string& Name,
                                   TKdbSqlVariable*& Variable) {
                          return Command.LookupVariable(Asker, Factor, Name, Variable);
                        },
                        &Command};
}

// True when Where is to be resolved now; else it waits, when there is one,
// for ResolveWhere with Flags.
bool ResolvesWhereNow(const TKdbSearchCondition* Where, TKdbSqlDeferredWhere& Deferred, TKdbSqlResolveFlags Flags) {
  // Pending is set anew on every Resolve, so a command resolved again defers its Where again as
  // long as Wanted still holds. Without a Where, nothing is pending and nothing is resolved.
  Deferred.Pending = Where && Deferred.Wanted;
  Deferred.Flags = Flags;
  return Where && !Deferred.Pending;
}

}  // namespace

// ---------------------------------------------------------------------------
// DELETE

TKdbSqlDeleteCommand::~TKdbSqlDeleteCommand() = default;

std::u16string TKdbSqlDeleteCommand::GetSqlText() const {
  return u"DELETE FROM " + AnsiToWide(TableName) + (Where ? u" WHERE " + Where->GetSqlText() : u"");
}

void TKdbSqlDeleteCommand::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  if (Visitor.Visit(this) && Where) Where->Accept(Visitor);
}

// The context is kept in the command because a deferred Where is resolved later by ResolveWhere,
// which takes no arguments. Resolved becomes true even while Where is still pending.
TKdbSqlCommand* TKdbSqlDeleteCommand::Resolve(TKdbDbContext* Context_, TKdbSqlResolveFlags Flags) {
  Context = Context_;
  if (ResolvesWhereNow(Where.get(), Deferred, Flags)) Where->Resolve(CommandResolve(*this, Context_, Flags));
  Resolved = true;
  return this;
}

void TKdbSqlDeleteCommand::ResolveWhere() {
  if (!Deferred.Pending) return;
  // Cleared before the resolve, so a later call does nothing even when this one raises.
  Deferred.Pending = false;
  Where->Resolve(CommandResolve(*this, Context, Deferred.Flags));
}

void TKdbSqlDeleteCommand::Simplify() {
  if (Where) Where->Simplify();
}

// ---------------------------------------------------------------------------
// Columns and values

namespace {

using TExpressionList = std::vector<std::unique_ptr<TKdbExpression>>;

// The emptied lists of finished assignments, kept by each thread for the
// next ones to fill.  A list given back once the thread's keeper is gone,
// or beyond what it keeps, frees its room as before.
class TSpareLists {
public:
  static void Take(TExpressionList& List) {
    TKeeper* keeper = Keeper();
    // The last list given is the first taken. The swap leaves the caller's roomless list in the
    // slot, so List has to come in empty: its elements would otherwise be stranded in the keeper.
    if (keeper && keeper->Count > 0) List.swap(keeper->Lists[--keeper->Count]);
  }
  // List is empty.
  static void Give(TExpressionList& List) {
    // A list without room is not worth a slot, and one with room for more than 64 pointers is left
    // to its owner, so a single huge statement does not pin its memory to the thread. With eight
    // slots a thread keeps room for at most 512 pointers.
    if (List.capacity() == 0 || List.capacity() > kLargestKept) return;
    TKeeper* keeper = Keeper();
    if (!keeper || keeper->Count == keeper->Lists.size()) return;
    // The slot at Count holds a list without room, so after the swap the owner has nothing left to
    // free.
    List.swap(keeper->Lists[keeper->Count++]);
  }

private:
  static constexpr size_t kLargestKept = 64;
  struct TKeeper {
    std::array<TExpressionList, 8> Lists;
    size_t Count = 0;
    // A command destroyed late in the thread's exit may still call Give after the keeper has gone.
    // Gone is a plain bool without a destructor, so it can still be read then and stops Keeper
    // from handing out a dead object.
    ~TKeeper() { Gone = true; }
  };
  static TKeeper* Keeper() {
    if (Gone) return nullptr;
    thread_local TKeeper keeper;
    return &keeper;
  }
  static inline thread_local bool Gone = false;
};

}  // namespace

TKdbSqlAssignCommand::~TKdbSqlAssignCommand() {
  // The expressions go in the order the members would go, before any list
  // is given.
  Values.clear();
  Columns.clear();
  // Clearing keeps the capacity, and that room is what is handed on. Columns is given last, so the
  // next Take returns it first.
  TSpareLists::Give(Values);
  TSpareLists::Give(Columns);
}

// The bridge from the inline AddColumn and AddValue of the header to TSpareLists, which is visible
// in this source only.
void TKdbSqlAssignCommand::TakeSpareList(TExpressionList& List) { TSpareLists::Take(List); }

// Empty when the column expression is more than a lone reference. Index counts from 0 and is not
// checked.
std::string TKdbSqlAssignCommand::GetColumnName(int32_t Index) const {
  const TKdbSimpleFactor* factor = Columns[size_t(Index)]->LoneSimpleFactor();
  return factor ? WideToAnsi(factor->Name()) : std::string();
}

void TKdbSqlAssignCommand::AssignValues() {
  // The shorter list sets the number of pairs. Each value is stored before the next one is
  // evaluated.
  for (size_t i = 0; i < Columns.size() && i < Values.size(); ++i) {
    TKdbSimpleFactor* factor = Columns[i]->LoneSimpleFactor();
    // A literal is assigned from where it is held, without a copy.
    if (const TKdbVariant* literal = Values[i]->LiteralValueAsIs()) {
      if (factor) factor->AssignColumn(*literal);
      continue;
    }
    TKdbVariant value;
    // Evaluated even when the column is no lone reference, so an error in the value is still
    // raised.
    Values[i]->EvaluateValue(value);
    if (factor) factor->AssignColumn(value);
  }
}

bool TKdbSqlAssignCommand::ValuesAreLiterals() const {
  for (const auto& value : Values) {
    const TKdbFactor* factor = value->LoneFactor();
    // The exact class is compared, so a factor of a class derived from TKdbSimpleFactor does not
    // count as a literal here. An empty value list gives true.
    if (!factor || typeid(*factor) != typeid(TKdbSimpleFactor) || !factor->IsLiteral()) return false;
  }
  return true;
}

TKdbSqlResolve TKdbSqlAssignCommand::ResolveArguments(TKdbDbContext* Context_, TKdbSqlResolveFlags Flags) {
  return CommandResolve(*this, Context_, Flags);
}

void TKdbSqlAssignCommand::ResolvePairs(TKdbDbContext* Context_, TKdbSqlResolveFlags Flags) {
  const TKdbSqlResolve resolve = ResolveArguments(Context_, Flags);
  for (size_t i = 0; i < Values.size() && i < Columns.size(); ++i) {
    // The column goes first, because its ColumnType decides below how the value's first factor is
    // read.
    Columns[i]->Resolve(resolve);
    TKdbFactor& first = *Values[i]->Term->Factor;
    // A number written with a point cannot be read in an integer column's
    // type: it stays a real, and a lone one with a fraction is refused
    // rather than rounded.
    const bool realForInteger = first.IsLiteral() && first.ColumnType == ctFloat &&
                                ColumnTypeToEasyType(Columns[i]->ColumnType) == KdbVtInteger;
    // Binding comes before the value's own resolve, so that the literal is resolved in the
    // column's type. Only the first factor of the value is bound: in 1 + b that is the 1.
    if (!realForInteger) first.BindToColumnOf(*Columns[i]);
    Values[i]->Resolve(resolve);
    // For an integer column, 2.5 is refused, since trunc gives 2, while 2.0 equals its truncation
    // and passes. In 2.5 + 1 the factor is not alone, so the check does not apply.
    if (realForInteger && Values[i]->LoneFactor() && first.Value.VType == KdbVtReal &&
        first.Value.VReal != std::trunc(first.Value.VReal))
      RaiseSqlError(KdbErrorTypeMismatch,
                    WideToAnsi(first.GetSqlText()) + "->" + SqlColumnTypeName(Columns[i]->ColumnType));
  }
}

// ---------------------------------------------------------------------------
// INSERT

TKdbSqlInsertCommand::~TKdbSqlInsertCommand() = default;

std::string TKdbSqlInsertCommand::GetTableNames() const {
  std::string names = TKdbSqlCommand::GetTableNames();
  if (SourceQuery) {
    const std::string source = SourceQuery->GetTableNames();
    // The comma is added only when the source names a table, so the list never ends in one.
    if (!source.empty()) names += "," + source;
  }
  return names;
}

std::u16string TKdbSqlInsertCommand::GetSqlText() const {
  std::u16string text = u"INSERT INTO " + AnsiToWide(TableName);
  if (!Columns.empty())
    text += u" (" + ClosedList(Columns.size(), [&](size_t i) { return AnsiToWide(GetColumnName(int32_t(i))); });
  if (SourceQuery) return text + u" " + SourceQuery->GetSqlText();
  return text + u" VALUES(" + ClosedList(Values.size(), [&](size_t i) { return Values[i]->GetSqlText(); });
}

void TKdbSqlInsertCommand::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  if (!Visitor.Visit(this)) return;
  if (SourceQuery) {
    SourceQuery->Accept(Visitor);
    return;
  }
  for (const auto& value : Values) value->Accept(Visitor);
}

void TKdbSqlInsertCommand::ResolveValues(TKdbDbContext* Context_, TKdbSqlResolveFlags Flags) {
  // An INSERT without a column list gets one here, from the table's columns in their order,
  // counted from 1. Three columns and two values give the first two columns. Once filled, the list
  // also shows in GetSqlText, and a second call adds nothing. If the relation is not found the
  // list stays empty and ResolvePairs has no pairs to work on.
  if (Columns.empty() && !Values.empty() && Session) {
    if (TKdbRelation* relation = Session->GetRelation(Session->FindRelationNo(TableName))) {
      const int32_t count = std::min<int32_t>(relation->GetColumnCount(), int32_t(Values.size()));
      for (int32_t i = 1; i <= count; ++i) {
        auto column = std::make_unique<TKdbExpression>();
        column->Term = std::make_unique<TKdbTerm>();
        auto factor = std::make_unique<TKdbSimpleFactor>();
        factor->SetColumnName(u"", AnsiToWide(relation->GetColumnName(i)));
        column->Term->Factor = std::move(factor);
        AddColumn(std::move(column));
      }
    }
  }
  if (SourceQuery) {
    SourceQuery->ResolveValues(Context_, Flags);
    return;
  }
  ResolvePairs(Context_, Flags);
}

// INSERT has no WHERE, so only the context is noted here; columns, values and a source query are
// resolved by ResolveValues.
TKdbSqlCommand* TKdbSqlInsertCommand::Resolve(TKdbDbContext* Context_, TKdbSqlResolveFlags) {
  Context = Context_;
  Resolved = true;
  return this;
}

void TKdbSqlInsertCommand::Simplify() {
  if (SourceQuery) SourceQuery->Simplify();
}

// Replaces any earlier source query. The name is wrapped layer by layer, primitive, term and table
// expression, because a query accepts only the last of these.
void TKdbSqlInsertCommand::SetSourceTable(const std::string& Name) {
  auto term = std::make_unique<TKdbSqlTableTerm>(std::make_unique<TKdbSqlTableSimplePrimitive>(Name));
  SourceQuery = std::make_unique<TKdbSqlQuery>(Session, std::make_unique<TKdbSqlTableExpression>(std::move(term)),
                                               nullptr);
}

// ---------------------------------------------------------------------------
// UPDATE

TKdbSqlUpdateCommand::~TKdbSqlUpdateCommand() = default;

std::u16string TKdbSqlUpdateCommand::GetSqlText() const {
  std::u16string pairs;
  for (size_t i = 0; i < Values.size() && i < Columns.size(); ++i)
    pairs += Columns[i]->GetSqlText() + u" = " + Values[i]->GetSqlText() + u", ";
  // Cuts the ", " after the last pair; the size test keeps an empty list from wrapping below zero.
  if (pairs.size() >= 2) pairs.resize(pairs.size() - 2);
  return u"UPDATE " + AnsiToWide(TableName) + u" SET " + pairs + (Where ? u" WHERE " + Where->GetSqlText() : u"");
}

void TKdbSqlUpdateCommand::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  if (!Visitor.Visit(this)) return;
  for (const auto& value : Values) value->Accept(Visitor);
}

void TKdbSqlUpdateCommand::ResolveValues(TKdbDbContext* Context_, TKdbSqlResolveFlags Flags) {
  ResolvePairs(Context_, Flags);
}

// Handles WHERE alone; the SET pairs are resolved separately by ResolveValues.
TKdbSqlCommand* TKdbSqlUpdateCommand::Resolve(TKdbDbContext* Context_, TKdbSqlResolveFlags Flags) {
  Context = Context_;
  if (ResolvesWhereNow(Where.get(), Deferred, Flags)) Where->Resolve(ResolveArguments(Context_, Flags));
  Resolved = true;
  return this;
}

void TKdbSqlUpdateCommand::ResolveWhere() {
  if (!Deferred.Pending) return;
  Deferred.Pending = false;
  Where->Resolve(ResolveArguments(Context, Deferred.Flags));
}

// The assigned values are left as they are; only the condition is simplified.
void TKdbSqlUpdateCommand::Simplify() {
  if (Where) Where->Simplify();
}
