// The passes of the comparisons with SQLite: every workload on every side,
// once to warm up and then kPasses timed passes, registered with Google
// Benchmark (manual time, so only the work itself counts), and the summary
// of each side's median with the ratio of every side to the reference side.
// A checksum that differs between the sides, or between the passes of one
// side, fails the run; KDB_BENCH_CHECKSUMS=1 prints the reference side's, so
// that two programs on the same data can be compared.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/BenchRows.h"

namespace KdbBench {

constexpr int32_t kMaxSides = 4;

struct TBenchWorkload {
  std::string Name;
  // Prepares a pass (untimed), runs it (timed) and gives its checksum
  // (untimed where it needs a scan of its own).
  std::function<void(int32_t Side)> Prepare;
  std::function<void(int32_t Side)> Run;
  std::function<TChecksum(int32_t Side)> Result;
  // The sides take turns pass by pass instead of one side running all its
  // passes first: for work bound by the disk's syncs, whose speed drifts
  // over minutes.  Only for work whose Prepare starts each pass afresh.
  bool TakeTurns = false;
};

struct TBenchFigures {
  std::vector<double> Seconds[kMaxSides];
  bool HaveChecksum[kMaxSides] = {};
  TChecksum Checksum[kMaxSides];
  std::string Mismatch;
};

class TBenchPasses {
public:
  // Sides by number, their names; Reference is the side the others are
  // compared with.
  TBenchPasses(std::vector<std::string> SideNames, int32_t Reference)
      : FSides(std::move(SideNames)), FReference(Reference) {}

  // Registers every workload on every side; Workloads must outlive the run.
  void Register(const std::vector<TBenchWorkload>& Workloads) {
    for (const TBenchWorkload& workload : Workloads) {
      const int32_t turns = workload.TakeTurns ? kPasses : 1;
      for (int32_t turn = 1; turn <= turns; ++turn)
        for (int32_t side = 0; side < int32_t(FSides.size()); ++side)
          benchmark::RegisterBenchmark(
              (workload.Name + " / " + FSides[size_t(side)] + (turns > 1 ? " / pass " + std::to_string(turn) : ""))
                  .c_str(),
              [this, &workload, side](benchmark::State& State) { Run(State, workload, side); })
              ->Iterations(1)
              ->Repetitions(kPasses / turns)
              ->UseManualTime()
              ->Unit(benchmark::kMillisecond);
    }
  }

  // The table of medians and ratios; false when a checksum differs.
  bool PrintSummary(const std::vector<TBenchWorkload>& Workloads) const {
    const int32_t sides = int32_t(FSides.size());
    const std::string& reference = FSides[size_t(FReference)];
    std::printf("%-48s", "workload");
    for (const std::string& side : FSides) std::printf(" %10s", (side + " ms").c_str());
    for (int32_t side = 0; side < sides; ++side)
      if (side != FReference) std::printf(" %12s", (FSides[size_t(side)] + "/" + reference).c_str());
    std::printf("\n");
    bool same = true;
    for (const TBenchWorkload& workload : Workloads) {
      const auto found = FFigures.find(workload.Name);
      if (found == FFigures.end()) continue;
      const TBenchFigures& f = found->second;
      double ms[kMaxSides] = {};
      bool ran = false;
      for (int32_t side = 0; side < sides; ++side) {
        ms[side] = Median(f.Seconds[side]) * 1000;
        ran = ran || !f.Seconds[side].empty();
      }
      if (!ran && f.Mismatch.empty()) continue;
      std::printf("%-48s", workload.Name.c_str());
      for (int32_t side = 0; side < sides; ++side) std::printf(" %10.1f", ms[side]);
      const double base = ms[FReference];
      for (int32_t side = 0; side < sides; ++side)
        if (side != FReference) std::printf(" %12.2f", base > 0 ? ms[side] / base : 0.0);
      std::printf("\n");
      if (FPrintChecksums) std::printf("  checksum %s\n", f.Checksum[FReference].Text().c_str());
      std::string problem = f.Mismatch;
      for (int32_t side = 0; side < sides && problem.empty(); ++side) {
        if (!f.HaveChecksum[side])
          problem = FSides[size_t(side)] + " did not run";
        else if (!(f.Checksum[side] == f.Checksum[FReference]))
          problem = "checksums differ: " + FSides[size_t(side)] + " " + f.Checksum[side].Text() + "; " + reference +
                    " " + f.Checksum[FReference].Text();
      }
      if (!problem.empty()) {
        std::printf("  FAILED: %s\n", problem.c_str());
        same = false;
      }
    }
    return same;
  }

private:
  void Run(benchmark::State& State, const TBenchWorkload& Workload, int32_t Side) {
    TBenchFigures& figures = FFigures[Workload.Name];
    const std::string& sideName = FSides[size_t(Side)];
    try {
      for (auto _ : State) {
        // The first call of each side warms up.
        const bool warmUp = figures.Seconds[Side].empty() && !figures.HaveChecksum[Side];
        for (int32_t run = warmUp ? 0 : 1; run < 2; ++run) {
          Workload.Prepare(Side);
          const auto start = std::chrono::steady_clock::now();
          Workload.Run(Side);
          const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          const TChecksum checksum = Workload.Result(Side);
          if (figures.HaveChecksum[Side] && !(checksum == figures.Checksum[Side]))
            figures.Mismatch = sideName + " changed between passes";
          figures.Checksum[Side] = checksum;
          figures.HaveChecksum[Side] = true;
          if (run == 1) {
            figures.Seconds[Side].push_back(seconds);
            State.SetIterationTime(seconds);
          }
        }
      }
    } catch (const std::exception& e) {
      figures.Mismatch = sideName + ": " + e.what();
      State.SkipWithError(e.what());
    }
  }

  std::vector<std::string> FSides;
  int32_t FReference;
  bool FPrintChecksums = std::getenv("KDB_BENCH_CHECKSUMS") && std::atoi(std::getenv("KDB_BENCH_CHECKSUMS")) > 0;
  std::map<std::string, TBenchFigures> FFigures;
};

}  // namespace KdbBench
