// The stored table's own costs of durability and locking, in one process:
// many appends in one transaction, many deletes in one transaction, single
// records each committed, and reading every record under a read lock each
// or under one.
// Each figure comes with the syncs (fdatasync) and the folder syncs the
// workload made.  Absolute
// figures depend on the disk and the machine's load: compare figures of
// one run, or runs on one quiet machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchTable.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace {

// A fresh folder with the table in it, removed at the end.
class TBenchFolder {
public:
  TBenchFolder() {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    Dir = (std::filesystem::temp_directory_path() / ("kdb_sync_bench_" + std::to_string(stamp))).string();
    std::filesystem::create_directories(Dir);
  }
  ~TBenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }
  std::string Dir;
};

// The table created in a fresh folder with Rows records, open, and the
// syncs counted from then on.
struct TBenchTable {
  explicit TBenchTable(TTestLanguageCore& Core, int32_t Rows) : Program(Core, Folder.Dir, 1) {
    ResetPageManager();
    ResetRelationList();
    if (!Program.Create() || !(Table = Program.Open())) return;
    Program.Services.SetTransactionState(2);
    for (int32_t id = 1; id <= Rows; ++id)
      if (Append(id) < 0) {
        Table.reset();
        return;
      }
    Program.Services.SetTransactionState(0);
    if (Table->Commit() < 0) Table.reset();
    if (Table) Table->EndWrite();
    Program.FileSystem.Syncs = 0;
    Program.FileSystem.DirSyncs = 0;
  }
  ~TBenchTable() {
    Table.reset();
    ResetPageManager();
    ResetRelationList();
  }
  TKdbResult Append(int32_t Id) {
    TKdbBlobDataList items;
    std::vector<uint8_t> record = BenchRow(*Table, Id, std::string("n").append(std::to_string(Id)), Id, "", "", items);
    return Table->AppendRecord(record, items);
  }
  // Changes in one transaction, committed: its result.
  template <class TChanges>
  TKdbResult Transaction(TChanges&& Changes) {
    Program.Services.SetTransactionState(2);
    TKdbResult result = Changes();
    Program.Services.SetTransactionState(0);
    result = result < 0 ? Table->Rollback() : Table->Commit();
    Table->EndWrite();
    return result;
  }

  TBenchFolder Folder;
  TBenchProgram Program;
  std::unique_ptr<TKdbTable> Table;
};

// Times Work over a fresh table of Rows records per iteration and reports
// the syncs per unit of work (Units per run).
template <class TWork>
void TimeWork(benchmark::State& State, int32_t Rows, int64_t Units, TWork&& Work) {
  TTestLanguageCoreScope language;
  int64_t syncs = 0, dirSyncs = 0, units = 0;
  for (auto _ : State) {
    State.PauseTiming();
    TBenchTable bench(language.Core(), Rows);
    State.ResumeTiming();
    if (!bench.Table || Work(bench) < 0) {
      State.SkipWithError("the work failed");
      break;
    }
    syncs += bench.Program.FileSystem.Syncs;
    dirSyncs += bench.Program.FileSystem.DirSyncs;
    units += Units;
  }
  State.counters["syncs"] = benchmark::Counter(double(syncs) / double(std::max<int64_t>(units, 1)));
  State.counters["dirsyncs"] = benchmark::Counter(double(dirSyncs) / double(std::max<int64_t>(units, 1)));
}

void BM_AppendsInOneTransaction(benchmark::State& State) {
  const int32_t rows = int32_t(State.range(0));
  TimeWork(State, 0, 1, [&](TBenchTable& Bench) {
    return Bench.Transaction([&] {
      for (int32_t id = 1; id <= rows; ++id)
        if (const TKdbResult r = Bench.Append(id); r < 0) return r;
      return TKdbResult(0);
    });
  });
}

void BM_DeletesInOneTransaction(benchmark::State& State) {
  const int32_t deletes = int32_t(State.range(0));
  // Every other record, from the first on: each delete moves the last
  // record into the gap.
  TimeWork(State, 2 * deletes, 1, [&](TBenchTable& Bench) {
    return Bench.Transaction([&] {
      for (int32_t n = 1; n <= deletes; ++n)
        if (const TKdbResult r = Bench.Table->DeleteRecord({}, n); r < 0) return r;
      return TKdbResult(0);
    });
  });
}

// Syncs are reported per commit.
void BM_SingleRecordCommits(benchmark::State& State) {
  const int32_t commits = int32_t(State.range(0));
  TimeWork(State, commits, commits, [&](TBenchTable& Bench) {
    std::vector<uint8_t> old(static_cast<size_t>(Bench.Table->GetRecordSize()));
    TKdbBlobDataList none(static_cast<size_t>(Bench.Table->GetColumnCount()));
    for (int32_t n = 1; n <= commits; ++n) {
      const TKdbResult result = Bench.Transaction([&] {
        if (const TKdbResult read = Bench.Table->ReadRecord(n, old); read < 0) return read;
        std::vector<uint8_t> record = old;
        Bench.Table->SetLongInt(record, 3, -n, false);
        return Bench.Table->ModifyRecord(record, old, n, none);
      });
      if (result < 0) return result;
    }
    return TKdbResult(0);
  });
}

// Arg 1: 0 each read under its own read lock (lookups), 1 all under one
// (a scan).
void BM_ReadEveryRecord(benchmark::State& State) {
  const int32_t rows = int32_t(State.range(0));
  const bool oneLock = State.range(1) != 0;
  TTestLanguageCoreScope language;
  TBenchTable bench(language.Core(), rows);
  if (!bench.Table) {
    State.SkipWithError("table not made");
    return;
  }
  std::vector<uint8_t> record(static_cast<size_t>(bench.Table->GetRecordSize()));
  for (auto _ : State) {
    int64_t sum = 0;
    if (oneLock) bench.Table->BeginRead();
    for (int32_t n = 1; n <= rows; ++n) {
      if (!oneLock) bench.Table->BeginRead();
      bench.Table->ReadRecord(n, record);
      int32_t amount = 0;
      bench.Table->GetLongInt(record, 3, amount);
      sum += amount;
      if (!oneLock) bench.Table->EndRead();
    }
    if (oneLock) bench.Table->EndRead();
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

BENCHMARK(BM_AppendsInOneTransaction)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DeletesInOneTransaction)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SingleRecordCommits)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadEveryRecord)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond)->Iterations(3);
