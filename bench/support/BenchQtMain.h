// The main of the benchmarks over Qt: one QApplication, on the offscreen
// platform unless the caller chose another.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QtGlobal>

inline int RunQtBenchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
