// Subqueries and the full-text predicate.
//
// Every subquery predicate (IN, a comparison with ANY, SOME or ALL, EXISTS)
// is rewritten into EXISTS when it is resolved: the comparison moves into
// the subquery's condition, its outer operand becomes an outer reference.
// The predicate then asks whether the subquery's result has rows.
//
// Those rows decide only when there are some: x IN (...) is true and
// x > ALL (...) false.  Without them the answer is unknown when a row
// compares unknown, that is when the subquery holds a null, or when x is
// null and the subquery holds any row; so x NOT IN (1, NULL) and
// x NOT IN (SELECT a subquery holding 1 and NULL) both select nothing.
// Where that unknown matters (under NOT, and always for ALL) the predicate
// keeps two probes, copies of the subquery made when it is split off: the
// rows whose column is null, and any row.  Each stops at its first row, and
// one that is not correlated runs once per statement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // for a comparison whose subquery is not one SELECT block without TOP; a
  // subquery of more than one column is refused with a message of its own.
  void Resolve(const TKdbSqlResolve& Resolve) override;
  // Notes whether the predicate's unknown answer matters, and simplifies
  // the subquery's own conditions.
  void Simplify(bool KeepUnknown) override;
  bool IsSame(const TKdbBooleanFactor& Other) const override { return this == &Other; }

  void SetAll(bool All_) { All = All_ ? 1 : 0; }
  // The predicate keeps the query until statement execution takes it.
  void SetQuery(std::unique_ptr<TKdbSqlQuery> Query_);
  std::unique_ptr<TKdbSqlQuery> DetachQuery() { return std::move(FOwnedQuery); }
  // The probes of a comparison whose unknown answer matters, as queries for
  // statement execution to run, in the order SetProbeResult numbers them;
  // none for EXISTS and where an unknown counts as false.  Made from the
  // query before it is resolved.
  std::vector<std::unique_ptr<TKdbSqlQuery>> MakeProbes();
  int32_t ProbeCount() const { return FProbes[NullRows] ? 2 : 0; }
  // The open relation of Name.
  void SetResultRelation(TKdbLocalSession* Session, const std::string& Name);
  void SetResultRelation(TKdbRelation* Relation) { ResultRelation = Relation; }
  void SetProbeResult(int32_t Index, TKdbLocalSession* Session, const std::string& Name);

  uint8_t All = 0;
  TKdbSqlQuery* Query = nullptr;           // not owned once detached
  TKdbRelation* ResultRelation = nullptr;  // not owned
  // Set by Simplify: an unknown answer differs from false where the
  // predicate stands.
  bool KeepsUnknown = true;

private:
  // The subquery's rows whose column is null, and its rows.
  enum { NullRows = 0, AnyRows = 1 };
  // Installs Condition into Block, the block's own condition kept in a
  // second AND term.
  static void AddCondition(TKdbSqlSelectExpression& Block, std::unique_ptr<TKdbBooleanFactor> Condition);
  // Whether a row of the moved comparison would compare unknown.
  bool AnyRowUnknown();

  std::unique_ptr<TKdbSqlQuery> FOwnedQuery;
  TKdbSqlQuery* FProbes[2] = {nullptr, nullptr};        // not owned
  TKdbRelation* FProbeResults[2] = {nullptr, nullptr};  // not owned
  // The outer operand as moved into the subquery's condition; owned there.
  TKdbExpression* FMovedOuter = nullptr;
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
