// The statement trees of SQL: the command base, queries with their set
// operators (UNION, EXCEPT, INTERSECT), table primaries (named tables,
// derived tables, SELECT blocks), FROM items with their joins, select
// elements and sort keys.
//
// The parser builds a tree, Simplify cleans it up at once, statement
// execution rewrites and resolves it and then walks it.  Every node renders
// itself as SQL text for messages and derived tables; no node has a
// KestrelPL text.
//
// Name texts are comma texts of double-quoted names ("t","u"), so that the
// correlation names and the bound names of a FROM list pair by position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sql/KdbSqlExpressions.h"

class TKdbRelation;
class TKdbSearchCondition;
class TKdbSqlTableExpression;
class TKdbSqlQuery;

// A column of an outer query that a correlated subquery reads: the outer
// query copies its value into Variable after every joined row.
class TSqlOuterReference : public TObject {
public:
  TSqlOuterReference(TKdbSqlQuery* Query, TKdbSqlVariable* Variable, int16_t Table, int16_t Column)
      : Query(Query), Table(Table), Column(Column), Variable(Variable) {}

  TKdbSqlQuery* Query;        // the subquery; not owned
  int16_t Table;              // relation handle
  int16_t Column;
  TKdbSqlVariable* Variable;  // not owned
};

// True when both names stand for the same table: each is reduced to its file
// name without folder and ".dat", then compared without regard to case.
bool SameRelationName(const std::string& A, const std::string& B);

// The base of every parsed statement.
class TKdbSqlCommand : public TObject {
public:
  explicit TKdbSqlCommand(TKdbLocalSession* Session);
  ~TKdbSqlCommand() override;

  // Comma text of the double-quoted names of the tables read.
  virtual std::string GetTableNames() const;
  virtual std::string GetCorrelationNames() const;
  virtual std::u16string GetSqlText() const = 0;
  virtual bool RefersToTable(const std::string& Name) const;
  virtual void Accept(TKdbSyntaxNodeVisitor& Visitor);
  // True when Accept reaches nothing but the command and lone literals,
  // which no visitor of the statement changes.
  virtual bool AcceptsLiteralsAlone() const { return false; }
  // Answers a name that the asker cannot resolve with a variable of an
  // enclosing query.
  virtual bool LookupVariable(TObject* Asker, TKdbSimpleFactor& Factor, const std::string& Name,
                              TKdbSqlVariable*& Variable);
  // Binds the value side: select list and sort keys, inserted columns and
  // values, assignments.
  virtual void ResolveValues(TKdbDbContext* Context, TKdbSqlResolveFlags Flags);
  // Binds conditions and FROM items; sets Resolved.
  virtual TKdbSqlCommand* Resolve(TKdbDbContext* Context, TKdbSqlResolveFlags Flags);
  // The column type of Name ("c", "t.c" or "{t.c}") in the tables read;
  // Type stays as it was when no such column is found.
  virtual void GetColumnType(const std::string& Name, uint8_t& Type) const;
  virtual void Simplify() {}

  TKdbLocalSession* Session;  // not owned
  TKdbDbContext* Context = nullptr;  // not owned
  std::string TableName;
  std::vector<std::unique_ptr<TSqlOuterReference>> OuterReferences;
  bool Resolved = false;
};

// ORDER BY item.
class TKdbSqlSortSpecification : public TObject {
public:
  TKdbSqlSortSpecification() = default;
  virtual std::unique_ptr<TKdbSqlSortSpecification> CreateCopy() const;
  std::u16string GetSqlText() const;
  // "${column}", with a leading "-" when descending.
  std::u16string GetIndexText() const;
  // Column "Old.rest" becomes "New.rest" (case-sensitive prefix).
  void RenameQualifier(const std::string& Old, const std::string& New);

  std::string Column;
  uint8_t Ascending = 1;
};

class TKdbSqlSortSpecificationList : public TObject {
public:
  void Add(std::unique_ptr<TKdbSqlSortSpecification> Item) { FItems.push_back(std::move(Item)); }
  int32_t GetCount() const { return int32_t(FItems.size()); }
  TKdbSqlSortSpecification* GetItem(int32_t Index) const { return FItems[size_t(Index)].get(); }
  // The items' index texts joined with ", ".
  std::u16string GetIndexText() const;

private:
  std::vector<std::unique_ptr<TKdbSqlSortSpecification>> FItems;
};

