#!/usr/bin/env bash
# Scans one generated .m4a file holding N tiny (8-byte) atoms and prints the wall time and
# peak memory, to see what the atom tree costs per atom.
# Usage: bench/mp4_atoms.sh [N] [where: top | moov | ilst | stbl | item]
set -euo pipefail
n=${1:-2000000}
where=${2:-top}
bin=${VELLICOR:-build/vellicor}
dir=$(mktemp -d /tmp/vellicor-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir/many.m4a" "$n" "$where" <<'PY'
import struct, sys
path, n, where = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def box(t, payload=b""):
    return struct.pack(">I", 8 + len(payload)) + t + payload
tiny = box(b"free") * n
esds = box(b"esds", bytes(4) + bytes([3, 25]) + struct.pack(">H", 1) + b"\0" +
           bytes([4, 17, 0x40, 0x15]) + bytes(11) + bytes([5, 2, 0x12, 0x10, 6, 1, 2]))
entry = box(b"mp4a", bytes(6) + struct.pack(">HQHHIHH", 1, 0, 2, 16, 0, 44100, 0) + esds)
stsd = box(b"stsd", struct.pack(">II", 0, 1) + entry)
stco = box(b"stco", struct.pack(">III", 0, 1, 0))
stbl = box(b"stbl", stsd + stco + (tiny if where == "stbl" else b""))
hdlr = box(b"hdlr", bytes(8) + b"soun" + bytes(13))
mdhd = box(b"mdhd", struct.pack(">IIIIIHH", 0, 0, 0, 44100, 44100, 0x55c4, 0))
trak = box(b"trak", box(b"mdia", mdhd + hdlr + box(b"minf", stbl)))
nam = box(b"\xa9nam", box(b"data", struct.pack(">II", 1, 0) + b"Title") +
          (tiny if where == "item" else b""))
ilst = box(b"ilst", nam + (tiny if where == "ilst" else b""))
udta = box(b"udta", box(b"meta", bytes(4) + box(b"hdlr", bytes(8) + b"mdir" + bytes(13)) + ilst))
moov = box(b"moov", trak + udta + (tiny if where == "moov" else b""))
ftyp = box(b"ftyp", b"M4A " + struct.pack(">I", 0x200) + b"M4A mp42isom")
with open(path, "wb") as f:
    f.write(ftyp + moov + (tiny if where == "top" else b"") + box(b"mdat", bytes(16)))
PY
echo "$(stat -c %s "$dir/many.m4a") bytes, $n atoms in $where"
/usr/bin/time -f "wall %e s, peak RSS %M KiB" "$bin" scan --no-db --quiet --log "$dir/log.txt" \
    --set LogAllFiles=true "$dir/many.m4a" || true
grep -c '^    ' "$dir/log.txt" | sed 's/^/findings: /' || true
