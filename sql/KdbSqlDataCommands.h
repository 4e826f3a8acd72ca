// The data-changing statements: DELETE, INSERT and UPDATE.  Their column
// lists are lone column references of the target table; resolution binds
// each value to its column, so a literal is read in that column's type.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlNodePool.h"

// The keyed UPDATE and DELETE read their rows through an index without
// their WHERE, which they evaluate only where the index fails them: its
// resolution waits for that first evaluation.  The keyed form is taken only
// where the column resolves as it would and the literal is digits alone, so
// that resolving later changes no result and no message.
struct TKdbSqlDeferredWhere {
  // Set before Resolve: Resolve leaves Where unresolved.
  bool Wanted = false;
  // Resolve left Where unresolved, with these flags.
  bool Pending = false;
  TKdbSqlResolveFlags Flags = 0;
};

class TKdbSqlDeleteCommand : public TKdbSqlCommand {
public:
  using TKdbSqlCommand::TKdbSqlCommand;
  ~TKdbSqlDeleteCommand() override;
  // Blocks from the node pool (KdbSqlNodePool.h): one per statement text.
  static void* operator new(size_t Size) { return TSqlNodePool<TKdbSqlDeleteCommand>::Take(Size); }
  static void operator delete(void* Address, size_t Size) { TSqlNodePool<TKdbSqlDeleteCommand>::Give(Address, Size); }
  std::u16string GetSqlText() const override;
  void Accept(TKdbSyntaxNodeVisitor& Visitor) override;
  // Resolves Where unless it is deferred (see TKdbSqlDeferredWhere).
  TKdbSqlCommand* Resolve(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) override;
  void Simplify() override;
  // A deferred Where resolved now, as Resolve would have; once.
  void ResolveWhere();

  std::unique_ptr<TKdbSearchCondition> Where;
  TKdbSqlDeferredWhere Deferred;
};

// Columns and values of INSERT and UPDATE, pairwise.
class TKdbSqlAssignCommand : public TKdbSqlCommand {
public:
  using TKdbSqlCommand::TKdbSqlCommand;
  // Gives the lists, emptied, to the thread's spares (TakeSpareList).
  ~TKdbSqlAssignCommand() override;
  void AddColumn(std::unique_ptr<TKdbExpression> Column) {
    if (Columns.capacity() == 0) TakeSpareList(Columns);
    Columns.push_back(std::move(Column));
  }
  void AddValue(std::unique_ptr<TKdbExpression> Value) {
    if (Values.capacity() == 0) TakeSpareList(Values);
    Values.push_back(std::move(Value));
  }
  int32_t GetColumnCount() const { return int32_t(Columns.size()); }
  int32_t GetValueCount() const { return int32_t(Values.size()); }
  TKdbExpression* GetColumn(int32_t Index) const { return Columns[size_t(Index)].get(); }
  TKdbExpression* GetValue(int32_t Index) const { return Values[size_t(Index)].get(); }
  // The column reference's name as written.
  std::string GetColumnName(int32_t Index) const;
  // Stores each value into its column of the target record buffer.
  void AssignValues();
  // True when every value is a lone literal.
  bool ValuesAreLiterals() const;

  std::vector<std::unique_ptr<TKdbExpression>> Columns;
  std::vector<std::unique_ptr<TKdbExpression>> Values;

protected:
  // Gives an empty List without room the room of a list a finished
  // assignment left to the thread, when one is kept: a statement text per
  // row would otherwise take the heap's blocks for both lists and give them
  // back.
  static void TakeSpareList(std::vector<std::unique_ptr<TKdbExpression>>& List);
  // Resolves column i, binds value i to it and resolves value i, for every
  // value that has a column.
  void ResolvePairs(TKdbDbContext* Context, TKdbSqlResolveFlags Flags);
  TKdbSqlResolve ResolveArguments(TKdbDbContext* Context, TKdbSqlResolveFlags Flags);
};

class TKdbSqlInsertCommand : public TKdbSqlAssignCommand {
public:
  using TKdbSqlAssignCommand::TKdbSqlAssignCommand;
  ~TKdbSqlInsertCommand() override;
  std::string GetTableNames() const override;
  std::u16string GetSqlText() const override;
  void Accept(TKdbSyntaxNodeVisitor& Visitor) override;
  bool AcceptsLiteralsAlone() const override { return !SourceQuery && ValuesAreLiterals(); }
  void ResolveValues(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) override;
  TKdbSqlCommand* Resolve(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) override;
  void Simplify() override;
  // The source becomes TABLE Name.
  void SetSourceTable(const std::string& Name);

  std::unique_ptr<TKdbSqlQuery> SourceQuery;
};

class TKdbSqlUpdateCommand : public TKdbSqlAssignCommand {
public:
  using TKdbSqlAssignCommand::TKdbSqlAssignCommand;
  ~TKdbSqlUpdateCommand() override;
  static void* operator new(size_t Size) { return TSqlNodePool<TKdbSqlUpdateCommand>::Take(Size); }
  static void operator delete(void* Address, size_t Size) { TSqlNodePool<TKdbSqlUpdateCommand>::Give(Address, Size); }
  std::u16string GetSqlText() const override;
  // Visits the values, not Where.
  void Accept(TKdbSyntaxNodeVisitor& Visitor) override;
  bool AcceptsLiteralsAlone() const override { return ValuesAreLiterals(); }
  void ResolveValues(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) override;
  // Resolves Where unless it is deferred (see TKdbSqlDeferredWhere).
  TKdbSqlCommand* Resolve(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) override;
  void Simplify() override;
  // A deferred Where resolved now, as Resolve would have; once.
  void ResolveWhere();

  std::unique_ptr<TKdbSearchCondition> Where;
  TKdbSqlDeferredWhere Deferred;
};
