// The query execution plan: the join of several tables as a binary tree of
// nodes.  A leaf (TKdbQueryRelationNode) walks one table through its
// accessor in a database context; an inner node (TKdbQueryOperatorNode)
// joins the rows of its two inputs by nested loops, as a cross product, an
// inner join or a left, right or full outer join.  A row of the plan is the
// set of the accessors' current records.
//
// Two kinds of users build plans:
// - SQL queries push leaves and joins table by table (AddRelation,
//   JoinWithCondition), choose an index and key ranges per table, and pull
//   rows with Next; the WHERE of the query's first select block (or the
//   plan's own condition) is tested on every row.
// - KestrelPL table-set functions and a cursor following its master call
//   Build, which joins a set of tables along the session's link model.
//
// Loop levels.  Finish numbers the leaves 0, 1, 2, ... from left to right;
// in ((A join B) join C) the loop over C is the innermost.  When a row fails
// the WHERE, the plan maps the context positions whose columns took part to
// its own levels and asks the next row with the deepest of them as a hint:
// every loop deeper than it gives up at once.  A right or full join in its
// join phase is never cut inside, so that no row misses its match.
//
// Outer joins.  A left or full join yields an outer row without partner
// once, with the inner tables on no record: the null row.  A right or full
// join records which rows of its Right input found a partner (match bits
// by record number for a table, the record numbers of all leaves for a
// joined input) and, once Left is exhausted, runs Right once more and
// yields the rows never matched, with the Left tables on no record.  Every
// table on no record in a row carries the accessor's null-row mark
// (TKdbAccessor::SetNullRow), so that its SQL columns read as null.
//
// Rewind restarts the whole enumeration: positions, modes and outer-join
// state of every node, so a plan can be enumerated any number of times.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/KdbServices.h"
#include "foundation/SqlServices.h"
#include "storage/KdbFieldCodec.h"
#include "storage/KdbIndexDef.h"

class TKdbLocalSession;
class TKdbDbContext;
class TKdbAccessor;
class TKdbBooleanFactor;
class TKdbAdlModel;
class TKdbBitArray;
class TKdbBookmarkList;
class TKdbExpression;
class TKdbFulltextResult;
class TKdbSearchCondition;
class TKdbSimpleFactor;
class TKdbSqlQuery;
class TKdbQueryExecutionPlan;
class TKdbQueryRelationNode;
class TKdbRelation;

// A key definition: up to 10 entries of column number, size and type, as
// the first entries of an index definition; all zero is empty.
using TKdbQueryKeyDef = TKdbKeyPartList;

// Join kinds.
constexpr uint8_t KdbJoinCross = 0;
constexpr uint8_t KdbJoinInner = 1;
constexpr uint8_t KdbJoinLeft = 2;
constexpr uint8_t KdbJoinRight = 3;
constexpr uint8_t KdbJoinFull = 4;
// The kind of a join whose sides are exchanged.
uint8_t SwappedJoinKind(uint8_t Kind);

// A relation node's index: 0 and above an index slot of the relation.
constexpr int16_t KdbPlanPhysicalOrder = -1;
constexpr int16_t KdbPlanMarkList = -2;
constexpr int16_t KdbPlanIndexNotChosen = -3;

// Answers of a node's Next.
constexpr uint8_t KdbPlanAccessError = 0;
constexpr uint8_t KdbPlanRow = 1;
constexpr uint8_t KdbPlanEnd = 2;
// The level hint that asks no loop to give up.
constexpr int16_t KdbPlanNoHint = -1;

// Modes of a node: normal; recording matches (the Right input of a right or
// full join in its join phase); yielding only the rows never matched.
constexpr uint8_t KdbPlanModeNormal = 0;
constexpr uint8_t KdbPlanModeRecord = 1;
constexpr uint8_t KdbPlanModeUnmatched = 2;

// The key expressions of a table: two entries per index field in index
// order, lower bound then upper bound; an entry may be empty.
using TKdbPlanKeyExpressions = std::vector<std::unique_ptr<TKdbExpression>>;