// One FROM item: a table (leaf) or a join of two items.
class TKdbSqlTableReference : public TObject {
public:
  explicit TKdbSqlTableReference(std::string TableName);
  ~TKdbSqlTableReference() override;
  virtual std::unique_ptr<TKdbSqlTableReference> CreateCopy() const;

  // Bound name when set, else the table name.
  std::string GetEffectiveName() const;
  std::string GetTableNames() const;
  std::string GetBoundNames() const;
  std::string GetCorrelationNames() const;
  std::u16string GetSqlText() const;
  bool RefersToTable(const std::string& Name) const;
  // The ON conditions of the joins, without lookup.
  void Resolve(TKdbDbContext* Context, TKdbSqlResolveFlags Flags);
  void RenameTable(const std::string& Old, const std::string& New);
  void SetLeft(std::unique_ptr<TKdbSqlTableReference> Reference) { Left = std::move(Reference); }
  // Exchanges the sides; LEFT becomes RIGHT and RIGHT LEFT.
  void SwapSides();
  // The ON conditions; the reference nodes are not visited.
  void Accept(TKdbSyntaxNodeVisitor& Visitor);

  std::string CorrelationName;
  std::string BoundName;
  uint8_t IsJoin = 0;
  std::string TableName;
  uint8_t JoinKind = 0;  // 1 INNER, 2 LEFT, 3 RIGHT, 4 FULL
  std::unique_ptr<TKdbSqlTableReference> Left;
  std::unique_ptr<TKdbSqlTableReference> Right;
  std::unique_ptr<TKdbSearchCondition> On;
};

class TKdbSqlTableReferenceList : public TObject {
public:
  void Add(std::unique_ptr<TKdbSqlTableReference> Item) { FItems.push_back(std::move(Item)); }
  int32_t GetCount() const { return int32_t(FItems.size()); }
  TKdbSqlTableReference* GetItem(int32_t Index) const { return FItems[size_t(Index)].get(); }
  std::string GetTableNames() const;
  std::string GetBoundNames() const;
  std::string GetCorrelationNames() const;
  std::unique_ptr<TKdbSqlTableReferenceList> Clone() const;

private:
  std::vector<std::unique_ptr<TKdbSqlTableReference>> FItems;
};

// A select list item: the plain star, t.* (qualifier only) or a value.
class TKdbSqlSelectElement : public TObject {
public:
  TKdbSqlSelectElement(std::string Qualifier, std::unique_ptr<TKdbExpression> Expression);
  ~TKdbSqlSelectElement() override;
  virtual std::unique_ptr<TKdbSqlSelectElement> CreateCopy() const;
  bool HasQualifier() const { return !Qualifier.empty(); }
  bool HasExpression() const { return bool(Expression); }
  bool IsStar() const { return !HasQualifier() && !HasExpression(); }
  std::u16string GetSqlText() const;
  void RenameTable(const std::string& Old, const std::string& New);

  std::string Qualifier;
  std::unique_ptr<TKdbExpression> Expression;
};

// A table primary.
class TKdbSqlTablePrimitive : public TObject {
public:
  virtual std::string GetTableNames() const = 0;
  virtual std::string GetCorrelationNames() const = 0;
  virtual std::string GetBoundNames() const = 0;
  virtual std::string GetName() const { return Name; }
  virtual std::u16string GetSqlText() const = 0;
  virtual bool IsTable() const = 0;
  virtual std::unique_ptr<TKdbSqlTablePrimitive> Clone() const = 0;
  virtual void Simplify() = 0;
  virtual void Accept(TKdbSyntaxNodeVisitor& Visitor) = 0;
  virtual void ResolveValues(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) = 0;
  virtual void Resolve(const TKdbSqlResolve& Resolve) = 0;
  virtual void BindCorrelationNames() = 0;
  void SetName(const std::string& Name_) { Name = Name_; }

  std::string Name;  // of the relation that holds the rows, set by execution
};

// TABLE t, or a derived table (subquery) when the table name is empty.
class TKdbSqlTableSimplePrimitive : public TKdbSqlTablePrimitive {
public:
  explicit TKdbSqlTableSimplePrimitive(std::string TableName);
  ~TKdbSqlTableSimplePrimitive() override;

