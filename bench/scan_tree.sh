#!/usr/bin/env bash
# Times a scan of a generated tree of N files (default 100000) in folders of 100 and
# prints the wall time and peak memory.
# Usage: bench/scan_tree.sh [N] [extension] [bytes | sample file copied into every file]
set -euo pipefail
n=${1:-100000}
ext=${2:-dsf}
bytes=${3:-0}
bin=${VELLICOR:-build/vellicor}
tree=$(mktemp -d /tmp/vellicor-bench-XXXXXX)
trap 'rm -rf "$tree"' EXIT
python3 - "$tree" "$n" "$ext" "$bytes" <<'PY'
import os, sys
root, n, ext = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(sys.argv[4], "rb").read() if os.path.isfile(sys.argv[4]) else os.urandom(int(sys.argv[4]))
for i in range(n):
    d = os.path.join(root, f"Artist {i // 1000:03d}", f"Album {i // 100 % 10}")
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"{i % 100:02d} Track.{ext}"), "wb") as f:
        f.write(data)
PY
/usr/bin/time -f "wall %e s, peak RSS %M KiB" "$bin" scan --no-db --quiet --log "$tree/log.txt" \
    --set LogAllFiles=false "$tree" || true
