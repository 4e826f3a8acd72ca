// The query command: turns a split syntax query into a result relation.
//
// Resolve opens a private alias of every table the query reads, builds the
// evaluation context and expands "*"; Plan chooses the result kind and
// creates the relations that hold the result, with their columns and order;
// Prepare has the access paths chosen; Execute fills the result.
//
// The sources:
//   KdbQuery.cpp         resolving, columns, planning, running, order keys
//   KdbQueryGroup.cpp    GROUP BY, aggregates, HAVING, TOP, RASTER, DISTINCT
//   KdbQuerySetOps.cpp   UNION, EXCEPT, INTERSECT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "foundation/KdbVariant.h"
#include "sql/KdbStatement.h"
#include "storage/KdbIndexDef.h"

class TKdbAggregateStates;
class TKdbColumnDef;
class TKdbColumnDefs;
class TKdbColumnOrigin;
class TKdbRelation;
class TKdbResultSet;
class TKdbSqlQuery;
class TKdbSqlSelectExpression;
class TKdbSqlSelectElement;
class TKdbSqlSortSpecification;
class TKdbSqlSortSpecificationList;
class TKdbSqlTablePrimitive;
class TKdbSqlTableReference;
class TKdbSqlTableReferenceList;

// Result kinds.
constexpr uint8_t KdbQueryTableResult = 0;  // a named table (key-set or table result), or EXCEPT
constexpr uint8_t KdbQueryUnion = 1;
constexpr uint8_t KdbQueryIntersect = 2;
constexpr uint8_t KdbQuerySimple = 3;   // a plain SELECT block: its result set is the result
constexpr uint8_t KdbQueryGrouped = 4;  // grouped or DISTINCT: the result set is an intermediate

class TKdbQuery : public TKdbDmlCommand {
public:
  TKdbQuery(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> SyntaxQuery);
  ~TKdbQuery() override;

  TKdbDbContext* GetContext() override;
  TKdbResult Split() override;
  void BindSubResults() override;
  TKdbResult Plan() override;
  TKdbResult Resolve() override;
  TKdbResult Prepare() override;
  TKdbResult Execute() override;
  void Unprepare() override;

  TKdbSqlQuery* GetSyntaxQuery() const;
  // A correlated query runs only when its enclosing query needs it: the
  // syntax query's answer, looked at once per preparation.
  bool IsCorrelated();
  // The handle of the final relation; 0 when there is none.
  int16_t GetResultHandle() const;
  // What readers of the query get: the ordered key-set over the result
  // table when ORDER BY asked for one, else the result relation.
  TKdbRelation* GetFinalRelation() const { return OrderedRelation ? OrderedRelation : ResultRelation; }
  // Runs the query again for new outer values; raises when that fails.
  TKdbResult Recalculate();

  // --- Resolving, columns, planning, running (KdbQuery.cpp) -----------------
  TKdbResult OpenAlias(const std::string& Name);
  TKdbResult BuildColumns(TKdbSqlSelectExpression& Block, bool SkipAggregates, TKdbColumnDefs& ColumnDefs,
                          std::vector<std::unique_ptr<TKdbColumnOrigin>>& Origins);
  TKdbResult CreateSimpleResultSet(TKdbSqlSelectExpression& Block);
  TKdbResult CreateKeySetResult(int16_t TableHandle);
  TKdbResult BuildSortKey(TKdbRelation& Relation, const TKdbSqlSortSpecificationList& OrderList,
                          TKdbIndexDef& KeyParts);
  // The GROUP BY items as positions among the select elements without
  // aggregate: "1, 2"; with DollarPrefix an index text over the
  // intermediate, "${name}, ${name}" ("$1, $2" without intermediate).
  // -172 for an item that is no such element.
  TKdbResult GroupOrderText(TKdbSqlSelectExpression& Block, bool DollarPrefix, std::u16string& Text);
  TKdbResult Run();
  TKdbResult RunResultSet(TKdbRelation& Relation);

  // Opens (when closed) and fills a key-set result; a failure closes it.
  TKdbResult FillKeySet(TKdbRelation& KeySet);
  // A result set of every column of the relation in TableHandle, read by a
  // plan over that one table in Context, put into a handle without being
  // opened.  Its handle, or the failure.
  int32_t MakeKeySet(int32_t TableHandle, std::unique_ptr<TKdbDbContext> Context);
  // The key-set over the result table that gives its rows in ORDER BY
  // order (the last step of planning a query whose result is a table).
  TKdbResult PlanOrderedResult();
  TKdbResult PlanSelect(TKdbSqlSelectExpression& Block);
  TKdbResult PlanNamedTable(TKdbSqlTablePrimitive& Primitive);
  // The ORDER BY of a simple result: "${name}" items over its columns.
  std::u16string SimpleOrderText(TKdbSqlSelectExpression& Block);
  TKdbResult ResolveReference(TKdbSqlSelectExpression& Block, TKdbSqlTableReference& Reference);
  TKdbResult ExpandSelectList(TKdbSqlSelectExpression& Block);
  // A copy of a table column for a result column.
  // SeveralTables: the block reads more than one table.
  std::unique_ptr<TKdbColumnDef> ColumnFromTable(bool SeveralTables, int32_t Handle, int32_t Column,
                                                 const std::string& Alias);
  // BuildColumns into the lists a result set takes.
  TKdbResult BuildColumnList(TKdbSqlSelectExpression& Block, bool SkipAggregates,
                             std::vector<std::unique_ptr<TKdbColumnDef>>& ColumnDefs,
                             std::vector<std::unique_ptr<TKdbColumnOrigin>>& Origins);
  // Appends Definition under its name cut to 40 characters and made unique
  // among ColumnDefs.
  void AddColumn(std::vector<std::unique_ptr<TKdbColumnDef>>& ColumnDefs,
                 std::vector<std::unique_ptr<TKdbColumnOrigin>>& Origins, std::unique_ptr<TKdbColumnDef> Definition,
                 std::unique_ptr<TKdbColumnOrigin> Origin);
  // Takes the relations planned so far out of the session.
  void DropPlannedRelations();
  // An accessor that keeps the relation in Handle in use.
  std::unique_ptr<TKdbAccessor> MakeHolder(const char* Name, int32_t Handle) const;