class TKdbQueryExecNode : public TObject {
public:
  explicit TKdbQueryExecNode(TKdbQueryExecutionPlan* Plan) : FPlan(Plan) {}
  ~TKdbQueryExecNode() override;
  TKdbQueryExecNode(const TKdbQueryExecNode&) = delete;
  TKdbQueryExecNode& operator=(const TKdbQueryExecNode&) = delete;

  // A copy of the tree: tables, indexes with their given key ranges, join
  // kinds and link data; not the key expressions, fixed records, full-text
  // results and ON conditions.
  virtual std::unique_ptr<TKdbQueryExecNode> Clone() const = 0;
  // Appends the node's part of the plan text.
  virtual void GetPlanText(std::string& Text) const = 0;
  // The leaf of Table; null when none.
  virtual TKdbQueryRelationNode* FindTable(int16_t Table) = 0;
  // 0, or -1 when an index of a leaf cannot be opened.
  virtual int32_t OpenIndexes() = 0;
  // Table's leaf reads Index restricted to the values of Key's columns in
  // LinkedTable's current record.
  virtual void SetLinkKey(int16_t Table, int16_t Index, int16_t LinkedTable, const TKdbQueryKeyDef* Key) = 0;
  // True when a join of the tree links A and B.
  virtual bool IsLinked(int16_t A, int16_t B) const = 0;
  // Makes the first cross product with X on one side and Y on the other a
  // join of Kind along the two keys; false when none takes it.
  virtual bool AddLink(uint8_t Kind, int16_t X, int16_t Y, const TKdbQueryKeyDef& KeyX,
                       const TKdbQueryKeyDef& KeyY) = 0;
  // Each of the following is taken by the leaf of Table; true when taken.
  virtual bool SetFixedRecord(int16_t Table, int32_t RecNo) = 0;
  virtual bool SetIndexRange(int16_t Table, int16_t Index, TKdbConstBytes Lower, TKdbConstBytes Upper) = 0;
  virtual bool SetIndexKeys(int16_t Table, int16_t Index, TKdbPlanKeyExpressions& Keys) = 0;
  virtual bool SetIndex(int16_t Table, int16_t Index) = 0;
  virtual bool SetFulltextResult(int16_t Table, TKdbFulltextResult* Result) = 0;
  virtual void Prepare(TKdbLocalSession* Session);
  // Appends the leaves' relation handles, left to right.
  virtual void CollectTables(std::vector<int16_t>& Tables) const = 0;
  // Numbers the leaves from First; answers the last level given.
  virtual int32_t NumberLevels(int32_t First) = 0;
  virtual void AfterPrepare() {}
  // Restarts the node's enumeration.
  virtual void Rewind() = 0;
  // Every table of the node goes to no record and carries the null-row
  // mark.
  virtual void SetNullRow() = 0;
  // KdbPlanRow, KdbPlanEnd or KdbPlanAccessError.  Hint: a loop level; the
  // node's loops deeper than it give up at once (KdbPlanNoHint: none).
  virtual uint8_t Next(int16_t Hint) = 0;

  // Mode 1 clears the matches, mode 2 rewinds for the unmatched pass.
  void SetMode(uint8_t Mode);
  uint8_t Mode() const { return FMode; }
  int32_t Level() const { return FLevel; }
  // The level of the node's leftmost leaf.
  virtual int32_t FirstLevel() const = 0;
  int32_t Position() const { return FPosition; }
  TKdbQueryExecutionPlan* Plan() const { return FPlan; }

protected:
  friend class TKdbQueryOperatorNode;
  // Match state of a node used as the Right input of a right or full join:
  // the current row found a partner; whether it did.
  virtual void MarkMatched() = 0;
  virtual bool IsMatched() const = 0;
  virtual void ClearMatches() = 0;

  int32_t FLevel = 0;
  uint8_t FMode = KdbPlanModeNormal;
  int32_t FPosition = 0;
  TKdbQueryExecutionPlan* FPlan;  // not owned
};