  std::string GetTableNames() const override;
  std::string GetCorrelationNames() const override;
  std::string GetBoundNames() const override;
  std::u16string GetSqlText() const override;
  bool IsTable() const override { return !TableName.empty(); }
  std::unique_ptr<TKdbSqlTablePrimitive> Clone() const override;
  void Simplify() override;
  void Accept(TKdbSyntaxNodeVisitor& Visitor) override;
  void ResolveValues(TKdbDbContext*, TKdbSqlResolveFlags) override {}
  void Resolve(const TKdbSqlResolve&) override {}
  void BindCorrelationNames() override {}
  void SetSubquery(std::unique_ptr<TKdbSqlTableExpression> Subquery_);
  std::string GetAliasOrTable() const { return Alias.empty() ? TableName : Alias; }
  // Detaches the subquery and names the table that now holds its rows.
  std::unique_ptr<TKdbSqlTableExpression> ReplaceSubqueryByTable(const std::string& Name_);

  std::string TableName;
  std::string Alias;
  std::unique_ptr<TKdbSqlTableExpression> Subquery;
};

// One SELECT block.
class TKdbSqlSelectExpression : public TKdbSqlTablePrimitive {
public:
  explicit TKdbSqlSelectExpression(TKdbLocalSession* Session);
  ~TKdbSqlSelectExpression() override;
  // A deep copy without the row limit.
  static std::unique_ptr<TKdbSqlSelectExpression> CreateCopy(const TKdbSqlSelectExpression& Source);

  std::string GetTableNames() const override { return From.GetTableNames(); }
  std::string GetCorrelationNames() const override { return From.GetCorrelationNames(); }
  std::string GetBoundNames() const override { return From.GetBoundNames(); }
  std::u16string GetSqlText() const override;
  bool IsTable() const override { return false; }
  std::unique_ptr<TKdbSqlTablePrimitive> Clone() const override { return CreateCopy(*this); }
  void Simplify() override;
  // The ON conditions, WHERE and HAVING.
  void Accept(TKdbSyntaxNodeVisitor& Visitor) override;
  void ResolveValues(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) override;
  void Resolve(const TKdbSqlResolve& Resolve) override;
  void BindCorrelationNames() override;

  void AddElement(std::unique_ptr<TKdbSqlSelectElement> Element);
  void SetElementName(const std::string& Name_, int32_t Element) { ColumnNames[size_t(Element)] = Name_; }
  TKdbSqlSelectElement* GetElement(int32_t Index) const { return FElements[size_t(Index)].get(); }
  int32_t GetElementCount() const { return int32_t(FElements.size()); }
  std::unique_ptr<TKdbSqlSelectElement> DetachElement(int32_t Index);
  // The elements and their names at once: Take leaves none, Set puts a
  // list in their place (Names parallel to Elements).
  void TakeElements(std::vector<std::unique_ptr<TKdbSqlSelectElement>>& Elements, std::vector<std::string>& Names);
  void SetElements(std::vector<std::unique_ptr<TKdbSqlSelectElement>> Elements, std::vector<std::string> Names);
  void AddGroupBy(std::unique_ptr<TKdbExpression> Expression) { FGroupBy.push_back(std::move(Expression)); }
  TKdbExpression* GetGroupBy(int32_t Index) const { return FGroupBy[size_t(Index)].get(); }
  int32_t GetGroupByCount() const { return int32_t(FGroupBy.size()); }
  // GROUP BY items, a HAVING, or an aggregate in the select list.
  bool IsGrouped() const;
  bool HasRaster() const { return bool(RasterStart); }
  std::unique_ptr<TKdbSearchCondition> TakeWhere();
  std::unique_ptr<TKdbSearchCondition> TakeHaving();
  void SetWhere(std::unique_ptr<TKdbSearchCondition> Condition);
  void SetHaving(std::unique_ptr<TKdbSearchCondition> Condition);
  bool RefersToTable(const std::string& Name_) const;
  // Renames the qualifier Old to New everywhere in the block.
  void RenameCorrelation(const std::string& Old, const std::string& New);

  TKdbLocalSession* Session;  // not owned
  std::vector<std::string> ColumnNames;  // parallel to the elements
  TKdbSqlTableReferenceList From;
  std::unique_ptr<TKdbSearchCondition> Where;
  std::unique_ptr<TKdbExpression> RasterStart;
  std::unique_ptr<TKdbExpression> RasterEnd;
  std::unique_ptr<TKdbExpression> RasterStep;
  std::unique_ptr<TKdbSearchCondition> Having;
  uint8_t Distinct = 0;
  int32_t Top = 0;  // 0: no limit

private:
  std::vector<std::unique_ptr<TKdbSqlSelectElement>> FElements;
  std::vector<std::unique_ptr<TKdbExpression>> FGroupBy;
};

