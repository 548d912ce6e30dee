#!/usr/bin/env bash
# Peak memory and time of scanning one MP3 file of 5 MB and one sparse MP3 file of 2 GiB
# (a tag and a few frames, then zeros the audio search walks through byte by byte).
# Usage: bench/mp3_search.sh   (VELLICOR=path/to/vellicor to pick the binary)
set -euo pipefail
bin=${VELLICOR:-build/vellicor}
dir=$(mktemp -d /tmp/vellicor-mp3bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import os, sys
d = sys.argv[1]
frame = bytes([0xFF, 0xFB, 0x90, 0x00]) + bytes(413)           # MPEG-1 Layer III, 417 bytes
title = b"TIT2" + (5).to_bytes(4, "big") + b"\0\0" + b"\0Song"
tag = b"ID3\x03\x00\x00" + bytes([0, 0, 0, len(title) + 100]) + title + bytes(100)
with open(os.path.join(d, "small.mp3"), "wb") as f:
    f.write(tag + frame * (5 * 1024 * 1024 // len(frame)))
with open(os.path.join(d, "sparse.mp3"), "wb") as f:
    f.write(tag + frame * 3)
    f.truncate(2 * 1024 ** 3)
PY
for f in small sparse; do
    printf '%-7s ' "$f" >&2
    /usr/bin/time -f "wall %e s, peak RSS %M KiB" "$bin" scan --no-db --quiet --log "$dir/$f.txt" \
        "$dir/$f.mp3" >/dev/null || true
done
