// The grammar of statements: dispatch, queries, table expressions, SELECT
// blocks, FROM items and joins, sort keys.
//
// Bracketed table expressions, nested FROM items and every link of a UNION,
// EXCEPT, INTERSECT or join chain count as one level of nesting, so that
// neither the parser nor the trees it builds (which splitting turns into
// nested commands) can grow beyond SqlMaxNesting.
#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlDefinitionCommands.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlDataCommands.h"
#include "sql/KdbSqlParser.h"
#include "sql/KdbSqlSubqueries.h"

// Levels of nesting taken while it lives, one per Enter; refuses the level
// beyond SqlMaxNesting.
class TSqlChainDepth {
public:
  // Takes the parser's count as it stands now; constructing the guard costs no level by itself,
  // each Enter does.
  explicit TSqlChainDepth(TSqlParser& Parser) : FParser(Parser), FStart(Parser.FNesting) {}
  // Puts the count back to its value at construction instead of counting down, so any number of
  // Enter calls is undone at once, on return as well as when an error unwinds the stack.
  ~TSqlChainDepth() { FParser.FNesting = FStart; }
  // A copy would reset the shared count when it dies, while the levels of the first guard are
  // still in use.
  TSqlChainDepth(const TSqlChainDepth&) = delete;
  TSqlChainDepth& operator=(const TSqlChainDepth&) = delete;
  // Tests before it counts: with FNesting at SqlMaxNesting the call raises and leaves the count as
  // it was.
  void Enter() {
    if (FParser.FNesting >= SqlMaxNesting) FParser.RaiseAtToken(KdbErrorExpressionTooLong, "");
    ++FParser.FNesting;
  }

private:
  TSqlParser& FParser;
  int32_t FStart;
};

// Entry for a new text. Start has to come first, because ParseStatement decides by the token
// already in FToken; the statements after this one are fetched with ParseNextStatement.
std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseFirstStatement(TKdbLocalSession* Session_) {
  Start(Session_);
  return ParseStatement(Session_);
}

std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseNextStatement(TKdbLocalSession* Session_) {
  // Null tells the caller that the text is used up. "A; B;" gives A, then B, then null, since
  // ParseStatement has already stepped over the last semicolon.
  if (FToken == stEndOfStatement) return nullptr;
  return ParseStatement(Session_);
}

// Picks the rule by the first token. Each rule leaves FToken on the first token it does not
// understand, and the check at the end turns such leftovers into an error.
std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseStatement(TKdbLocalSession* Session_) {
  Session = Session_;
  std::unique_ptr<TKdbSqlCommand> command;
  switch (FToken) {
    // TABLE is checked but not stepped over; ParseAlterTable begins by skipping it.
    case stAlter:
      NextToken();
      CheckToken(stTable);
      command = ParseAlterTable();
      break;
    case stCreate:
      command = ParseCreate();
      break;
    case stDrop:
      command = ParseDrop();
      break;
    case stUpdate:
      // UPDATE opens two statements, and the next token decides. For an index, parsing goes on
      // from there; for a table, the state returns to UPDATE, which ParseUpdate skips itself.
      SaveState();
      NextToken();
      if (FToken == stIndex || FToken == stFulltextIndex) {
        command = ParseUpdateIndex();
        break;
      }
      RestoreState();
      command = ParseUpdate();
      break;
    case stDelete:
      command = ParseDelete();
      break;
    case stInsert:
      command = ParseInsert();
      break;
    // Whatever starts with no known verb is read as a query, so a bad first token, or an empty
    // first statement, is reported by ParseTablePrimitive as a missing SELECT.
    default:
      command = ParseQuery(Session_);
      break;
  }
  // A semicolon is consumed, so that the next statement begins on its own first token. The end of
  // the text is checked but left in place, where ParseNextStatement looks for it.
  if (FToken == stSemicolon)
    NextToken();
  else
    CheckToken(stEndOfStatement);
  return command;
}

// Serves whole statements, subqueries and the source of an INSERT alike. It does not check what
// follows the query; that is left to the caller, which may expect a closing bracket or the end of
// the statement.
std::unique_ptr<TKdbSqlQuery> TSqlParser::ParseQuery(TKdbLocalSession* Session_) {
  Session = Session_;
  // The whole UNION, EXCEPT and INTERSECT chain is read before ORDER BY, so the sort keys belong
  // to the combined result and not to its last SELECT. The query starts without an enclosing
  // command.
  auto query = std::make_unique<TKdbSqlQuery>(Session_, ParseTableExpression(), nullptr);
  if (FToken != stOrder) return query;
  NextToken();
  Expect(stBy);
  for (;;) {
    query->SortSpecifications.Add(ParseSortSpecification());
    if (FToken != stComma) return query;
    NextToken();
  }
}