// A leaf: one table through the context's accessor of it.
class TKdbQueryRelationNode : public TKdbQueryExecNode {
public:
  TKdbQueryRelationNode(TKdbQueryExecutionPlan* Plan, TKdbLocalSession* Session, TKdbAccessor* Accessor);
  ~TKdbQueryRelationNode() override;

  std::unique_ptr<TKdbQueryExecNode> Clone() const override;
  void GetPlanText(std::string& Text) const override;
  TKdbQueryRelationNode* FindTable(int16_t Table) override;
  int32_t OpenIndexes() override;
  void SetLinkKey(int16_t Table, int16_t Index, int16_t LinkedTable, const TKdbQueryKeyDef* Key) override;
  bool IsLinked(int16_t, int16_t) const override { return false; }
  bool AddLink(uint8_t, int16_t, int16_t, const TKdbQueryKeyDef&, const TKdbQueryKeyDef&) override { return false; }
  bool SetFixedRecord(int16_t Table, int32_t RecNo) override;
  bool SetIndexRange(int16_t Table, int16_t Index, TKdbConstBytes Lower, TKdbConstBytes Upper) override;
  bool SetIndexKeys(int16_t Table, int16_t Index, TKdbPlanKeyExpressions& Keys) override;
  bool SetIndex(int16_t Table, int16_t Index) override;
  bool SetFulltextResult(int16_t Table, TKdbFulltextResult* Result) override;
  void CollectTables(std::vector<int16_t>& Tables) const override;
  int32_t NumberLevels(int32_t First) override;
  void Rewind() override;
  void SetNullRow() override;
  uint8_t Next(int16_t Hint) override;
  int32_t FirstLevel() const override { return FLevel; }

  TKdbAccessor* Accessor() const { return FAccessor; }
  int16_t Table() const;
  int16_t Index() const { return FIndex; }
  int32_t FixedRecord() const { return FFixedRecord; }
  // True when the key range of the last Rewind holds exactly the records
  // for which Between, an "x BETWEEN low AND high", is true: x a column of
  // this table without null indicator, of type LongInt, the ascending first
  // field of the index the range runs on; low and high integer literals
  // that are this range's own bounds; no other bound.
  bool RangeIsBetween(const TKdbBooleanFactor& Between) const;
  // True when the key range of the last Rewind holds the records for which
  // Equality, a plain "x = bound" or "bound = x", is true, as long as
  // RangeBoundsExact: x as for RangeIsBetween, bound the range's one lone
  // column or literal, the same for both ends.
  bool RangeDecidesEquality(const TKdbBooleanFactor& Equality) const;
  // The bounds of the last key range were integers that the key holds as
  // they are (no null, nothing cut off).
  bool RangeBoundsExact() const { return FBoundsExact; }
  // The leaf reads its whole table in the accessor's own or record order:
  // no index, range, fixed record, link or full-text result was chosen.
  bool ReadsWholeTable() const;
  // The lone column of another table, without sign, that bounds the first
  // field of the chosen index on both ends; null for any other range.
  TKdbSimpleFactor* FirstFieldBound() const;
  // Equality, a plain "a = b" of two columns, holds for one row of this
  // table at most per value of the other side: one side is the only
  // field of the chosen index, a unique one.
  bool UniqueByEquality(const TKdbBooleanFactor& Equality) const;

protected:
  void MarkMatched() override;
  bool IsMatched() const override;
  void ClearMatches() override;

private:
  // The key range from the key expressions, from the linked table's
  // current record, or as given by SetIndexRange.
  void SetKeyRange();
  void SetRangeFromExpressions();
  // The range of the one key in FRangeLower (Built: a key was made), set on
  // the accessor; whether it holds a single row.
  void SetEqualKeyRange(TKdbRelation& Relation, bool Built);
  // While the accessor walks the index already, a key built straight from
  // the outer rows' columns is set as the range without setting the access
  // path again, which would only clear the key buffers the range
  // overwrites.  False, with the range untouched, where the key takes the
  // general way.
  bool RewindToDirectKey();
  void SetRangeFromLink();
  // Key := the bound key from the record buffer after fields from
  // FirstField on got their bound: the key expression, else the value
  // that sorts first (last for Upper).
  // False when the record buffer could not be had (Key all zeros).
  bool BuildBoundKey(TKdbRelation& Relation, const TKdbIndexDef& Definition, int32_t FirstField, bool Upper,
                     std::vector<uint8_t>& Key);
  // Key expression Entry, a lone LongInt column of another table that is
  // not null, into this table's LongInt Column of the record buffer as it
  // stands, without a variant: the value the expression would store.
  // False, with nothing stored, for any other bound.
  bool CopyBoundColumn(size_t Entry, TKdbRelation& Relation, int32_t Column);
  // Key := the lower bound key straight from the bound columns' bytes,
  // when every field of the index is a LongInt column bound on both ends
  // by the same lone LongInt column of another table, that column not
  // null: the key BuildBoundKey would build, without the record buffer.
  // False for any other range or row.
  bool BuildDirectKey(TKdbRelation& Relation, const TKdbIndexDef& Definition, std::vector<uint8_t>& Key);
  // Makes BuildDirectKey's plan for Definition.
  void PlanDirectKey(TKdbRelation& Relation, const TKdbIndexDef& Definition);
  // Every field's two bounds are the same lone column or lone literal, so
  // the two bound keys differ only in their record numbers.
  bool BoundsAreEqual(int32_t Fields) const;
  // Column is a lone column of this table as RangeIsBetween asks, and the
  // range's key expressions bound that field alone.
  bool RangeOnFirstField(const TKdbExpression& Column) const;

