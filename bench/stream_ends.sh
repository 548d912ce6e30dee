#!/usr/bin/env bash
# The cost of the stream-end check (CheckAudioEnds): the benchmark collection (bench/corpus.py
# builds it once) scanned with the check and without it (--no-check-ends), side by side,
# at 1 worker and at the default, with a warm page cache; best wall time of RUNS runs,
# the largest peak memory, the ratio of the times, and the findings the check adds (none
# is expected from encoder and tagger output).
# Usage: bench/stream_ends.sh [FOLDER] [FILES]   (default /tmp/vellicor-collection, 3000)
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-/tmp/vellicor-collection}
count=${2:-3000}
bin=${VELLICOR:-build/vellicor}
runs=${RUNS:-5}
[ -d "$root" ] || /usr/bin/python3 bench/corpus.py "$root" "$count"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$root" -type f -not -path '*/.*' -print0 | xargs -0 cat >/dev/null  # warm the cache

. bench/timing.sh  # once: one timed run, "seconds KiB"

echo "$(find "$root" -type f -not -path '*/.*' | wc -l) files, $(nproc) processors, $(git rev-parse --short HEAD)"
printf "%-10s %12s %12s %8s %14s %14s\n" jobs without_s with_s ratio without_MiB with_MiB
for jobs in 1 default; do
    opt=()
    [ "$jobs" = default ] || opt=(--jobs "$jobs")
    scan=("$bin" scan --no-db --quiet --set LogAllFiles=false "${opt[@]}")
    # The two alternate, run by run, so that neither gets the machine in a quieter moment;
    # the best time and the largest peak memory of each.
    t0="" t1="" m0=0 m1=0
    for _ in $(seq "$runs"); do
        read -r t m < <(once "${scan[@]}" --no-check-ends --log "$work/without.txt" "$root")
        if [ -z "$t0" ] || awk "BEGIN {exit !($t < $t0)}"; then t0=$t; fi
        [ "$m" -gt "$m0" ] && m0=$m
        read -r t m < <(once "${scan[@]}" --log "$work/with.txt" "$root")
        if [ -z "$t1" ] || awk "BEGIN {exit !($t < $t1)}"; then t1=$t; fi
        [ "$m" -gt "$m1" ] && m1=$m
    done
    printf "%-10s %12.3f %12.3f %8.3f %14.1f %14.1f\n" "$jobs" "$t0" "$t1" \
        "$(echo "$t1 / $t0" | bc -l)" "$(echo "$m0 / 1024" | bc -l)" "$(echo "$m1 / 1024" | bc -l)"
done
echo "Audio findings: $(grep -c '  Audio: ' "$work/without.txt" || true) without the check," \
    "$(grep -c '  Audio: ' "$work/with.txt" || true) with it"
