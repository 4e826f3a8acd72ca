// Query shapes whose cost must not hang on the way they are written: each
// pair gives the same rows, and the summary prints the ratio of their
// medians (both should stay near 1).
//
//   (1) four tables of 100 rows, each restricted to two rows by IN, against
//       the same two rows of each table chosen by "=" on a column of their
//       own;
//   (2) a chain of 22 tables of 10 rows joined by keys, the FROM list in
//       chain order against the same FROM list shuffled.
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
