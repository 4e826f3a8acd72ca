// Join order and index choice for one resolved SELECT block.
//
// The choice is heuristic and purely syntactic; it reads no record and keeps
// no statistics.  The simple comparisons of the ON conditions and of the
// WHERE condition become restrictions on columns, each with a strength: 4 an
// equality, 3 a closed range or a LIKE prefix, 2 an inclusive bound, 1 an
// exclusive one.  Tables and joins weigh the strengths of their restrictions;
// the heavier side of a join becomes its outer side and the heaviest FROM item
// is read first.  Each table then takes the open index that scores best
// against its restrictions, or a temporary index over its two strongest
// restricted columns, together with the lower and upper bound expressions of
// every field of that index.
//
// A restriction only narrows what is read; the plan and the result set still
// test the ON and WHERE conditions on every row.  So a restriction must never
// leave out a row that the conditions accept:
//  1. An outer join's ON condition restricts only the tables whose rows may
//     be missing (the right side of a LEFT join, the left side of a RIGHT
//     join, neither side of a FULL join): every row of the other side must
//     appear, with or without partner.  An inner join's ON restricts only the
//     tables of its own join.
//  2. An equality that holds on two nulls (operator 4) gives no restriction
//     when its table or the compared table may stand on no record below the
//     condition's join: the null row that its range would leave, or an inner
//     row of a right or full join that its range kept from its partners, can
//     pass the condition.
//  3. Index keys order texts without case; a statement compares them with
//     case.  So an order comparison on a text gives no restriction, unless the
//     predicate compares without case (resolve flag 2); then >=, <= and
//     BETWEEN give theirs.  Equality and LIKE prefixes hold every match.
//  4. A restriction whose value comes from a table read later is dropped.
//  5. An ON condition may read a table outside its own join; such a join is
//     read after every table its ON condition reads.
//  6. A column with a minus sign is no plain column: -x = 5 restricts nothing.
//  7. LIKE reads a null as the empty text; its range serves only a pattern
//     that cannot match the empty text (a literal with a fixed start, or any
//     pattern on a column that holds no null).
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbServices.h"
#include "sql/KdbSqlExpressions.h"
#include "storage/KdbIndexDef.h"

class TKdbBooleanFactor;
class TKdbDbContext;
class TKdbQueryExecutionPlan;
class TKdbResultSet;
class TKdbSearchCondition;
class TKdbSqlQuery;
class TKdbSqlSelectExpression;
class TKdbSqlTableReference;

// A restriction on one column of a table.
struct TKdbAccessRestriction {
  int16_t Column = 0;
  int16_t OtherTable = 0;  // the table of a compared column; 0 for a value
  int16_t Strength = 0;    // 1 to 4
  uint8_t Join = 0;        // 1 when two columns are compared
  std::unique_ptr<TKdbExpression> Lower;  // either may be none
  std::unique_ptr<TKdbExpression> Upper;
};

// One table of the block's context, with what was chosen for it.
struct TKdbAccessTableEntry {
  int16_t Handle = 0;
  std::vector<TKdbAccessRestriction> Restrictions;
  // The index slot the table is read through; -1 for the plan's default
  // access.
  int32_t Index = -1;
  int16_t Score = 0;
  TKdbIndexDef Key{};  // the chosen index's definition
  // The lower and the upper bound of every field of Key, in field order;
  // either may be none.  BuildPlan hands them to the plan.
  std::vector<std::unique_ptr<TKdbExpression>> KeyBounds;
};

class TKdbQueryAccessPaths {
public:
  // Block has been resolved; Resolve holds the context, the flags and the
  // lookup of that resolve, with which the LIKE bounds are resolved.  Query
  // is the statement the plan serves (may be null).
  TKdbQueryAccessPaths(TKdbSqlSelectExpression& Block, TKdbSqlQuery* Query, TKdbSqlResolve Resolve);
  ~TKdbQueryAccessPaths();
  TKdbQueryAccessPaths(const TKdbQueryAccessPaths&) = delete;
  TKdbQueryAccessPaths& operator=(const TKdbQueryAccessPaths&) = delete;

  // Chooses in Context (CreateTableEntries to ChooseIndexes).  A leaf of
  // FROM whose table is not open raises ESqlCommand 88.
  void ChooseAccessPaths(TKdbDbContext& Context);
  // ChooseAccessPaths, then the finished plan over Context: the FROM items
  // in reading order, each join with its kind and ON condition, successive
  // items as a cross product, every chosen index with its bound
  // expressions (taken out of KeyBounds).  The plan serves the query given
  // at creation.  The plan's exceptions pass.
  std::unique_ptr<TKdbQueryExecutionPlan> BuildPlan(TKdbDbContext& Context);
  // BuildPlan in ResultSet's context, whose plan it becomes.  0.
  TKdbResult BuildAccessPaths(TKdbResultSet& ResultSet);

