// Statements: the executable form of one SQL text on one local session.
//
// The text may hold several statements.  SetSqlText parses it into syntax
// commands and wraps each in an executable command; Prepare splits nested
// queries into sub-commands of their own, resolves names, chooses result
// kinds and access paths; Execute runs every command under the read and
// write locks of the tables concerned; GetResultSet hands out the relation
// handle of the last query's result.
//
// Results are TKdbResult: 0 or a positive count for success, a negative code
// for failure.  A code that is the negated number of an engine message has
// that message recorded with the session's services before it is returned.
//
// The sources:
//   KdbStatement.cpp       the statement, the command list, the command
//                          frame, splitting and binding of sub-queries,
//                          table locking
//   KdbCommandFactory.cpp  which command class runs which syntax command
//   KdbQuery*.cpp          queries (planning, grouping, set operations)
//   KdbWriteCommands.cpp   INSERT, UPDATE, DELETE
//   KdbDdlCommands.cpp     CREATE, ALTER TABLE, UPDATE INDEX, DROP
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbError.h"
#include "foundation/KdbServices.h"
#include "sql/KdbSqlExpressions.h"

class TKdbDbContext;
class TKdbLocalSession;
class TKdbSearchCondition;
class TKdbSqlCommand;
class TKdbSqlQuery;
class TKdbSqlTableExpression;
class TKdbSqlVariableList;
class TKdbCommand;
class TKdbQuery;
class TKdbWriteCommand;

class TKdbSqlTablePrimitive;
class TKdbSqlTableTerm;

// The literal table name a split-off sub-query leaves where its result is
// read; binding replaces it by the sub-command's result name.
inline constexpr const char* KdbSplitQueryName = "SplitQuery";

// The statement's own failure codes (the other negative codes are negated
// engine message numbers, recorded before they are returned).
constexpr TKdbResult KdbStatementNotPrepared = -46;  // Execute before a successful Prepare
constexpr TKdbResult KdbStatementLocked = -47;       // a table could not be locked
constexpr TKdbResult KdbStatementSyntaxError = -59;  // the text does not parse
constexpr TKdbResult KdbStatementFailed = -60;       // a command failed while executing
constexpr TKdbResult KdbStatementInconsistent = -64;  // a command's parts do not fit together
constexpr TKdbResult KdbStatementEngineError = -100;  // an engine error while a command resolved itself
constexpr TKdbResult KdbStatementException = -102;    // an exception that is no engine error

// The commands of a statement, in statement order; owns them.
class TKdbCommandList {
public:
  TKdbCommandList() = default;
  TKdbCommandList(const TKdbCommandList&) = delete;
  TKdbCommandList& operator=(const TKdbCommandList&) = delete;
  ~TKdbCommandList();

  // Creates the command class that runs SyntaxCommand and appends it; the
  // command owns SyntaxCommand from then on.
  TKdbCommand* Add(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> SyntaxCommand);
  int32_t GetCount() const { return static_cast<int32_t>(Items.size()); }
  TKdbCommand* GetItem(int32_t Index) const { return Items[static_cast<size_t>(Index)].get(); }
  void Clear();

  // The loops below run in list order; those that stop at a negative result
  // return it.
  TKdbResult SplitAll();
  void InitNodes(TKdbSyntaxNodeVisitor& Visitor);
  TKdbResult PrepareCommands();
  TKdbResult PrepareAll();
  // Runs every command that is not a correlated query; the sum of their
  // row counts or the first negative result.
  TKdbResult ExecuteAll();
  void UnprepareAll();

private:
  std::vector<std::unique_ptr<TKdbCommand>> Items;
};

// The executable command: the frame every command shares.
class TKdbCommand {
public:
  TKdbCommand(TKdbLocalSession* Session, std::unique_ptr<TKdbSqlCommand> SyntaxCommand);
  TKdbCommand(const TKdbCommand&) = delete;
  TKdbCommand& operator=(const TKdbCommand&) = delete;
  virtual ~TKdbCommand();

  // The database context in which the syntax command is resolved and
  // evaluated.
  virtual TKdbDbContext* GetContext();
  // Moves nested queries out of the syntax command into sub-commands.
  virtual TKdbResult Split();
  // Puts the result names of the sub-commands into the syntax command.
  virtual void BindSubResults();
  // Builds the command's result objects.
  virtual TKdbResult Plan();
  // Opens the tables the command needs and builds its context.
  virtual TKdbResult Resolve() = 0;
  // Resolves the syntax command in the context, then prepares the
  // sub-commands.
  virtual TKdbResult Prepare();
  // Runs the command: the rows concerned or a negative code.  The base runs
  // the sub-commands.
  virtual TKdbResult Execute();
  // False when no node of the syntax command or its sub-commands can be a
  // parameter: the statement's parameter list is then not handed out.
  virtual bool TakesParameters() const;
  // Frees the context and the sub-commands.
  virtual void Unprepare();

