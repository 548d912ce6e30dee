#!/usr/bin/env bash
# Generates the hand-made files that fuzzing at small sizes cannot reach and prints, for
# each, its size, the scan's wall time and its peak memory:
#   txxx      a 256 MB ID3v2 tag of 22 million tiny TXXX frames (memory per list occurrence)
#   items     an 8 MB MP4 file of a million empty items (memory per atom, the log block)
#   covr      an 8 MB MP4 file whose cover item holds a million empty data atoms
#   png1      a 438 KB interlaced 1-bit PNG of 60000x60000 as cover art (the image budget)
#   png10     ten such covers in one file
#   ff        a 1 GB MP3 file of 0xFF bytes after a tag (the audio search)
#   pngtext   a 438-byte FLAC file of four 1x1 PNG covers whose tEXt, zTXt, iTXt and sPLT chunks
#             each declare 2^31-1 bytes (what the PNG decoder allocates)
#   pics      a 16 MB FLAC file of 350,000 distinct 3-byte pictures (the verdict cache)
#   covrpics  a 16 MB MP4 file whose cover item holds 840,000 distinct 4-byte images
#   jpegscans a 440 KB FLAC file of seven 4000x4000 progressive JPEG covers of 998 scans each
#             (the image budget)
#   cycle26   a 16 MB FLAC file of 2.4 million comments whose names cycle over 26 letters,
#             each value a control character (26 finding texts, 2.4 million findings)
#   mdats     a 16 MB MP4 file of 2 million empty top-level mdat atoms (memory per atom)
#   moofs     the same with moof atoms
#   traks     a 16 MB MP4 file whose moov holds 2 million empty trak atoms after the track
#   chunks    a 3.2 MB MP4 file of 160,000 chunks, each in its own mdat, in reverse order
#             (placing the chunks, with --check-audio)
#   wvmarks   a 16 MB WavPack file: a block, then "wvpk" markers of an unknown version
#             (the search for the next block)
#   mp3chain  a 16 MB MP3 file of 82,000 ID3v2 tags, each holding two frames and reaching
#             the next tag, then a junk byte (the tags after the stream, followed at each tag)
#   wvchain   a 16 MB WavPack file of 380,000 ID3v2 tags, each holding one block, the same way
#   flac0     a 16 MB FLAC file of zeros after the metadata, STREAMINFO promising samples
#   rf64      an 8 GiB sparse RF64 file whose samples hold a fact chunk header 4 GiB in
#   vclog     a 16 MB FLAC file of 4.2 million empty comments under a path of about 500
#             characters, logged as text and as JSON Lines, the text log then opened in the
#             desktop log viewer (VELLICOR_GUI, else build/vellicor-gui)
# Usage: bench/resource_bounds.sh [NAME...]   (VELLICOR=path/to/vellicor to pick the binary;
# BENCH_DIR to keep the generated files, which are made again only when missing)
set -euo pipefail
bin=${VELLICOR:-build/vellicor}
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(txxx items covr png1 png10 ff pngtext pics covrpics jpegscans cycle26
                                 mdats moofs traks chunks wvmarks mp3chain wvchain flac0 rf64 vclog)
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

def m4a(items, tables=None, duration=44100, tail=None, tracks=b""):
    # An AAC track with one sample description (and `tables`, or one chunk offset), then
    # `tracks`, and an item list holding `items`; `tail` (or a small mdat) after moov.
    esds = box(b"esds", bytes(4) + bytes([3, 25]) + struct.pack(">H", 1) + b"\0" +
               bytes([4, 17, 0x40, 0x15]) + bytes(11) + bytes([5, 2, 0x12, 0x10, 6, 1, 2]))
    entry = box(b"mp4a", bytes(6) + struct.pack(">HQHHIHH", 1, 0, 2, 16, 0, 44100, 0) + esds)
    stbl = box(b"stbl", box(b"stsd", struct.pack(">II", 0, 1) + entry) +
               (box(b"stco", struct.pack(">III", 0, 1, 0)) if tables is None else tables))
    mdhd = box(b"mdhd", struct.pack(">IIIIIHH", 0, 0, 0, 44100, duration, 0x55c4, 0))
    hdlr = box(b"hdlr", bytes(8) + b"soun" + bytes(13))
    trak = box(b"trak", box(b"mdia", mdhd + hdlr + box(b"minf", stbl)))
    meta = box(b"meta", bytes(4) + box(b"hdlr", bytes(8) + b"mdir" + bytes(13)) + box(b"ilst", items))
    ftyp = box(b"ftyp", b"M4A " + struct.pack(">I", 0x200) + b"M4A mp42isom")
    return ftyp + box(b"moov", trak + tracks + box(b"udta", meta)) + (box(b"mdat", bytes(16)) if tail is None else tail)

