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

# libsqlite3-dev and liblua5.4-dev only for the benchmarks that compare the table with SQLite
# and the evaluator with Lua; libxml2-dev only for the print-out tests that read HTML back;
# poppler-utils for the tests that read PDF files back; the fonts for text that
# keeps its metrics; unixODBC and the SQLite ODBC driver for the ODBC import; Qt Multimedia
# for the media player of the language.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev nettle-dev libffi-dev libsqlite3-dev liblua5.4-dev
  libxml2-dev qt6-base-dev qt6-multimedia-dev poppler-utils fonts-dejavu-core fonts-liberation2 unixodbc-dev libsqliteodbc)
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
step configure cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKDB_SANITIZE=ON
step build cmake --build "$build"
step tests ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