  TKdbLocalSession* FSession;  // not owned
  TKdbAccessor* FAccessor;     // not owned
  int16_t FIndex = KdbPlanIndexNotChosen;
  std::vector<uint8_t> FLowerKey;
  std::vector<uint8_t> FUpperKey;
  int32_t FFixedRecord = 0;
  TKdbPlanKeyExpressions FKeyExpressions;
  // BoundsAreEqual's count of leading fields whose two bounds are the same
  // lone column or literal; -1 until counted.
  mutable int32_t FEqualBoundFields = -1;
  // Per key expression, its lone column without sign; null for others.
  // Found once for the expressions given.
  std::vector<TKdbSimpleFactor*> FBoundColumns;
  // BuildDirectKey's plan for the definition it was made for: per index
  // field its bound column and its place in the key; empty when the range
  // is of another kind.
  struct TDirectKeyField {
    TKdbSimpleFactor* Bound = nullptr;  // not owned
    TKdbFieldPlace To{};
  };
  std::vector<TDirectKeyField> FDirectKey;
  const TKdbIndexDef* FDirectKeyDefinition = nullptr;  // not owned
  int32_t FDirectKeyLength = 0;
  // Every field of that definition is a column of an integer type.
  bool FDirectKeyIntegers = false;
  // The bound keys of the last range, kept for their room.
  std::vector<uint8_t> FRangeLower;
  std::vector<uint8_t> FRangeUpper;
  bool FBoundsExact = false;
  // The last key range holds one key of a unique index, all its fields
  // bound exactly: the range ends after its first row.
  bool FSingleRow = false;
  TKdbFulltextResult* FFulltextResult = nullptr;  // not owned
  int16_t FLinkedTable = 0;
  const TKdbQueryKeyDef* FLinkKey = nullptr;  // not owned
  std::unique_ptr<TKdbBitArray> FMatchBits;
  // The accessor's own path, while an unmatched pass has replaced it.
  bool FOwnPathSaved = false;
  uint8_t FOwnMode = 0;
  uint8_t FOwnIndex = 0;
};