// Reads one sort key for ORDER BY and also one column of CREATE INDEX. "t.a DESC" gives Column
// "t.a" and Ascending 0.
std::unique_ptr<TKdbSqlSortSpecification> TSqlParser::ParseSortSpecification() {
  auto sort = std::make_unique<TKdbSqlSortSpecification>();
  sort->Column = WideToAnsi(FTokenText);
  NextToken();
  if (FToken == stDot) {
    NextToken();
    sort->Column.append(".").append(WideToAnsi(FTokenText));
    NextToken();
  }
  if (FToken == stDesc) {
    sort->Ascending = 0;
    NextToken();
  }
  if (FToken == stAsc) NextToken();
  return sort;
}

// A template because UNION and EXCEPT keep their options in a TKdbSqlTableExpression and INTERSECT
// in a TKdbSqlTableTerm. Node is the left side of the link, and the token is the one after the
// operator.
template <class TNode>
void TSqlParser::ParseSetOptions(TNode& Node) {
  if (FToken == stAll) {
    Node.All = 1;
    NextToken();
  }
  if (FToken != stCorresponding) return;
  NextToken();
  if (FToken != stBy) return;
  NextToken();
  Node.CreateCorrespondingList();
  Expect(stLeftParen);
  for (;;) {
    ExpectName();
    std::string column = WideToAnsi(FTokenText);
    NextToken();
    // A qualifier is dropped: for "t.a" the second name replaces the first and the list receives
    // "a".
    if (FToken == stDot) {
      NextToken();
      column = WideToAnsi(FTokenText);
      NextToken();
    }
    Node.Corresponding->push_back(column);
    if (FToken != stComma) break;
    NextToken();
  }
  Expect(stRightParen);
}

// Builds a list linked by Next, in the order written. INTERSECT binds tighter because
// ParseTableTerm consumes it first: "A UNION B INTERSECT C" becomes A, linked to a term that holds
// B and C.
std::unique_ptr<TKdbSqlTableExpression> TSqlParser::ParseTableExpression() {
  TSqlChainDepth depth(*this);
  // One level for the expression itself, then one for each link. They are held until the whole
  // chain is read, so three SELECTs joined by two UNIONs take three levels here.
  depth.Enter();
  auto first = std::make_unique<TKdbSqlTableExpression>(ParseTableTerm());
  TKdbSqlTableExpression* last = first.get();
  while (FToken == stUnion || FToken == stExcept) {
    depth.Enter();
    // The operator is kept on the left node and describes the link to its Next. It has to be read
    // before NextToken replaces the token.
    last->Union = FToken == stUnion ? 1 : 0;
    NextToken();
    ParseSetOptions(*last);
    last->Next = std::make_unique<TKdbSqlTableExpression>(ParseTableTerm());
    last = last->Next.get();
  }
  return first;
}

std::unique_ptr<TKdbSqlTableTerm> TSqlParser::ParseTableTerm() {
  // A single primitive takes no level here, since ParseTableExpression has already taken one; each
  // INTERSECT adds its own.
  TSqlChainDepth depth(*this);
  auto first = std::make_unique<TKdbSqlTableTerm>(ParseTablePrimitive());
  TKdbSqlTableTerm* last = first.get();
  while (FToken == stIntersect) {
    depth.Enter();
    NextToken();
    ParseSetOptions(*last);
    last->Next = std::make_unique<TKdbSqlTableTerm>(ParseTablePrimitive());
    last = last->Next.get();
  }
  return first;
}

std::unique_ptr<TKdbSqlTablePrimitive> TSqlParser::ParseTablePrimitive() {
  switch (FToken) {
    case stLeftParen: {
      // A bracket costs two levels, one here and one in the nested ParseTableExpression, so deep
      // brackets reach the limit before recursion grows far.
      TSqlChainDepth depth(*this);
      depth.Enter();
      NextToken();
      // A bracketed expression becomes a table primitive with an empty name that carries the
      // subquery.
      auto derived = std::make_unique<TKdbSqlTableSimplePrimitive>("");
      derived->SetSubquery(ParseTableExpression());
      Expect(stRightParen);
      return derived;
    }
    // The short form TABLE t names a table without a select block, so SingleSelect finds none in
    // such a query.
    case stTable: {
      NextToken();
      auto table = std::make_unique<TKdbSqlTableSimplePrimitive>(WideToAnsi(FTokenText));
      NextToken();
      return table;
    }
    case stSelect:
      return ParseSelectExpression();
    default:
      RaiseUnexpected(stSelect);
  }
}

