// Committed transactions per second on one table shared by 2, 4 and 8
// writer programs.  Each writer is a process of its own with its own
// session and unlock thread; a transaction appends a record with a memo and
// a blob and counts a counter record up, then commits.  The figure is the
// commits of all writers divided by the wall time from start to the end of
// the last writer.  Absolute figures depend on the disk and the machine's
// load: compare figures of one run, or runs on one quiet machine.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchTable.h"
#include "platform/os/Clock.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace {

constexpr int32_t kTransactionsPerWriter = 40;

// One writer program: its transactions, with the session's unlock thread
// letting an idle table lock go.  0 when every one committed.
int RunWriter(TTestLanguageCore& Core, const std::string& Dir, int32_t Round, int32_t Writer) {
  ResetPageManager();
  ResetRelationList();
  SetRandomSeed(uint32_t(Writer) + 1);
  TBenchProgram program(Core, Dir, Writer + 2);
  auto table = program.Open();
  if (!table) return 1;
  std::atomic<bool> stop{false};
  std::thread unlock([&] {
    while (!stop) {
      table->ReleaseIdleLock(TimeSource().TickCount());
      std::this_thread::sleep_for(std::chrono::milliseconds(KdbLockPause));
    }
  });
  const std::string note(300, 'n'), data(2000, 'd');
  std::vector<uint8_t> old(static_cast<size_t>(table->GetRecordSize()));
  int failed = 0;
  for (int32_t t = 0; t < kTransactionsPerWriter && !failed; ++t) {
    program.Services.SetTransactionState(2);
    TKdbBlobDataList items;
    const int32_t id = 1000 + Round * 100000 + Writer * 1000 + t;
    std::vector<uint8_t> record = BenchRow(*table, id, "n" + std::to_string(id), t, note, data, items);
    TKdbResult result = table->AppendRecord(record, items);
    if (result >= 0) result = table->ReadRecord(1, old);
    if (result >= 0) {
      int32_t counterId = 0, value = 0;
      table->GetRecordId(old, counterId);
      table->GetLongInt(old, 3, value);
      TKdbBlobDataList none(static_cast<size_t>(table->GetColumnCount()));
      std::vector<uint8_t> counter = old;
      table->SetLongInt(counter, 3, value + 1, false);
      result = table->ModifyRecord(counter, old, 1, none);
    }
    program.Services.SetTransactionState(0);
    result = result < 0 ? table->Rollback() : table->Commit();
    table->EndWrite();
    failed = result < 0;
  }
  stop = true;
  unlock.join();
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  table.reset();
  return failed;
}

void BM_SharedTableCommits(benchmark::State& State) {
  const int32_t writers = int32_t(State.range(0));
  TTestLanguageCoreScope language;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("kdb_shared_bench_" + std::to_string(stamp))).string();
  std::filesystem::create_directories(dir);
  {
    TBenchProgram creator(language.Core(), dir, 1);
    if (!creator.Create()) {
      State.SkipWithError("table not created");
      return;
    }
    auto table = creator.Open();
    TKdbBlobDataList items;
    std::vector<uint8_t> counter = table ? BenchRow(*table, 1, "Zaehler", 0, "", "", items) : std::vector<uint8_t>();
    if (!table || table->AppendRecord(counter, items) != 1) {
      State.SkipWithError("counter record not written");
      return;
    }
  }
  ResetPageManager();
  ResetRelationList();
  int64_t commits = 0;
  int32_t round = 0;
  for (auto _ : State) {
    ++round;
    std::vector<pid_t> children;
    for (int32_t w = 0; w < writers; ++w) {
      const pid_t pid = fork();
      if (pid == 0) _exit(RunWriter(language.Core(), dir, round, w));
      children.push_back(pid);
    }
    bool failed = false;
    for (const pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    if (failed) {
      State.SkipWithError("a writer failed");
      break;
    }
    commits += int64_t(writers) * kTransactionsPerWriter;
  }
  State.counters["tx/s"] = benchmark::Counter(double(commits), benchmark::Counter::kIsRate);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

BENCHMARK(BM_SharedTableCommits)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
