// Subqueries and the full-text predicate.
//
// Every subquery predicate (IN, a comparison with ANY, SOME or ALL, EXISTS)
// is rewritten into EXISTS when it is resolved: the comparison moves into
// the subquery's condition, its outer operand becomes an outer reference.
// The predicate then only asks whether the subquery's result has rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlConditions.h"

class TKdbAccessor;
class TKdbFulltextResult;

// Tells whether a tree reads an outer variable; nested subqueries are not
// searched.
class TKdbCheckCorrelatedVisitor : public TKdbSyntaxNodeVisitor {
public:
  bool Visit(TObject* Node) override;
  bool Correlated = false;
};

// Renames a table qualifier in every search condition of a tree.
class TKdbReplaceOuterAliasVisitor : public TKdbSyntaxNodeVisitor {
public:
  TKdbReplaceOuterAliasVisitor(std::string Old, std::string New) : FOld(std::move(Old)), FNew(std::move(New)) {}
  bool Visit(TObject* Node) override;

private:
  std::string FOld, FNew;
};

// EXISTS, IN (subquery), comparison with ANY, SOME or ALL.
class TKdbSqlSubQueryComparison : public TKdbBooleanFactor {
public:
  TKdbSqlSubQueryComparison() = default;
  ~TKdbSqlSubQueryComparison() override;

  std::u16string GetKplText() const override { return u"NOT YET IMPLEMENTED"; }
  std::u16string GetNegatedKplText() const override { return u"NOT " + GetKplText(); }
  std::u16string GetSqlText() const override;
  TKdbSqlTruth Evaluate(TKdbSqlPositions& Positions) override;
  std::unique_ptr<TKdbBooleanFactor> Clone() const override;
  void RenameTable(const std::string& Old, const std::string& New) override;
  // The rewrite into EXISTS.  Refused (187) without a result relation, and
  // for a comparison whose subquery is not one SELECT block without TOP.
  void Resolve(const TKdbSqlResolve& Resolve) override;
  void Simplify(bool) override {}
  bool IsSame(const TKdbBooleanFactor& Other) const override { return this == &Other; }

  void SetAll(bool All_) { All = All_ ? 1 : 0; }
  // The predicate keeps the query until statement execution takes it.
  void SetQuery(std::unique_ptr<TKdbSqlQuery> Query_);
  std::unique_ptr<TKdbSqlQuery> DetachQuery() { return std::move(FOwnedQuery); }
  // The open relation of Name.
  void SetResultRelation(TKdbLocalSession* Session, const std::string& Name);
  void SetResultRelation(TKdbRelation* Relation) { ResultRelation = Relation; }

  uint8_t All = 0;
  TKdbSqlQuery* Query = nullptr;           // not owned once detached
  TKdbRelation* ResultRelation = nullptr;  // not owned

private:
  std::unique_ptr<TKdbSqlQuery> FOwnedQuery;
};

// CONTAINS(search IN table.*) or CONTAINS(search IN *).
class TKdbSqlFulltextPredicate : public TKdbBooleanFactor {
public:
  TKdbSqlFulltextPredicate() { Operator = sqlOpContains; }
  ~TKdbSqlFulltextPredicate() override;

  std::u16string GetKplText() const override { return u"<Not yet implemented>"; }
  std::u16string GetNegatedKplText() const override { return u"NOT " + GetKplText(); }
  std::u16string GetSqlText() const override;
  TKdbSqlTruth Evaluate(TKdbSqlPositions& Positions) override;
  std::unique_ptr<TKdbBooleanFactor> Clone() const override;
  void RenameTable(const std::string& Old, const std::string& New) override;
  // Binds the table (the context's current table without a name; 50 for a
  // table the context lacks) and installs an empty result on its accessor.
  void Resolve(const TKdbSqlResolve& Resolve) override;
  bool IsSame(const TKdbBooleanFactor& Other) const override;

  std::u16string GetSearchText();
  std::string GetIndexName() const { return ""; }
  TKdbFulltextResult* GetResult() const;

  std::string TableName;
  TKdbAccessor* Accessor = nullptr;  // not owned
  int16_t TablePosition = 0;
};