// Joins the parts with dots into one string: the three names of a.b.c come back as "a.b.c". A dot
// with no name after it is refused as an unknown identifier.
std::string TSqlParser::ParseDottedName() {
  ExpectName();
  std::string name = WideToAnsi(FTokenText);
  NextToken();
  while (FToken == stDot) {
    NextToken();
    if (FToken != stIdentifier && FToken != stName && FToken != stString) RaiseUnknownIdentifier(FTokenText);
    name.append(".").append(WideToAnsi(FTokenText));
    NextToken();
  }
  return name;
}

// Reads a single name and stops before a dot. ParseDrop and ParseUpdateIndex depend on this, as
// they expect the dot themselves before the index name.
std::string TSqlParser::ParseTableName() {
  if (FToken != stIdentifier && FToken != stName && FToken != stString) RaiseAtToken(KdbErrorInvalidTable, "");
  std::string name = WideToAnsi(FTokenText);
  NextToken();
  return name;
}

// The clauses are tested one after the other, so they must come in this order: TOP, DISTINCT,
// list, FROM, WHERE, GROUP BY, HAVING. One out of place stays in FToken and fails at the caller's
// check.
std::unique_ptr<TKdbSqlSelectExpression> TSqlParser::ParseSelectExpression() {
  auto block = std::make_unique<TKdbSqlSelectExpression>(Session);
  Expect(stSelect);
  if (FToken == stTop) {
    NextToken();
    CheckToken(stNumber);
    // CheckToken leaves the number in FTokenText for the conversion. A number that does not fit
    // the integer is a syntax error, not a cut-off limit.
    if (!TryStrToInt(WideToAnsi(FTokenText), block->Top)) RaiseSyntaxError();
    NextToken();
  }
  if (FToken == stDistinct) {
    block->Distinct = 1;
    NextToken();
  }
  // A lone asterisk is stored as an element without an expression and must be the whole list: FROM
  // is expected right after it, so "*, a" is refused. A qualified t.* may stand among other
  // elements.
  if (FToken == stAsterisk) {
    block->AddElement(std::make_unique<TKdbSqlSelectElement>("", nullptr));
    NextToken();
  } else {
    for (;;) {
      std::unique_ptr<TKdbSqlSelectElement> element;
      if (FToken == stIdentifier || FToken == stName) {
        // Telling "t.*" from "t.a" or "t * 2" takes three tokens. If it is not an asterisk after a
        // dot, the state goes back to the name and ParseExpression reads the element from its
        // start.
        SaveState();
        const std::string qualifier = WideToAnsi(FTokenText);
        NextToken();
        if (FToken == stDot) {
          NextToken();
          if (FToken == stAsterisk) {
            element = std::make_unique<TKdbSqlSelectElement>(qualifier, nullptr);
            NextToken();
          }
        }
        if (!element) RestoreState();
      }
      if (!element) element = std::make_unique<TKdbSqlSelectElement>("", ParseExpression());
      block->AddElement(std::move(element));
      std::string alias;
      // After AS a name of the wider kind is accepted. Without AS just a plain identifier counts
      // as an alias, so an stName token there needs the keyword.
      if (FToken == stAs) {
        NextToken();
        alias = ParseDottedName();
      } else if (FToken == stIdentifier) {
        alias = ParseDottedName();
      }
      // The element must be added first, because it is addressed by the last index. Without an
      // alias an empty name is set.
      block->SetElementName(alias, block->GetElementCount() - 1);
      if (FToken != stComma) break;
      NextToken();
    }
  }
  Expect(stFrom);
  // Each item of the comma list may be a whole join tree, as ParseTableReference reads on through
  // the joins.
  for (;;) {
    block->From.Add(ParseTableReference());
    if (FToken != stComma) break;
    NextToken();
  }
  if (FToken == stWhere) {
    NextToken();
    block->SetWhere(ParseCondition());
  }
  if (FToken == stGroup) {
    NextToken();
    Expect(stBy);
    for (;;) {
      block->AddGroupBy(ParseExpression());
      if (FToken != stComma) break;
      NextToken();
    }
    // RASTER is looked for just after a GROUP BY list. Its three bounds are all required, in the
    // order FROM, TO, STEP.
    if (FToken == stRaster) {
      NextToken();
      Expect(stFrom);
      block->RasterStart = ParseExpression();
      Expect(stTo);
      block->RasterEnd = ParseExpression();
      Expect(stStep);
      block->RasterStep = ParseExpression();
    }
  }
  if (FToken == stHaving) {
    NextToken();
    block->SetHaving(ParseCondition());
  }
  return block;
}