  // --- Grouping (KdbQueryGroup.cpp) -----------------------------------------
  // Fills the intermediate of a grouped block and from it the group table.
  // The aggregates take the rows as the plan makes them, one state per
  // group, when the group key allows that (KdbQueryGroup.cpp); otherwise
  // the intermediate holds every row and Group walks it.
  TKdbResult RunGrouped(TKdbSqlSelectExpression& Block, TKdbResultSet& Intermediate);
  // Folded: the intermediate holds one row per group and the aggregates'
  // states are in Folded.
  TKdbResult Group(TKdbSqlSelectExpression& Block, TKdbRelation& Intermediate,
                   TKdbAggregateStates* Folded = nullptr);
  void WriteGroupRow(TKdbSqlSelectExpression& Block, TKdbAccessor& GroupTableAccessor);
  // The group rows of a folded intermediate, Grouping on its first row;
  // then the raster rows.
  void WriteFoldedGroups(TKdbSqlSelectExpression& Block, TKdbResultSet& Intermediate, TKdbAccessor& Grouping,
                         TKdbAccessor& Writer, TKdbAggregateStates& Folded);
  void FillRaster(TKdbAccessor& GroupTableAccessor, const TKdbVariant& Limit);
  TKdbResult FillDistinct(TKdbSqlSelectExpression& Block, TKdbRelation& Intermediate);
  // The key of a result's ORDER BY followed by all its other mapped columns
  // kept inside the record; MapSide 0 takes the map's targets.
  TKdbResult BuildOrderKey(TKdbRelation& Relation, const TKdbColumnMap& ColumnMap,
                           const TKdbSqlSortSpecificationList& OrderList, int32_t MapSide, TKdbIndexDef& KeyParts);
  // The ORDER BY list as an index text over Relation's columns; an item
  // that is a column number is written as that column's name, since a
  // stored table takes no numbers in an index text.
  static std::u16string OrderIndexText(TKdbRelation& Relation, const TKdbSqlSortSpecificationList& OrderList);
  // The column name an ORDER BY item stands for in Relation: the name of
  // the column it numbers, else its own text.
  static std::string OrderColumnName(TKdbRelation& Relation, const TKdbSqlSortSpecification& Item);

  // --- Set operations (KdbQuerySetOps.cpp) ----------------------------------
  TKdbResult PlanUnion();
  TKdbResult PlanExcept();
  TKdbResult PlanIntersect();
  TKdbResult PlanIntersectExcept(TKdbRelation& Left, TKdbRelation& Right,
                                 const std::vector<std::string>* CorrespondingList);
  TKdbResult RunUnion();
  TKdbResult RunExcept();
  TKdbResult RunIntersect();
  TKdbResult RunIntersectExcept(const std::string& Left, const std::string& Right, bool All, bool Intersect,
                                const std::vector<std::string>* CorrespondingList);
  void BuildColumnMaps(TKdbRelation& Left, TKdbRelation& Right, const std::vector<std::string>* CorrespondingList,
                       TKdbColumnMap& LeftMap, TKdbColumnMap& RightMap);
  void CreateSetOpResult(TKdbRelation& Left, TKdbRelation& Right, const TKdbColumnMap& LeftMap,
                         const TKdbColumnMap& RightMap);
  TKdbResult BuildMappedKey(TKdbRelation& Relation, const TKdbColumnMap& Map,
                            const TKdbSqlSortSpecificationList* OrderList, bool SourceSide, TKdbIndexDef& KeyParts);

  uint8_t ResultKind = 0;
  uint8_t ResultMode = 4;  // 1 or 3: a query over one named table gives a key-set result
  TKdbRelation* IntermediateRelation = nullptr;  // kind 4: the block's result set
  TKdbRelation* ResultRelation = nullptr;
  std::unique_ptr<TKdbAccessor> IntermediateHolder;  // keeps the intermediate in use
  std::unique_ptr<TKdbAccessor> ResultHolder;        // keeps the result in use until Unprepare
  // The key-set over a result table that orders its rows (ORDER BY of a
  // grouped, DISTINCT or set-operation query); none otherwise.
  TKdbRelation* OrderedRelation = nullptr;
  std::unique_ptr<TKdbAccessor> OrderedHolder;

  // RASTER state of Group.
  TKdbVariant RasterCurrent;
  TKdbVariant RasterLimit;
  TKdbVariant RasterStep;
  int32_t RasterColumn = 0;

private:
  int8_t FCorrelated = -1;  // unknown until asked after Prepare
};

// Searches every CONTAINS predicate's full-text index before the plan runs.
class TKdbFulltextVisitor : public TKdbSyntaxNodeVisitor {
public:
  bool Visit(TObject* Node) override;
};

// Empties respectively accumulates the aggregate state of every function
// call met.
class TKdbResetAggregationsVisitor : public TKdbSyntaxNodeVisitor {
public:
  TKdbResetAggregationsVisitor() : TKdbSyntaxNodeVisitor(true) {}
  bool Visit(TObject* Node) override;
};

class TKdbCalcAggregationsVisitor : public TKdbSyntaxNodeVisitor {
public:
  TKdbCalcAggregationsVisitor() : TKdbSyntaxNodeVisitor(true) {}
  bool Visit(TObject* Node) override;
};
