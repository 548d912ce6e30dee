#!/usr/bin/python3
"""Builds the cover set: TRACKS tracks (default 300), each with a cover of its own between
1000 x 1000 and 2976 x 2976 pixels (PNG, baseline JPEG or progressive JPEG), in MP3, FLAC,
M4A and Ogg Vorbis files, as a collection ripped with full-size art would have them.

The pictures are gradients under noise, so that they compress about as photos do (PNG
about 2 bytes a pixel, JPEG at quality 90 about 0.35): ffmpeg draws them, cjpeg
(libjpeg-turbo-progs) codes the JPEG ones. One short source file
per format is encoded once; every track is a copy of it, tagged by mutagen.

Usage: bench/cover_set.py FOLDER [TRACKS]
"""
import os
import random
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import mutagen
from mutagen.flac import Picture
from mutagen.id3 import APIC, ID3, TIT2
from mutagen.mp4 import MP4, MP4Cover
import base64

ROOT = sys.argv[1]
TRACKS = int(sys.argv[2]) if len(sys.argv) > 2 else 300
SEEDS = os.path.join(ROOT, ".seeds")  # hidden: the scan skips names beginning with "."
FFMPEG = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y"]
FORMATS = ["mp3", "flac", "m4a", "ogg"]
PICTURES = ["png", "jpeg", "png", "progressive", "jpeg"]


def run(args):
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL)


def encode_seed(ext):
    wav = os.path.join(SEEDS, "seed.wav")
    out = os.path.join(SEEDS, "seed." + ext)
    encoders = {
        "mp3": ["lame", "--quiet", "-b", "192", wav, out],
        "flac": ["flac", "--silent", "-5", "-f", "-o", out, wav],
        "m4a": FFMPEG + ["-i", wav, "-c:a", "aac", "-b:a", "192k", out],
        "ogg": ["oggenc", "--quiet", "-q", "5", "-o", out, wav],
    }
    run(encoders[ext])
    return out


def picture(n, side, kind):
    """Track n's cover: its own gradient, so that no two tracks share their art."""
    noise = ":".join(f"{c}='{c}(X,Y)+random({i})*24'" for i, c in enumerate("rgb"))
    source = f"gradients=s={side}x{side}:seed={n}:n=5,format=rgb24,geq={noise}"
    base = os.path.join(SEEDS, f"{n}")
    if kind == "png":
        # Filters chosen row by row, as most encoders do.
        run(FFMPEG + ["-f", "lavfi", "-i", source, "-frames:v", "1", "-pred", "mixed",
                      base + ".png"])
        path = base + ".png"
    else:
        run(FFMPEG + ["-f", "lavfi", "-i", source, "-frames:v", "1", "-c:v", "ppm", "-f",
                      "image2", base + ".ppm"])
        path = base + ".jpg"
        extra = ["-progressive"] if kind == "progressive" else []
        run(["cjpeg", "-quality", "90", *extra, "-outfile", path, base + ".ppm"])
        os.remove(base + ".ppm")
    data = open(path, "rb").read()
    os.remove(path)
    return data


def tag(path, ext, title, cover):
    png = cover[:4] == b"\x89PNG"
    mime = "image/png" if png else "image/jpeg"
    if ext == "mp3":
        f = ID3()
        f.add(TIT2(encoding=3, text=title))
        f.add(APIC(encoding=3, mime=mime, type=3, desc="", data=cover))
        f.save(path)
        return
    if ext == "m4a":
        f = MP4(path)
        f["\xa9nam"] = [title]
        kind = MP4Cover.FORMAT_PNG if png else MP4Cover.FORMAT_JPEG
        f["covr"] = [MP4Cover(cover, imageformat=kind)]
        f.save()
        return
    f = mutagen.File(path)
    f["title"] = title
    p = Picture()
    p.type, p.mime, p.data = 3, mime, cover
    if ext == "flac":
        f.add_picture(p)
    else:  # Vorbis comments carry the picture block in base64
        f["metadata_block_picture"] = [base64.b64encode(p.write()).decode("ascii")]
    f.save()


def main():
    os.makedirs(SEEDS, exist_ok=True)
    run(FFMPEG + ["-f", "lavfi", "-i", "anoisesrc=d=4:c=pink:a=0.2", "-ac", "2", "-ar", "44100",
                  "-sample_fmt", "s16", "-bitexact", os.path.join(SEEDS, "seed.wav")])
    seeds = {ext: encode_seed(ext) for ext in FORMATS}
    rng = random.Random(2976)
    jobs = []
    for n in range(TRACKS):
        ext = FORMATS[n % len(FORMATS)]
        folder = os.path.join(ROOT, f"Album {n // 12:02d} ({ext})")
        path = os.path.join(folder, f"{n % 12 + 1:02d} Track {n + 1}.{ext}")
        jobs.append((n, ext, path, rng.randrange(1000, 2977), PICTURES[rng.randrange(5)]))

    def make(job):
        n, ext, path, side, kind = job
        if kind == "png" and ext in ("flac", "ogg"):
            side = min(side, 2600)  # a FLAC picture block holds at most 16 MiB
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(seeds[ext], path)
        tag(path, ext, f"Track {n + 1}", picture(n, side, kind))

    with ThreadPoolExecutor(min(6, os.cpu_count() or 1)) as pool:
        list(pool.map(make, jobs))
    shutil.rmtree(SEEDS)


if __name__ == "__main__":
    main()