// The INTERSECT level: terms joined by Next are intersected.
class TKdbSqlTableTerm : public TObject {
public:
  explicit TKdbSqlTableTerm(std::unique_ptr<TKdbSqlTablePrimitive> Primitive);
  ~TKdbSqlTableTerm() override;
  std::unique_ptr<TKdbSqlTableTerm> Clone() const;
  void CreateCorrespondingList() { Corresponding = std::make_unique<std::vector<std::string>>(); }
  std::u16string GetSqlText() const;

  std::unique_ptr<TKdbSqlTablePrimitive> Primitive;
  std::unique_ptr<TKdbSqlTableTerm> Next;
  uint8_t All = 0;
  std::unique_ptr<std::vector<std::string>> Corresponding;
};

// The UNION and EXCEPT level.
class TKdbSqlTableExpression : public TObject {
public:
  explicit TKdbSqlTableExpression(std::unique_ptr<TKdbSqlTableTerm> Term);
  ~TKdbSqlTableExpression() override;
  std::unique_ptr<TKdbSqlTableExpression> Clone() const;
  void CreateCorrespondingList() { Corresponding = std::make_unique<std::vector<std::string>>(); }
  // One term without Next whose primitive is a select block.
  bool IsSingleSelect() const;
  bool IsSingleTable() const;
  // The select block of IsSingleSelect; null otherwise.
  TKdbSqlSelectExpression* SingleSelect() const;
  std::u16string GetSqlText() const;
  void Simplify();
  // Calls Action for every primitive of every term of the chain.
  template <class F>
  void ForEachPrimitive(F Action) const {
    for (const TKdbSqlTableExpression* e = this; e; e = e->Next.get())
      for (TKdbSqlTableTerm* t = e->Term.get(); t; t = t->Next.get()) Action(*t->Primitive);
  }
  // The primitives' name texts joined with ",".
  std::string JoinNames(std::string (TKdbSqlTablePrimitive::*Names)() const) const;

  std::unique_ptr<TKdbSqlTableTerm> Term;
  std::unique_ptr<TKdbSqlTableExpression> Next;
  uint8_t Union = 1;  // 1 UNION, 0 EXCEPT
  uint8_t All = 0;
  std::unique_ptr<std::vector<std::string>> Corresponding;
};

// A query expression with its ORDER BY.
class TKdbSqlQuery : public TKdbSqlCommand {
public:
  TKdbSqlQuery(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlTableExpression> TableExpression,
               TKdbSqlCommand* Enclosing);
  ~TKdbSqlQuery() override;

  std::string GetTableNames() const override;
  std::string GetCorrelationNames() const override;
  std::string GetBoundNames() const;
  std::u16string GetSqlText() const override;
  bool RefersToTable(const std::string& Name) const override;
  void Accept(TKdbSyntaxNodeVisitor& Visitor) override;
  void ResolveValues(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) override;
  TKdbSqlCommand* Resolve(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) override;
  void Simplify() override;
  // A subquery that cannot resolve a name asks here: a column of this
  // query's tables becomes a variable and an outer reference.
  bool LookupVariable(TObject* Asker, TKdbSimpleFactor& Factor, const std::string& Name,
                      TKdbSqlVariable*& Variable) override;
  // Whether a factor of the query (not of its own subqueries) reads an
  // outer variable.
  bool IsCorrelated();
  // Copies the outer columns' current values into the variables; a
  // subquery whose value changed becomes dirty.
  void RefreshOuterReferences();
  // Runs the query again and clears Dirty.
  void Rerun();

  void SetEnclosingCommand(TKdbSqlCommand* Command) { EnclosingCommand = Command; }
  void SetVariables(TKdbSqlVariableList* List) { Variables = List; }
  void SetResultRelation(TKdbRelation* Relation) { ResultRelation = Relation; }
  void MarkDirty() { Dirty = true; }
  bool IsDirty() const { return Dirty; }

  TKdbSqlCommand* EnclosingCommand;      // not owned
  TKdbSqlVariableList* Variables = nullptr;  // not owned
  std::unique_ptr<TKdbSqlTableExpression> TableExpression;
  TKdbSqlSortSpecificationList SortSpecifications;
  TKdbRelation* ResultRelation = nullptr;  // not owned
  std::function<void()> RerunCallback;
  bool Dirty = false;
};
