#!/usr/bin/env bash
# Builds the fuzz preset and runs every target for SECONDS (default 10) over a scratch copy
# of its seed corpus, as many at a time as there are processors (or FUZZ_JOBS). Any crash,
# hang over one second, leak, sanitizer report or memory peak over 256 MB fails the run;
# its input is left in build-fuzz/runs/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
jobs=${FUZZ_JOBS:-$(nproc)}
cmake --preset fuzz -G Ninja >/dev/null
cmake --build build-fuzz -j"$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
run_one() {
    local target=$1 seconds=$2 dir=build-fuzz/runs/$1
    rm -rf "$dir" && mkdir -p "$dir/corpus"
    cp fuzz/corpus/"$target"/* "$dir/corpus/"
    # A dictionary is optional: a format without one is fuzzed from its seeds alone.
    local dict=()
    [[ -f fuzz/$target.dict ]] && dict=(-dict=fuzz/"$target".dict)
    if build-fuzz/fuzz/fuzz_"$target" "${dict[@]}" -max_len=65536 \
        -rss_limit_mb=256 -timeout=1 -max_total_time="$seconds" -artifact_prefix="$dir/" \
        -print_final_stats=1 "$dir/corpus" >"$dir/log.txt" 2>&1; then
        echo "fuzz_$target: $(grep -m1 'stat::number_of_executed_units' "$dir/log.txt" | awk '{ print $2 }') runs, no report"
    else
        echo "fuzz_$target: FAILED, see $dir/log.txt"
        grep -m3 -E 'ERROR|SUMMARY' "$dir/log.txt" || tail -n 20 "$dir/log.txt"
        return 1
    fi
}
export -f run_one
ls fuzz/corpus | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds"
