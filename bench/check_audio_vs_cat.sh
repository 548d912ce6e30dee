#!/usr/bin/env bash
# The deep audio check (--check-audio) at one worker against cat of the same files, per
# format family of a collection (bench/corpus.py makes one): each family's files are hard-
# linked into a folder of their own, and farm-bench runs the scan and cat in turn (warm
# cache, medians of the ratios pair by pair); scan/cat is the analysis alone, for what the
# deep check adds to it. The scan keeps away from the collection database (--no-db). With
# BASE=path/to/vellicor, the deep check of that binary too.
# Usage: bench/check_audio_vs_cat.sh COLLECTION [RUNS]   (VELLICOR picks the binary)
set -euo pipefail
collection=$1
runs=${2:-9}
bin=$(realpath "${VELLICOR:-build/vellicor}")
base=${BASE:+$(realpath "$BASE")}
tree=$(mktemp -d "${TMPDIR:-/tmp}/vellicor-vs-cat-XXXXXX")
trap 'rm -rf "$tree"' EXIT

families="mpeg:mp3,mp2 flac:flac ogg:ogg,oga,opus mp4:m4a,m4b,m4v,mp4 wav:wav aiff:aiff,aif,aifc
dsf:dsf dsdiff:dff wavpack:wv ape:ape"
for family in $families; do
    name=${family%%:*}
    mkdir -p "$tree/$name"
    n=0
    for ext in ${family#*:}; do
        ext=${ext//,/ }
        for e in $ext; do
            while IFS= read -r -d '' f; do
                n=$((n + 1))
                ln "$f" "$tree/$name/$n.$e" 2>/dev/null || cp "$f" "$tree/$name/$n.$e"
            done < <(find "$collection" -type f -name "*.$e" -print0)
        done
    done
done

median() {  # the median of the ratio named $2 ("wall" or "cpu") in farm-bench's report $1
    awk -v what="$2" '$1 == "A/B" && $2 == what { print $4 }' "$1"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-8s %6s %7s %10s %10s %10s" family files MiB scan/cat check/cat check/cat
[ -n "$base" ] && printf " %10s %10s" base/cat base/cat
printf "\n%-8s %6s %7s %10s %10s %10s" "" "" "" wall wall cpu
[ -n "$base" ] && printf " %10s %10s" wall cpu
printf "\n"
report=$tree/report
for family in $families; do
    name=${family%%:*}
    dir=$tree/$name
    files=$(find "$dir" -type f | wc -l)
    [ "$files" -eq 0 ] && continue
    mib=$(du -sm "$dir" | cut -f1)
    printf "%-8s %6s %7s" "$name" "$files" "$mib"
    # The analysis alone, for what the deep check adds to it.
    farm-bench -n "$runs" --timeout 600 --vs "sh -c 'cat $dir/* >/dev/null'" -- \
        "$bin" scan --no-db --jobs 1 -qq --log /dev/null "$dir" >"$report" 2>&1
    printf " %10s" "$(median "$report" wall)"
    for b in "$bin" $base; do
        farm-bench -n "$runs" --timeout 600 --vs "sh -c 'cat $dir/* >/dev/null'" -- \
            "$b" scan --no-db --check-audio --jobs 1 -qq --log /dev/null "$dir" >"$report" 2>&1
        printf " %10s %10s" "$(median "$report" wall)" "$(median "$report" cpu)"
    done
    printf "\n"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
