#!/usr/bin/env bash
# Checks that every C++ file is formatted as the root's .clang-format says: a check, not a
# rewrite. Lists the files that are not and fails; `clang-format -i FILE` mends one.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format) || {
  echo "check-format: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find src tests fuzz bench cmake -name '*.cpp' -print0 -o -name '*.h' -print0)
fi
unformatted=$("$format" --dry-run "${files[@]}" 2>&1 | grep -oP '^[^:]+(?=:\d+:\d+: (warning|error):)' |
  sort -u || true)
if [ -n "$unformatted" ]; then
  echo "check-format: not formatted with .clang-format:" >&2
  printf '  %s\n' $unformatted >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