  // Sub-commands first, then bind, resolve, bind values, plan.
  TKdbResult PrepareCommand();
  // Appends a query command for SyntaxQuery, whose enclosing command is
  // OuterSyntaxCommand; the sub-command owns SyntaxQuery.
  void AddSubQuery(const std::string& Name, std::unique_ptr<TKdbSqlQuery> SyntaxQuery,
                   TKdbSqlCommand* OuterSyntaxCommand);
  std::string GetSubResultName(int32_t Index) const;
  TKdbResult SplitTableExpression(TKdbSqlTableExpression& TableExpression);
  TKdbResult SplitCondition(TKdbSearchCondition* SearchCondition);
  // Binding walks in the order of splitting; Counter is the next
  // sub-command whose result a placeholder takes.
  void BindSubResultNames(TKdbSqlTableExpression& TableExpression, int32_t& Counter);
  void BindSubQueryComparisons(TKdbSearchCondition* SearchCondition, int32_t& Counter);
  // A sub-query of TableExpression, read where the placeholder stands.
  void AddSplitQuery(std::unique_ptr<TKdbSqlTableExpression> TableExpression);
  // A derived table or a SELECT block made a sub-query, leaving the
  // placeholder; false for any other primitive.
  bool SplitPrimitiveInPlace(std::unique_ptr<TKdbSqlTablePrimitive>& Primitive);
  // The right operand of a set operation: a named table stays, a single
  // primitive is split in place, anything else becomes one sub-query.
  void SplitRightTerms(std::unique_ptr<TKdbSqlTableTerm>& Terms);

  TKdbLocalSession* GetSession() const { return Session; }
  TKdbSqlCommand* GetSyntaxCommand() const { return SyntaxCommand.get(); }
  TKdbCommandList* GetSubCommands() const { return SubCommands.get(); }
  // This command as a query or a write command; nil when it is none.  The
  // command list sets them as it adds the command, so that the loops over
  // the commands, run for every statement, need no dynamic_cast.
  TKdbQuery* AsQuery() const { return FAsQuery; }
  TKdbWriteCommand* AsWriteCommand() const { return FAsWriteCommand; }

  TKdbLocalSession* Session;  // not owned
  std::unique_ptr<TKdbSqlCommand> SyntaxCommand;
  std::unique_ptr<TKdbCommandList> SubCommands;
  // Bit n: the command reads relation handle n.
  std::bitset<256> TableSet;
  std::unique_ptr<TKdbDbContext> Context;

private:
  friend class TKdbCommandList;
  TKdbQuery* FAsQuery = nullptr;
  TKdbWriteCommand* FAsWriteCommand = nullptr;
};

class TKdbDmlCommand : public TKdbCommand {
public:
  using TKdbCommand::TKdbCommand;
};

class TKdbDdlCommand : public TKdbCommand {
public:
  using TKdbCommand::TKdbCommand;
};

// Hands the statement's parameter list to every simple factor and every
// syntax query.
class TKdbInitNodesVisitor : public TKdbSyntaxNodeVisitor {
public:
  explicit TKdbInitNodesVisitor(TKdbSqlVariableList* Parameters) : Parameters(Parameters) {}
  bool Visit(TObject* Node) override;

  TKdbSqlVariableList* Parameters;  // not owned
};

// One SQL text on one session.
class TKdbStatement {
public:
  explicit TKdbStatement(TKdbLocalSession* Session);
  TKdbStatement(const TKdbStatement&) = delete;
  TKdbStatement& operator=(const TKdbStatement&) = delete;
  ~TKdbStatement();

  // Parses Text into commands: 0, or -59 after a syntax error (the commands
  // parsed before it stay).
  TKdbResult SetSqlText(const std::u16string& Text);
  // 0 or positive when every command was prepared, else the first failure
  // (every command unprepared); -59 again for a text that does not parse.
  // A statement prepared before is unprepared and its text parsed again
  // first.
  TKdbResult Prepare();
  bool IsPrepared() const { return Prepared != 0; }
  // The sum of the commands' row counts under the locks of GetLockLists;
  // -46 when not prepared, -47 when a table cannot be locked (no lock
  // kept), -60 when a command fails (its message recorded).
  TKdbResult Execute();
  // The relation handle of the last query's result; 0 when there is none.
  int16_t GetResultSet() const;
  // The tables Execute read-locks (those the top-level queries read) and
  // write-locks (the targets of the write commands), each once, -1 after
  // the last; the tables of data-definition commands are 0 in both.
  void GetLockLists(TKdbNumberList& Read, TKdbNumberList& Write) const;
  // Unprepares every command; the next Prepare parses the text again.
  void Unprepare();

  TKdbLocalSession* GetSession() const { return Session; }
  TKdbCommandList& GetCommands() { return *Commands; }

  TKdbLocalSession* Session;  // not owned
  uint8_t ResultMode = 0;
  int16_t ParameterMarkers = 0;
  std::unique_ptr<TKdbSqlVariableList> Parameters;
  std::unique_ptr<TKdbCommandList> Commands;
  int32_t ErrorRow = 0;
  int32_t ErrorColumn = 0;
  uint8_t Prepared = 0;

private:
  TKdbResult ParseText(const std::u16string& Text);
  TKdbResult PrepareCommands();
  // Locked comes back false when a table could not be locked.
  TKdbResult ExecuteCommands(bool& Locked);

  std::u16string SqlText;
  // A write command's context with its accessor, kept between texts for the
  // next write command on the same table.
  std::unique_ptr<TKdbDbContext> SpareContext;
  // The commands' trees were split (a Prepare ran since the text was set).
  bool Split = false;
  // The text did not parse: Prepare gives its syntax error, never runs the
  // commands before it.
  bool Unparsed = false;
};
