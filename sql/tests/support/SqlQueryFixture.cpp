/*
 * Turns one SELECT text into the access-path unit over its block, by way of a parsed, simplified
 * and resolved statement. The context, statement and unit are replaced together, so a reference
 * from an earlier call is no longer valid.
 */
#include "sql/tests/support/SqlQueryFixture.h"

#include <gtest/gtest.h>

#include "engine/KdbDbContext.h"
#include "sql/KdbSqlParser.h"

TKdbQueryAccessPaths& SqlQueryTest::Paths(const std::u16string& Text, TKdbSqlResolveFlags Flags) {
  // The unit goes first because it was made with the statement and the context that are replaced
  // next.
  FPaths.reset();
  FStatement.reset();
  FContext = std::make_unique<TKdbDbContext>(*FSession, KdbOtherContext);
  FContext->CreateAccessors(1, "Query");
  TSqlParser parser;
  parser.Text = Text;
  FStatement = parser.ParseFirstStatement(FSession);
  auto* query = dynamic_cast<TKdbSqlQuery*>(FStatement.get());
  EXPECT_TRUE(query);
  query->Simplify();
  query->ResolveValues(&Context(), 2);
  query->Resolve(&Context(), Flags);
  TKdbSqlResolve resolve;
  resolve.Context = &Context();
  resolve.Flags = Flags;
  FPaths = std::make_unique<TKdbQueryAccessPaths>(*query->TableExpression->SingleSelect(), query, resolve);
  return *FPaths;
}
