// A console reporter that keeps each benchmark's real and CPU time per
// iteration, so that a program can print the ratios of its pairs at the end.
#pragma once

#include <benchmark/benchmark.h>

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
};

}  // namespace KdbBench
