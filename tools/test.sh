#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), builds with the
# sanitizers and runs every test.  Usage: bash tools/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# libsqlite3-dev and liblua5.4-dev only for the benchmarks that compare the table with SQLite
# and the evaluator with Lua; libxml2-dev only for the print-out tests that read HTML back;
# poppler-utils for the tests that read PDF files back; the fonts for text that
# keeps its metrics; unixODBC and the SQLite ODBC driver for the ODBC import.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev nettle-dev libffi-dev libsqlite3-dev liblua5.4-dev
  libxml2-dev qt6-base-dev poppler-utils fonts-dejavu-core fonts-liberation2 unixodbc-dev libsqliteodbc)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

bash tools/check_includes.sh

build=${KDB_BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKDB_SANITIZE=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
