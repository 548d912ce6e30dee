#!/usr/bin/env bash
# The collection database against a full scan, all with a warm page cache:
#  1. the benchmark collection (bench/corpus.py builds it once): a full scan without the
#     database, the first scan that fills it, an incremental rescan with nothing changed
#     and one with 1% of the files retouched, each with and without --check-audio, and
#     whether the incremental logs equal the full scan's;
#  2. one bit flipped in place in 100 healthy files of a copy (PCM, MP3, AAC, FLAC audio),
#     their times put back: the files --verify flags, against those flipped;
#  3. a tree of TREE_FILES files as bench/scan_tree.sh makes it: a full scan, then an
#     unchanged incremental rescan, with their peak memory.
# Never the user's database: XDG_DATA_HOME points into a temporary folder.
# Usage: bench/collection_db.sh [FOLDER] [FILES] [TREE_FILES]
#        (default /tmp/vellicor-collection, 3000, 300000; scratch files under $TMPDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-/tmp/vellicor-collection}
count=${2:-3000}
treeFiles=${3:-300000}
bin=$(realpath "${VELLICOR:-build/vellicor}")
runs=${RUNS:-3}
[ -d "$root" ] || /usr/bin/python3 bench/corpus.py "$root" "$count"
work=$(mktemp -d "${TMPDIR:-/tmp}/vellicor-db-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
timing="$work/timing"

# Wall time (to the millisecond) and peak RSS of one run: "seconds KiB".
once() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -o "$timing" -f "%M" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo "$(awk "BEGIN {printf \"%.3f\", ($end - $start) / 1e9}") $(tail -1 "$timing")"
}
# Best wall time of $runs runs and the largest peak: "seconds KiB".
measure() {
    local best="" peak=0 t m
    for _ in $(seq "$runs"); do
        [ -n "${before:-}" ] && eval "$before"
        read -r t m < <(once "$@")
        if [ -z "$best" ] || awk "BEGIN {exit !($t < $best)}"; then best=$t; fi
        [ "$m" -gt "$peak" ] && peak=$m
    done
    echo "$best $peak"
}
row() {  # what seconds KiB [base seconds]
    local ratio=""
    [ -n "${4:-}" ] && ratio=$(awk "BEGIN {printf \"%.3f\", $2 / $4}")
    printf "%-44s %8.3f %9.1f %8s\n" "$1" "$2" "$(awk "BEGIN {print $3 / 1024}")" "$ratio"
}
body() { tail -n +2 "$1"; }

find "$root" -type f -not -path '*/.*' -print0 | sort -z >"$work/list"
files=$(tr -cd '\0' <"$work/list" | wc -c)
xargs -0 cat <"$work/list" >/dev/null
echo "$files files in $root, $(nproc) processors, $(git rev-parse --short HEAD)"
printf "%-44s %8s %9s %8s\n" what seconds peak_MiB x_full
# 1% of the files, spread over the collection, retouched before each run that needs it.
awk -v n="$files" 'BEGIN {RS="\0"} NR % 100 == 50' "$work/list" >"$work/touched"
for audio in "" "--check-audio"; do
    db="$work/c${audio}.sqlite"
    scan=("$bin" scan --quiet $audio --set LogAllFiles=false)
    read -r full fm < <(measure "${scan[@]}" --no-db --log "$work/full.log" "$root")
    row "full scan ${audio:-}" "$full" "$fm"
    read -r t m < <(once "${scan[@]}" --db "$db" --log "$work/first.log" "$root")
    row "  first scan, filling the database" "$t" "$m" "$full"
    read -r t m < <(measure "${scan[@]}" --db "$db" --log "$work/again.log" "$root")
    row "  a later full scan with the database" "$t" "$m" "$full"
    read -r t m < <(measure "${scan[@]}" --incremental --db "$db" --log "$work/inc.log" "$root")
    row "  incremental, nothing changed" "$t" "$m" "$full"
    same=$(cmp -s <(body "$work/full.log") <(body "$work/inc.log") && echo yes || echo NO)
    before='xargs -d "\n" touch <"$work/touched"'
    read -r t m < <(measure "${scan[@]}" --incremental --db "$db" --log "$work/inc.log" "$root")
    before=
    row "  incremental, 1% retouched" "$t" "$m" "$full"
    echo "  incremental logs equal to the full scan's: $same"