namespace {

// The tokens that continue a join chain. Others, such as a comma, ON or WHERE, end the item and
// are left to the caller.
bool IsJoinStart(TSqlToken Token) {
  return Token == stJoin || Token == stInner || Token == stLeft || Token == stRight || Token == stFull;
}

}  // namespace

// Builds a binary tree in which the joins so far become the left side of the next one. "a JOIN b
// ON x JOIN c ON y" gives (a, b) joined with c, while in "a JOIN b JOIN c ON x ON y" the call for
// the right side consumes b JOIN c ON x, leaving ON y for a.
std::unique_ptr<TKdbSqlTableReference> TSqlParser::ParseTableReference() {
  TSqlChainDepth depth(*this);
  // Each call takes a level, so a bracketed item, which calls again, and the right side of a join
  // are counted through the recursion.
  depth.Enter();
  std::unique_ptr<TKdbSqlTableReference> reference;
  if (FToken == stLeftParen) {
    NextToken();
    reference = ParseTableReference();
    Expect(stRightParen);
  } else {
    reference = std::make_unique<TKdbSqlTableReference>(ParseTableName());
    if (FToken == stAs) NextToken();
    // Without an alias the table's own name becomes the correlation name, so a plain table item
    // has one in either case.
    reference->CorrelationName =
        FToken == stIdentifier || FToken == stName || FToken == stString ? ParseDottedName() : reference->TableName;
  }
  while (IsJoinStart(FToken)) {
    depth.Enter();
    // 1 is an inner join, written JOIN or INNER JOIN; 2 is left, 3 right and 4 full.
    uint8_t kind = 1;
    switch (FToken) {
      case stLeft: kind = 2; break;
      case stRight: kind = 3; break;
      case stFull: kind = 4; break;
      default: break;
    }
    if (FToken != stJoin) {
      // OUTER may follow LEFT, RIGHT or FULL. After INNER it is not skipped, and the check for
      // JOIN refuses it.
      const bool outerAllowed = kind != 1;
      NextToken();
      if (outerAllowed && FToken == stOuter) NextToken();
      CheckToken(stJoin);
    }
    NextToken();
    auto join = std::make_unique<TKdbSqlTableReference>("");
    join->IsJoin = 1;
    join->JoinKind = kind;
    // The tree so far moves into the new node before the right side is read; the last step of the
    // loop makes that node the tree again.
    join->SetLeft(std::move(reference));
    join->Right = ParseTableReference();
    Expect(stOn);
    join->On = ParseCondition();
    join->On->Simplify();
    reference = std::move(join);
  }
  return reference;
}

// ---------------------------------------------------------------------------
// Data definition

int32_t TSqlParser::WholeNumber() {
  // Leaves the number as the current token, so that a caller testing its range can still raise an
  // error at it; the caller must then call NextToken. Text that does not fit 32 bits is refused.
  CheckToken(stNumber);
  int32_t n = 0;
  if (!TryStrToInt(WideToAnsi(FTokenText), n)) RaiseAtToken(KdbErrorNotANumber, WideToAnsi(FTokenText));
  return n;
}

namespace {

bool IsNameToken(TSqlToken Token) { return Token == stIdentifier || Token == stName || Token == stString; }

// Tells a table constraint from a column definition, both in the list of CREATE TABLE and after
// ADD in ALTER TABLE.
bool IsConstraintStart(TSqlToken Token) {
  return Token == stCheck || Token == stForeign || Token == stPrimary || Token == stUnique;
}

}  // namespace

std::unique_ptr<TKdbSqlColumnDefinition> TSqlParser::ParseColumnDefinition() {
  ExpectName();
  // The name is saved because ParseDataType, which creates the definition, moves on to other
  // tokens.
  const std::string name = WideToAnsi(FTokenText);
  NextToken();
  std::unique_ptr<TKdbSqlColumnDefinition> def = ParseDataType();
  def->Name = name;
  if (FToken == stDefault) {
    NextToken();
    def->SetDefault(ParseExpression());
  }
  return def;
}

