#!/usr/bin/python3
"""One very large sparse file of each format family, scanned with the deep check at one
worker beside cat of the same file to /dev/null, warm cache (the holes read as zeros at
memory speed, so cat is the fastest any reader can be). Each file is 8 GiB:
  mp3 flac ogg opus wv ape  a second of encoder output (a made-up header for ape), then
                            zeros to the end: the stream is lost at once and the rest of
                            the file is searched for it
  m4a                       a second of AAC whose mdat is widened to the end of the file
  wav                       RF64 of 16-bit stereo PCM, all silence
  dsf dff                   DSD64 stereo, every byte of its samples zero
  aiff                      16-bit stereo PCM of silence, 4 GiB: the most its 32-bit sizes
                            can describe
Prints, for each, the median wall time of the scan and of cat over RUNS interleaved rounds
(default 3), the median of the rounds' ratios, and the scan's peak memory.

Usage: bench/big_files.py [NAME...]   (default all). VELLICOR picks the binary (default
build/vellicor); BENCH_DIR keeps the files (made again only when missing), else they are
made in a temporary folder under SCRATCH (or the system's) and removed. Needs sox, lame,
flac, oggenc, opusenc, wavpack and ffmpeg.
"""
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import wave

VELLICOR = os.environ.get("VELLICOR", "build/vellicor")
RUNS = int(os.environ.get("RUNS", "3"))
SIZE = 8 << 30
NAMES = ["mp3", "flac", "ogg", "opus", "wv", "ape", "m4a", "wav", "aiff", "dsf", "dff"]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def noise_wav(path):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(os.urandom(44100 * 4))


def zeros_after(path, size=SIZE):
    with open(path, "r+b") as f:
        f.truncate(size)


def widen_mdat(path):
    """Makes the last atom, mdat, reach the end of an 8 GiB file: the 8-byte free atom
    ffmpeg leaves before it and its header become one 64-bit mdat header."""
    data = open(path, "rb").read()
    at = data.rfind(b"free")
    if at < 4 or data[at + 4 + 4:at + 8 + 4] != b"mdat":
        raise SystemExit("m4a: no free atom before the mdat to widen it with")
    start = at - 4
    with open(path, "r+b") as f:
        f.seek(start)
        f.write(struct.pack(">I4sQ", 1, b"mdat", SIZE - start))
        f.truncate(SIZE)


def write_rf64(path):
    data_at = 12 + 36 + 24
    samples = SIZE - data_at - 8
    ds64 = struct.pack("<4sIQQQI", b"ds64", 28, SIZE - 8, samples, samples // 4, 0)
    fmt = struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 2, 44100, 176400, 4, 16)
    with open(path, "wb") as f:
        f.write(b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + fmt + b"data" +
                struct.pack("<I", 0xFFFFFFFF))
        f.truncate(SIZE)


def write_aiff(path):
    # 80-bit extended 44100: exponent 16398, mantissa 0xAC44 << 48.
    rate = struct.pack(">HQ", 16398, 0xAC44 << 48)
    size = (0xFFFFFFFF - 4 - 26 - 16) & ~3  # FORM body: type, COMM, SSND header and data
    frames = size // 4
    comm = struct.pack(">4sIhIh", b"COMM", 18, 2, frames, 16) + rate
    ssnd = struct.pack(">4sIII", b"SSND", 8 + frames * 4, 0, 0)
    with open(path, "wb") as f:
        f.write(struct.pack(">4sI4s", b"FORM", 4 + len(comm) + len(ssnd) + frames * 4, b"AIFF"))
        f.write(comm + ssnd)
        f.truncate(8 + 4 + len(comm) + len(ssnd) + frames * 4)


def write_dsf(path):
    block = 4096
    body = (SIZE - 28 - 52 - 12) // (2 * block) * 2 * block
    per_channel = body // 2
    fmt = struct.pack("<4sQIIIIIIQII", b"fmt ", 52, 1, 0, 2, 2, 2822400, 1, per_channel * 8,
                      block, 0)
    total = 28 + 52 + 12 + body
    with open(path, "wb") as f:
        f.write(struct.pack("<4sQQQ", b"DSD ", 28, total, 0) + fmt +
                struct.pack("<4sQ", b"data", 12 + body))
        f.truncate(total)


