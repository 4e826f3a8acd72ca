// Query shapes whose cost must not hang on the way they are written: each
// pair gives the same rows, and the summary prints the ratio of their
// medians (both should stay near 1).
//
//   (1) four tables of 100 rows, each restricted to two rows by IN, against
//       the same two rows of each table chosen by "=" on a column of their
//       own;
//   (2) a chain of 22 tables of 10 rows joined by keys, the FROM list in
//       chain order against the same FROM list shuffled;
//   (3) six tables of 100 rows with an index on each column, each restricted
//       by "=" or by IN lists, against the same with two of the IN lists
//       written as ORs of equalities (one with the literal on the left).
//
// Each statement runs on a local session as the engine interface runs it:
// SetSqlText, Prepare, Execute, the one row read, Unprepare.  The count it
// gives is checked.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchStoredTable.h"
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbStatement.h"
#include "storage/PageManager.h"

namespace {

using namespace KdbBench;

constexpr int32_t kTables = 4, kRows = 100, kChain = 22, kChainRows = 10;
// The tables of (3), their columns a..e named with the table's number
// (a2, e8, ...).
constexpr int32_t kIndexedTables[] = {1, 2, 3, 4, 6, 8};
constexpr int32_t kIndexedColumns = 5;

// The value of column Column (0 for a) of indexed table Table in row Row
// (1..kRows): no two rows of a column alike.
int32_t IndexedValue(int32_t Table, int32_t Column, int32_t Row) {
  constexpr int32_t steps[kIndexedColumns] = {7, 13, 17, 19, 23};
  return (Row * steps[Column] + Table * 37 + Column * 101) % 1000;
}
std::string IndexedColumn(int32_t Table, int32_t Column) {
  return std::string(1, char('a' + Column)) + std::to_string(Table);
}

class TPlannerBench {
public:
  TPlannerBench() {
    MakeScratchDir("kdb_sql_planner_");
    GetPageManager().AddCacheSize(1, kCacheKiB);
    FDatabase.Open(Settings().Dir);
    // R1..R4: x 1..100, g = (x + 1) / 2, so g = 1 is x IN (1, 2).
    for (int32_t t = 1; t <= kTables; ++t) {
      const std::string name = "R" + std::to_string(t);
      Exec("CREATE TABLE " + name + " LEVEL 5 (x INTEGER NOT NULL, g INTEGER NOT NULL)");
      for (int32_t x = 1; x <= kRows; ++x)
        Exec("INSERT INTO " + name + " VALUES (" + std::to_string(x) + ", " + std::to_string((x + 1) / 2) + ")");
    }
    // C1..C22: id 1..10 and nxt = id, so that Ci.nxt = C(i+1).id ties each
    // row to one row of the next table.
    for (int32_t t = 1; t <= kChain; ++t) {
      const std::string name = "C" + std::to_string(t);
      Exec("CREATE TABLE " + name + " LEVEL 5 (id INTEGER NOT NULL, nxt INTEGER NOT NULL)");
      Exec("CREATE INDEX " + name + "Id ON " + name + " (id)");
      for (int32_t id = 1; id <= kChainRows; ++id)
        Exec("INSERT INTO " + name + " VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ")");
    }
    for (const int32_t t : kIndexedTables) {
      const std::string name = "t" + std::to_string(t);
      std::string columns;
      for (int32_t c = 0; c < kIndexedColumns; ++c)
        columns += (c ? ", " : "") + IndexedColumn(t, c) + " INTEGER NOT NULL";
      Exec("CREATE TABLE " + name + " LEVEL 5 (" + columns + ")");
      for (int32_t c = 0; c < kIndexedColumns; ++c)
        Exec("CREATE INDEX " + name + "_" + IndexedColumn(t, c) + " ON " + name + " (" + IndexedColumn(t, c) + ")");
      for (int32_t row = 1; row <= kRows; ++row) {
        std::string values;
        for (int32_t c = 0; c < kIndexedColumns; ++c) values += (c ? ", " : "") + std::to_string(IndexedValue(t, c, row));
        Exec("INSERT INTO " + name + " VALUES (" + values + ")");
      }
    }
  }
  ~TPlannerBench() {
    FStatement.reset();
    FDatabase.Close();
    std::error_code ignored;
    fs::remove_all(Settings().Dir, ignored);
  }

  static std::string Restricted(bool In) {
    std::string from, where;
    for (int32_t t = 1; t <= kTables; ++t) {
      const std::string name = "R" + std::to_string(t);
      from += (t > 1 ? ", " : "") + name;
      where += (t > 1 ? " AND " : "") + name + (In ? ".x IN (1, 2)" : ".g = 1");
    }
    return "SELECT COUNT(*) FROM " + from + " WHERE " + where;
  }

  static std::string Chain(bool Shuffled) {
    std::vector<int32_t> order;
    for (int32_t t = 1; t <= kChain; ++t) order.push_back(t);
    if (Shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(73));
    std::string from, where;
    for (size_t i = 0; i < order.size(); ++i) from += (i ? ", C" : "C") + std::to_string(order[i]);
    for (int32_t t = 1; t < kChain; ++t)
      where += (t > 1 ? " AND C" : "C") + std::to_string(t) + ".nxt = C" + std::to_string(t + 1) + ".id";
    return "SELECT COUNT(*) FROM " + from + " WHERE " + where;
  }