// Accepts the options in any order and lets a repeated one replace the earlier value. It stops
// without an error at the first token that is no option, since CREATE and ALTER TABLE go on
// differently from there.
void TSqlParser::ParseTableOptions(TKdbSqlTableDefinitionCommand& Command) {
  bool password = false;
  for (;;) {
    switch (FToken) {
      case stLevel:
        NextToken();
        {
          const int32_t level = WholeNumber();
          // The range is tested before narrowing: 40000 would otherwise wrap to -25536 in 16 bits.
          if (level < INT16_MIN || level > INT16_MAX) RaiseAtToken(KdbErrorNotANumber, WideToAnsi(FTokenText));
          Command.Level = int16_t(level);
        }
        NextToken();
        continue;
      case stEncryption: {
        NextToken();
        if (FToken != stIdentifier && FToken != stString) RaiseUnexpected(stString);
        // A negative answer means that the name is no known method; the others are stored as a
        // byte.
        const int32_t method = LookupSqlEncryption(WideToAnsi(FTokenText));
        if (method < 0) RaiseUnknownIdentifier(FTokenText);
        Command.Encryption = uint8_t(method);
        NextToken();
        continue;
      }
      case stPassword:
        NextToken();
        CheckToken(stString);
        Command.Password = FTokenText;
        // Remembers that the clause was written, even with an empty string, which the text alone
        // could not show.
        password = true;
        NextToken();
        continue;
      case stLanguage:
        NextToken();
        CheckToken(stString);
        Command.Language = FTokenText;
        NextToken();
        continue;
      // This break leaves just the switch, and the one after it ends the loop; the options above
      // use continue to look for another.
      default:
        break;
    }
    break;
  }
  // Tested after the loop because PASSWORD may come before ENCRYPTION. Methods from 2 on need a
  // password that is not empty; lower ones refuse the clause altogether, so PASSWORD '' without
  // such a method is an error too.
  if (Command.Encryption >= 2 && Command.Password.empty()) RaiseUnexpected(stPassword);
  if (password && Command.Encryption < 2) RaiseUnexpected(stEncryption);
}

// Expects the token on the constraint's keyword and adds the result to the command. CREATE and
// ALTER TABLE pass an empty Name when no CONSTRAINT name was given.
void TSqlParser::ParseConstraint(TKdbSqlTableDefinitionCommand& Command, const std::string& Name) {
  // Reads a bracketed list of at least one name and hands each to Add, so that one loop serves key
  // columns and the parent's columns. Strings are not accepted as names here.
  auto nameList = [&](auto Add) {
    Expect(stLeftParen);
    for (;;) {
      if (FToken != stIdentifier && FToken != stName) RaiseUnexpected(stIdentifier);
      Add(WideToAnsi(FTokenText));
      NextToken();
      if (FToken != stComma) break;
      NextToken();
    }
    Expect(stRightParen);
  };
  switch (FToken) {
    case stCheck: {
      NextToken();
      Expect(stLeftParen);
      auto check = std::make_unique<TKdbSqlCheckConstraint>(Name);
      check->SetCondition(ParseCondition());
      Expect(stRightParen);
      Command.AddCheck(std::move(check));
      return;
    }
    case stPrimary:
    case stUnique: {
      // Noted before the token moves on, because PRIMARY requires KEY after it and UNIQUE does
      // not.
      const bool primary = FToken == stPrimary;
      NextToken();
      if (primary) Expect(stKey);
      auto key = std::make_unique<TKdbCandidateKeyDef>(Name, primary, "");
      nameList([&](const std::string& Column) { key->AddColumn(Column); });
      Command.AddCandidateKey(std::move(key));
      return;
    }
    case stForeign: {
      NextToken();
      Expect(stKey);
      // Both actions start as reject, which therefore holds for a key without an ON clause.
      auto key = std::make_unique<TKdbForeignKeyDef>(Name, "", "", "", KdbFkReject, KdbFkReject);
      nameList([&](const std::string& Column) { key->AddColumn(Column); });
      Expect(stReferences);
      if (FToken != stIdentifier && FToken != stName) RaiseUnexpected(stIdentifier);
      key->SetParentTable(WideToAnsi(FTokenText));
      NextToken();
      // The parent's columns may be left out; the key then holds none of them.
      if (FToken == stLeftParen) nameList([&](const std::string& Column) { key->AddParentColumn(Column); });
      // The clauses may come in either order, and one left out keeps reject: "ON DELETE CASCADE"
      // alone cascades deletions and still rejects updates.
      while (FToken == stOn) {
        NextToken();
        if (FToken != stDelete && FToken != stUpdate) RaiseUnexpected(stDelete);
        const bool onDelete = FToken == stDelete;
        NextToken();
        uint8_t action = KdbFkCascade;
        if (FToken == stNo) {
          NextToken();
          Expect(stAction);
          action = KdbFkReject;
        } else {
          Expect(stCascade);
        }
        if (onDelete)
          key->SetDeleteAction(action);
        else
          key->SetUpdateAction(action);
      }
      Command.AddForeignKey(std::move(key));
      return;
    }
    default:
      RaiseUnexpected(stPrimary);
  }
}

