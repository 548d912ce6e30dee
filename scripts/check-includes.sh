#!/usr/bin/env bash
# Checks the one-way flow of the code through its includes. The engine's folders stand in
# layers, each including only itself and the layers below it:
#   base        byte order and UTF-8, including nothing of the project
#   fields      the field table and the field checks
#   analysis    the analysers' toolkit: file access, regions, CRCs, the record (Tag)
#   formats     the format analysers
#   scan        the driver: dispatch, the scan, workers, the log; it reaches the analysers
#               only through the dispatch table (src/scan/Dispatch.cpp)
#   collection  the collection database behind the scan
# No engine folder includes a front end or Qt. The front ends (src/cli, src/app) include no
# analyser of src/formats/ and not each other: they only start, cancel and observe a scan
# through the engine's scan interface. A new engine folder is engine too, and must be given
# its place in the layers below.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(base fields analysis formats scan collection)
engine=()
for folder in src/*/; do
  case $folder in src/cli/ | src/app/) ;; *) engine+=("${folder%/}") ;; esac
done
failed=0
# forbid FILES... -- PATTERN WHY: fails when a C++ file in FILES (folders or files) includes
# PATTERN.
forbid() {
  local files=() pattern why hits
  while [ "$1" != -- ]; do files+=("$1"); shift; done
  pattern=$2 why=$3
  hits=$(grep -rnE --include='*.cpp' --include='*.h' \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]$pattern" "${files[@]}" || true)
  if [ -n "$hits" ]; then
    echo "check-includes: $why:" >&2
    echo "$hits" >&2
    failed=1
  fi
}
for folder in "${engine[@]}"; do
  case " ${layers[*]} " in
    *" ${folder#src/} "*) ;;
    *) echo "check-includes: $folder is not among the engine's layers (${layers[*]})" >&2
       failed=1 ;;
  esac
done
# Each layer includes none of the layers above it.
for ((i = 0; i < ${#layers[@]} - 1; i++)); do
  above=$(IFS='|'; echo "${layers[*]:i+1}")
  forbid "src/${layers[i]}" -- "($above)/" "src/${layers[i]} includes a layer above it"
done
mapfile -t driver < <(find src/scan -name '*.cpp' -o -name '*.h' | grep -v '^src/scan/Dispatch\.cpp$')
forbid "${driver[@]}" -- 'formats/' "the driver reaches an analyser other than through dispatch"
forbid src/collection -- 'formats/' "the collection database includes an analyser"
forbid "${engine[@]}" -- '([^\">]*/)?(cli|app)/' "the engine includes a front end"
forbid "${engine[@]}" -- 'Q[A-Za-z]*(/|>)' "the engine includes Qt"
forbid src/cli src/app -- '([^\">]*/)?formats/' "a front end includes an analyser"
forbid src/cli -- '([^\">]*/)?app/' "the command line includes the desktop application"
forbid src/app -- '([^\">]*/)?cli/' "the desktop application includes the command line"
[ "$failed" -eq 0 ] || exit 1
echo "check-includes: engine layers (${layers[*]}) one way, front ends (src/cli src/app) apart"
