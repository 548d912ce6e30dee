#!/usr/bin/python3
"""What one scan reads of each audio file: opens, read calls, bytes read and distinct bytes
(bytes read more than once are the difference), from an strace of the scan.

Usage: bench/read_pass.py [SCAN OPTION...] -- FILE... (or @LIST, a file of paths, one a line)
e.g. bench/read_pass.py --check-audio -- a.flac b.mp3. Prints one line per file (up to 40
files) and a total per extension. VELLICOR picks the binary
(default build/vellicor). Needs strace.
"""
import collections
import os
import re
import subprocess
import sys
import tempfile

VELLICOR = os.environ.get("VELLICOR", "build/vellicor")
CALL = re.compile(r'^(\d+\s+)?(openat|pread64|read|close)\((?:AT_FDCWD, )?(\d+)?<?([^>,]*)>?'
                  r'(?:, .*?, (\d+)(?:, (\d+))?)?.*\) = (-?\d+)')


def trace(options, paths):
    with tempfile.TemporaryDirectory(dir=os.environ.get("SCRATCH")) as scratch:
        out = os.path.join(scratch, "trace")
        subprocess.run(["strace", "-f", "-y", "-qq", "-s0", "-o", out,
                        "-e", "trace=openat,pread64,read",
                        VELLICOR, "scan", "--no-db", "-qq", "--jobs", "1", *options,
                        "--log", os.path.join(scratch, "log"), *paths],
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            return f.read().splitlines()


def summarise(lines, paths):
    wanted = {os.path.realpath(p): p for p in paths}
    stats = {p: {"opens": 0, "calls": 0, "bytes": 0, "ranges": []} for p in paths}
    for line in lines:
        m = re.search(r'openat\(AT_FDCWD<[^>]*>, "([^"]*)"', line)
        if m:
            path = os.path.realpath(m.group(1)) if not m.group(1).startswith("/") else m.group(1)
            if path in wanted and not line.rstrip().endswith(("ENOENT)", "No such file or directory)")):
                stats[wanted[path]]["opens"] += 1
            continue
        m = re.search(r'(pread64|read)\(\d+<([^>]*)>, [^,]*, (\d+)(?:, (\d+))?\) = (-?\d+)', line)
        if not m or m.group(2) not in wanted:
            continue
        s = stats[wanted[m.group(2)]]
        got = int(m.group(5))
        s["calls"] += 1
        if got > 0:
            s["bytes"] += got
            if m.group(4) is not None:
                s["ranges"].append((int(m.group(4)), int(m.group(4)) + got))
    for s in stats.values():
        distinct, end = 0, 0
        for a, b in sorted(s["ranges"]):
            if b > end:
                distinct += b - max(a, end)
                end = b
        s["distinct"] = distinct
    return stats


def main():
    args = sys.argv[1:]
    cut = args.index("--") if "--" in args else 0
    options, names = args[:cut], args[cut + 1 if "--" in args else 0:]
    paths = []
    for name in names:
        if name.startswith("@"):
            with open(name[1:]) as f:
                paths += [os.path.abspath(line.rstrip("\n")) for line in f if line.strip()]
        else:
            paths.append(os.path.abspath(name))
    stats = summarise(trace(options, paths), paths)
    totals = collections.defaultdict(lambda: collections.Counter())
    for p in paths:
        s = stats[p]
        ext = os.path.splitext(p)[1].lower() or "(none)"
        t = totals[ext]
        t["files"] += 1
        t["size"] += os.path.getsize(p)
        for key in ("opens", "calls", "bytes", "distinct"):
            t[key] += s[key]
        if len(paths) <= 40:
            print(f"{s['opens']} opens {s['calls']:5} reads {s['bytes']:10} bytes "
                  f"{s['distinct']:10} distinct {os.path.getsize(p):10} size  {p}")
    print(f"{'ext':6} {'files':>6} {'opens/f':>8} {'reads/f':>8} {'read/size':>10} "
          f"{'again/size':>10}")
    for ext, t in sorted(totals.items()):
        print(f"{ext:6} {t['files']:6} {t['opens'] / t['files']:8.2f} "
              f"{t['calls'] / t['files']:8.2f} {t['bytes'] / t['size']:10.3f} "
              f"{(t['bytes'] - t['distinct']) / t['size']:10.3f}")


if __name__ == "__main__":
    main()
