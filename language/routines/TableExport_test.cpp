/*
 * Exports the fixture's table through its handle and checks both the result code and whether a
 * file appears on disk.
 */
#include "language/routines/TableExport.h"

#include <gtest/gtest.h>

#include "foundation/FileUtils.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"

namespace {

class TableExportTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde();
  }
};

TEST_F(TableExportTest, ExportsTheTableOfAHandle) {
  const std::string file = FDir / "kunde.dbf";
  EXPECT_EQ(ExportTableByHandle(*FSession, 1, file, false, 0), 0);
  EXPECT_TRUE(IsPlainFile(file));
  // No relation has handle 9, so the call must fail before a file is created.
  EXPECT_EQ(ExportTableByHandle(*FSession, 9, FDir / "none.dbf", false, 0), -KdbErrorInvalidTable);
  EXPECT_FALSE(IsPlainFile(FDir / "none.dbf"));
}

}  // namespace
