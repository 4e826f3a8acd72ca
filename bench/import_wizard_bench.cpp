// Importing and exporting 100,000 contacts of a UTF-8 delimited-text file:
// the drivers' calls alone, plain and all or nothing (refused rows listed,
// undo ready), and the export of the same rows.  The ratios at the end
// compare each variant with the plain call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "access/KdbCursorCalls.h"
#include "access/KdbEngineInterface.h"
#include "access/KdbExportImport.h"
#include "access/KdbTableCalls.h"
#include "bench/support/BenchImportFile.h"
#include "bench/support/BenchRatioReporter.h"
#include "bench/support/BenchScratchDatabase.h"
#include "language/core/KdbLanguageCore.h"
#include "storage/KdbRelation.h"

namespace {

constexpr int32_t Rows = 100000;

std::string Folder;
int16_t Session = 0;
int16_t Cursor = 0;

std::string CsvFile() { return Folder + "/kontakte.csv"; }

void SetUp() {
  Session = KdbBench::OpenScratchDatabase("/tmp/kdb_importbench_XXXXXX", Folder);
  KdbBench::MakeContactsTable(*KdbLocalSessionOf(Session), "Kontakte");
  KdbBench::WriteContactsCsv(CsvFile(), Rows);
  const TKdbResult relation = KdbOpenTable(Session, u"Kontakte", u"", KdbOpenEverything, 0, 0);
  if (relation <= 0) std::abort();
  Cursor = int16_t(KdbOpenCursor(int16_t(relation), "Import"));
  if (Cursor <= 0) std::abort();
}

// Every column from the file's column of the same number.
const TColumnList AllColumns = {1, 2, 3};

void Import(benchmark::State& State, uint8_t Option) {
  for (auto _ : State) {
    State.PauseTiming();
    if (KdbEmptyTable(Cursor) < 0) std::abort();
    State.ResumeTiming();
    int32_t failures = 0;
    TKdbImportReport report;
    const TKdbResult imported = KdbImportText(Cursor, CsvFile().c_str(), KdbImportAppend, '"', ';', 1, KdbCharSetUtf8,
                                              AllColumns, "", Option, 0, nullptr, &failures, &report);
    if (imported != Rows) std::abort();
  }
  State.SetItemsProcessed(State.iterations() * Rows);
}

void BM_KdbImportText(benchmark::State& State) { Import(State, 0); }
void BM_KdbImportTextAllOrNothing(benchmark::State& State) { Import(State, KdbImportAllOrNothing); }

void BM_KdbExportText(benchmark::State& State) {
  // The rows to export; what comes before the loop is not timed.
  if (KdbEmptyTable(Cursor) < 0) std::abort();
  int32_t failures = 0;
  if (KdbImportText(Cursor, CsvFile().c_str(), KdbImportAppend, '"', ';', 1, KdbCharSetUtf8, AllColumns, "", 0, 0,
                    nullptr, &failures) != Rows)
    std::abort();
  const std::string out = Folder + "/export.csv";
  for (auto _ : State) {
    if (KdbExportText(Cursor, out.c_str(), '"', ';', 1, KdbCharSetUtf8, AllColumns, "", nullptr) != Rows)
      std::abort();
  }
  State.SetItemsProcessed(State.iterations() * Rows);
}

BENCHMARK(BM_KdbImportText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KdbImportTextAllOrNothing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KdbExportText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  RegisterKdbLanguageCore();
  RegisterKdbAccess();
  SetUp();
  benchmark::Initialize(&argc, argv);
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* Name, const char* Base) {
    if (reporter.RealTimes.count(Name) && reporter.RealTimes.count(Base))
      std::printf("%s / %s: %.2f real, %.2f CPU\n", Name, Base, reporter.RealTimes[Name] / reporter.RealTimes[Base],
                  reporter.CpuTimes[Name] / reporter.CpuTimes[Base]);
  };
  ratio("BM_KdbImportTextAllOrNothing", "BM_KdbImportText");
  benchmark::Shutdown();
  KdbCloseCursor(Cursor);
  KdbCloseSession(Session);
  std::filesystem::remove_all(Folder);
  return 0;
}