std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseCreate() {
  NextToken();
  bool unique = false;
  // index-name ON table-name "(".
  auto indexHead = [&](std::string& Index, std::string& Table) {
    ExpectName();
    Index = WideToAnsi(FTokenText);
    NextToken();
    Expect(stOn);
    ExpectName();
    Table = WideToAnsi(FTokenText);
    NextToken();
    Expect(stLeftParen);
  };
  switch (FToken) {
    case stTable: {
      NextToken();
      auto command = std::make_unique<TKdbSqlCreateTableCommand>(Session);
      command->TableName = ParseTableName();
      ParseTableOptions(*command);
      Expect(stLeftParen);
      // The closing bracket is tested before each entry, so an empty list passes, and so does a
      // comma right before the bracket.
      while (FToken != stRightParen) {
        // A name makes a constraint obligatory after it: ParseConstraint refuses a column
        // definition there.
        if (FToken == stConstraint) {
          NextToken();
          if (FToken != stIdentifier && FToken != stName) RaiseUnexpected(stIdentifier);
          const std::string name = WideToAnsi(FTokenText);
          NextToken();
          ParseConstraint(*command, name);
        } else if (IsConstraintStart(FToken)) {
          ParseConstraint(*command, "");
        } else if (FToken == stIdentifier || FToken == stName) {
          command->AddColumn(ParseColumnDefinition());
        } else {
          RaiseUnexpected(stIdentifier);
        }
        if (FToken != stComma) break;
        NextToken();
      }
      Expect(stRightParen);
      return command;
    }
    case stFulltextIndex: {
      NextToken();
      auto command = std::make_unique<TKdbSqlCreateFulltextIndexCommand>(Session);
      indexHead(command->IndexName, command->TableName);
      // Unlike an ordinary key list, the column list may be empty.
      if (FToken != stRightParen) {
        for (;;) {
          CheckToken(stIdentifier);
          command->Columns.push_back(WideToAnsi(FTokenText));
          NextToken();
          if (FToken != stComma) break;
          NextToken();
        }
      }
      Expect(stRightParen);
      Expect(stDictionary);
      CheckToken(stIdentifier);
      command->Dictionary = WideToAnsi(FTokenText);
      NextToken();
      // The two words are optional but ordered: CREATE has to stand before UPDATE.
      if (FToken == stCreate) {
        command->CreateDictionary = 1;
        NextToken();
      }
      if (FToken == stUpdate) {
        command->UpdateDictionary = 1;
        NextToken();
      }
      return command;
    }
    // Stops on INDEX without skipping it, since the case below, shared with a plain CREATE INDEX,
    // does that.
    case stUnique:
      unique = true;
      NextToken();
      CheckToken(stIndex);
      [[fallthrough]];
    case stIndex: {
      NextToken();
      auto command = std::make_unique<TKdbSqlCreateIndexCommand>(Session);
      command->Unique = unique ? 1 : 0;
      indexHead(command->IndexName, command->TableName);
      // The columns are read as sort keys, so each may carry ASC or DESC. The comma between them
      // is optional, and the loop ends at the first token that is no name.
      while (IsNameToken(FToken)) {
        command->AddColumn(ParseSortSpecification());
        if (FToken == stComma) NextToken();
      }
      Expect(stRightParen);
      return command;
    }
    default:
      RaiseUnexpected(stTable);
  }
}

