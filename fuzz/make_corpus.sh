#!/usr/bin/env bash
# Makes the seed corpora in fuzz/corpus/<target>/: a few small files of every format, from
# the encoders and taggers of the test set-up (scripts/setup.sh --tests) and, for formats
# without a Debian encoder (DSF, DFF, Monkey's Audio), built byte by byte. Seeds are kept
# to a few kilobytes: a fraction of a second of 8 kHz mono audio.
set -euo pipefail
cd "$(dirname "$0")"
out=corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
png=../tests/data/mp4/tiny.png
jpg=../tests/data/mp4/tiny.jpg

mkdir -p "$out"/{mp3,mp4,flac,ogg,wav,aiff,dsf,dff,ape,wv,fields,png}
sox -n -r 8000 -c 1 -b 16 "$work/a.wav" synth 0.05 sine 440
echo "Words" > "$work/lyrics.txt"
sox -n -r 8000 -c 2 -b 16 "$work/st.wav" synth 0.03 sine 440

# MPEG audio: bare frames, an ID3v2.3 and an ID3v2.4 tag with the frames field checks look
# at, an ID3v1 tag, and the test set's own tagged file.
lame --quiet -b 8 --resample 8 "$work/a.wav" "$out/mp3/bare.mp3"
cp "$out/mp3/bare.mp3" "$out/mp3/v23.mp3"
eyeD3 -Q --to-v2.3 -t "Title" -a "Artist" -A "Album" -n 3 -Y 2020 -G "Rock" \
    --add-comment "Comment:d:eng" --add-popularity "a@b.c:128:3" --user-text-frame "desc:value" --url-frame "WOAR:http://a.b/" \
    --add-image "$png:FRONT_COVER" "$out/mp3/v23.mp3" >/dev/null
cp "$out/mp3/bare.mp3" "$out/mp3/v24.mp3"
eyeD3 -Q --to-v2.4 -t "T" --release-date 2020-01-02 --add-lyrics "$work/lyrics.txt:d:eng" \
    --add-image "$jpg:OTHER" --user-url-frame "d:http://x.y/" "$out/mp3/v24.mp3" >/dev/null
cp "$out/mp3/bare.mp3" "$out/mp3/v1.mp3"
id3v2 -1 -t "Title" -a "Artist" -y 1999 "$out/mp3/v1.mp3"
cp ../tests/data/mp3/eyed3-v24.mp3 "$out/mp3/"

# MPEG-4: AAC with items and artwork.
ffmpeg -v error -y -i "$work/a.wav" -c:a aac -b:a 8k "$out/mp4/aac.m4a"
cp "$out/mp4/aac.m4a" "$work/t.m4a"
AtomicParsley "$work/t.m4a" --title "T" --artist "A" --tracknum 1/2 --disk 1/1 --genre Rock \
    --year 2020 --comment "c" --artwork "$png" --compilation true --bpm 120 \
    -o "$out/mp4/items.m4a" >/dev/null

# FLAC: Vorbis comments and a picture; Ogg Vorbis and Opus with comments.
flac -s -f -T TITLE=T -T ARTIST=A -T DATE=2020 --picture="$png" "$work/a.wav" -o "$out/flac/tagged.flac"
flac -s -f "$work/st.wav" -o "$out/flac/bare.flac"
oggenc -Q -q 0 -t T -a A -c "COMMENT=c" "$work/a.wav" -o "$out/ogg/vorbis.ogg"
opusenc --quiet --bitrate 6 --title T --artist A --picture "$png" "$work/a.wav" "$out/ogg/opus.opus"

# WAV and AIFF, plain and with an ID3v2 chunk; AIFC.
cp "$work/a.wav" "$out/wav/plain.wav"
ffmpeg -v error -y -i "$work/a.wav" -metadata title=T -metadata artist=A -write_id3v2 1 \
    "$out/wav/id3.wav" 2>/dev/null || true
sox "$work/a.wav" "$out/aiff/plain.aiff"
ffmpeg -v error -y -i "$work/a.wav" -metadata title=T -write_id3v2 1 "$out/aiff/id3.aiff"
sox "$work/a.wav" -t aifc -e signed-integer "$out/aiff/plain.aifc"