// A join of two inputs.
class TKdbQueryOperatorNode : public TKdbQueryExecNode {
public:
  TKdbQueryOperatorNode(TKdbQueryExecutionPlan* Plan, std::unique_ptr<TKdbQueryExecNode> Left, uint8_t Kind,
                        std::unique_ptr<TKdbQueryExecNode> Right);
  ~TKdbQueryOperatorNode() override;

  std::unique_ptr<TKdbQueryExecNode> Clone() const override;
  void GetPlanText(std::string& Text) const override;
  TKdbQueryRelationNode* FindTable(int16_t Table) override;
  int32_t OpenIndexes() override;
  void SetLinkKey(int16_t Table, int16_t Index, int16_t LinkedTable, const TKdbQueryKeyDef* Key) override;
  bool IsLinked(int16_t A, int16_t B) const override;
  bool AddLink(uint8_t Kind, int16_t X, int16_t Y, const TKdbQueryKeyDef& KeyX, const TKdbQueryKeyDef& KeyY) override;
  bool SetFixedRecord(int16_t Table, int32_t RecNo) override;
  bool SetIndexRange(int16_t Table, int16_t Index, TKdbConstBytes Lower, TKdbConstBytes Upper) override;
  bool SetIndexKeys(int16_t Table, int16_t Index, TKdbPlanKeyExpressions& Keys) override;
  bool SetIndex(int16_t Table, int16_t Index) override;
  bool SetFulltextResult(int16_t Table, TKdbFulltextResult* Result) override;
  void Prepare(TKdbLocalSession* Session) override;
  void CollectTables(std::vector<int16_t>& Tables) const override;
  int32_t NumberLevels(int32_t First) override;
  void AfterPrepare() override;
  void Rewind() override;
  void SetNullRow() override;
  uint8_t Next(int16_t Hint) override;
  int32_t FirstLevel() const override { return FLeft->FirstLevel(); }

  // The link data of a join along the link model.
  void SetLink(int16_t LeftTable, const TKdbQueryKeyDef& LeftKey, int16_t RightTable, const TKdbQueryKeyDef& RightKey);

  uint8_t Kind() const { return FKind; }
  TKdbQueryExecNode* Left() const { return FLeft.get(); }
  TKdbQueryExecNode* Right() const { return FRight.get(); }
  TKdbSearchCondition* On = nullptr;  // not owned

protected:
  void MarkMatched() override;
  bool IsMatched() const override;
  void ClearMatches() override;

private:
  // Right's rows until one passes On.
  uint8_t NextInner(int16_t Hint);
  // The next row of the join, without the unmatched filter of mode 2.
  uint8_t NextJoined(int16_t Hint);
  // The record numbers of the leaves' current records (0 on none).
  void RowIdentity(std::vector<int32_t>& Ids) const;

  std::unique_ptr<TKdbQueryExecNode> FLeft;
  uint8_t FKind;
  std::unique_ptr<TKdbQueryExecNode> FRight;
  int16_t FLeftTable = 0;
  int16_t FRightTable = 0;
  TKdbQueryKeyDef FLeftKey{};
  TKdbQueryKeyDef FRightKey{};
  // The last row was an outer row without partner.
  bool FNullRowOut = false;
  // Right, when its key range decides On (RangeDecidesEquality).
  TKdbQueryRelationNode* FOnByRange = nullptr;  // not owned
  // The rows matched while this node is the Right input of a right or
  // full join.
  std::set<std::vector<int32_t>> FMatchedRows;
};

class TKdbQueryExecutionPlan : public TObject, public IKdbQueryExecutionPlan {
public:
  explicit TKdbQueryExecutionPlan(TKdbLocalSession* Session);
  ~TKdbQueryExecutionPlan() override;
  TKdbQueryExecutionPlan(const TKdbQueryExecutionPlan&) = delete;
  TKdbQueryExecutionPlan& operator=(const TKdbQueryExecutionPlan&) = delete;