def write(name, make):
    path = os.path.join(d, name)
    if not os.path.exists(path):
        with open(path + ".part", "wb") as f:
            make(f)
        os.rename(path + ".part", path)

# ---- artwork and finding texts ----

def flac(*blocks):
    # STREAMINFO of 44.1 kHz 16-bit stereo, no sample count, then the blocks, the last one
    # flagged.
    info = struct.pack(">HHHBHB", 4096, 4096, 0, 0, 0, 0) + struct.pack(">II", 44100 << 12 | 1 << 9 | 15 << 4, 0) + bytes(16)
    blocks = [(0, info)] + list(blocks)
    out = [b"fLaC"]
    for i, (kind, body) in enumerate(blocks):
        out.append(struct.pack(">I", (0x80 if i == len(blocks) - 1 else 0) << 24 | kind << 24 | len(body)) + body)
    return b"".join(out) + bytes(16)  # where the frames would begin

def picture(data, mime=b"image/png"):
    return (6, struct.pack(">II", 3, len(mime)) + mime + struct.pack(">IIIIII", 0, 0, 0, 0, 0, len(data)) + data)

def png_chunk(t, body, declared=None):
    n = len(body) if declared is None else declared
    return struct.pack(">I", n) + t + body + struct.pack(">I", zlib.crc32(t + body))

def png_text(kind):
    # A 1x1 PNG cut off after a chunk of `kind` declaring 2^31-1 bytes.
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
    return b"\x89PNG\r\n\x1a\n" + ihdr + struct.pack(">I", 0x7FFFFFFF) + kind + b"Comment\x00x"

class Bits:
    # An entropy-coded segment: bits written high first, 0xFF bytes stuffed with 0x00, the
    # last byte padded with ones.
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0
    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i) & 1
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.n = 0, 0
    def bytes(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)
        return bytes(self.out)

