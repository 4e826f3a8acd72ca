// What the engine's lower layers need of the SQL engine: parsing a search
// condition (the SQL filter of a cursor), the condition's own operations,
// and the query execution plan that joins tables along the link model.
//
// The SQL engine lives in a higher layer.  Its classes (TSqlParser,
// TKdbSearchCondition, TKdbQueryExecutionPlan) implement these interfaces,
// and its start-up registration installs an IKdbSqlServices with
// RegisterSqlServices.  Without one, RequireSqlServices raises engine
// error KdbErrorNotSupported.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/KdbServices.h"

class TKdbLocalSession;  // the local session of the local engine
class TKdbDbContext;     // its database context
class TKdbAccessor;      // a record accessor
class TKdbAdlModel;      // the session's link model

// An SQL syntax error.  Its message is "SQL syntax error at row %d, column
// %d: " followed by the text of engine message ErrorCode with Argument in
// its "%s".
class ESqlParser : public Exception {
public:
  ESqlParser(int32_t ErrorCode, int32_t Row, int32_t Column, const std::string& Argument,
             const std::string& LineText);

  int32_t Row;
  int32_t Column;
  int32_t ErrorCode;
  std::string Argument;  // the argument of the engine message
  std::string LineText;  // the line of the statement that holds the error
  int32_t LinePosition;  // the column again, as a position in LineText

protected:
  // For subclasses with a message of their own.
  ESqlParser(std::u16string Message, int32_t ErrorCode, int32_t Row, int32_t Column, const std::string& Argument,
             const std::string& LineText);
};

// The OR level of a search condition (TKdbSearchCondition).  Its owner
// frees it.
class IKdbSearchCondition {
public:
  virtual ~IKdbSearchCondition() = default;

  // Simplifies the condition tree in place.
  virtual void Simplify() = 0;
  // Resolves the column references against Context.  Options: 1, plus 2
  // to compare texts without regard to case, plus 4 to treat a trailing
  // "*" as a prefix match.  Raises EKdbEngine for a reference that cannot
  // be resolved.
  virtual void Resolve(TKdbDbContext* Context, int32_t Options) = 0;
  // The condition as KestrelPL text: the factors of each OR branch joined
  // with " AND ", the branches with " OR ".
  virtual void GetKplText(std::u16string& Text) = 0;
};

// An SQL parser on one text (TSqlParser), set to its start and, when asked,
// to condition-only mode.
class IKdbSqlParser {
public:
  virtual ~IKdbSqlParser() = default;

  // A new search condition owned by the caller; raises ESqlParser on a
  // syntax error.
  virtual std::unique_ptr<IKdbSearchCondition> ParseSearchCondition(TKdbLocalSession* Session) = 0;
  // Raises ESqlParser unless the current token ends the statement.
  virtual void ExpectEnd() = 0;
};

// The join of tables along the link model (TKdbQueryExecutionPlan).
class IKdbQueryExecutionPlan {
public:
  virtual ~IKdbQueryExecutionPlan() = default;

  // Builds the join of the tables of Tables along LinkModel into Context;
  // Filter, when not empty, is an SQL search condition over those tables
  // that every row must satisfy.
  virtual void Build(TKdbAdlModel* LinkModel, TKdbDbContext* Context, const TKdbByteSet& Tables,
                     const std::u16string& Filter) = 0;
  // The accessor of the plan's node for that table.
  virtual TKdbAccessor* GetAccessor(int16_t RelationHandle) = 0;
  // Restricts that table's node to the one record.
  virtual void SetFixedRecord(int16_t RelationHandle, int32_t RecordNo) = 0;
  virtual void Rewind() = 0;
  // True when the join advanced to its next row; the plan's accessors then
  // stand on that row's records.
  virtual bool Next() = 0;
};

// What the SQL engine registers at start-up.
class IKdbSqlServices {
public:
  virtual ~IKdbSqlServices() = default;

  // A parser on Text from its start; ConditionOnly sets its condition mode.
  virtual std::unique_ptr<IKdbSqlParser> CreateParser(const std::u16string& Text, bool ConditionOnly) = 0;
  // An empty plan for the session.
  virtual std::unique_ptr<IKdbQueryExecutionPlan> CreateQueryExecutionPlan(TKdbLocalSession* Session) = 0;
};

// Installs the SQL engine's services (replacing earlier ones).
void RegisterSqlServices(std::unique_ptr<IKdbSqlServices> Services);
// The registered services, or null.
IKdbSqlServices* SqlServices();
// The registered services; raises EKdbEngine KdbErrorNotSupported when there
// are none.
IKdbSqlServices& RequireSqlServices();
// Removes the registration (tests).
void ResetSqlServices();
