#!/usr/bin/env bash
# Measures the desktop's main thread while it scans a generated tree of N files (default
# 30000, folders of 100, copies of the fuzz corpus's seeds): how late a timer fires and how
# often the progress is shown. Runs offscreen; the program's home, preferences and
# collection database are made in the work folder (TMPDIR), never the user's.
# Usage: bench/scan_responsiveness.sh [N] [--no-db]
set -euo pipefail
n=${1:-30000}
shift || true
bin=${SCAN_RESPONSIVENESS:-build/bench/scan_responsiveness}
[ -x "$bin" ] || { echo "scan_responsiveness: build $bin first (cmake --build build)" >&2; exit 2; }
work=$(mktemp -d -t vellicor-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$work/tree" "$n" fuzz/corpus <<'PY'
import os, sys
root, n, corpus = sys.argv[1], int(sys.argv[2]), sys.argv[3]
seeds = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs if "." in f)
data = [(os.path.splitext(s)[1], open(s, "rb").read()) for s in seeds]
for i in range(n):
    d = os.path.join(root, f"Artist {i // 1000:03d}", f"Album {i // 100 % 10}")
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    ext, bytes_ = data[i % len(data)]
    with open(os.path.join(d, f"{i % 100:02d} Track{ext}"), "wb") as f:
        f.write(bytes_)
PY
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bin" "$work/run" "$work/tree" "$@"
