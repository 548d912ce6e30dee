#!/usr/bin/env bash
# Scans a collection of real encoder and tagger output (bench/corpus.py builds it once)
# with 1, 2, 4, 8 and 16 workers and the default, against cat of the same files to
# /dev/null (the read limit), all with a warm page cache, and prints files/s, MiB/s, the
# time relative to cat and the peak memory of each. Then the peak memory of one worker and
# of the default over a tree of 100,000 small files and over one 4 GiB file.
# Usage: bench/collection.sh [FOLDER] [FILES]   (default /tmp/vellicor-collection, 3000)
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-/tmp/vellicor-collection}
count=${2:-3000}
bin=${VELLICOR:-build/vellicor}
runs=${RUNS:-3}
[ -d "$root" ] || /usr/bin/python3 bench/corpus.py "$root" "$count"

list=$(mktemp)
log=$(mktemp)
timing=$(mktemp)
trap 'rm -f "$list" "$log" "$timing"' EXIT
find "$root" -type f -not -path '*/.*' -print0 | sort -z >"$list"
files=$(tr -cd '\0' <"$list" | wc -c)
bytes=$(xargs -0 stat -c %s <"$list" | awk '{s += $1} END {printf "%.0f", s}')
xargs -0 cat <"$list" >/dev/null  # warm the cache

# Best wall time of $runs runs and the largest peak RSS: "seconds KiB".
measure() {
    local best="" peak=0 out
    for _ in $(seq "$runs"); do
        /usr/bin/time -o "$timing" -f "%e %M" "$@" >/dev/null 2>&1 || true
        read -r t m < <(tail -1 "$timing")
        if [ -z "$best" ] || awk "BEGIN {exit !($t < $best)}"; then best=$t; fi
        [ "$m" -gt "$peak" ] && peak=$m
    done
    echo "$best $peak"
}

echo "$files files, $((bytes / 1048576)) MiB, $(nproc) processors, $(git rev-parse --short HEAD)"
printf "%-22s %9s %10s %9s %8s %10s\n" what seconds files/s MiB/s x_cat peak_MiB
read -r cat_t cat_m < <(measure sh -c "xargs -0 cat <'$list' >/dev/null")
row() {
    printf "%-22s %9.2f %10.0f %9.0f %8.2f %10.1f\n" "$1" "$2" "$(echo "$files / $2" | bc -l)" \
        "$(echo "$bytes / 1048576 / $2" | bc -l)" "$(echo "$2 / $cat_t" | bc -l)" \
        "$(echo "$3 / 1024" | bc -l)"
}
row "cat" "$cat_t" "$cat_m"
for jobs in 1 2 4 8 16 default; do
    opt=()
    [ "$jobs" = default ] || opt=(--jobs "$jobs")
    read -r t m < <(measure "$bin" scan --no-db --quiet --log "$log" --set LogAllFiles=false "${opt[@]}" "$root")
    row "vellicor --jobs $jobs" "$t" "$m"
done

if [ "${SKIP_MEMORY:-}" != 1 ]; then
    tree=$(mktemp -d /tmp/vellicor-many-XXXXXX)
    trap 'rm -rf "$tree"; rm -f "$list" "$log" "$timing"' EXIT
    python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(100000):
    d = os.path.join(root, f"Artist {i // 1000:03d}", f"Album {i // 100 % 10}")
    if i % 100 == 0:
        os.makedirs(d)
    open(os.path.join(d, f"{i % 100:02d} Track.mp3"), "wb").write(b"\xff\xfb\x90\x00" * 8)
PY
    truncate -s 4G "$tree/big.wav"  # one sparse 4 GiB file
    for jobs in 1 default; do
        opt=(); [ "$jobs" = default ] || opt=(--jobs "$jobs")
        /usr/bin/time -o "$timing" -f "%M" "$bin" scan --no-db --quiet --log "$log" "${opt[@]}" "$tree" \
            >/dev/null 2>&1 || true
        m=$(tail -1 "$timing")
        printf "100,000 files + 4 GiB file, --jobs %-7s peak %.1f MiB\n" "$jobs" "$(echo "$m / 1024" | bc -l)"
    done
fi
