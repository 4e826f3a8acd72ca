// Statements run on a real session: Kunde and Auftrag as small tables,
// a text run through every stage of a statement, and the rows of a result
// handle read through an accessor of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tests/support/SessionFixture.h"
#include "sql/tests/support/SqlTreeFixture.h"

class TKdbStatement;

// The session clock, drawing different numbers each time (never 0), so
// that the temporary tables and relations of one statement get names of
// their own.
class TStatementClock : public TSessionClock {
public:
  int32_t Random(int32_t Range) override { return Range > 1 ? 1 + int32_t(FNext++ % uint32_t(Range - 1)) : 0; }

private:
  uint32_t FNext = 0;
};

class SqlStatementTest : public SqlTreeTest {
protected:
  void SetUp() override;

  // Auftrag (level 5): ANr, KNr, Betrag with (10, 1, 100), (11, 1, 50),
  // (12, 3, 20), (13, 9, 5).
  void MakeAuftrag();
  // The rows of the relation in Handle in the order an accessor reads
  // them, each "v1|v2|...": numbers plain, texts as they are, "null".
  std::vector<std::string> Rows(int32_t Handle, int32_t Columns = 0);
  // The column names of the relation in Handle, joined with ",".
  std::string ColumnNames(int32_t Handle);
  // SetSqlText, Prepare and Execute of Text on Statement: "ok <count>",
  // or "<stage> <code>" of the first failing stage.
  static std::string Run(TKdbStatement& Statement, const std::u16string& Text);
  // Run on a statement of its own, with the result's rows read before it
  // is unprepared (into Result when given).
  std::string Query(const std::u16string& Text, std::vector<std::string>* Result = nullptr);

  TStatementClock FStatementClock;
};
