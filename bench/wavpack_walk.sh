#!/usr/bin/env bash
# Peak memory and time of scanning sparse WavPack files of 2 GiB: a six-channel first
# frame whose second block lies at the end (the walk reads two headers), and a stream of
# unknown length with no block near the end (the final-block search reads every byte
# backwards in 10 KiB windows, fetched in reads of up to 1 MiB).
# Usage: bench/wavpack_walk.sh   (VELLICOR=path/to/vellicor to pick the binary)
set -euo pipefail
bin=${VELLICOR:-build/vellicor}
dir=$(mktemp -d /tmp/vellicor-wvbench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import os, struct, sys
d = sys.argv[1]
size = 2 * 1024 ** 3
def block(block_size, total, flags):
    return (b"wvpk" + struct.pack("<IHBBIIIII", block_size, 0x410, 0, 0, total, 0, 1000,
                                  flags, 0))
rate = 9 << 23
with open(os.path.join(d, "frame.wv"), "wb") as f:
    f.write(block(size - 64 - 8, 1000, 0x800 | rate))
    f.seek(size - 64)
    f.write(block(24, 1000, 0x1000 | rate))
    f.truncate(size - 32)
with open(os.path.join(d, "search.wv"), "wb") as f:
    f.write(block(24, 0xFFFFFFFF, 0x1800 | rate))
    f.truncate(size)
PY
for f in frame search; do
    printf '%-7s ' "$f" >&2
    /usr/bin/time -f "wall %e s, peak RSS %M KiB" "$bin" scan --no-db --quiet --log "$dir/$f.txt" \
        "$dir/$f.wv" >/dev/null || true
done
