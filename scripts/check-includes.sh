#!/usr/bin/env bash
# Checks the one-way flow of the code through its includes. The engine (every folder of
# src/ but the front ends) includes no front end and no Qt; the front ends (src/cli,
# src/app) include no analyser of src/formats/ and not each other: they only start, cancel
# and observe a scan through the engine's scan interface.
set -euo pipefail
cd "$(dirname "$0")/.."
engine=()
for folder in src/*/; do
  case $folder in src/cli/ | src/app/) ;; *) engine+=("${folder%/}") ;; esac
done
failed=0
# forbid FOLDERS... -- PATTERN WHY: fails when a C++ file in FOLDERS includes PATTERN.
forbid() {
  local folders=() pattern why hits
  while [ "$1" != -- ]; do folders+=("$1"); shift; done
  pattern=$2 why=$3
  hits=$(grep -rnE --include='*.cpp' --include='*.h' \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]$pattern" "${folders[@]}" || true)
  if [ -n "$hits" ]; then
    echo "check-includes: $why:" >&2
    echo "$hits" >&2
    failed=1
  fi
}
forbid "${engine[@]}" -- '([^\">]*/)?(cli|app)/' "the engine includes a front end"
forbid "${engine[@]}" -- 'Q[A-Za-z]*(/|>)' "the engine includes Qt"
forbid src/cli src/app -- '([^\">]*/)?formats/' "a front end includes an analyser"
forbid src/cli -- '([^\">]*/)?app/' "the command line includes the desktop application"
forbid src/app -- '([^\">]*/)?cli/' "the desktop application includes the command line"
[ "$failed" -eq 0 ] || exit 1
echo "check-includes: engine (${engine[*]}) and front ends (src/cli src/app) apart"