def write_dff(path):
    def chunk(cid, body):
        return struct.pack(">4sQ", cid, len(body)) + body + (b"\0" if len(body) % 2 else b"")

    prop = b"SND " + chunk(b"FS  ", struct.pack(">I", 2822400)) + \
        chunk(b"CHNL", struct.pack(">H", 2) + b"SLFTSRGT") + \
        chunk(b"CMPR", b"DSD " + bytes([14]) + b"not compressed" + b"\0")
    head = b"DSD " + chunk(b"FVER", struct.pack(">I", 0x01050000)) + chunk(b"PROP", prop)
    samples = (SIZE - 12 - len(head) - 12) & ~1
    with open(path, "wb") as f:
        f.write(struct.pack(">4sQ", b"FRM8", len(head) + 12 + samples) + head +
                struct.pack(">4sQ", b"DSD ", samples))
        f.truncate(12 + len(head) + 12 + samples)


def write_ape(path, wav):
    """A Monkey's Audio 3.99 descriptor and header for the second of samples, stored raw."""
    raw = open(wav, "rb").read()
    wav_header, samples = raw[:44], raw[44:]
    blocks = len(samples) // 4
    data_start = 52 + 24 + 4 + len(wav_header)
    descriptor = struct.pack("<4sHHIIIIIII16s", b"MAC ", 3990, 0, 52, 24, 4, len(wav_header),
                             len(samples), 0, 0, bytes(16))
    header = struct.pack("<HHIIIHHI", 2000, 0, 73728, blocks, 1, 16, 2, 44100)
    with open(path, "wb") as f:
        f.write(descriptor + header + struct.pack("<I", data_start) + wav_header + samples)
    zeros_after(path)


def make(name, folder, wav):
    path = os.path.join(folder, "big." + name)
    if os.path.exists(path):
        return path
    part = path + ".part"
    if name == "mp3":
        run("lame", "--quiet", wav, part)
    elif name == "flac":
        run("flac", "--silent", "-o", part, wav)
    elif name == "ogg":
        run("oggenc", "-Q", "-o", part, wav)
    elif name == "opus":
        run("opusenc", "--quiet", wav, part)
    elif name == "wv":
        run("wavpack", "-q", "-y", wav, "-o", part)
    elif name == "m4a":
        run("ffmpeg", "-v", "quiet", "-i", wav, "-c:a", "aac", "-movflags", "+faststart", "-f",
            "mp4", part)
    if name in ("mp3", "flac", "ogg", "opus", "wv"):
        zeros_after(part)
    elif name == "m4a":
        widen_mdat(part)
    elif name == "ape":
        write_ape(part, wav)
    else:
        {"wav": write_rf64, "aiff": write_aiff, "dsf": write_dsf, "dff": write_dff}[name](part)
    os.rename(part, path)
    return path


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def peak_of(command):
    """The peak memory of one run, in MiB, from GNU time."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=False).stderr
    return int(out.strip().splitlines()[-1]) / 1024


def bench(folder, names):
    wav = os.path.join(folder, "second.wav")
    if not os.path.exists(wav):
        noise_wav(wav)
    log = os.path.join(folder, "log.txt")
    print(f"{os.cpu_count()} processors, load {os.getloadavg()[0]:.1f}; --check-audio --jobs 1")
    print(f"{'file':10} {'GiB':>5} {'scan s':>8} {'cat s':>8} {'scan/cat':>9} {'peak MiB':>9}")
    for name in names:
        path = make(name, folder, wav)
        scan = [VELLICOR, "scan", "--no-db", "-qq", "--check-audio", "--jobs", "1", "--log", log,
                path]
        cat = ["cat", path]
        timed(cat)
        a, b, ratio = [], [], []
        for _ in range(RUNS):
            a.append(timed(scan))
            b.append(timed(cat))
            ratio.append(a[-1] / b[-1])
        print(f"big.{name:6} {os.path.getsize(path) / 2**30:5.1f} {statistics.median(a):8.2f} "
              f"{statistics.median(b):8.2f} {statistics.median(ratio):9.2f} "
              f"{peak_of(scan):9.1f}", flush=True)
        drop_cached(path)


def drop_cached(path):
    """Gives the file's cached pages back, so that eight gigabytes of zeros a file do not
    push everything else out of the page cache."""
    fd = os.open(path, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)


def main():
    names = sys.argv[1:] or NAMES
    for n in names:
        if n not in NAMES:
            raise SystemExit(f"big_files: no file named {n} (one of {' '.join(NAMES)})")
    kept = os.environ.get("BENCH_DIR")
    if kept:
        os.makedirs(kept, exist_ok=True)
        bench(kept, names)
    else:
        with tempfile.TemporaryDirectory(dir=os.environ.get("SCRATCH")) as folder:
            bench(folder, names)


if __name__ == "__main__":
    main()
