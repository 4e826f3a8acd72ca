#!/bin/sh
# Longer power-loss runs than the test suite makes: every crash point of the
# container, single-file database and folder table workloads with more
# states each, under a seed of your choice.  Usage: tools/crash_states.sh
# [build dir] [states per point] [seed]
build=${1:-build/test}
states=${2:-24}
seed=${3:-$(date +%s)}
echo "seed $seed, $states states per crash point"
KDB_CRASH_STATES=$states KDB_CRASH_STRIDE=1 KDB_CRASH_SEED=$seed \
  "$build/foundation/kdb_foundation_tests" --gtest_filter='CompoundFileCrashTest.*' || exit 1
KDB_CRASH_STATES=$states KDB_CRASH_STRIDE=1 KDB_CRASH_SEED=$seed \
  "$build/engine/kdb_engine_tests" --gtest_filter='SingleFileCrashTest.*:Levels/FolderCrashTest.*'
