// The SQL parser: the scanner that cuts a wide SQL text into tokens, the
// syntax errors with their row and column, and the recursive-descent grammar
// of expressions and search conditions.
//
// One parser parses one text.  Its owner sets the text and the two scanner
// flags, then calls one entry operation.  Every parse operation hands the
// node it makes to its caller; on an error the partial tree is freed and an
// ESqlParser travels on.
//
// Nesting (brackets, NOT, signs) is counted and refused beyond
// SqlMaxNesting with message 60, so no text can exhaust the stack.  Chains
// of + - * / AND OR are read by iteration and cost no depth.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/SqlServices.h"
#include "sql/KdbSqlTokens.h"

class TKdbExpression;
class TKdbTerm;
class TKdbSimpleFactor;
class TKdbFactor;
class TKdbSearchCondition;
class TKdbBooleanFactor;
class TKdbSqlColumnDefinition;
class TKdbFunction;
class TKdbSqlCommand;
class TKdbSqlQuery;
class TKdbSqlTableExpression;
class TKdbSqlTableTerm;
class TKdbSqlTablePrimitive;
class TKdbSqlSelectExpression;
class TKdbSqlTableReference;
class TKdbSqlSortSpecification;
class TKdbSqlTableDefinitionCommand;

// The deepest nesting the grammar accepts.
constexpr int32_t SqlMaxNesting = 200;

// A token that is not the one the grammar expects.
class EKdbSqlUnexpectedToken : public ESqlParser {
public:
  EKdbSqlUnexpectedToken(const std::string& Expected, const std::string& Found, int32_t Row, int32_t Column,
                         const std::string& LineText);

  std::string Found;  // the text of the token found
};

// Raises ESqlParser with LinePosition equal to Column.
[[noreturn]] void RaiseSqlParserError(int32_t ErrorCode, int32_t Row, int32_t Column, const std::string& Argument,
                                      const std::string& LineText);

class TSqlParser : public TObject, public IKdbSqlParser {
public:
  TSqlParser() = default;

  // --- Scanner ----------------------------------------------------------
  // Sets the session, the position to 1 and reads the first token.
  void Start(TKdbLocalSession* Session);
  void NextToken();
  // Raises EKdbSqlUnexpectedToken naming Token unless it is the current one.
  void CheckToken(TSqlToken Token);
  void Expect(TSqlToken Token);
  // The current token must be an identifier, a name or a string.
  void ExpectName();
  void SaveState();
  void RestoreState();
  // The token after the current one; the parser stays where it is.
  TSqlToken PeekToken();
  int32_t GetRow() const;
  int32_t GetColumn() const;
  std::string GetLineText() const;
  static uint8_t LookupDataType(const std::u16string& Name);
  // True when a language class of that name has the members Reset and
  // Calculate.
  static bool LookupUserAggregate(std::string_view Name);

  [[noreturn]] void RaiseUnexpected(TSqlToken Expected);
  [[noreturn]] void RaiseSyntaxError();
  [[noreturn]] void RaiseUnknownIdentifier(const std::u16string& Text);
  // ESqlParser Code with Argument at the current token.
  [[noreturn]] void RaiseAtToken(int32_t Code, const std::string& Argument);

  TSqlToken Token() const { return FToken; }
  const std::u16string& TokenText() const { return FTokenText; }
  int32_t TokenStart() const { return FTokenStart; }

  // --- Grammar ----------------------------------------------------------
  std::unique_ptr<TKdbExpression> ParseExpression();
  // Calls Start, then reads one search condition; what follows is not
  // looked at.
  std::unique_ptr<TKdbSearchCondition> ParseSearchConditionTree(TKdbLocalSession* Session);
  // The search condition at the current token.
  std::unique_ptr<TKdbSearchCondition> ParseCondition();
  std::unique_ptr<TKdbSqlColumnDefinition> ParseDataType();
  // The current token must end the statement.
  void ExpectEnd() override;

  // --- Statements -------------------------------------------------------
  // Calls Start, then ParseStatement.
  std::unique_ptr<TKdbSqlCommand> ParseFirstStatement(TKdbLocalSession* Session);
  // The next command; null at the end of the text.
  std::unique_ptr<TKdbSqlCommand> ParseNextStatement(TKdbLocalSession* Session);
  // One command and the ";" that ends it.
  std::unique_ptr<TKdbSqlCommand> ParseStatement(TKdbLocalSession* Session);
  std::unique_ptr<TKdbSqlQuery> ParseQuery(TKdbLocalSession* Session);

  // IKdbSqlParser
  std::unique_ptr<IKdbSearchCondition> ParseSearchCondition(TKdbLocalSession* Session) override;

  TKdbLocalSession* Session = nullptr;  // not owned
  // On: "?" marks parameters and ":" is refused; off: ":name" is a
  // parameter and "?" is refused.
  bool PositionalParameters = false;
  // On: numbers may use the decimal comma.
  bool LocaleDecimalSeparator = false;
  std::u16string Text;

private:
  friend class TSqlNesting;
  friend class TSqlChainDepth;

