#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), builds with the
# sanitizers and runs every test.  Usage: bash tools/test.sh
# At the end it prints the wall and CPU time (user + system, of every
# process the step started) of each step.
set -euo pipefail
cd "$(dirname "$0")/.."

steps=()
times_file=$(mktemp)
# step NAME COMMAND...: runs the command and keeps its times.
step() {
  local name=$1 start end rc=0
  shift
  local -a before after
  times > "$times_file"
  read -r -a before < <(tail -1 "$times_file")
  start=$(date +%s.%N)
  "$@" || rc=$?
  end=$(date +%s.%N)
  times > "$times_file"
  read -r -a after < <(tail -1 "$times_file")
  steps+=("$(awk -v n="$name" -v s="$start" -v e="$end" -v bu="${before[0]}" -v bs="${before[1]}" \
    -v au="${after[0]}" -v as="${after[1]}" \
    'function sec(t) { split(t, p, /[ms]/); return p[1] * 60 + p[2] }
     BEGIN { u = sec(au) - sec(bu); y = sec(as) - sec(bs);
             printf "%-10s wall %7.1f s   cpu %7.1f s (user %.1f, system %.1f)", n, e - s, u + y, u, y }')")
  return $rc
}
report() {
  echo "== times"
  local line
  for line in "${steps[@]}"; do echo "$line"; done
  printf '%s\n' "${steps[@]}" | awk '{ w += $3; c += $6 } END { printf "%-10s wall %7.1f s   cpu %7.1f s\n", "all", w, c }'
  rm -f "$times_file"
}
trap report EXIT

# The packages the build needs, one per line (tools/packages.txt says why).
mapfile -t packages < <(grep -v '^#' tools/packages.txt | grep -v '^$')
install_missing() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}
step packages install_missing

step includes bash tools/check_includes.sh

build=${KDB_BUILD_DIR:-build/test}
# Unity batches: the build parses each library's shared headers once per
# batch instead of once per file.  A developer's own build leaves it off.
# ccache only when asked for (KDB_CCACHE=/usr/bin/ccache): a build of a
# fresh clone finds nothing in the cache, and filling it costs about 7 % more
# CPU time (a preprocessor run and a compressed copy of every object).
step configure cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKDB_SANITIZE=ON -DKDB_UNITY=ON -DKDB_WERROR=ON \
  -DKDB_CCACHE="${KDB_CCACHE:-OFF}"
step build cmake --build "$build"
step tests ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