// Column changes go into two parallel lists, the old name and the new definition. An empty name
// with a definition adds, a name with null drops, and a name with a definition modifies or
// renames. Each branch must add to both lists, or later pairs would no longer match.
std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseAlterTable() {
  NextToken();
  auto command = std::make_unique<TKdbSqlAlterTableCommand>(Session);
  command->TableName = WideToAnsi(FTokenText);
  NextToken();
  ParseTableOptions(*command);
  for (;;) {
    switch (FToken) {
      case stAdd: {
        NextToken();
        std::string name;
        if (FToken == stConstraint) {
          NextToken();
          if (FToken != stIdentifier && FToken != stName) RaiseUnexpected(stIdentifier);
          name = WideToAnsi(FTokenText);
          NextToken();
        }
        if (FToken == stColumn) NextToken();
        if (IsConstraintStart(FToken)) {
          ParseConstraint(*command, name);
        } else if (FToken == stIdentifier || FToken == stName) {
          command->AddColumnName("");
          command->AddColumnChange(ParseColumnDefinition());
        } else {
          RaiseUnexpected(stIdentifier);
        }
        break;
      }
      case stDrop:
        NextToken();
        if (FToken == stConstraint) {
          NextToken();
          if (FToken != stIdentifier && FToken != stName) RaiseUnexpected(stIdentifier);
          // The name stays the current token in both branches; the NextToken they share steps over
          // it.
          command->AddDroppedConstraint(WideToAnsi(FTokenText));
        } else {
          if (FToken == stColumn) NextToken();
          ExpectName();
          command->AddColumnName(WideToAnsi(FTokenText));
          command->AddColumnChange(nullptr);
        }
        NextToken();
        break;
      case stModify: {
        NextToken();
        if (FToken == stColumn) NextToken();
        std::unique_ptr<TKdbSqlColumnDefinition> def = ParseColumnDefinition();
        // The name is taken from the definition before the next statement moves it away.
        command->AddColumnName(def->Name);
        command->AddColumnChange(std::move(def));
        break;
      }
      case stRename: {
        NextToken();
        if (FToken == stColumn) NextToken();
        ExpectName();
        command->AddColumnName(WideToAnsi(FTokenText));
        NextToken();
        Expect(stTo);
        ExpectName();
        // A rename is given as a definition that carries the new name and 0 in place of a type.
        command->AddColumnChange(std::make_unique<TKdbSqlColumnDefinition>(WideToAnsi(FTokenText), 0));
        NextToken();
        break;
      }
      default:
        return command;
    }
    // Only a "," separates alterations; anything else ends the statement.
    if (FToken == stComma) NextToken();
  }
}

// DROP TABLE t fills TableName alone. DROP INDEX t.i fills both names, and a full-text index is
// dropped through the same command.
std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseDrop() {
  NextToken();
  auto command = std::make_unique<TKdbSqlDropCommand>(Session);
  if (FToken == stTable) {
    NextToken();
    command->TableName = ParseTableName();
    return command;
  }
  if (FToken != stIndex && FToken != stFulltextIndex) RaiseUnexpected(stTable);
  NextToken();
  command->TableName = ParseTableName();
  Expect(stDot);
  ExpectName();
  command->IndexName = WideToAnsi(FTokenText);
  NextToken();
  return command;
}

// Entered with the token on the index keyword, UPDATE being skipped already; that keyword gives
// Fulltext its value.
std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseUpdateIndex() {
  auto command = std::make_unique<TKdbSqlUpdateIndexCommand>(Session);
  command->Fulltext = FToken == stFulltextIndex ? 1 : 0;
  NextToken();
  command->TableName = ParseTableName();
  Expect(stDot);
  if (FToken == stAsterisk) {
    // An asterisk in place of the name is stored as the name "*".
    command->IndexName.assign(1, '*');
  } else {
    ExpectName();
    command->IndexName = WideToAnsi(FTokenText);
  }
  NextToken();
  return command;
}

// ---------------------------------------------------------------------------
// Data manipulation

std::unique_ptr<TKdbExpression> TSqlParser::ParseTarget() {
  // Reads the target with the expression grammar, which covers qualified names, and then accepts a
  // lone column alone: "a" passes, "a + 1" is refused.
  std::unique_ptr<TKdbExpression> target = ParseExpression();
  if (!target->IsLoneColumnRef()) RaiseUnexpected(stName);
  return target;
}

std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseDelete() {
  NextToken();
  Expect(stFrom);
  auto command = std::make_unique<TKdbSqlDeleteCommand>(Session);
  command->TableName = ParseTableName();
  if (FToken == stWhere) {
    NextToken();
    command->Where = ParseCondition();
  }
  return command;
}

