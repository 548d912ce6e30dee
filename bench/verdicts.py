#!/usr/bin/python3
"""Verdicts over seeded damage: copies of the fuzz seed corpus (real encoder and tagger
output) cut short, with bytes changed, and with runs of zeros or 0xFF, each scanned with
the deep audio check. Prints, for each kind of damage, how many copies got each verdict,
and lists the copies whose damage shows only in findings below suspect (the findings a
copy has beyond its seed's).

With VELLICOR_BEFORE set to another build of the scanner, also compares the two: the rows
of --summary over the damaged copies, and the text logs (which must be the same but for
the mended chunk error).

Usage: bench/verdicts.py [COPIES_PER_SEED]   (default 96; VELLICOR: the scanner to judge)
"""
import collections
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCANNER = os.environ.get("VELLICOR", os.path.join(ROOT, "build", "vellicor"))
BEFORE = os.environ.get("VELLICOR_BEFORE")
COPIES = int(sys.argv[1]) if len(sys.argv) > 1 else 96
CLASSES = ["damaged", "wrong name", "suspect", "not checked", "cosmetic", "privacy", "clean"]


def seeds():
    corpus = os.path.join(ROOT, "fuzz", "corpus")
    for folder, _, names in sorted(os.walk(corpus)):
        for name in sorted(names):
            if os.path.splitext(name)[1]:  # the field scripts have no extension
                yield os.path.join(folder, name)


def damaged(data, rng, count):
    """(kind, bytes) pairs: cuts, single-byte edits, and runs of zeros or 0xFF."""
    for i in range(count):
        kind = ("cut", "bytes", "zeros", "ones")[i % 4]
        out = bytearray(data)
        if kind == "cut":
            out = out[: rng.randrange(len(out))]
        elif kind == "bytes":
            for _ in range(rng.randint(1, 4)):
                at = rng.randrange(len(out))
                out[at] = rng.choice([rng.randrange(256), 0, 0xFF, out[at] ^ (1 << rng.randrange(8))])
        else:
            at = rng.randrange(len(out))
            length = min(rng.randint(1, 64), len(out) - at)
            out[at : at + length] = (b"\0" if kind == "zeros" else b"\xff") * length
        yield kind, bytes(out)


def scan(binary, tree, *extra):
    work = os.path.dirname(tree)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_DATA_HOME=os.path.join(work, "data"))  # a database of the run's own
    args = [binary, "scan", "--quiet", "--set", "CheckAudio=true", "--set", "LogID3v1=true",
            "--set", "LogPriv=true", *extra, tree]
    return subprocess.run(args, env=env, capture_output=True, text=True)


def jsonl(binary, tree):
    log = os.path.join(os.path.dirname(tree), "log.jsonl")
    scan(binary, tree, "--format", "jsonl", "--log", log)
    findings = collections.defaultdict(list)
    verdicts = {}
    with open(log) as f:
        for line in f:
            o = json.loads(line)
            if "verdict" in o:
                verdicts[o["path"]] = o["verdict"]
            elif "text" in o:
                findings[o["path"]].append((o["type"], o["text"], o["class"]))
    return findings, verdicts


def main():
    work = tempfile.mkdtemp(prefix="vellicor-verdicts-")
    try:
        rng = random.Random(21)
        tree = os.path.join(work, "tree")
        origin = {}
        for n, seed in enumerate(seeds()):
            data = open(seed, "rb").read()
            if not data:
                continue
            ext = os.path.splitext(seed)[1]
            folder = os.path.join(tree, f"{n:02d}")
            os.makedirs(folder)
            shutil.copy(seed, os.path.join(folder, "seed" + ext))
            for i, (kind, copy) in enumerate(damaged(data, rng, COPIES)):
                path = os.path.join(folder, f"{kind}-{i:03d}{ext}")
                with open(path, "wb") as f:
                    f.write(copy)
                origin[path] = (os.path.join(folder, "seed" + ext), kind)
        findings, verdicts = jsonl(SCANNER, tree)

        table = collections.defaultdict(collections.Counter)
        low = collections.Counter()
        lowTexts = collections.defaultdict(collections.Counter)
        for path, (seed, kind) in origin.items():
            table[kind][verdicts.get(path, "clean")] += 1
            seedTexts = {(t, x) for t, x, _ in findings.get(seed, [])}
            extra = [c for t, x, c in findings.get(path, []) if (t, x) not in seedTexts]
            if extra and min(CLASSES.index(c) for c in extra) > CLASSES.index("suspect"):
                worst = CLASSES[min(CLASSES.index(c) for c in extra)]
                low[(kind, worst)] += 1
                lowTexts[worst].update(f"{t}: {x}" for t, x, c in findings.get(path, [])
                                       if (t, x) not in seedTexts)
        print(f"{len(origin)} damaged copies of {len(set(s for s, _ in origin.values()))} seeds")
        print("| damage | " + " | ".join(CLASSES) + " |")
        print("|---" * (len(CLASSES) + 1) + "|")
        for kind in ("cut", "bytes", "zeros", "ones"):
            print(f"| {kind} | " + " | ".join(str(table[kind][c]) for c in CLASSES) + " |")
        print("copies whose damage shows only below suspect (kind, most severe new class):")
        for (kind, worst), count in sorted(low.items()):
            print(f"  {kind}: {worst}: {count}")
        for worst, texts in sorted(lowTexts.items()):
            for text, count in texts.most_common(8):
                print(f"    {worst}: {count} x {text[:100]}")
        seedsVerdicts = collections.Counter(verdicts.get(s, "clean") for s in set(s for s, _ in origin.values()))
        print("seeds' own verdicts:", dict(seedsVerdicts))

        if BEFORE:
            def rows(binary):
                r = scan(binary, tree, "--summary", "--log", os.path.join(work, "s.txt"))
                lines = r.stdout.splitlines()
                start = next(i for i, l in enumerate(lines) if l.startswith("Findings"))
                return [l for l in lines[start + 1 :] if l.startswith(" ")]
            print(f"--summary rows: before {len(rows(BEFORE))}, after {len(rows(SCANNER))}")
            logs = []
            for binary in (BEFORE, SCANNER):
                log = os.path.join(work, f"{len(logs)}.txt")
                scan(binary, tree, "--log", log)
                logs.append(open(log, "rb").read().split(b"\n", 1)[1])
            # The one mend of the text log on these files: the chunk error's dump on a
            # continuation line, not after an empty line.
            mended, lines, i = [], logs[0].split(b"\n"), 0
            while i < len(lines):
                mended.append(lines[i])
                if lines[i].endswith(b"Fatal: Unrecoverable chunk error:") and i + 2 < len(lines):
                    mended.append(b" " * 25 + lines[i + 2])
                    i += 2
                i += 1
            print("text logs the same but for the header:", logs[0] == logs[1])
            print("the same once the chunk error is mended:", b"\n".join(mended) == logs[1],
                  f"({logs[0].count(b'Unrecoverable chunk error')} chunk errors)")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
