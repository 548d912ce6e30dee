#!/usr/bin/env bash
# The cover set (bench/cover_set.py builds it once: 300 tracks, each with a cover of its own
# of 1000^2 to 2976^2 pixels, PNG and JPEG, some progressive, in MP3, FLAC, M4A and Ogg)
# scanned at 1 worker and at the default, beside `cat` of the same files to /dev/null, with
# a warm page cache: best wall time of RUNS runs, the ratio to cat, and the largest peak
# memory. With BEFORE=path/to/an/older/vellicor, that build is timed too, in turn with
# this one, and the ratio of the two printed. No run touches the collection database.
# Usage: bench/cover_set.sh [FOLDER] [TRACKS]   (default /tmp/vellicor-covers, 300)
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-/tmp/vellicor-covers}
count=${2:-300}
bin=${VELLICOR:-build/vellicor}
before=${BEFORE:-}
runs=${RUNS:-5}
[ -d "$root" ] || /usr/bin/python3 bench/cover_set.py "$root" "$count"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=$(find "$root" -type f -not -path '*/.*' | wc -l)
bytes=$(find "$root" -type f -not -path '*/.*' -printf '%s\n' | awk '{s += $1} END {print s}')
find "$root" -type f -not -path '*/.*' -print0 | xargs -0 cat >/dev/null  # warm the cache

. bench/timing.sh  # once: one timed run, "seconds KiB"

# The best time and largest peak of each command over the runs, the commands in turn.
best() {
    local n=$# t m i
    local -a bt bm
    for _ in $(seq "$runs"); do
        for ((i = 1; i <= n; i++)); do
            read -r t m < <(eval "once ${!i}")
            if [ -z "${bt[$i]:-}" ] || awk "BEGIN {exit !($t < ${bt[$i]})}"; then bt[$i]=$t; fi
            [ "$m" -gt "${bm[$i]:-0}" ] && bm[$i]=$m
        done
    done
    for ((i = 1; i <= n; i++)); do echo "${bt[$i]} ${bm[$i]}"; done
}

echo "$files files, $(echo "$bytes / 1048576" | bc) MiB, $(nproc) processors," \
    "load $(cut -d' ' -f1 /proc/loadavg), $(git rev-parse --short HEAD)"
cat_cmd="sh -c 'find \"$root\" -type f -not -path \"*/.*\" -print0 | xargs -0 cat >/dev/null'"
read -r tcat _ < <(best "$cat_cmd")
printf "%-26s %9.3f s\n" "cat of the files" "$tcat"
printf "%-26s %9s %8s %9s %10s\n" run seconds x_cat peak_MiB x_before
for jobs in 1 default; do
    opt=""
    [ "$jobs" = default ] || opt="--jobs $jobs"
    scan="scan --no-db --quiet --set LogAllFiles=false $opt --log $work/log.txt \"$root\""
    if [ -n "$before" ]; then
        { read -r t m; read -r tb _; } < <(best "\"$bin\" $scan" "\"$before\" $scan")
        ratio=$(echo "$t / $tb" | bc -l)
    else
        read -r t m < <(best "\"$bin\" $scan")
        ratio=""
    fi
    printf "%-26s %9.3f %8.2f %9.1f %10s\n" "scan, --jobs $jobs" "$t" "$(echo "$t / $tcat" | bc -l)" \
        "$(echo "$m / 1024" | bc -l)" "${ratio:+$(printf %.3f "$ratio")}"
done
