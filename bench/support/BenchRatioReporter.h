// A console reporter that keeps each benchmark's real and CPU time per
// iteration, so that a program can print the ratios of its pairs at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace KdbBench {

class TRatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& run : Runs)
      if (run.run_type == Run::RT_Iteration) {
        RealTimes[run.run_name.function_name] = run.GetAdjustedRealTime();
        CpuTimes[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
  }
  std::map<std::string, double> RealTimes, CpuTimes;

  // Prints "Label: r real, c CPU", the times of Ours over those of Base,
  // when both ran.
  void PrintRatio(const std::string& Label, const std::string& Ours, const std::string& Base) const {
    const auto ours = RealTimes.find(Ours), base = RealTimes.find(Base);
    if (ours == RealTimes.end() || base == RealTimes.end() || base->second <= 0 || CpuTimes.at(Base) <= 0) return;
    std::printf("%s: %.3f real, %.3f CPU\n", Label.c_str(), ours->second / base->second,
                CpuTimes.at(Ours) / CpuTimes.at(Base));
  }
};

}  // namespace KdbBench
