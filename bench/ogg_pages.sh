#!/usr/bin/env bash
# The Ogg page walk: wall time, throughput and peak memory of scanning two generated Ogg
# files of SIZE MiB (default 1024) whose pages all carry correct CRCs:
#   clean    identification, comment and setup packets, then full audio pages;
#   endless  an identification packet, then a comment packet that never ends.
# Then the page CRC alone over 1 GiB in memory, folded and from the tables alone.
# Usage: bench/ogg_pages.sh [SIZE_MIB]   (VELLICOR=path/to/vellicor to pick the binary)
set -euo pipefail
size=${1:-1024}
bin=${VELLICOR:-build/vellicor}
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d /tmp/vellicor-oggbench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" "$size" <<'PY'
import os, struct, sys
d, mib = sys.argv[1], int(sys.argv[2])

table = []
for b in range(256):
    r = b << 24
    for _ in range(8):
        r = ((r << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if r & 0x80000000 else (r << 1) & 0xFFFFFFFF
    table.append(r)
def crc(data, r=0):
    for b in data:
        r = ((r << 8) & 0xFFFFFFFF) ^ table[(r >> 24) ^ b]
    return r

def page(flags, seq, lacing, body):
    head = b"OggS" + bytes([0, flags]) + bytes(8) + struct.pack("<III", 7, seq, 0) + bytes([len(lacing)])
    p = bytearray(head + bytes(lacing) + body)
    struct.pack_into("<I", p, 22, crc(p))
    return bytes(p)

def lace(n):
    return [255] * (n // 255) + [n % 255]

def comments(entries):
    out = struct.pack("<I", 6) + b"vendor" + struct.pack("<I", len(entries))
    for e in entries:
        out += struct.pack("<I", len(e)) + e
    return out

ident = b"\x01vorbis" + struct.pack("<IBIiii", 0, 2, 44100, 0, 128000, 0) + bytes([0xB8, 1])

# Pages that differ only in their sequence number: the CRC is linear, so each page's CRC
# is the template's XOR the CRCs of the set bits of its number.
def template_pages(lacing, body, first_seq, count, out):
    tmpl = page(0, 0, lacing, body)
    base = struct.unpack_from("<I", tmpl, 22)[0]
    rest = len(tmpl) - 22
    bit = [crc(bytes(struct.pack("<I", 1 << j)) + bytes(rest)) for j in range(32)]
    t = bytearray(tmpl)
    for k in range(count):
        seq = first_seq + k
        c = base
        for j in range(32):
            if seq >> j & 1:
                c ^= bit[j]
        struct.pack_into("<II", t, 18, seq, c)
        out.write(t)

target = mib * 1024 * 1024
body = os.urandom(255 * 255)
with open(os.path.join(d, "clean.ogg"), "wb") as f:
    f.write(page(2, 0, lace(len(ident)), ident))
    c = b"\x03vorbis" + comments([b"TITLE=bench"]) + b"\x01"
    f.write(page(0, 1, lace(len(c)), c))
    setup = b"\x05vorbis" + bytes(40)
    f.write(page(0, 2, lace(len(setup)), setup))
    audio = body[: 254 * 255 + 100]
    n = (target - f.tell()) // (27 + 255 + len(audio))
    template_pages(lace(len(audio)), audio, 3, n, f)
with open(os.path.join(d, "endless.ogg"), "wb") as f:
    f.write(page(2, 0, lace(len(ident)), ident))
    first = b"\x03vorbis" + comments([b"TITLE=" + bytes(255 * 255 - 29)])
    first = first[: 255 * 255]
    f.write(page(0, 1, [255] * 255, first))
    n = (target - f.tell()) // (27 + 255 + len(body))
    template_pages([255] * 255, body, 2, n, f)
PY
for f in clean endless; do
    bytes=$(stat -c %s "$dir/$f.ogg")
    "$bin" scan --no-db --quiet --log "$dir/$f.txt" "$dir/$f.ogg" >/dev/null || true  # into the page cache
    out=$( { /usr/bin/time -f "%e %M" "$bin" scan --no-db --quiet --log "$dir/$f.txt" "$dir/$f.ogg" \
        >/dev/null || true; } 2>&1 | tail -1)
    read -r wall rss <<<"$out"
    awk -v f="$f" -v b="$bytes" -v w="$wall" -v r="$rss" 'BEGIN {
        printf "%-8s %6.0f MiB  wall %5.2f s  %6.2f GB/s  peak RSS %d KiB\n", f, b / 1048576, w,
            (w > 0 ? b / w / 1e9 : 0), r }' >&2
    grep -h '  Fatal\|  Container' "$dir/$f.txt" | sed 's/^/         /' >&2 || true
done
cat >"$dir/crc.cpp" <<'CPP'
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>
#include "formats/flac_ogg/OggCRC.h"
int main() {
    std::vector<uint8_t> data(256u << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 2654435761u >> 13);
    for (auto [name, f] : {std::pair{"CRC", &vellicor::oggCRC},
                           std::pair{"tables", &vellicor::oggCRCByTables}}) {
        uint32_t crc = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < 4; ++round) crc = f(crc, data.data(), data.size());
        const std::chrono::duration<double> s = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "%-8s 1024 MiB in memory  %.2f s  %.2f GB/s  (%08x)\n", name,
                     s.count(), 4.0 * double(data.size()) / s.count() / 1e9, crc);
    }
}
CPP
g++ -std=c++20 -O2 -I"$root/src" "$dir/crc.cpp" "$root/src/formats/flac_ogg/OggCRC.cpp" -o "$dir/crc"
"$dir/crc"
