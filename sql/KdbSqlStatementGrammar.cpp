// The grammar of statements: dispatch, queries, table expressions, SELECT
// blocks, FROM items and joins, sort specifications.
//
// Bracketed table expressions, nested FROM items and every link of a UNION,
// EXCEPT, INTERSECT or join chain count as one level of nesting, so that
// neither the parser nor the trees it builds (which splitting turns into
// nested commands) can grow beyond SqlMaxNesting.
#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlParser.h"

// Levels of nesting taken while it lives, one per Enter; refuses the level
// beyond SqlMaxNesting.
class TSqlChainDepth {
public:
  explicit TSqlChainDepth(TSqlParser& Parser) : FParser(Parser), FStart(Parser.FNesting) {}
  ~TSqlChainDepth() { FParser.FNesting = FStart; }
  TSqlChainDepth(const TSqlChainDepth&) = delete;
  TSqlChainDepth& operator=(const TSqlChainDepth&) = delete;
  void Enter() {
    if (FParser.FNesting >= SqlMaxNesting) FParser.RaiseAtToken(KdbErrorExpressionTooLong, "");
    ++FParser.FNesting;
  }

private:
  TSqlParser& FParser;
  int32_t FStart;
};

std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseFirstStatement(TKdbLocalSession* Session_) {
  Start(Session_);
  return ParseStatement(Session_);
}

std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseNextStatement(TKdbLocalSession* Session_) {
  if (FToken == stEndOfStatement) return nullptr;
  return ParseStatement(Session_);
}

std::unique_ptr<TKdbSqlCommand> TSqlParser::ParseStatement(TKdbLocalSession* Session_) {
  Session = Session_;
  std::unique_ptr<TKdbSqlCommand> command;
  switch (FToken) {
    case stAlter:
    case stCreate:
    case stDelete:
    case stDrop:
    case stInsert:
    case stUpdate:
      RaiseNotSupported();
    default:
      command = ParseQuery(Session_);
      break;
  }
  if (FToken == stSemicolon)
    NextToken();
  else
    CheckToken(stEndOfStatement);
  return command;
}

std::unique_ptr<TKdbSqlQuery> TSqlParser::ParseQuery(TKdbLocalSession* Session_) {
  Session = Session_;
  auto query = std::make_unique<TKdbSqlQuery>(Session_, ParseTableExpression(), nullptr);
  if (FToken != stOrder) return query;
  NextToken();
  Expect(stBy);
  for (;;) {
    auto sort = std::make_unique<TKdbSqlSortSpecification>();
    sort->Column = WideToAnsi(FTokenText);
    NextToken();
    if (FToken == stDot) {
      NextToken();
      sort->Column += "." + WideToAnsi(FTokenText);
      NextToken();
    }
    if (FToken == stDesc) {
      sort->Ascending = 0;
      NextToken();
    }
    if (FToken == stAsc) NextToken();
    query->SortSpecifications.Add(std::move(sort));
    if (FToken != stComma) return query;
    NextToken();
  }
}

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

std::unique_ptr<TKdbSqlTableExpression> TSqlParser::ParseTableExpression() {
  TSqlChainDepth depth(*this);
  depth.Enter();
  auto first = std::make_unique<TKdbSqlTableExpression>(ParseTableTerm());
  TKdbSqlTableExpression* last = first.get();
  while (FToken == stUnion || FToken == stExcept) {
    depth.Enter();
    last->Union = FToken == stUnion ? 1 : 0;
    NextToken();
    ParseSetOptions(*last);
    last->Next = std::make_unique<TKdbSqlTableExpression>(ParseTableTerm());
    last = last->Next.get();
  }
  return first;
}

std::unique_ptr<TKdbSqlTableTerm> TSqlParser::ParseTableTerm() {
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
      TSqlChainDepth depth(*this);
      depth.Enter();
      NextToken();
      auto derived = std::make_unique<TKdbSqlTableSimplePrimitive>("");
      derived->SetSubquery(ParseTableExpression());
      Expect(stRightParen);
      return derived;
    }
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

std::string TSqlParser::ParseDottedName() {
  ExpectName();
  std::string name = WideToAnsi(FTokenText);
  NextToken();
  while (FToken == stDot) {
    NextToken();
    if (FToken != stIdentifier && FToken != stName && FToken != stString) RaiseUnknownIdentifier(FTokenText);
    name += "." + WideToAnsi(FTokenText);
    NextToken();
  }
  return name;
}

std::string TSqlParser::ParseTableName() {
  if (FToken != stIdentifier && FToken != stName && FToken != stString) RaiseAtToken(KdbErrorInvalidTable, "");
  std::string name = WideToAnsi(FTokenText);
  NextToken();
  return name;
}

std::unique_ptr<TKdbSqlSelectExpression> TSqlParser::ParseSelectExpression() {
  auto block = std::make_unique<TKdbSqlSelectExpression>(Session);
  Expect(stSelect);
  if (FToken == stTop) {
    NextToken();
    CheckToken(stNumber);
    if (!TryStrToInt(WideToAnsi(FTokenText), block->Top)) RaiseSyntaxError();
    NextToken();
  }
  if (FToken == stDistinct) {
    block->Distinct = 1;
    NextToken();
  }
  if (FToken == stAsterisk) {
    block->AddElement(std::make_unique<TKdbSqlSelectElement>("", nullptr));
    NextToken();
  } else {
    for (;;) {
      std::unique_ptr<TKdbSqlSelectElement> element;
      if (FToken == stIdentifier || FToken == stName) {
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
      if (FToken == stAs) {
        NextToken();
        alias = ParseDottedName();
      } else if (FToken == stIdentifier) {
        alias = ParseDottedName();
      }
      block->SetElementName(alias, block->GetElementCount() - 1);
      if (FToken != stComma) break;
      NextToken();
    }
  }
  Expect(stFrom);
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

bool IsJoinStart(TSqlToken Token) {
  return Token == stJoin || Token == stInner || Token == stLeft || Token == stRight || Token == stFull;
}

}  // namespace

std::unique_ptr<TKdbSqlTableReference> TSqlParser::ParseTableReference() {
  TSqlChainDepth depth(*this);
  depth.Enter();
  std::unique_ptr<TKdbSqlTableReference> reference;
  if (FToken == stLeftParen) {
    NextToken();
    reference = ParseTableReference();
    Expect(stRightParen);
  } else {
    reference = std::make_unique<TKdbSqlTableReference>(ParseTableName());
    if (FToken == stAs) NextToken();
    reference->CorrelationName =
        FToken == stIdentifier || FToken == stName || FToken == stString ? ParseDottedName() : reference->TableName;
  }
  while (IsJoinStart(FToken)) {
    depth.Enter();
    uint8_t kind = 1;
    switch (FToken) {
      case stLeft: kind = 2; break;
      case stRight: kind = 3; break;
      case stFull: kind = 4; break;
      default: break;
    }
    if (FToken != stJoin) {
      const bool outerAllowed = kind != 1;
      NextToken();
      if (outerAllowed && FToken == stOuter) NextToken();
      CheckToken(stJoin);
    }
    NextToken();
    auto join = std::make_unique<TKdbSqlTableReference>("");
    join->IsJoin = 1;
    join->JoinKind = kind;
    join->SetLeft(std::move(reference));
    join->Right = ParseTableReference();
    Expect(stOn);
    join->On = ParseCondition();
    join->On->Simplify();
    reference = std::move(join);
  }
  return reference;
}
