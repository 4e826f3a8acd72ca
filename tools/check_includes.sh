#!/usr/bin/env bash
# Holds every source file to the layers: a file may include only the folders
# its row below allows.  Prints each include that breaks a row and exits 1
# when there is one.  Usage: bash tools/check_includes.sh [TOP]
set -euo pipefail
top=${1:-"$(dirname "$0")/.."}
cd "$top"

# Folder, then what its production files may include: a folder prefix
# ("storage/") or one header ("engine/KdbLocalSession.h").
declare -A allowed=(
  [platform]="platform/"
  [platform/classlib]="platform/classlib/ platform/os/"
  [platform/os]="platform/os/ platform/classlib/"
  [platform/ui]="platform/ui/ platform/data/ platform/classlib/ platform/os/"
  [platform/ui/editor]="platform/ui/ platform/data/ platform/classlib/ platform/os/"
  [platform/report]="platform/report/ platform/data/ platform/classlib/ platform/os/"
  [platform/report/ui]="platform/"
  [platform/report/designer]="platform/"
  [platform/data]="platform/data/ platform/classlib/ platform/os/"
  [foundation]="foundation/ platform/"
  [storage]="storage/ foundation/ platform/"
  [engine]="engine/ storage/ foundation/ platform/"
  [language/code]="language/code/ foundation/ platform/"
  [language/values]="language/values/ language/code/ foundation/ platform/"
  [language/coder]="language/coder/ language/values/ language/code/ foundation/ platform/
    engine/KdbLocalSession.h engine/KdbAdlModel.h storage/KdbRelation.h storage/KdbColumnDef.h storage/KdbIndexDef.h"
  [language/solver]="language/solver/ language/coder/KdbCoder.h language/coder/KdbCoreCoder.h
    language/values/ language/code/ engine/ storage/ foundation/ platform/"
  [language/routines]="language/routines/ language/solver/RoutineApi.h language/values/ language/code/
    engine/ storage/ foundation/ platform/"
  [language/core]="language/ engine/ storage/ foundation/ platform/"
  [sql]="sql/ language/ engine/ storage/ foundation/ platform/"
  [access]="access/ sql/ language/ engine/ storage/ foundation/ platform/"
  [programs/modules]="programs/modules/ language/core/KdbLanguageCore.h"
  [programs/modules/printout]="programs/modules/printout/ language/code/ language/values/ language/coder/
    language/solver/ language/core/KdbLanguageCore.h engine/ storage/ foundation/ platform/classlib/ platform/os/"
  [programs/modules/compiler]="programs/modules/compiler/ programs/modules/printout/ language/code/
    language/values/ language/coder/ language/solver/ language/core/KdbLanguageCore.h engine/ storage/ foundation/
    platform/classlib/ platform/os/"
  [programs/modules/runtime]="programs/modules/runtime/ programs/modules/compiler/ programs/modules/printout/
    language/code/ language/values/ language/coder/ language/solver/ language/core/ language/routines/KdbEasyFile.h
    engine/ storage/ foundation/ platform/classlib/ platform/os/"
  [programs/host]="programs/host/ programs/modules/ language/core/KdbLanguageCore.h language/values/ language/code/
    language/coder/ language/solver/ access/ sql/ engine/ storage/ foundation/ platform/classlib/ platform/os/
    platform/data/ platform/report/Renderer.h"
  [programs/host/system]="programs/host/system/ programs/host/KdbLanguageHost.h programs/modules/ language/values/
    language/code/ sql/ engine/ storage/ foundation/ platform/classlib/ platform/os/"
  [app/forms]="app/forms/ app/dataui/ platform/ access/ language/values/ foundation/"
  [app/forms/tools]="app/forms/ app/project/ platform/ access/ language/values/ foundation/"
  [app/dataui]="app/dataui/ platform/ access/ foundation/"
  [app/datawindows]="app/datawindows/ app/forms/ app/dataui/ app/project/ programs/host/ access/ platform/
    foundation/ language/values/ programs/modules/"
  [app/designers]="app/designers/ app/datawindows/ app/reports/ app/forms/ app/dataui/ app/project/ programs/host/
    language/values/ access/ foundation/ platform/"
  [app/forms/model]="app/forms/model/ language/values/EasyIdentifiers.h foundation/ platform/classlib/ platform/os/"
  [app/project]="app/project/ foundation/ platform/classlib/ platform/os/"
  [app/reports]="app/reports/ app/forms/ app/dataui/ app/project/ programs/host/ access/ platform/ foundation/"
  [app/shell]="app/ access/ programs/host/ language/values/ programs/modules/KdbLanguageModules.h foundation/ platform/"
  [examples]="examples/ app/ programs/ access/ sql/ language/ engine/ storage/ foundation/ platform/"
)
# Tests drive a room inside the real core: besides what their folder's code
# may include, a language room's tests may include any language room and
# every layer below, and every test may include the test support of the
# folders it may include.
language_tests="language/ engine/ storage/ foundation/ platform/"

# The longest row that holds File, in Row (no subshell: this runs once per
# file).
row_of() {
  local file=$1
  Row=""
  for row in "${!allowed[@]}"; do
    if [[ $file == "$row"/* && ${#row} -gt ${#Row} ]]; then Row=$row; fi
  done
}

permits() {  # permits RULES INCLUDE
  local include=$2
  for rule in $1; do
    if [[ $rule == */ ]]; then
      [[ $include == "$rule"* ]] && return 0
    else
      [[ $include == "$rule" ]] && return 0
    fi
  done
  return 1
}

# One grep reads every file's include lines ("file:line"), so the loop forks
# nothing per file.
failures=0
current=""
while IFS= read -r line; do
  file=${line%%:*}
  if [[ $file != "$current" ]]; then
    current=$file
    row_of "$file"
    rules=""
    [ -n "$Row" ] && rules=${allowed[$Row]}
    is_test=0
    if [[ $file == *_test.cpp || $file == */tests/* ]]; then
      is_test=1
      [[ $Row == language/* ]] && rules="$rules $language_tests"
      # A program room's tests may include the rooms of their own program
      # folder besides the language's.
      [[ $Row == programs/modules* ]] && rules="$rules $language_tests programs/modules/"
      [[ $Row == programs/host* ]] && rules="$rules $language_tests programs/"
      # The module tests run record walks on the real SQL engine.
      [[ $Row == programs/modules* ]] && rules="$rules sql/KdbSql.h"
      # The usage monitor's test has a second program hold a record and the
      # table's write lock, which only the engine's own calls take.
      [[ $file == app/dataui/KdbTableUsageFrm_test.cpp ]] && rules="$rules engine/"
    fi
  fi
  [ -n "$Row" ] || continue
  include=${line#*:}
  include=${include#*\"}
  include=${include%%\"*}
  [ -n "$include" ] || continue
  # Only the project's own folders are ruled; system and library headers pass.
  first=${include%%/*}
  [ -d "$first" ] || continue
  permits "$rules" "$include" && continue
  if [ $is_test = 1 ] && [[ $include == */tests/support/* ]]; then
    permits "$rules" "${include%%/tests/support/*}/" && continue
  fi
  echo "$file: includes $include, which its folder ($Row) may not"
  failures=$((failures + 1))
done < <(find platform foundation storage engine language sql access programs app examples \( -name '*.h' -o -name '*.cpp' \) -print0 |
  sort -z | xargs -0 grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)

if [ $failures -gt 0 ]; then
  echo "$failures include(s) break the layers"
  exit 1
fi
echo "includes keep the layers"