  // --- Building ----------------------------------------------------------
  // The context whose accessors the plan moves; frees a finished tree.
  void SetContext(TKdbDbContext* Context);
  // The query whose first select block's WHERE every row is tested on.
  void SetQuery(TKdbSqlQuery* Query) {
    FQuery = Query;
    FWhereKnown = false;
  }
  // A WHERE of the plan's own (not owned), tested on every row in place of
  // the query's; null for none.
  void SetWhereCondition(TKdbSearchCondition* Condition) {
    FWhere = Condition;
    FWhereByRange = nullptr;
    FWhereKnown = false;
  }
  // Pushes a leaf for the context's accessor of Table (index not chosen).
  // EKdbEngine when the context has no accessor of Table.
  void AddRelation(int16_t Table);
  // Joins the two top entries (Left the lower) with Kind and On (may be
  // null).
  void JoinWithCondition(uint8_t Kind, TKdbSearchCondition* Condition);
  // The same with link data; both tables 0 make a cross product.  Raises
  // Exception "Invalid link" unless the two tables stand on opposite sides.
  void JoinByLink(uint8_t Kind, int16_t DetailTable, int16_t MasterTable, const TKdbQueryKeyDef& DetailKey,
                  const TKdbQueryKeyDef& MasterKey);
  // Completes the tree and numbers its levels: the last level.  Raises
  // Exception "Could not open indexes." when an index cannot be opened.
  int32_t Finish();
  // SetContext, AddRelation (Table), Finish.
  int32_t BuildSingle(TKdbDbContext* Context, int16_t Table);
  // IKdbQueryExecutionPlan: the join of Tables, the model's primary table
  // and the masters of the tables along LinkModel, into Context, whose
  // table order then starts with the plan's.  Filter, when not empty, is
  // an SQL search condition that every row must satisfy.
  void Build(TKdbAdlModel* LinkModel, TKdbDbContext* Context, const TKdbByteSet& Tables,
             const std::u16string& Filter) override;

  // --- Choices per table (after Finish) -----------------------------------
  // Each is taken by the leaf of Table: true when taken.
  bool SetIndexKeys(int16_t Table, int16_t Index, TKdbPlanKeyExpressions Keys);
  bool SetIndexRange(int16_t Table, int16_t Index, TKdbConstBytes Lower, TKdbConstBytes Upper);
  bool SetIndex(int16_t Table, int16_t Index);
  bool SetFulltextResult(int16_t Table, TKdbFulltextResult* Result);
  // IKdbQueryExecutionPlan: only that record of Table.
  void SetFixedRecord(int16_t Table, int32_t RecNo) override;

  // For a fill whose result does not depend on the order of its rows, as
  // long as they are at most MaxRows: where the plan joins an outer table
  // read whole to an inner one whose key range is bound by a column of the
  // outer table, the outer table is read in the order of that column from
  // now on, so that the inner keys come ascending and the inner pages in
  // order: a LongInt column through a mark list of the records sorted by
  // it (read once in record order), any other through an index on it.  Only for an inner or left join (or a cross product) whose
  // ON and WHERE are each none or one equality of two columns of one type,
  // which no row can fail.  False, with nothing changed, for any other
  // plan, where no such index is open, or where more than MaxRows rows may
  // come.
  bool ReadOuterByInnerKey(int64_t MaxRows);
  // The outer table's own order again.
  void RestoreOuterOrder();
  // How often ReadOuterByInnerKey set an outer table on an index, in
  // this process: for tests that must see that way taken.
  static int64_t OuterReadsByKey();

  // --- Enumerating --------------------------------------------------------
  // Rows examined 0; opens indexes and prepares the link indexes (Exception
  // "Could not create index." when one can be neither found nor made).
  void Reset();
  // IKdbQueryExecutionPlan: Reset, then restarts every node.
  void Rewind() override;
  // IKdbQueryExecutionPlan: the next row that satisfies the WHERE; false at
  // the end and on an access error.
  bool Next() override;

