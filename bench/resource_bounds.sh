#!/usr/bin/env bash
# Generates the hand-made files that fuzzing at small sizes cannot reach and prints, for
# each, its size, the scan's wall time and its peak memory:
#   txxx      a 256 MB ID3v2 tag of 22 million tiny TXXX frames (memory per list occurrence)
#   items     an 8 MB MP4 file of a million empty items (memory per atom, the log block)
#   covr      an 8 MB MP4 file whose cover item holds a million empty data atoms
#   png1      a 438 KB interlaced 1-bit PNG of 60000x60000 as cover art (the image budget)
#   png10     ten such covers in one file
#   ff        a 1 GB MP3 file of 0xFF bytes after a tag (the audio search)
# Usage: bench/resource_bounds.sh [NAME...]   (VELLICOR=path/to/vellicor to pick the binary;
# BENCH_DIR to keep the generated files, which are made again only when missing)
set -euo pipefail
bin=${VELLICOR:-build/vellicor}
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(txxx items covr png1 png10 ff)
dir=${BENCH_DIR:-}
if [ -z "$dir" ]; then
    dir=$(mktemp -d /tmp/vellicor-bounds-XXXXXX)
    trap 'rm -rf "$dir"' EXIT
fi
python3 - "$dir" "${names[@]}" <<'PY'
import os, struct, sys, zlib
d, names = sys.argv[1], sys.argv[2:]

def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def id3v23(frames):
    return b"ID3\x03\x00\x00" + synchsafe(len(frames)) + frames

def frame(ident, body):
    return ident + struct.pack(">I", len(body)) + b"\x00\x00" + body

mpeg = (bytes([0xFF, 0xFB, 0x90, 0x00]) + bytes(413)) * 3

def png_60000():
    # Adam7 passes of a 60000x60000 1-bit greyscale image, all zero, compressed once.
    side, packed = 60000, lambda w: (w + 7) // 8
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    z, parts = zlib.compressobj(9), []
    for x0, y0, dx, dy in passes:
        w, h = (side - x0 + dx - 1) // dx, (side - y0 + dy - 1) // dy
        row = bytes(1 + packed(w))
        block = row * max(1, (1 << 22) // len(row))
        rows_per_block = len(block) // len(row)
        for start in range(0, h, rows_per_block):
            n = min(rows_per_block, h - start)
            parts.append(z.compress(block if n == rows_per_block else row * n))
    parts.append(z.flush())
    def chunk(t, body):
        return struct.pack(">I", len(body)) + t + body + struct.pack(">I", zlib.crc32(t + body))
    ihdr = struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 1)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b"")

def box(t, payload=b""):
    return struct.pack(">I", 8 + len(payload)) + t + payload

def m4a(items):
    # An AAC track with one sample description and an item list holding `items`.
    esds = box(b"esds", bytes(4) + bytes([3, 25]) + struct.pack(">H", 1) + b"\0" +
               bytes([4, 17, 0x40, 0x15]) + bytes(11) + bytes([5, 2, 0x12, 0x10, 6, 1, 2]))
    entry = box(b"mp4a", bytes(6) + struct.pack(">HQHHIHH", 1, 0, 2, 16, 0, 44100, 0) + esds)
    stbl = box(b"stbl", box(b"stsd", struct.pack(">II", 0, 1) + entry) +
               box(b"stco", struct.pack(">III", 0, 1, 0)))
    mdhd = box(b"mdhd", struct.pack(">IIIIIHH", 0, 0, 0, 44100, 44100, 0x55c4, 0))
    hdlr = box(b"hdlr", bytes(8) + b"soun" + bytes(13))
    trak = box(b"trak", box(b"mdia", mdhd + hdlr + box(b"minf", stbl)))
    meta = box(b"meta", bytes(4) + box(b"hdlr", bytes(8) + b"mdir" + bytes(13)) + box(b"ilst", items))
    ftyp = box(b"ftyp", b"M4A " + struct.pack(">I", 0x200) + b"M4A mp42isom")
    return ftyp + box(b"moov", trak + box(b"udta", meta)) + box(b"mdat", bytes(16))

def write(name, make):
    path = os.path.join(d, name)
    if not os.path.exists(path):
        with open(path + ".part", "wb") as f:
            make(f)
        os.rename(path + ".part", path)

for name in names:
    if name == "txxx":
        tiny = frame(b"TXXX", b"\x00\x00")  # 12 bytes: no description, empty value
        count = 22_000_000
        write("txxx.mp3", lambda f: (f.write(id3v23(tiny * count)), f.write(mpeg)))
    elif name == "items":
        write("items.m4a", lambda f: f.write(m4a(box(b"\xa9nam") * 1_000_000)))
    elif name == "covr":
        write("covr.m4a", lambda f: f.write(m4a(box(b"covr", box(b"data") * 1_000_000))))
    elif name in ("png1", "png10"):
        png = png_60000()
        covers = b"".join(box(b"data", struct.pack(">II", 14, 0) + png) for _ in range(1 if name == "png1" else 10))
        write(name + ".m4a", lambda f: f.write(m4a(box(b"covr", covers))))
    elif name == "ff":
        def ff(f):
            f.write(id3v23(frame(b"TIT2", b"\x00Song")))
            block = b"\xff" * (1 << 24)
            for _ in range(64):
                f.write(block)
        write("ff.mp3", ff)
PY
for name in "${names[@]}"; do
    file=$dir/$name.mp3
    [ -e "$file" ] || file=$dir/$name.m4a
    printf '%-6s %12s bytes  ' "$name" "$(stat -c %s "$file")"
    /usr/bin/time -f "wall %e s, peak RSS %M KiB" "$bin" scan --quiet --log "$dir/$name.log" \
        "$file" >/dev/null 2>"$dir/$name.time" || true
    tail -n 1 "$dir/$name.time"
done
