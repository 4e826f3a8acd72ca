// The stored table's own costs of durability and locking, in one process:
// many appends in one transaction, many deletes in one transaction, single
// records each committed, and reading every record under a read lock each
// or under one.
// Each figure comes with the syncs (fdatasync) the workload made.  Absolute
// figures depend on the disk and the machine's load: compare figures of
// one run, or runs on one quiet machine.
#include <benchmark/benchmark.h>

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
  }
  ~TBenchTable() {
    Table.reset();
    ResetPageManager();
    ResetRelationList();
  }
  TKdbResult Append(int32_t Id) {
    TKdbBlobDataList items;
    std::vector<uint8_t> record = BenchRow(*Table, Id, "n" + std::to_string(Id), Id, "", "", items);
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

void Report(benchmark::State& State, int64_t Syncs, int64_t Runs) {
  State.counters["syncs"] = benchmark::Counter(double(Syncs) / double(std::max<int64_t>(Runs, 1)));
}

void BM_AppendsInOneTransaction(benchmark::State& State) {
  const int32_t rows = int32_t(State.range(0));
  TTestLanguageCoreScope language;
  int64_t syncs = 0, runs = 0;
  for (auto _ : State) {
    State.PauseTiming();
    TBenchTable bench(language.Core(), 0);
    State.ResumeTiming();
    if (!bench.Table || bench.Transaction([&] {
          for (int32_t id = 1; id <= rows; ++id)
            if (const TKdbResult r = bench.Append(id); r < 0) return r;
          return TKdbResult(0);
        }) < 0) {
      State.SkipWithError("appends failed");
      break;
    }
    syncs += bench.Program.FileSystem.Syncs;
    ++runs;
  }
  Report(State, syncs, runs);
}

void BM_DeletesInOneTransaction(benchmark::State& State) {
  const int32_t deletes = int32_t(State.range(0));
  TTestLanguageCoreScope language;
  int64_t syncs = 0, runs = 0;
  for (auto _ : State) {
    State.PauseTiming();
    TBenchTable bench(language.Core(), 2 * deletes);
    State.ResumeTiming();
    // Every other record, from the first on: each delete moves the last
    // record into the gap.
    if (!bench.Table || bench.Transaction([&] {
          for (int32_t n = 1; n <= deletes; ++n)
            if (const TKdbResult r = bench.Table->DeleteRecord({}, n); r < 0) return r;
          return TKdbResult(0);
        }) < 0) {
      State.SkipWithError("deletes failed");
      break;
    }
    syncs += bench.Program.FileSystem.Syncs;
    ++runs;
  }
  Report(State, syncs, runs);
}

void BM_SingleRecordCommits(benchmark::State& State) {
  const int32_t commits = int32_t(State.range(0));
  TTestLanguageCoreScope language;
  int64_t syncs = 0, runs = 0;
  for (auto _ : State) {
    State.PauseTiming();
    TBenchTable bench(language.Core(), commits);
    State.ResumeTiming();
    std::vector<uint8_t> old(static_cast<size_t>(bench.Table ? bench.Table->GetRecordSize() : 0));
    TKdbBlobDataList none;
    bool failed = !bench.Table;
    for (int32_t n = 1; n <= commits && !failed; ++n)
      failed = bench.Transaction([&] {
        none.assign(size_t(bench.Table->GetColumnCount()), TKdbBlobData());
        if (const TKdbResult read = bench.Table->ReadRecord(n, old); read < 0) return read;
        std::vector<uint8_t> record = old;
        bench.Table->SetLongInt(record, 3, -n, false);
        return bench.Table->ModifyRecord(record, old, n, none);
      }) < 0;
    if (failed) {
      State.SkipWithError("commits failed");
      break;
    }
    syncs += bench.Program.FileSystem.Syncs;
    runs += commits;
  }
  Report(State, syncs, runs);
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
