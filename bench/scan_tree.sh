#!/usr/bin/env bash
# Times a scan of a generated tree of N files (default 300,000) in folders of 100, at one
# worker and at the default, beside cat of the same files to /dev/null, warm cache, and
# prints the median wall time, the ratio to cat and the largest peak memory of RUNS
# interleaved rounds (default 3).
# Usage: bench/scan_tree.sh [N] [extension] [bytes | sample file copied into every file]
# The default sample is a 1.5 KiB MP3 whose ID3v2 tag gives six findings (sox, lame and
# mutagen make it). BENCH_DIR keeps the tree (made again only when it holds another count
# of files); else it is made under SCRATCH (or the system's temporary folder) and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-300000}
ext=${2:-mp3}
sample=${3:-}
bin=${VELLICOR:-build/vellicor}
runs=${RUNS:-3}
work=$(mktemp -d "${SCRATCH:-/tmp}/vellicor-tree-XXXXXX")
tree=${BENCH_DIR:-$work/tree}
trap 'rm -rf "$work"' EXIT
. bench/tagged_mp3.sh  # tagged_mp3 OUT: the sample MP3

if [ -z "$sample" ]; then
    sample=$work/sample.mp3
    tagged_mp3 "$sample"
fi
if [ "$(find "$tree" -type f -name "*.$ext" 2>/dev/null | wc -l)" != "$n" ]; then
    rm -rf "$tree"
    python3 - "$tree" "$n" "$ext" "$sample" <<'PY'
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
fi
find "$tree" -type f -print0 >"$work/list"
xargs -0 cat <"$work/list" >/dev/null  # warm the cache

# One run: "seconds KiB".
once() {
    /usr/bin/time -o "$work/t" -f "%e %M" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/t"
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "$n files of $(stat -c %s "$(head -zn1 "$work/list" | tr -d '\0')") bytes, $(nproc) processors, $(uptime | sed 's/.*load/load/')"
printf "%-16s %9s %7s %10s\n" what seconds x_cat peak_MiB
: >"$work/cat"
for jobs in 1 default; do
    opt=()
    [ "$jobs" = default ] || opt=(--jobs "$jobs")
    : >"$work/scan"
    peak=0
    for _ in $(seq "$runs"); do
        read -r t m < <(once "$bin" scan --no-db --quiet --log "$work/log.txt" \
            --set LogAllFiles=false "${opt[@]}" "$tree")
        echo "$t" >>"$work/scan"
        [ "$m" -gt "$peak" ] && peak=$m
        read -r t _ < <(once sh -c "xargs -0 cat <'$work/list' >/dev/null")
        echo "$t" >>"$work/cat"
    done
    s=$(median <"$work/scan")
    c=$(median <"$work/cat")
    printf "%-16s %9.2f %7.2f %10.1f\n" "--jobs $jobs" "$s" "$(echo "$s / $c" | bc -l)" \
        "$(echo "$peak / 1024" | bc -l)"
done
printf "%-16s %9.2f\n" "cat" "$(median <"$work/cat")"
