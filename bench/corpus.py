#!/usr/bin/python3
"""Builds a benchmark collection: artist/album/track folders of every audio extension the
scanner reads, made by Debian's encoders and taggers (lame, flac, vorbis-tools,
opus-tools, wavpack, ffmpeg, sox, mutagen), some with cover art.

Each album is one format. A few source files per format are encoded once; every track is a
copy of one of them, tagged on its own by mutagen, so thousands of files take a minute.
DSF, DFF and Monkey's Audio have no encoder in Debian: their files are written here
(header, chunk layout and silent audio), then tagged by mutagen like the rest.

Usage: bench/corpus.py FOLDER [FILES]   (default 3000 files)
With UNIQUE_COVERS=1 every track's cover differs by a comment (same pixels, other bytes),
as if no two tracks shared their art.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib
from concurrent.futures import ThreadPoolExecutor

import mutagen
from mutagen.apev2 import APEv2
from mutagen.id3 import APIC, COMM, ID3, TALB, TCON, TDRC, TIT2, TPE1, TRCK
from mutagen.mp4 import MP4, MP4Cover
from mutagen.flac import FLAC, Picture

ROOT = sys.argv[1]
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
TRACKS_PER_ALBUM = 12
SEEDS = os.path.join(ROOT, ".seeds")  # hidden: the scan skips names beginning with "."
FFMPEG = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y"]

# Albums cycle through this list, so common formats get more albums.
FORMATS = ["mp3", "flac", "m4a", "mp3", "flac", "m4a", "mp3", "ogg", "opus", "mp3", "flac",
           "m4a", "wv", "mp2", "oga", "m4b", "mp4", "m4v", "wav", "aiff", "aif", "aifc", "dsf",
           "dff", "ape", "mp3", "flac"]
DURATIONS = [6, 12, 20]  # seconds, one source file each


def run(args):
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL)


def pcm(seconds, out):
    """Noise under a tone: compresses like music, not like silence."""
    run(FFMPEG + ["-f", "lavfi", "-i", f"anoisesrc=d={seconds}:c=pink:a=0.2", "-f", "lavfi",
                  "-i", f"sine=f=330:d={seconds}", "-filter_complex",
                  "amix=inputs=2,aformat=sample_fmts=s16:channel_layouts=stereo", "-ar", "44100",
                  "-bitexact", "-map_metadata", "-1", out])


def covers():
    """Covers of the sizes found in collections: JPEG baseline, progressive and PNG."""
    made = {}
    for name, size, extra in [("small.jpg", 500, []), ("large.jpg", 1200, []),
                              ("prog.jpg", 800, []),
                              ("cover.png", 600, [])]:
        out = os.path.join(SEEDS, name)
        args = FFMPEG + ["-f", "lavfi", "-i", f"mandelbrot=s={size}x{size}", "-frames:v", "1"]
        if name == "prog.jpg":
            # ffmpeg writes baseline JPEG only: jpegtran (libjpeg-turbo-progs) makes it
            # progressive when present, else the baseline one stays.
            run(args + ["-q:v", "3", out + ".base.jpg"])
            if shutil.which("jpegtran"):
                run(["jpegtran", "-progressive", "-outfile", out, out + ".base.jpg"])
            else:
                shutil.copy(out + ".base.jpg", out)
        else:
            run(args + (["-q:v", "3"] if name.endswith(".jpg") else []) + [out])
        made[name] = open(out, "rb").read()
    return made


def unique(cover, n):
    """The same image with a comment naming track n: a JPEG COM segment or a PNG tEXt chunk."""
    note = f"track {n}".encode()
    if cover[:4] == b"\x89PNG":
        body = b"tEXt" + b"Comment\0" + note
        chunk = struct.pack(">I", len(body) - 4) + body + struct.pack(">I", zlib.crc32(body))
        return cover[:33] + chunk + cover[33:]  # after the signature and IHDR
    return cover[:2] + b"\xff\xfe" + struct.pack(">H", len(note) + 2) + note + cover[2:]


def dsd_bytes(seconds):
    # DSD64 stereo of "silence" (the 0x69 idle pattern); a tenth of the length, as DSD
    # takes 700 KB a second and would make the collection mostly DSD.
    return b"\x69" * (2822400 // 8 * 2 * max(1, seconds // 10))


def write_dsf(out, seconds):
    data = dsd_bytes(seconds)
    block = 4096
    per_channel = len(data) // 2
    blocks = (per_channel + block - 1) // block
    body = data.ljust(blocks * block * 2, b"\x69")
    fmt = struct.pack("<4sQIIIIIIQII", b"fmt ", 52, 1, 0, 2, 2, 2822400, 1, per_channel * 8,
                      block, 0)
    data_chunk = struct.pack("<4sQ", b"data", 12 + len(body)) + body
    total = 28 + len(fmt) + len(data_chunk)
    head = struct.pack("<4sQQQ", b"DSD ", 28, total, 0)
    with open(out, "wb") as f:
        f.write(head + fmt + data_chunk)


def write_dff(out, seconds):
    data = dsd_bytes(seconds)

    def chunk(cid, body):
        pad = b"\0" if len(body) % 2 else b""
        return struct.pack(">4sQ", cid, len(body)) + body + pad

    prop = b"SND " + chunk(b"FS  ", struct.pack(">I", 2822400)) + \
        chunk(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT") + \
        chunk(b"CMPR", b"DSD " + bytes([14]) + b"not compressed" + b"\0") + \
        chunk(b"ABSS", struct.pack(">HBBI", 0, 0, 0, 0)) + chunk(b"LSCO", struct.pack(">H", 0))
    form = b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) + chunk(b"PROP", prop) + \
        chunk(b"DSD ", data)
    with open(out, "wb") as f:
        f.write(chunk(b"FRM8", form))


def write_ape(out, wav):
    """A Monkey's Audio 3.99 file: descriptor, header, seek table, WAV header and the raw
    samples in place of compressed frames (the scanner checks the structure only)."""
    raw = open(wav, "rb").read()
    wav_header, samples = raw[:44], raw[44:]
    blocks_per_frame = 73728
    total_blocks = len(samples) // 4
    frames = (total_blocks + blocks_per_frame - 1) // blocks_per_frame
    seek = b"".join(struct.pack("<I", 0) for _ in range(frames))
    desc_len, header_len = 52, 24
    data_start = desc_len + header_len + len(seek) + len(wav_header)
    frame_len = (len(samples) + frames - 1) // frames
    seek = b"".join(struct.pack("<I", data_start + i * frame_len) for i in range(frames))
    descriptor = struct.pack("<4sHHIIIIIII16s", b"MAC ", 3990, 0, desc_len, header_len,
                             len(seek), len(wav_header), len(samples), 0, 0, bytes(16))
    last = total_blocks - (frames - 1) * blocks_per_frame
    header = struct.pack("<HHIIIHHI", 2000, 0, blocks_per_frame, last, frames, 16, 2, 44100)
    with open(out, "wb") as f:
        f.write(descriptor + header + seek + wav_header + samples)


def encode_seed(ext, seconds):
    wav = os.path.join(SEEDS, f"{seconds}.pcm.wav")
    out = os.path.join(SEEDS, f"{seconds}.{ext}")
    aiff = ["sox", wav]
    encoders = {
        "mp3": ["lame", "--quiet", "-b", "192", wav, out],
        "mp2": FFMPEG + ["-i", wav, "-c:a", "mp2", "-b:a", "192k", out],
        "m4a": FFMPEG + ["-i", wav, "-c:a", "aac", "-b:a", "192k", out],
        "m4b": FFMPEG + ["-i", wav, "-c:a", "aac", "-b:a", "96k", "-f", "ipod", out],
        "mp4": FFMPEG + ["-i", wav, "-c:a", "aac", "-b:a", "160k", "-f", "mp4", out],
        "m4v": FFMPEG + ["-f", "lavfi", "-i", f"testsrc=d={seconds}:s=320x240:r=10", "-i", wav,
                         "-c:v", "mpeg4", "-c:a", "aac", "-shortest", "-f", "mp4", out],
        "flac": ["flac", "--silent", "-5", "-f", "-o", out, wav],
        "ogg": ["oggenc", "--quiet", "-q", "5", "-o", out, wav],
        "oga": ["oggenc", "--quiet", "-q", "4", "-o", out, wav],
        "opus": ["opusenc", "--quiet", "--bitrate", "128", wav, out],
        "wv": ["wavpack", "-q", "-y", "-o", out, wav],
        "wav": FFMPEG + ["-i", wav, "-c:a", "pcm_s16le", out],
        "aiff": aiff + [out],
        "aif": aiff + [out],
        "aifc": aiff + ["-t", "aifc", out],
    }
    if ext == "dsf":
        write_dsf(out, seconds)
    elif ext == "dff":
        write_dff(out, seconds)
    elif ext == "ape":
        write_ape(out, wav)
    else:
        run(encoders[ext])
    return out


def tag(path, ext, title, artist, album, track, cover):
    """Tags one file the way taggers do, with the cover (if any) as front cover."""
    if ext in ("m4a", "m4b", "mp4", "m4v"):
        f = MP4(path)
        f["\xa9nam"], f["\xa9ART"], f["\xa9alb"] = [title], [artist], [album]
        f["trkn"], f["\xa9day"], f["\xa9gen"] = [(track, TRACKS_PER_ALBUM)], ["2019"], ["Rock"]
        if cover:
            kind = MP4Cover.FORMAT_PNG if cover[:4] == b"\x89PNG" else MP4Cover.FORMAT_JPEG
            f["covr"] = [MP4Cover(cover, imageformat=kind)]
        f.save()
    elif ext in ("flac", "ogg", "oga", "opus"):
        f = mutagen.File(path)
        f["title"], f["artist"], f["album"] = title, artist, album
        f["tracknumber"], f["date"], f["genre"] = str(track), "2019", "Rock"
        if cover and ext == "flac":
            p = Picture()
            p.type, p.data = 3, cover
            p.mime = "image/png" if cover[:4] == b"\x89PNG" else "image/jpeg"
            f.add_picture(p)
        f.save()
    elif ext in ("wv", "ape"):
        f = APEv2()
        f["Title"], f["Artist"], f["Album"] = title, artist, album
        f["Track"], f["Year"] = str(track), "2019"
        f.save(path)
    else:  # ID3v2: MP3/MP2, WAV, AIFF, DSF, DFF
        if ext in ("mp3", "mp2"):
            f = ID3()
        else:
            f = mutagen.File(path)
            f.add_tags()
            f = f.tags
        f.add(TIT2(encoding=3, text=title))
        f.add(TPE1(encoding=3, text=artist))
        f.add(TALB(encoding=3, text=album))
        f.add(TRCK(encoding=3, text=f"{track}/{TRACKS_PER_ALBUM}"))
        f.add(TDRC(encoding=3, text="2019"))
        f.add(TCON(encoding=3, text="Rock"))
        f.add(COMM(encoding=3, lang="eng", desc="", text="bench"))
        if cover and ext in ("mp3", "mp2"):
            mime = "image/png" if cover[:4] == b"\x89PNG" else "image/jpeg"
            f.add(APIC(encoding=3, mime=mime, type=3, desc="", data=cover))
        f.save(path)


def main():
    os.makedirs(SEEDS, exist_ok=True)
    rng = random.Random(2024)
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        list(pool.map(lambda s: pcm(s, os.path.join(SEEDS, f"{s}.pcm.wav")), DURATIONS))
        art = covers()
        list(pool.map(lambda job: encode_seed(*job),
                      [(e, s) for e in sorted(set(FORMATS)) for s in DURATIONS]))
    cover_choices = [None, None, art["small.jpg"], art["large.jpg"], art["prog.jpg"],
                     art["cover.png"]]
    jobs = []
    for n in range(COUNT):
        album_no, track = divmod(n, TRACKS_PER_ALBUM)
        ext = FORMATS[album_no % len(FORMATS)]
        artist = f"Artist {album_no // 4:03d}"
        album = f"Album {album_no % 4} ({ext})"
        folder = os.path.join(ROOT, artist, album)
        path = os.path.join(folder, f"{track + 1:02d} Track {track + 1}.{ext}")
        if track == 0:
            os.makedirs(folder, exist_ok=True)
            cover = cover_choices[rng.randrange(len(cover_choices))]
        seed = os.path.join(SEEDS, f"{DURATIONS[rng.randrange(len(DURATIONS))]}.{ext}")
        jobs.append((seed, path, ext, f"Track {track + 1}", artist, album, track + 1, cover))

    def make(job):
        seed, path, ext, title, artist, album, track, cover = job
        shutil.copyfile(seed, path)
        if cover and os.environ.get("UNIQUE_COVERS") == "1":
            cover = unique(cover, path)
        tag(path, ext, title, artist, album, track, cover)

    with ThreadPoolExecutor(os.cpu_count()) as pool:
        list(pool.map(make, jobs))
    shutil.rmtree(SEEDS)


if __name__ == "__main__":
    main()