  // --- The steps, in their order -----------------------------------------
  // One entry per accessor of Context, in context order, without
  // restrictions.
  void CreateTableEntries(TKdbDbContext& Context);
  // From the ON conditions of every join, then from the WHERE condition.
  void CollectRestrictions();
  // Orders both sides of every join (swapping them in the block's tree) and
  // the FROM items (Order, LoopOrder).
  void OrderJoins();
  // For each table in context order: drops, merges and sorts its
  // restrictions, chooses an index and builds its bound list.  A temporary
  // index that cannot be made ends the choice: that table and every later
  // one keep the default access.
  void ChooseIndexes();

  // Adds or strengthens the restriction Operator (a predicate code) puts on
  // the column of ColumnExpression (a lone column reference) by
  // ValueExpression; EscapeChar serves LIKE, Flags are the predicate's
  // resolve flags.  Nothing for an operator that gives no restriction.
  void AddRestriction(uint8_t Operator, const TKdbExpression& ColumnExpression, const TKdbExpression& ValueExpression,
                      char16_t EscapeChar, uint8_t Join, TKdbSqlResolveFlags Flags = 0);
  // The score of KeyParts for the table: 100 times the strength of the first
  // field's restriction, 50 times the second's and so on, up to the first
  // field without one; 0 when a join restriction's column is not in the key.
  int16_t ScoreKey(const TKdbAccessTableEntry& TableEntry, const TKdbIndexDef& KeyParts) const;

  // --- What was decided -----------------------------------------------------
  const std::vector<TKdbAccessTableEntry>& Tables() const { return FTables; }
  // Nil when the context has no such table.
  const TKdbAccessTableEntry* FindTable(int32_t Handle) const;
  // The FROM items in reading order.
  const std::vector<TKdbSqlTableReference*>& Order() const { return FOrder; }
  // The relation handles of the leaves in the plan's loop order.
  const std::vector<int16_t>& LoopOrder() const { return FLoopOrder; }
  // The position of Handle in LoopOrder; -1 when absent.
  int32_t LevelOf(int32_t Handle) const;
  // The sum of the strengths of the restrictions of the reference's tables.
  int16_t WeightOf(const TKdbSqlTableReference& Reference) const;
  // The relation handle of a leaf of FROM.
  int16_t HandleOf(const TKdbSqlTableReference& Leaf) const;

private:
  using TTableSet = std::bitset<256>;

  TKdbAccessTableEntry* Entry(int32_t Handle);
  TTableSet TablesOf(const TKdbSqlTableReference& Reference) const;
  TTableSet MayBeMissingIn(const TKdbSqlTableReference& Reference) const;
  TTableSet OutsideTablesRead(const TKdbSqlTableReference& Reference) const;
  void CollectJoin(const TKdbSqlTableReference& Reference);
  void UseCondition(const TKdbSearchCondition& Condition);
  void UseFactor(const TKdbBooleanFactor& Factor);
  // An OR list of equalities of one column, as the IN list it means.
  struct TOrEqualities {
    const TKdbExpression* Column = nullptr;  // the first branch's
    std::vector<TKdbExpression*> Values;
    TKdbSqlResolveFlags Flags = 0;
  };
  static bool CollectOrEqualities(const TKdbSearchCondition& Condition, TOrEqualities& Equalities);
  // The restrictions of Column IN (Values).
  void UseInList(const TKdbExpression& Column, const std::vector<TKdbExpression*>& Values,
                 TKdbSqlResolveFlags Flags);
  void OrderSides(TKdbSqlTableReference& Reference);
  void PlaceAfterTablesRead();
  // Each next FROM item the first of the rest that a join restriction ties
  // to the items before it.
  void PlaceTiedItemsTogether();
  void CollectLeaves(const TKdbSqlTableReference& Reference);
  void AddToPlan(TKdbQueryExecutionPlan& Plan, const TKdbSqlTableReference& Reference) const;
  void PrepareRestrictions(TKdbAccessTableEntry& Table);
  // False when a temporary index could not be made.
  bool ChooseIndex(TKdbAccessTableEntry& Table);
  std::unique_ptr<TKdbExpression> LikeBound(int16_t Code, const TKdbExpression& Pattern, char16_t Escape) const;

  TKdbSqlSelectExpression& FBlock;
  TKdbSqlQuery* FQuery;  // not owned
  TKdbSqlResolve FResolve;
  TKdbDbContext* FContext = nullptr;  // not owned
  std::vector<TKdbAccessTableEntry> FTables;
  std::map<const TKdbSqlTableReference*, int16_t> FLeafHandles;
  std::vector<TKdbSqlTableReference*> FOrder;
  std::vector<int16_t> FLoopOrder;
  // While the restrictions are collected: the tables the condition at hand
  // may restrict, and those that may stand on no record below it.
  TTableSet FRestrictable;
  TTableSet FMayBeMissing;
};
