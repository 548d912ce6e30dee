#!/usr/bin/python3
"""The scan of a folder beside its I/O floor, warm cache: the floor opens each file, copies
into memory the distinct byte ranges a traced scan of it read (bench/read_pass.py traces
one worker's scan) and closes it, on as many threads as the scan has workers
(bench/io_floor.cpp). Runs the scan and the floor in turn, RUNS rounds (default 9), and
prints the median wall time of each and the median of the rounds' ratios, at one worker
and at the default (one per processor).

Usage: bench/io_floor.py [FOLDER] [SCAN OPTION...]   (default /tmp/vellicor-collection,
made by bench/corpus.py when missing). VELLICOR picks the binary (default build/vellicor),
CXX the compiler of the floor, SCRATCH the folder of the temporary files. Needs strace.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import read_pass  # noqa: E402

VELLICOR = os.environ.get("VELLICOR", "build/vellicor")
RUNS = int(os.environ.get("RUNS", "9"))


def merged(ranges):
    out = []
    for a, b in sorted(ranges):
        if out and a <= out[-1][1]:
            out[-1][1] = max(out[-1][1], b)
        else:
            out.append([a, b])
    return out


def wall(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    args = sys.argv[1:]
    root = args.pop(0) if args and not args[0].startswith("-") else "/tmp/vellicor-collection"
    if not os.path.isdir(root):
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "corpus.py"), root, "3000"],
                       check=True)
    paths = sorted(os.path.join(d, n) for d, ds, ns in os.walk(root) for n in ns
                   if not n.startswith(".") and "/." not in d[len(root):])
    with tempfile.TemporaryDirectory(dir=os.environ.get("SCRATCH")) as work:
        floor = os.path.join(work, "io_floor")
        subprocess.run([os.environ.get("CXX", "c++"), "-O2", "-std=c++20", "-pthread",
                        os.path.join(HERE, "io_floor.cpp"), "-o", floor], check=True)
        stats = read_pass.summarise(read_pass.trace(args, paths), paths)
        listing = os.path.join(work, "ranges")
        distinct = 0
        with open(listing, "w") as f:
            for p in paths:
                ranges = merged(stats[p]["ranges"])
                distinct += sum(b - a for a, b in ranges)
                f.write(p + "\t" + ",".join(f"{a}-{b}" for a, b in ranges) + "\n")
        size = sum(os.path.getsize(p) for p in paths)
        subprocess.run(["cat", *paths], stdout=subprocess.DEVNULL, check=False)  # warm
        log = os.path.join(work, "log")
        print(f"{len(paths)} files, {size / 2**20:.0f} MiB, distinct bytes read "
              f"{distinct / 2**20:.1f} MiB, {os.cpu_count()} processors, "
              f"load {os.getloadavg()[0]:.1f}")
        print(f"{'workers':10} {'scan s':>9} {'floor s':>9} {'scan/floor':>11}")
        for label, jobs in (("1", 1), ("default", os.cpu_count())):
            scan = [VELLICOR, "scan", "--no-db", "-qq", "--log", log, *args, root]
            if label == "1":
                scan[2:2] = ["--jobs", "1"]
            a, b, ratio = [], [], []
            wall(scan), wall([floor, listing, str(jobs)])
            for _ in range(RUNS):
                a.append(wall(scan))
                b.append(wall([floor, listing, str(jobs)]))
                ratio.append(a[-1] / b[-1])
            print(f"{label:10} {statistics.median(a):9.3f} {statistics.median(b):9.3f} "
                  f"{statistics.median(ratio):11.2f}")


if __name__ == "__main__":
    main()
