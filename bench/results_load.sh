#!/usr/bin/env bash
# Times reading a log of N findings (default 100000) into the results table: a generated
# log of N/10 files with ten findings each, of a few kinds, one of them on two lines.
# Usage: bench/results_load.sh [N]
set -euo pipefail
n=${1:-100000}
bin=${RESULTS_LOAD:-build/bench/results_load}
[ -x "$bin" ] || { echo "results_load: build $bin first (cmake --build build)" >&2; exit 2; }
work=$(mktemp -d /tmp/vellicor-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 - "$work/log.txt" "$n" <<'PY'
import sys
path, n = sys.argv[1], int(sys.argv[2])
texts = ["Container: No audio data located", "Container: ID3 v1.0 tag present",
         "Tag: Field 'TIT2' ends with a nil", "Privacy: Owner information is embedded",
         "Container: {} bytes of garbage data before the actual start of the audio stream"]
with open(path, "w") as f:
    f.write("Vellicor Version 1.0 (Build 1)  2027-01-02T07:00:00\n")
    for i in range(n // 10):
        f.write(f"\n2027-01-01T10:00:00  /music/Artist {i // 1000:03d}/Album {i // 100 % 10}/{i % 100:02d} Track.mp3\n")
        for j in range(10):
            text = texts[(i + j) % len(texts)].format(j * 7)
            f.write(f"    {j * 4096:012d}  {text}\n")
            if j == 9:
                f.write(" " * 30 + "a second line\n")
PY
"$bin" "$work/log.txt"
