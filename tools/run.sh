#!/usr/bin/env bash
# Builds KestrelDB Studio and starts it (Debian 12, as root for the
# packages).  Usage: bash tools/run.sh [PROJECT.kdb] [/p|/P]
#                     bash tools/run.sh --install [PREFIX]
#   without PROJECT: the sample "Kunden" in the user's samples folder, made
#   when it is missing, in design mode (the project tree shown; a double
#   click opens a form); with "/P" as its users see it, a finished
#   application whose module opens the Kunde form;
#   with PROJECT: that project, in design mode unless a switch is given.
#   --install: the release build installed under PREFIX (/usr/local unless
#   given; DESTDIR is honoured), with the desktop entry, the icons and the
#   type of project files, so the studio is in the desktop's menu and a
#   project file opens in it.
# The build is a release build in build/release; CMAKE_BUILD_PARALLEL_LEVEL
# limits its jobs.  The tests are run by tools/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

install=0
if [[ ${1:-} == --install ]]; then
  install=1
  prefix=${2:-/usr/local}
  if [[ $# -gt 2 ]]; then
    echo "Aufruf: bash tools/run.sh --install [PRÄFIX]" >&2
    exit 2
  fi
  set --
fi

is_switch() { [[ $1 == "/p" || $1 == "/P" ]]; }
if [[ $# -gt 2 ]] || { [[ $# -eq 2 ]] && ! is_switch "$2"; }; then
  echo "Aufruf: bash tools/run.sh [PROJEKT.kdb] [/p|/P]" >&2
  exit 2
fi
sample=0
if [[ $# -eq 0 ]] || is_switch "$1"; then sample=1; fi

mapfile -t packages < <(grep -v '^#' tools/packages.txt | grep -v '^$')
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "run.sh: es fehlen Pakete (als root installieren): ${missing[*]}" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKDB_SANITIZE=OFF -DKDB_TESTS=OFF -DKDB_BENCH=OFF
cmake --build "$build" --target kestreldb-studio kestreldb-runtime kdb_make_sample

if [[ $install -eq 1 ]]; then
  cmake --install "$build" --prefix "$prefix"
  # The desktop reads the types, menu entries and icons from its caches.
  share=${DESTDIR:-}$prefix/share
  if [[ -z ${DESTDIR:-} ]]; then
    command -v update-mime-database > /dev/null && update-mime-database "$share/mime"
    command -v update-desktop-database > /dev/null && update-desktop-database -q "$share/applications" || true
    command -v gtk-update-icon-cache > /dev/null && gtk-update-icon-cache -q -t "$share/icons/hicolor" || true
  fi
  echo "run.sh: installiert unter ${DESTDIR:-}$prefix"
  exit 0
fi

studio=$build/app/shell/kestreldb-studio
if [[ $sample -eq 1 ]]; then
  data=${XDG_DATA_HOME:-$HOME/.local/share}
  sample_dir="$data/Corvane/KestrelDB Studio 4/Beispiele/Kunden"
  "$build/examples/kdb_make_sample" "$sample_dir"
  project="$sample_dir/Kunden.kdb"
  # A sample made by an older version has no program and would not start;
  # it may hold the user's changes, so it is left for the user to remove.
  if [[ ! -f "$sample_dir/Kunden.prg" ]]; then
    echo "run.sh: Das Beispiel in \"$sample_dir\" stammt von einer älteren Version und hat kein Programm." >&2
    echo "run.sh: Entfernen Sie den Ordner; der nächste Aufruf legt das Beispiel neu an." >&2
    exit 1
  fi
  switch=${1:-}
else
  project=$(realpath -m "$1")
  switch=${2:-}
fi

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${QT_QPA_PLATFORM:-} ]]; then
  echo "run.sh: Keine grafische Anzeige gefunden (DISPLAY ist nicht gesetzt)." >&2
  echo "run.sh: Ohne Bildschirm läuft es unsichtbar mit:  QT_QPA_PLATFORM=offscreen bash tools/run.sh" >&2
  echo "run.sh: Ein Bildschirmfoto macht:  tools/ui-look.sh OUT.png $studio \"$project\" $switch" >&2
  exit 1
fi

echo "run.sh: $studio $project $switch"
exec "$studio" "$project" ${switch:+"$switch"}