  // --- Reading ------------------------------------------------------------
  // IKdbQueryExecutionPlan: the accessor of Table's leaf; null when none.
  TKdbAccessor* GetAccessor(int16_t Table) override;
  // The level of Table's leaf; -1 when none.
  int32_t LevelOf(int16_t Table);
  // The context's table count and the handle at Position of its order.
  int32_t GetTableCount() const;
  int16_t GetTableAt(int32_t Position) const;
  // The plan as text: each table's name, with "(" index definition ")"
  // when it is read through an index (the chosen one, or the one its
  // accessor walks when none was chosen), joined by "\r\nIJ ", "\r\nLJ ",
  // "\r\nRJ ", "\r\nFJ " or nothing for a cross product.
  std::string GetPlanText() const;
  // The leaves' handles in loop order.
  const std::vector<int16_t>& TableOrder() const { return FTableOrder; }
  int32_t RowsExamined() const { return FRowsExamined; }
  // The WHERE that the last Rewind found decided by the key range, which
  // the rows then skip; null when every row evaluates the WHERE.
  TKdbSearchCondition* WhereByRange() const { return FWhereByRange; }
  TKdbQueryExecNode* Root() const { return FRoot.get(); }
  TKdbDbContext* Context() const { return FContext; }
  TKdbLocalSession* Session() const { return FSession; }
  TKdbSqlQuery* Query() const { return FQuery; }

private:
  // ReadOuterByInnerKey's mark list: Outer's records sorted by Column, a
  // LongInt column of Relation, put in place of the accessor's marks.
  // False, with nothing changed, for another column, above 4 M records,
  // or when a record cannot be read.
  bool SortOuterByColumn(TKdbQueryRelationNode& Outer, TKdbRelation& Relation, int32_t Column, int64_t Records);
  // Build's recursion: Table with its details, depth first.
  void AddSubtree(TKdbAdlModel& Model, int16_t Table, TKdbByteSet& Tables);
  // The WHERE in force: the plan's own, else the query's; null for none.
  TKdbSearchCondition* WhereCondition() const;
  // The level hint after a failed WHERE: the deepest loop level among the
  // context positions that took part; KdbPlanNoHint for none, and for a
  // WHERE whose outcome may depend on tables it does not report.
  int16_t HintFromPositions(const std::bitset<256>& Positions);
  // A WHERE with a correlated subquery: its outcome reads the outer row
  // through variables, which report no position.
  bool WhereHidesTables() const;

  TKdbLocalSession* FSession;  // not owned
  std::unique_ptr<TKdbQueryExecNode> FRoot;
  std::vector<std::unique_ptr<TKdbQueryExecNode>> FStack;
  TKdbSqlQuery* FQuery = nullptr;          // not owned
  TKdbDbContext* FContext = nullptr;       // not owned
  TKdbSearchCondition* FWhere = nullptr;   // not owned
  std::unique_ptr<TKdbSearchCondition> FFilter;  // Build's filter
  int16_t FLevelHint = KdbPlanNoHint;
  // Rewind's answer of WhereHidesTables.
  bool FWhereHidesTables = false;
  std::vector<int16_t> FTableOrder;
  int32_t FRowsExamined = 0;
  // The WHERE that the key range of the one table already decides, as
  // Rewind found it; null when every row must evaluate the WHERE.
  TKdbSearchCondition* FWhereByRange = nullptr;  // not owned
  // WhereCondition as Rewind found it (FWhereKnown), so that a row does
  // not look for the select block again.
  TKdbSearchCondition* FWhereOfRewind = nullptr;  // not owned
  bool FWhereKnown = false;
  // The leaf ReadOuterByInnerKey set on an index, and the index it had.
  TKdbQueryRelationNode* FOuterByKey = nullptr;  // not owned
  int16_t FOuterOwnIndex = KdbPlanIndexNotChosen;
  // The outer accessor's own marks while the sorted ones stand in.
  std::unique_ptr<TKdbBookmarkList> FOuterMarks;
  // The WHERE decided by the range of a plan over one table; null if none.
  TKdbSearchCondition* WhereDecidedByRange() const;
};
