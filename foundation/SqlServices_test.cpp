/*
 * Covers the registry with and without services, and the text and fields of the syntax error. The
 * registry is process-wide, so the first test resets it before it looks, and the second resets it
 * after use.
 */
#include "foundation/SqlServices.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

namespace {

TEST(SqlServicesRegistryTest, MissingSqlEngineIsEngineError187) {
  ResetSqlServices();
  EXPECT_EQ(SqlServices(), nullptr);
  try {
    RequireSqlServices();
    FAIL() << "no exception";
  } catch (const EKdbEngine& e) {
    EXPECT_EQ(e.ErrorCode, 187);
    EXPECT_EQ(e.Description, u"no SQL engine registered");
  }
}

// Serves only as an identity to register; its factory methods are not called here.
class TNoSql : public IKdbSqlServices {
public:
  std::unique_ptr<IKdbSqlParser> CreateParser(const std::u16string&, bool) override { return nullptr; }
  std::unique_ptr<IKdbQueryExecutionPlan> CreateQueryExecutionPlan(TKdbLocalSession*) override { return nullptr; }
};

TEST(SqlServicesRegistryTest, RegisteredServicesUntilReset) {
  auto services = std::make_unique<TNoSql>();
  // Kept because the move empties services; it is valid only until the reset frees the object.
  TNoSql* registered = services.get();
  RegisterSqlServices(std::move(services));
  EXPECT_EQ(&RequireSqlServices(), registered);
  ResetSqlServices();
  EXPECT_EQ(SqlServices(), nullptr);
}

TEST(SqlParserErrorTest, CarriesThePlaceAndTheEngineMessage) {
  try {
    throw ESqlParser(56, 2, 7, "FROM", "SELECT * FORM t");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"SQL syntax error at row 2, column 7: \"FROM\" erwartet");
    // Caught as the base class: the cast shows that the thrown type and its own fields survive.
    const auto* error = dynamic_cast<const ESqlParser*>(&e);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->ErrorCode, 56);
    EXPECT_EQ(error->Row, 2);
    EXPECT_EQ(error->Column, 7);
    EXPECT_EQ(error->LinePosition, 7);
    EXPECT_EQ(error->Argument, "FROM");
    EXPECT_EQ(error->LineText, "SELECT * FORM t");
  }
  ESqlParser unknown(54, 1, 1, "", "x");
  EXPECT_EQ(unknown.Message(), u"SQL syntax error at row 1, column 1: '=' fehlt");
}

}  // namespace
