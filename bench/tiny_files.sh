#!/usr/bin/env bash
# Scans a tree of many tiny tagged MP3 files (a few KiB, several findings each), where the
# analysis of a file costs less than handing it between threads, with 1, 2, 4, 8 and 16
# workers and the default, warm cache, and prints wall, user and system time of the best
# of $RUNS runs each. The tree is made once with lame and mutagen and kept; any other
# existing FOLDER is scanned as it is.
# Usage: bench/tiny_files.sh [FOLDER] [FILES]   (default /tmp/vellicor-tiny, 50000)
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-/tmp/vellicor-tiny}
count=${2:-50000}
bin=${VELLICOR:-build/vellicor}
runs=${RUNS:-5}

if [ ! -d "$root" ]; then
    work=$(mktemp -d)
    sox -n -r 44100 -c 1 "$work/s.wav" trim 0 0.05
    lame --quiet -b 32 "$work/s.wav" "$work/s.mp3"
    /usr/bin/python3 - "$work/s.mp3" <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TDRC, COMM, TCON
t = ID3()
t.add(TIT2(encoding=3, text="Title"))
t.add(TPE1(encoding=3, text="Artist"))
t.add(TDRC(encoding=3, text="2020-13-45"))  # a month past December: one finding
t.add(COMM(encoding=3, lang="xxx", desc="", text="hi"))
t.add(TCON(encoding=3, text="(999)"))
t.save(sys.argv[1])
PY
    /usr/bin/python3 - "$root" "$count" "$work/s.mp3" <<'PY'
import os, sys
root, n, data = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], "rb").read()
for i in range(n):
    d = os.path.join(root, f"Artist {i // 1000:03d}", f"Album {i // 100 % 10}")
    if i % 100 == 0:
        os.makedirs(d)
    open(os.path.join(d, f"{i % 100:02d} Track.mp3"), "wb").write(data)
PY
    rm -rf "$work"
fi

log=$(mktemp)
timing=$(mktemp)
trap 'rm -f "$log" "$timing"' EXIT
"$bin" scan --no-db --quiet --log "$log" --jobs 1 "$root" >/dev/null 2>&1 || true  # warm the cache

echo "$(find "$root" -type f | wc -l) files in $root, $(nproc) processors, $(git rev-parse --short HEAD), $(uptime | sed 's/.*load/load/')"
printf "%-18s %8s %8s %8s\n" what wall user sys
for jobs in 1 2 4 8 16 default; do
    opt=()
    [ "$jobs" = default ] || opt=(--jobs "$jobs")
    best=""
    for _ in $(seq "$runs"); do
        /usr/bin/time -o "$timing" -f "%e %U %S" "$bin" scan --no-db --quiet --log "$log" \
            --set LogAllFiles=false "${opt[@]}" "$root" >/dev/null 2>&1 || true
        read -r t u s < <(tail -1 "$timing")
        if [ -z "$best" ] || awk "BEGIN {exit !($t < ${best%% *})}"; then best="$t $u $s"; fi
    done
    read -r t u s <<<"$best"
    printf "%-18s %8.2f %8.2f %8.2f\n" "--jobs $jobs" "$t" "$u" "$s"
done
