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
. bench/tagged_mp3.sh  # tagged_mp3 OUT: the sample MP3

if [ ! -d "$root" ]; then
    work=$(mktemp -d)
    tagged_mp3 "$work/s.mp3"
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
