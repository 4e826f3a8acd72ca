// The grammar of calls: built-in functions and their argument lists.
#include "foundation/KdbError.h"
#include "language/code/BuiltinNames.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlCoreFunction.h"
#include "sql/KdbSqlParser.h"
#include "storage/KdbDataFileFormat.h"

std::unique_ptr<TKdbFunction> TSqlParser::ParseBuiltinCall(uint8_t Group, uint8_t Code) {
  auto call = std::make_unique<TKdbCoreFunction>(Group, Code);
  NextToken();
  if (Group == 203 && Code == 72) {
    // CurrentRecordId(table): the table as an identifier, a quoted name or
    // a string.
    Expect(stLeftParen);
    if (FToken != stIdentifier && FToken != stName && FToken != stString) RaiseUnexpected(stIdentifier);
    auto factor = std::make_unique<TKdbSimpleFactor>();
    factor->SetLiteral(FTokenText, ctWideString, lfString);
    NextToken();
    Expect(stRightParen);
    auto argument = std::make_unique<TKdbExpression>();
    argument->Term = std::make_unique<TKdbTerm>();
    argument->Term->Factor = std::move(factor);
    call->AddArgument(std::move(argument));
    return call;
  }
  const int32_t entry = FindBuiltinByCode(Group, Code);
  ParseArguments(*call, GetBuiltinArgCount(entry), GetBuiltinParamCount(entry));
  return call;
}

void TSqlParser::ParseArguments(TKdbFunction& Function, int32_t Required, int32_t Maximum) {
  if (Required <= 0) return;
  // A call nests as a bracket does.
  if (FNesting >= SqlMaxNesting) RaiseAtToken(KdbErrorExpressionTooLong, "");
  struct TLevel {
    int32_t& Nesting;
    ~TLevel() { --Nesting; }
  } level{++FNesting};
  Expect(stLeftParen);
  for (int32_t i = 0; i < Required; ++i) {
    if (i > 0) Expect(stComma);
    Function.AddArgument(ParseExpression());
  }
  while (Function.GetArgumentCount() < Maximum && FToken == stComma) {
    NextToken();
    Function.AddArgument(ParseExpression());
  }
  Expect(stRightParen);
}
