#!/usr/bin/env bash
# Times the forms of the log on a generated tree of N MP3 files (default 20000), each a
# copy of one ffmpeg-made file whose every text ends with a nil (so each has findings):
# the text log, JSON Lines, the summary table, muting, and one shard of a 4-way split,
# each on one worker.
# Usage: bench/findings_output.sh [N]
set -euo pipefail
n=${1:-20000}
bin=${VELLICOR:-build/vellicor}
command -v hyperfine >/dev/null || { echo "findings_output: hyperfine missing" >&2; exit 2; }
work=$(mktemp -d /tmp/vellicor-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
head -c 176400 /dev/urandom >"$work/noise.raw"
ffmpeg -loglevel error -f s16le -ar 44100 -ac 2 -i "$work/noise.raw" -metadata title=Title \
    -metadata artist=Artist -metadata album=Album "$work/sample.mp3"
python3 - "$work/tree" "$n" "$work/sample.mp3" <<'PY'
import os, sys
root, n, data = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], "rb").read()
for i in range(n):
    d = os.path.join(root, f"Artist {i // 1000:03d}", f"Album {i // 100 % 10}")
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"{i % 100:02d} Track.mp3"), "wb") as f:
        f.write(data if i % 500 else data[: len(data) // 3])
PY
scan="$bin scan --no-db --quiet --jobs 1 --log"  # one worker: the forms compared, not the threads
hyperfine -N --warmup 1 --runs 5 -i \
    -n text "$scan $work/a.txt $work/tree" \
    -n jsonl "$scan $work/a.jsonl --format jsonl $work/tree" \
    -n summary "$scan $work/b.txt --summary $work/tree" \
    -n muted "$scan $work/c.txt --ignore *redundant*nil(s) $work/tree" \
    -n "shard 1/4" "$scan $work/d.txt --shard 1/4 $work/tree"
wc -l "$work/a.txt" "$work/a.jsonl" "$work/c.txt"
