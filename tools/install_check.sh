#!/usr/bin/env bash
# Installs a build into a temporary folder (DESTDIR and a prefix of its
# own) and checks the tree a desktop sees: the programs, the desktop entry
# (desktop-file-validate), the icons and the type of project files, which
# update-mime-database compiles and gio then finds by the file's signature.
# Usage: tools/install_check.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=/opt/kestreldb
DESTDIR="$root" cmake --install "$build" --prefix "$prefix" > "$root/install.log"
tree=$root$prefix

fail=0
expect() {
  if [[ ! -e $tree/$1 ]]; then echo "missing: $1"; fail=1; fi
}
for program in kestreldb-studio kestreldb-runtime kdb_make_sample; do
  expect "bin/$program"
  [[ -x $tree/bin/$program ]] || { echo "not executable: bin/$program"; fail=1; }
done
expect share/applications/kestreldb-studio.desktop
expect share/mime/packages/kestreldb-studio.xml
expect share/icons/hicolor/48x48/apps/kestreldb-studio.png
expect share/icons/hicolor/128x128/apps/kestreldb-studio.png
expect share/icons/hicolor/scalable/apps/kestreldb-studio.svg
# Nothing lands outside the prefix.
outside=$(find "$root" -mindepth 1 -maxdepth 1 ! -name opt ! -name install.log)
if [[ -n $outside ]]; then echo "installed outside the prefix: $outside"; fail=1; fi

desktop-file-validate "$tree/share/applications/kestreldb-studio.desktop"
grep -qx 'Exec=kestreldb-studio %f' "$tree/share/applications/kestreldb-studio.desktop" \
  || { echo "desktop entry: Exec is not 'kestreldb-studio %f'"; fail=1; }
grep -qx 'MimeType=application/x-kestreldb-project;' "$tree/share/applications/kestreldb-studio.desktop" \
  || { echo "desktop entry: MimeType is not the project type"; fail=1; }

update-mime-database "$tree/share/mime"
# A project file is known by its signature; another program's ".kdb" is not
# claimed.  gio reads the types of the folders in XDG_DATA_DIRS.
files=$root/files
mkdir -p "$files"
printf 'WKDBPJ\x14\x00' > "$files/Kunden.kdb"
printf 'KeePass database\x00\x01' > "$files/Passwords.kdb"
type_of() {
  XDG_DATA_DIRS="$tree/share:/usr/share" XDG_DATA_HOME="$root/nohome" \
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
project_type=$(type_of "$files/Kunden.kdb")
other_type=$(type_of "$files/Passwords.kdb")
if [[ $project_type != application/x-kestreldb-project ]]; then
  echo "project file typed as '$project_type'"; fail=1
fi
if [[ $other_type == application/x-kestreldb-project ]]; then
  echo "another program's .kdb claimed as a project"; fail=1
fi

if [[ $fail -ne 0 ]]; then
  echo "installed files:"; (cd "$root" && find . -type f | sort)
  exit 1
fi
echo "installed tree ok: $(cd "$tree" && find . -type f | wc -l) files"