  // The rows of the six tables as IN lists of given rows' values, one
  // table by "="; with Ors, the lists of b4 and a3 as ORs of equalities.
  static std::string Filtered(bool Ors) {
    auto value = [](int32_t Table, int32_t Column, int32_t Row) { return std::to_string(IndexedValue(Table, Column, Row)); };
    auto in = [&](int32_t Table, int32_t Column, std::initializer_list<int32_t> Rows) {
      std::string list;
      for (const int32_t row : Rows) list += (list.empty() ? "" : ", ") + value(Table, Column, row);
      return IndexedColumn(Table, Column) + " IN (" + list + ")";
    };
    const std::string b4 = IndexedColumn(4, 1), a3 = IndexedColumn(3, 0);
    return "SELECT count(*) FROM t3, t6, t8, t1, t4, t2 WHERE " + in(2, 0, {5, 17, 60}) + " AND " +
           in(8, 4, {2, 40, 99}) + " AND " + IndexedColumn(1, 0) + " = " + value(1, 0, 33) + " AND " +
           in(6, 3, {8, 9, 71}) + " AND " +
           (Ors ? "(" + value(4, 1, 11) + " = " + b4 + " OR " + b4 + " = " + value(4, 1, 80) + ")" : in(4, 1, {11, 80})) +
           " AND " +
           (Ors ? "(" + a3 + " = " + value(3, 0, 3) + " OR " + a3 + " = " + value(3, 0, 64) + ")" : in(3, 0, {3, 64}));
  }

  // Runs Text as a query; the count of its one row, which must be Expected.
  void Count(const std::string& Text, int32_t Expected) {
    TKdbStatement& statement = Statement();
    Check(statement.SetSqlText(AnsiToWide(Text)), "SetSqlText", Text);
    Check(statement.Prepare(), "Prepare", Text);
    Check(statement.Execute(), "Execute", Text);
    TKdbAccessor reader(uint16_t(FDatabase.Session().GetSessionNo()), "PlannerBench", statement.GetResultSet());
    TKdbVariant value;
    if (reader.First() != 0 || reader.GetFieldAsVariant(1, value) < 0 || value.VInteger != Expected)
      Fail("wrong count " + std::to_string(value.VInteger) + ": " + Text);
    statement.Unprepare();
  }

private:
  TKdbStatement& Statement() {
    if (!FStatement) FStatement = std::make_unique<TKdbStatement>(&FDatabase.Session());
    return *FStatement;
  }
  void Exec(const std::string& Text) {
    TKdbStatement& statement = Statement();
    Check(statement.SetSqlText(AnsiToWide(Text)), "SetSqlText", Text);
    Check(statement.Prepare(), "Prepare", Text);
    Check(statement.Execute(), "Execute", Text);
    statement.Unprepare();
  }
  void Check(TKdbResult Result, const char* What, const std::string& Text) {
    if (Result < 0)
      Fail(std::string(What) + " " + std::to_string(Result) + " " + FDatabase.Session().Services().GetErrorMessage() +
           ": " + Text);
  }

  TBenchDatabase FDatabase;
  std::unique_ptr<TKdbStatement> FStatement;
};

struct TShape {
  const char* Name;
  std::string Text;
  int32_t Expected;
};

std::map<std::string, std::vector<double>> Seconds;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int result = 0;
  try {
    TPlannerBench bench;
    const TShape shapes[] = {
        {"(1a) four tables restricted by IN", TPlannerBench::Restricted(true), 16},
        {"(1b) the same rows by =", TPlannerBench::Restricted(false), 16},
        {"(2a) chain of 22 joins, FROM in chain order", TPlannerBench::Chain(false), kChainRows},
        {"(2b) the same, FROM shuffled", TPlannerBench::Chain(true), kChainRows},
        {"(3a) six indexed tables restricted by IN", TPlannerBench::Filtered(false), 3 * 3 * 1 * 3 * 2 * 2},
        {"(3b) the same, two IN lists as ORs of =", TPlannerBench::Filtered(true), 3 * 3 * 1 * 3 * 2 * 2},
    };
    for (const TShape& shape : shapes) {
      std::printf("%s: %s\n", shape.Name, shape.Text.c_str());
      benchmark::RegisterBenchmark(shape.Name, [&bench, &shape](benchmark::State& State) {
        for (auto _ : State) {
          const auto start = std::chrono::steady_clock::now();
          bench.Count(shape.Text, shape.Expected);
          const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          State.SetIterationTime(seconds);
          Seconds[shape.Name].push_back(seconds);
        }
      })->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    auto median = [](std::vector<double> V) {
      if (V.empty()) return 0.0;
      std::sort(V.begin(), V.end());
      return V[V.size() / 2];
    };
    std::printf("\nmedians of 5 runs:\n");
    for (size_t i = 0; i + 1 < std::size(shapes); i += 2) {
      const double a = median(Seconds[shapes[i].Name]), b = median(Seconds[shapes[i + 1].Name]);
      std::printf("  %-48s %10.3f ms\n  %-48s %10.3f ms   ratio %.2f\n", shapes[i].Name, a * 1e3, shapes[i + 1].Name,
                  b * 1e3, b > 0 && a > 0 ? std::max(a, b) / std::min(a, b) : 0.0);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sql_planner_bench: %s\n", e.what());
    result = 1;
  }
  benchmark::Shutdown();
  return result;
}
