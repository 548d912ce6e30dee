#!/usr/bin/env bash
# Times the deep audio check (--check-audio) against reading the same files with cat, per
# format, at one worker, and prints the peak memory of a checked scan at 16 workers.
# The files are encoded once from a minute of noise and copied COUNT times per format.
# Usage: bench/audio_check.sh [COUNT] [SECONDS]
set -euo pipefail
count=${1:-20}
seconds=${2:-60}
bin=${VELLICOR:-build/vellicor}
tree=$(mktemp -d /tmp/vellicor-audiocheck-XXXXXX)
log=$(mktemp /tmp/vellicor-audiocheck-log-XXXXXX)  # outside the scanned tree
trap 'rm -rf "$tree" "$log"' EXIT

sox -R -n -r 44100 -c 2 -b 16 "$tree/noise.wav" synth "$seconds" pinknoise vol 0.3
ff="ffmpeg -nostdin -loglevel error -y -i $tree/noise.wav"
mkdir -p "$tree/src"
lame --quiet -V 2 "$tree/noise.wav" "$tree/src/a.mp3"
$ff -c:a aac -movflags +faststart "$tree/src/a.m4a"
flac -s -5 -o "$tree/src/a.flac" "$tree/noise.wav"
cp "$tree/noise.wav" "$tree/src/a.wav"
sox "$tree/noise.wav" "$tree/src/a.aiff"
oggenc -Q -o "$tree/src/a.ogg" "$tree/noise.wav"
wavpack -q -y "$tree/noise.wav" -o "$tree/src/a.wv"  # decoded by the check: not held to 2x
for ext in mp3 m4a flac wav aiff ogg wv; do
    mkdir -p "$tree/$ext"
    for i in $(seq -w 1 "$count"); do cp "$tree/src/a.$ext" "$tree/$ext/$i.$ext"; done
done

now() { date +%s.%N; }
best_of_3() {  # the fastest of three runs of the command, in seconds
    local best=""
    for _ in 1 2 3; do
        local t0 t1
        t0=$(now)
        "$@" >/dev/null 2>&1 || true
        t1=$(now)
        best=$(python3 -c "a='$best'; b=$t1-$t0; print(b if not a or b < float(a) else a)")
    done
    echo "$best"
}

printf "%-6s %8s %10s %10s %10s %8s\n" format MiB cat_s scan_s check_s check/cat
for ext in mp3 m4a flac wav aiff ogg wv; do
    mib=$(du -sm "$tree/$ext" | cut -f1)
    cat "$tree/$ext"/* >/dev/null  # into the page cache
    c=$(best_of_3 sh -c "cat $tree/$ext/* >/dev/null")
    s=$(best_of_3 "$bin" scan --no-db --jobs 1 --quiet --log "$log" "$tree/$ext")
    a=$(best_of_3 "$bin" scan --no-db --jobs 1 --quiet --check-audio --log "$log" "$tree/$ext")
    printf "%-6s %8s %10.3f %10.3f %10.3f %8.2f\n" "$ext" "$mib" "$c" "$s" "$a" \
        "$(python3 -c "print($a / $c)")"
done
/usr/bin/time -f "check at 16 workers: wall %e s, peak RSS %M KiB" \
    "$bin" scan --no-db --jobs 16 --quiet --check-audio --log "$log" "$tree" || true