  std::unique_ptr<TKdbSqlTableExpression> ParseTableExpression();
  std::unique_ptr<TKdbSqlTableTerm> ParseTableTerm();
  std::unique_ptr<TKdbSqlTablePrimitive> ParseTablePrimitive();
  std::unique_ptr<TKdbSqlSelectExpression> ParseSelectExpression();
  std::unique_ptr<TKdbSqlTableReference> ParseTableReference();
  // After UNION, EXCEPT or INTERSECT: [ALL] [CORRESPONDING [BY columns]].
  template <class TNode>
  void ParseSetOptions(TNode& Node);
  // name-token {"." name-token}, joined with ".".
  std::string ParseDottedName();
  // An identifier, name or string; 58 otherwise.
  std::string ParseTableName();
  std::unique_ptr<TKdbSqlSortSpecification> ParseSortSpecification();
  std::unique_ptr<TKdbSqlCommand> ParseCreate();
  std::unique_ptr<TKdbSqlCommand> ParseAlterTable();
  std::unique_ptr<TKdbSqlCommand> ParseDrop();
  std::unique_ptr<TKdbSqlCommand> ParseUpdateIndex();
  std::unique_ptr<TKdbSqlCommand> ParseDelete();
  std::unique_ptr<TKdbSqlCommand> ParseInsert();
  std::unique_ptr<TKdbSqlCommand> ParseUpdate();
  // An expression that is a lone column reference.
  std::unique_ptr<TKdbExpression> ParseTarget();
  std::unique_ptr<TKdbSqlColumnDefinition> ParseColumnDefinition();
  void ParseTableOptions(TKdbSqlTableDefinitionCommand& Command);
  // CHECK, FOREIGN KEY, PRIMARY KEY or UNIQUE at the current token.
  void ParseConstraint(TKdbSqlTableDefinitionCommand& Command, const std::string& Name);
  // The number token as a whole 32-bit number; 46 at the token otherwise.
  int32_t WholeNumber();

  char16_t CharAt(int32_t Position) const;
  void ReadQuoted(char16_t Quote);
  void ReadNumber();
  void ReadIdentifierRun();
  void SkipBlanksAndComments();

  std::unique_ptr<TKdbTerm> ParseTerm();
  std::unique_ptr<TKdbFactor> ParseFactor();
  // True when Word names an SQL function, a built-in function or a user
  // aggregate; ArgumentList tells whether its call is written with one.
  bool IsFunctionName(const std::string& Word, bool& ArgumentList);
  // The call of the function Word names, at its name.
  std::unique_ptr<TKdbFunction> ParseFunctionAt(const std::string& Word);
  void ParseColumnReference(TKdbSimpleFactor& Factor);
  void ParseNumber(TKdbSimpleFactor& Factor);
  std::unique_ptr<TKdbBooleanFactor> ParseBooleanFactor();
  // Null, or the subquery comparison that replaces Factor.
  std::unique_ptr<TKdbBooleanFactor> ParsePredicate(TKdbBooleanFactor& Factor);
  // EXISTS (query) or CONTAINS (text IN table.* | *).
  std::unique_ptr<TKdbBooleanFactor> ParseExistsOrContains(bool Negated);
  // After "(": the query and ")"; Factor gives the left operand and NOT.
  std::unique_ptr<TKdbBooleanFactor> ParseSubqueryComparison(TKdbBooleanFactor& Factor, uint8_t Operator, bool All);
  // The number token as a whole number; Default when it is none.
  int32_t NumberOr(int32_t Default);
  // ESqlParser 187 at the current token: a construct that is not built.
  [[noreturn]] void RaiseNotSupported();
  // A call of a built-in function at its name; CurrentRecordId takes a
  // table name.
  std::unique_ptr<TKdbFunction> ParseBuiltinCall(uint8_t Group, uint8_t Code);
  // Required expressions and up to Maximum in all, in brackets; nothing at
  // all when Required is 0 or less.
  void ParseArguments(TKdbFunction& Function, int32_t Required, int32_t Maximum);
  // An SQL function at its name: CAST, EXTRACT, PICK, SUBSTRING and TRIM
  // in their own syntax, the others with the table's argument count.
  std::unique_ptr<TKdbFunction> ParseSqlFunction(int16_t Code);
  // A call of the user aggregate class at its name.
  std::unique_ptr<TKdbFunction> ParseUserAggregate();
  // CASE at its keyword; a simple CASE becomes a searched one.
  std::unique_ptr<TKdbFactor> ParseCase();
  // Counts one level of nesting until the answer is dropped.
  std::shared_ptr<void> EnterNesting();

  int32_t FParamCounter = 0;
  int32_t FPosition = 1;
  std::u16string FTokenText;
  int32_t FTokenStart = 1;
  TSqlToken FToken = stEndOfStatement;
  int32_t FSavedPosition = 1;
  TSqlToken FSavedToken = stEndOfStatement;
  std::u16string FSavedTokenText;
  int32_t FSavedTokenStart = 1;
  int32_t FNesting = 0;
};
