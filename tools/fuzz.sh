#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (in build/fuzz) and runs
# every target for SECONDS, as many at once as the machine has cores less
# one, then prints the executions, the coverage and the findings of each.
# With more targets than that, they run in turns.  KDB_FUZZ_JOBS sets
# how many run (and build) at once on a shared machine.
#
#   tools/fuzz.sh SECONDS [TARGET...]
#
# Each target starts from its seeds (written by the target itself), its
# regression folder fuzz/corpus/<target> (less the inputs of faults listed
# in fuzz/known.txt) and the corpus of earlier runs.  A run goes on after a
# finding; crash, timeout, out-of-memory and leak inputs land in
# build/fuzz/fuzz-run/findings/<target>/, the log in
# build/fuzz/fuzz-run/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: tools/fuzz.sh SECONDS [TARGET...]}
shift
build=${KDB_FUZZ_BUILD_DIR:-build/fuzz}
out=$build/fuzz-run

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(sed -n '/^set(KDB_FUZZ_TARGETS/,/)/p' fuzz/CMakeLists.txt | grep -o 'fuzz_[a-z_]*')
fi
jobs=${KDB_FUZZ_JOBS:-$(( $(nproc) - 1 ))}
[ "$jobs" -ge 1 ] || jobs=1

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKDB_SANITIZE=OFF -DKDB_BENCH=OFF -DKDB_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
build_targets=()
for t in "${targets[@]}"; do build_targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${build_targets[@]}"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Runs target $1 until its time is spent.  libFuzzer stops at a finding;
# the run then starts again on the corpus it has grown, unless the target
# keeps failing at once.
run_target() {
  local t=$1
  local seeds=$out/seeds/$t corpus=$out/corpus/$t findings=$out/findings/$t tmp=$out/tmp/$t
  local regress=$out/regress/$t log=$out/logs/$t.log
  rm -rf "$seeds" "$tmp" "$regress"
  mkdir -p "$seeds" "$corpus" "$findings" "$tmp" "$regress" "$out/logs"
  : >"$log"
  # The regression inputs of faults not mended yet would stop every start.
  for f in fuzz/corpus/"$t"/*; do
    [ -f "$f" ] || continue
    grep -qE "^$t/$(basename "$f")( |\$)" fuzz/known.txt || cp "$f" "$regress/"
  done
  KDB_FUZZ_WRITE_SEEDS=$seeds TMPDIR=$tmp "$build/fuzz/$t" >>"$log" 2>&1 || true
  local start began now left quick=0
  start=$(date +%s)
  left=$seconds
  while [ "$left" -gt 0 ] && [ "$quick" -lt 5 ]; do
    began=$(date +%s)
    TMPDIR=$tmp "$build/fuzz/$t" "$corpus" "$seeds" "$regress" \
      -max_total_time="$left" -timeout=30 -rss_limit_mb=2560 -malloc_limit_mb=512 \
      -artifact_prefix="$findings/" >>"$log" 2>&1 || true
    now=$(date +%s)
    if [ $((now - began)) -lt 3 ]; then quick=$((quick + 1)); else quick=0; fi
    left=$((seconds - (now - start)))
    rm -rf "${tmp:?}"/*
  done
  rm -rf "$tmp"
}

echo "Fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time."
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

printf '\n%-22s %12s %8s %8s  %s\n' target executions cov ft findings
for t in "${targets[@]}"; do
  log=$out/logs/$t.log
  # Executions summed over the restarts; coverage of the last run.
  execs=$(awk '/^INFO: Seed:/ { sum += last; last = 0 } /^#[0-9]+/ { last = substr($1, 2) + 0 }
               END { print sum + last }' "$log")
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | grep -oE '[0-9]+' || true)
  ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | grep -oE '[0-9]+' || true)
  found=$(find "$out/findings/$t" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
    -o -name 'leak-*' \) | wc -l)
  printf '%-22s %12s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
done
echo
echo "Findings: $out/findings/<target>/, logs: $out/logs/<target>.log"
