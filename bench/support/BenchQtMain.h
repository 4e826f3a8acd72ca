// The main of the benchmarks over Qt: one QApplication, on the offscreen
// platform unless the caller chose another.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtGlobal>
#include <functional>

#include "bench/support/BenchRatioReporter.h"

inline int RunQtBenchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The same with the ratios of pairs: SetUp runs once the application
// stands, Finish after the benchmarks with their times (printing ratios,
// closing what SetUp opened).
inline int RunQtBenchmarks(int argc, char** argv, const std::function<void()>& SetUp,
                           const std::function<void(const KdbBench::TRatioReporter&)>& Finish) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (SetUp) SetUp();
  KdbBench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (Finish) Finish(reporter);
  benchmark::Shutdown();
  return 0;
}