# WavPack, lossless and hybrid, with an APEv2 tag.
wavpack -q -y -w "Title=T" -w "Artist=A" "$work/a.wav" -o "$out/wv/tagged.wv"
wavpack -q -y -b24 "$work/st.wav" -o "$out/wv/hybrid.wv"

# DSF, DFF and Monkey's Audio, built from their layouts.
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]

def id3v23(title):
    text = b"\x00" + title
    frame = b"TIT2" + struct.pack(">I", len(text)) + b"\x00\x00" + text
    size = len(frame)
    ss = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\x03\x00\x00" + ss + frame

# DSF: DSD chunk, fmt chunk (52 bytes), data chunk, ID3v2 tag at the metadata pointer.
audio = bytes([0x69]) * 4096 * 2
fmt = b"fmt " + struct.pack("<QIIIIIIQI4x", 52, 1, 0, 2, 2, 2822400, 1, 4096 * 8, 4096)
data = b"data" + struct.pack("<Q", 12 + len(audio)) + audio
tag = id3v23(b"DSF title")
meta = 28 + len(fmt) + len(data)
total = meta + len(tag)
dsd = b"DSD " + struct.pack("<QQQ", 28, total, meta)
open(f"{out}/dsf/tagged.dsf", "wb").write(dsd + fmt + data + tag)

# DFF: FRM8 form with FVER, PROP (FS, CHNL, CMPR), a DSD sound chunk and an ID3 chunk.
def chunk(ident, body):
    return ident + struct.pack(">Q", len(body)) + body + (b"\x00" if len(body) % 2 else b"")
props = (chunk(b"FS  ", struct.pack(">I", 2822400)) +
         chunk(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT") +
         chunk(b"CMPR", b"DSD \x0enot compressed\x00"))
body = (b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) +
        chunk(b"PROP", b"SND " + props) + chunk(b"DSD ", bytes([0x69]) * 2048) +
        chunk(b"ID3 ", id3v23(b"DFF title")))
open(f"{out}/dff/tagged.dff", "wb").write(b"FRM8" + struct.pack(">Q", len(body)) + body)

# Monkey's Audio: a descriptor-layout header (52 bytes: no seek table, no stored WAV
# header, 1024 bytes of frame data), the header, the frames and an APEv2 tag.
def ape_item(key, value, flags=0):
    return struct.pack("<II", len(value), flags) + key + b"\x00" + value
def ape_tag(items):
    area = b"".join(items)
    def block(flags):
        return b"APETAGEX" + struct.pack("<IIII8x", 2000, len(area) + 32, len(items), flags)
    return block(0xA0000000) + area + block(0x80000000)
descriptor = b"MAC " + struct.pack("<HH", 3990, 0) + struct.pack("<IIIIIII", 52, 24, 0, 0, 1024, 0, 0) + bytes(16)
header = struct.pack("<HHIIIHHI", 2000, 0, 73728, 73728, 1, 16, 1, 8000)
frames = bytes(1024)
items = [ape_item(b"Title", b"T"), ape_item(b"Artist", b"A"),
         ape_item(b"Cover Art (Front)", b"front.png\x00" + open("../tests/data/mp4/tiny.png", "rb").read(), 2)]
open(f"{out}/ape/tagged.ape", "wb").write(descriptor + header + frames + ape_tag(items))
v1 = b"TAG" + b"T".ljust(30, b"\x00") + b"A".ljust(30, b"\x00") + bytes(30) + b"2020" + bytes(30) + b"\x00"
open(f"{out}/ape/id3v1.ape", "wb").write(descriptor + header + frames + ape_tag(items[:1]) + v1)
PY

# Field checks: the format choice and a few script bytes ahead of real cover art.
printf '\x00\x05' | cat - "$png" > "$out/fields/png"
printf '\x01\x05' | cat - "$jpg" > "$out/fields/jpeg"
# The PNG walk against libpng: plain images of a few colour types (named without an
# extension, as the field seeds are, so that the tests that scan every seed as audio leave
# them out).
cp "$png" "$out/png/tiny"
for fmt in rgb24 rgba gray pal8 monob; do
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc=s=40x24" -frames:v 1 \
        -pix_fmt "$fmt" -pred mixed -c:v png -f image2pipe - >"$out/png/$fmt"
done
ls -l "$out"/*/ | awk '{ s += $5 } END { print s " bytes of seeds" }'