def progressive_jpeg(side, scans):
    # A grey progressive JPEG: one DC scan of zero differences, then `scans` first AC scans
    # of the whole band, each one end-of-band run over every block. Each scan is a few
    # bytes; the decoder goes through every block for each.
    def seg(marker, body):
        return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body
    blocks = ((side + 7) // 8) ** 2
    # One Huffman code of one bit in each table: DC category 0, and AC EOB14 (a run of
    # 2^14 to 2^15-1 blocks, the rest in 14 extra bits).
    out = b"\xff\xd8" + seg(0xDB, b"\x00" + bytes([1]) * 64)
    out += seg(0xC2, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00")
    out += seg(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
    out += seg(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\xe0")
    dc = Bits()
    for _ in range(blocks):
        dc.put(0, 1)
    out += seg(0xDA, b"\x01\x01\x00\x00\x00\x00") + dc.bytes()
    ac = Bits()
    left = blocks
    while left:
        run = min(left, (1 << 15) - 1)
        if run < 1 << 14:  # the last run, too short for EOB14: end it with a longer one
            run = left
        ac.put(0, 1)
        ac.put(run - (1 << 14), 14)
        left -= run
    scan = seg(0xDA, b"\x01\x01\x00\x01\x3f\x00") + ac.bytes()
    return out + scan * scans + b"\xff\xd9"

def image_case(name):
    if name == "pngtext":
        write("pngtext.flac", lambda f: f.write(flac(*[picture(png_text(k)) for k in (b"tEXt", b"zTXt", b"iTXt", b"sPLT")])))
    elif name == "pics":
        count = (16 << 20) // 48
        write("pics.flac", lambda f: f.write(flac(*[picture(struct.pack(">I", i)[1:]) for i in range(count)])))
    elif name == "covrpics":
        count = (16 << 20) // 20
        write("covrpics.m4a", lambda f: f.write(m4a(box(b"covr", b"".join(
            box(b"data", struct.pack(">III", 13, 0, i)) for i in range(count))))))
    elif name == "jpegscans":
        jpeg = progressive_jpeg(4000, 998)
        write("jpegscans.flac", lambda f: f.write(flac(*[picture(jpeg + bytes([i]), b"image/jpeg") for i in range(7)])))
    elif name == "cycle26":
        names = [bytes([65 + i % 26]) + b"=\x01" for i in range((16 << 20) // 7 - 8)]
        body = struct.pack("<I", 0) + struct.pack("<I", len(names)) + b"".join(struct.pack("<I", 3) + c for c in names)
        write("cycle26.flac", lambda f: f.write(flac((4, body))))
    else:
        return False
    return True

# ---- audio streams and atom layouts ----

def wv_block(index=0, total=1, samples=1, version=0x410):
    # A 32-byte WavPack block header with no audio: final block of a frame at 44.1 kHz.
    return (b"wvpk" + struct.pack("<IHBB", 24, version, 0, 0) +
            struct.pack("<IIIII", total, index, samples, 0x1000 | 9 << 23, 0))

def id3_reaching(length):
    # An ID3v2.3 header whose tag takes `length` bytes in all.
    n = length - 10
    return b"ID3\x03\x00\x00" + bytes([n >> 21 & 0x7F, n >> 14 & 0x7F, n >> 7 & 0x7F, n & 0x7F])

def reverse_chunks(count):
    # One 4-byte sample per chunk, chunk i in the content of mdat count-1-i; a free atom
    # between the mdats keeps them apart.
    def tables(offsets):
        return (box(b"stco", struct.pack(">II", 0, count) + b"".join(struct.pack(">I", o) for o in offsets)) +
                box(b"stsc", struct.pack(">IIIII", 0, 1, 1, 1, 1)) +
                box(b"stsz", struct.pack(">III", 0, 4, count)) +
                box(b"stts", struct.pack(">IIII", 0, 1, count, 1024)))
    cell = box(b"mdat", bytes(4)) + box(b"free")
    tail = cell * count
    head = len(m4a(b"", tables([0] * count), count * 1024, b""))
    offsets = [head + (count - 1 - i) * len(cell) + 8 for i in range(count)]
    return m4a(b"", tables(offsets), count * 1024, tail)

def format_case(name):
    if name in ("mdats", "moofs"):
        write(name + ".m4a", lambda f: f.write(m4a(b"") + box(name[:4].encode()) * 2_000_000))
    elif name == "traks":
        write("traks.m4a", lambda f: f.write(m4a(b"", tracks=box(b"trak") * 2_000_000)))
    elif name == "chunks":
        write("chunks.m4a", lambda f: f.write(reverse_chunks(160_000)))
    elif name == "wvmarks":
        write("wvmarks.wv", lambda f: f.write(wv_block() + b"wvpk" * ((16 << 20) // 4)))
    elif name == "mp3chain":
        two = (bytes([0xFF, 0xFB, 0x14, 0x00]) + bytes(92)) * 2  # 32 kbit/s at 48 kHz: 96 bytes
        cell = id3_reaching(12 + len(two)) + b"\0\0" + two
        write("mp3chain.mp3", lambda f: f.write(cell * 82_000 + b"\x01"))
    elif name == "wvchain":
        cell = id3_reaching(42) + wv_block(total=0xFFFFFFFF, samples=0)
        write("wvchain.wv", lambda f: f.write(wv_block(total=0xFFFFFFFF, samples=0) + cell * 400_000 + b"\x01"))
    elif name == "flac0":
        info = struct.pack(">HHHBHB", 4096, 4096, 0, 0, 0, 0) + struct.pack(">II", 44100 << 12 | 1 << 9 | 15 << 4, 441000) + bytes(16)
        write("flac0.flac", lambda f: f.write(b"fLaC\x80" + struct.pack(">I", len(info))[1:] + info + bytes(16 << 20)))
    elif name == "rf64":
        def rf64(f):
            samples, data_at = 8 << 30, 12 + 36 + 24  # after the ds64 and fmt chunks
            ds64 = struct.pack("<4sIQQQI", b"ds64", 28, data_at + samples, samples, samples // 4, 0)
            fmt = struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 2, 44100, 176400, 4, 16)
            f.write(b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + fmt + b"data" + struct.pack("<I", 0xFFFFFFFF))
            # Where a walk stepping over the data by its 32-bit size of all ones would land.
            f.seek(data_at + 8 + (1 << 32))
            f.write(b"fact" + struct.pack("<II", 4, 12345))
            f.truncate(data_at + 8 + samples)
        write("rf64.wav", rf64)
    else:
        return False
    return True

for name in names:
    if image_case(name):
        continue
    if format_case(name):
        continue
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
# Each file is scanned on one worker and on the default number, with and without the deep
# check of the audio.
run() {
    /usr/bin/time -f "%e s %M KiB" "$bin" scan --no-db --quiet "$@" --log "$dir/$name.log" "$file" \
        >/dev/null 2>"$dir/$name.time" || true
    printf '  %-22s' "$(tail -n 1 "$dir/$name.time")"
}
# How long a scan on one worker with the deep check takes to end after an interrupt 0.2 s
# in (0 when it was over by then).
cancel() {
    "$bin" scan --no-db --quiet --jobs 1 --check-audio --log "$dir/$name.log" "$file" \
        >/dev/null 2>&1 &
    local pid=$! start end
    sleep 0.2
    start=$(date +%s%N)
    kill -INT "$pid" 2>/dev/null || start=$(date +%s%N)
    wait "$pid" || true
    end=$(date +%s%N)
    printf '  cancel %s s' "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')"
}
printf '%-10s %12s        %-22s  %-22s  %-22s  %-22s  %s\n' file bytes "--jobs 1" default \
    "--jobs 1 --check-audio" "--check-audio" "interrupted at 0.2 s"
for name in "${names[@]}"; do
    for ext in mp3 m4a flac wv wav; do
        file=$dir/$name.$ext
        [ -e "$file" ] && break
    done
    [ -e "$file" ] || continue  # made and measured by a block of its own
    printf '%-10s %12s bytes' "$name" "$(stat -c %s "$file")"
    run --jobs 1
    run
    run --jobs 1 --check-audio
    run --check-audio
    cancel
    echo
done

# ---- the log: what the log writer holds for one file of millions of findings, and what
# the log viewer takes to open the text log of it ----
if [[ " ${names[*]} " == *" vclog "* ]]; then
    deep=$dir
    for letter in d e f g; do deep=$deep/$(printf "$letter%.0s" {1..120}); done
    mkdir -p "$deep"
    file=$deep/vclog.flac
    [ -e "$file" ] || python3 - "$file" <<'PY'
import struct, sys
# STREAMINFO, then a Vorbis comment block as large as a block can be, of empty comments
# (each a length of 0: "Missing = in FLAC Comment" for every one).
info = struct.pack(">HHHBHB", 4096, 4096, 0, 0, 0, 0) + struct.pack(">II", 44100 << 12 | 1 << 9 | 15 << 4, 0) + bytes(16)
count = ((1 << 24) - 1 - 9) // 4
comments = struct.pack("<I", 1) + b"v" + struct.pack("<I", count) + bytes(4 * count)
with open(sys.argv[1], "wb") as f:
    f.write(b"fLaC" + struct.pack(">I", len(info)) + info)
    f.write(struct.pack(">I", 0x84 << 24 | len(comments)) + comments + bytes(16))
PY
    printf 'vclog %12s bytes, path of %s characters\n' "$(stat -c %s "$file")" "${#file}"
    for format in text jsonl; do
        log=$dir/vclog.$format
        printf '  %-5s' "$format"
        for options in "--jobs 1" "" "--jobs 1 --check-audio" "--check-audio"; do
            # shellcheck disable=SC2086 # the options are words
            /usr/bin/time -f "%e s %M KiB" "$bin" scan --no-db --quiet $options --format "$format" \
                --log "$log" "$file" >/dev/null 2>"$dir/vclog.time" || true
            printf '  %-22s' "$(tail -n 1 "$dir/vclog.time")"
        done
        printf '  (a log of %s bytes)\n' "$(stat -c %s "$log")"
    done
    gui=${VELLICOR_GUI:-$(dirname "$bin")/vellicor-gui}
    if [ -x "$gui" ]; then
        mkdir -p "$dir/vclog-config/vellicor"
        printf 'LogPath = "%s"\nFirstTimeUsage = false\n' "$dir/vclog.text" \
            >"$dir/vclog-config/vellicor/preferences.toml"
        XDG_CONFIG_HOME=$dir/vclog-config QT_QPA_PLATFORM=offscreen /usr/bin/time \
            -f "%e s %M KiB" "$gui" --view-log-and-quit >/dev/null 2>"$dir/vclog.time" || true
        printf '  log viewer opening the text log       %s\n' "$(tail -n 1 "$dir/vclog.time")"
    fi
fi