std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseUpdate() {
  NextToken();
  auto command = std::make_unique<TKdbSqlUpdateCommand>(Session);
  command->TableName = ParseTableName();
  Expect(stSet);
  // Adds one column and one value per round, so that the value at an index belongs to the column
  // at the same index.
  for (;;) {
    command->AddColumn(ParseTarget());
    Expect(stEqual);
    command->AddValue(ParseExpression());
    if (FToken != stComma) break;
    NextToken();
  }
  if (FToken == stWhere) {
    NextToken();
    command->Where = ParseCondition();
  }
  return command;
}

// Accepts a single row, VALUES (...), or a query, which may follow the table, the column list or
// the word VALUES. Either Values or SourceQuery is filled.
std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseInsert() {
  NextToken();
  Expect(stInto);
  auto command = std::make_unique<TKdbSqlInsertCommand>(Session);
  command->TableName = ParseTableName();
  const bool columnList = FToken == stLeftParen;
  // Room for a usual row at once rather than growing one column at a time.
  constexpr size_t usualColumns = 8;
  if (columnList) {
    command->Columns.reserve(usualColumns);
    NextToken();
    for (;;) {
      command->AddColumn(ParseTarget());
      if (FToken != stComma) break;
      NextToken();
    }
    Expect(stRightParen);
  }
  if (FToken == stValues) {
    NextToken();
    if (FToken == stLeftParen) {
      command->Values.reserve(columnList ? command->Columns.size() : usualColumns);
      NextToken();
      for (;;) {
        // Checked before the surplus value is parsed, so the error points at its first token: (a,
        // b) VALUES (1, 2, 3) fails at 3. Without a column list no count is tested here.
        if (columnList && command->GetValueCount() >= command->GetColumnCount())
          RaiseAtToken(KdbErrorTooManyValues, WideToAnsi(FTokenText));
        command->AddValue(ParseExpression());
        if (FToken != stComma) break;
        NextToken();
      }
      Expect(stRightParen);
      return command;
    }
    if (FToken != stSelect) RaiseUnexpected(stLeftParen);
  } else if (FToken != stSelect) {
    RaiseUnexpected(columnList ? stValues : stLeftParen);
  }
  command->SourceQuery = ParseQuery(Session);
  return command;
}

// ---------------------------------------------------------------------------
// Subquery and full-text predicates

std::unique_ptr<TKdbBooleanFactor> TSqlParser::ParseSubqueryComparison(TKdbBooleanFactor& Factor, uint8_t Operator,
                                                                     bool All) {
  // Takes over the factor read so far: its left operand is moved out and its negation copied. The
  // caller has consumed the opening bracket; the closing one is expected here.
  auto comparison = std::make_unique<TKdbSqlSubQueryComparison>();
  comparison->Negated = Factor.Negated;
  comparison->Operator = Operator;
  comparison->Left = std::move(Factor.Left);
  comparison->SetAll(All);
  comparison->SetQuery(ParseQuery(Session));
  Expect(stRightParen);
  return comparison;
}

std::unique_ptr<TKdbBooleanFactor> TSqlParser::ParseExistsOrContains(bool Negated) {
  if (FToken == stExists) {
    NextToken();
    Expect(stLeftParen);
    // EXISTS has no left operand, so an empty factor that carries just the negation lets it share
    // the path of the comparisons.
    TKdbBooleanFactor exists;
    exists.Negated = Negated;
    return ParseSubqueryComparison(exists, sqlOpExists, false);
  }
  // Any token but EXISTS is skipped here unchecked, so the caller must call this just for the two
  // predicates.
  NextToken();
  Expect(stLeftParen);
  auto contains = std::make_unique<TKdbSqlFulltextPredicate>();
  contains->Negated = Negated;
  if (FToken != stString && FToken != stParameter) RaiseUnexpected(stString);
  contains->Left = ParseExpression();
  Expect(stIn);
  // "IN *" leaves TableName empty, which Resolve takes as the current table; "IN t.*" stores t.
  // Both ways end on the asterisk, which is then skipped.
  if (FToken != stAsterisk) {
    CheckToken(stIdentifier);
    contains->TableName = WideToAnsi(FTokenText);
    NextToken();
    Expect(stDot);
    CheckToken(stAsterisk);
  }
  NextToken();
  Expect(stRightParen);
  return contains;
}