done

echo
echo "Bits flipped in 100 healthy files of a copy, times put back:"
copy="$work/copy"
cp -a "$root" "$copy"
# Healthy: the deep check finds nothing in the audio and nothing is wrong with the container;
# tag texts may have findings.
"$bin" scan --quiet --check-audio --no-db --log "$work/healthy.log" "$copy" >/dev/null || true
"$bin" scan --quiet --verify --db "$work/v.sqlite" --log "$work/v1.log" "$copy" >/dev/null || true
/usr/bin/python3 - "$copy" "$work/healthy.log" "$work/flipped" <<'PY'
import os, random, sys
root, log, out = sys.argv[1:4]
logged, path = set(), None
for line in open(log, encoding="utf-8", errors="replace"):
    if line[:1].isdigit() and "  " in line:
        path = line.split("  ", 1)[1].rstrip("\n")
    elif line.startswith("    ") and path:
        label = line.strip().split("  ", 1)[1].split(":", 1)[0]
        if label not in ("Tag", "Framing"):
            logged.add(path)
picked = []
for ext in ("wav", "mp3", "m4a", "flac"):
    names = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs
                   if f.endswith("." + ext) and os.path.join(d, f) not in logged)
    picked += random.Random(ext).sample(names, min(25, len(names)))
for path in picked:
    st = os.stat(path)
    with open(path, "r+b") as f:
        at = st.st_size * 2 // 3  # inside the audio data of these formats
        f.seek(at)
        b = f.read(1)
        f.seek(at)
        f.write(bytes([b[0] ^ 0x04]))
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))
open(out, "w").write("".join(p + "\n" for p in sorted(picked)))
PY
"$bin" scan --quiet --verify --db "$work/v.sqlite" --log "$work/v2.log" "$copy" >/dev/null || true
awk '/^[0-9]/ {sub(/^[^ ]+  /, ""); path = $0} /  Audio: Content changed since / {print path}' \
    "$work/v2.log" | sort >"$work/flagged"
echo "  flipped: $(wc -l <"$work/flipped"), flagged by --verify: $(wc -l <"$work/flagged"), " \
     "flagged and not flipped: $(comm -13 "$work/flipped" "$work/flagged" | wc -l), " \
     "flipped and not flagged: $(comm -23 "$work/flipped" "$work/flagged" | wc -l)"
comm -23 "$work/flipped" "$work/flagged" | sed 's/^/  not flagged: /'
rm -rf "$copy"

echo
echo "A tree of $treeFiles files (bench/scan_tree.sh's):"
tree="$work/tree"
/usr/bin/python3 - "$tree" "$treeFiles" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, f"Artist {i // 1000:03d}", f"Album {i // 100 % 10}")
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    open(os.path.join(d, f"{i % 100:02d} Track.dsf"), "wb").close()
PY
scan=("$bin" scan --quiet --set LogAllFiles=false)
read -r full fm < <(measure "${scan[@]}" --no-db --log "$work/tree-full.log" "$tree")
row "full scan" "$full" "$fm"
read -r t m < <(once "${scan[@]}" --db "$work/t.sqlite" --log "$work/tree.log" "$tree")
row "  first scan, filling the database" "$t" "$m" "$full"
read -r t m < <(measure "${scan[@]}" --db "$work/t.sqlite" --log "$work/tree.log" "$tree")
row "  a later full scan with the database" "$t" "$m" "$full"
read -r t m < <(measure "${scan[@]}" --incremental --db "$work/t.sqlite" --log "$work/tree.log" "$tree")
row "  incremental, nothing changed" "$t" "$m" "$full"
same=$(cmp -s <(body "$work/tree-full.log") <(body "$work/tree.log") && echo yes || echo NO)
echo "  incremental log equal to the full scan's: $same"
