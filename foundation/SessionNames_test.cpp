/*
 * Runs a table of names through all three functions, including an "@" at either end, a second "@"
 * and the empty name.
 */
#include "foundation/SessionNames.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionNamesTest, SplitAtTheFirstAt) {
  // An empty server part does not mean local: "sales@" counts as remote.
  struct Case {
    const char* Name;
    bool Remote;
    const char* Database;
    const char* Server;
  } cases[] = {
      {"sales", false, "sales", ""}, {"sales@host", true, "sales", "host"}, {"sales@host@x", true, "sales", "host@x"},
      {"@host", true, "", "host"},   {"sales@", true, "sales", ""},         {"", false, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsRemoteDatabaseName(c.Name), c.Remote) << c.Name;
    EXPECT_EQ(ExtractDatabaseName(c.Name), c.Database) << c.Name;
    EXPECT_EQ(ExtractServerName(c.Name), c.Server) << c.Name;
  }
}

}  // namespace
