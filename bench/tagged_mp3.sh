# Sourced by the bench scripts: tagged_mp3 OUT makes OUT, a 1.5 KiB MP3 whose ID3v2 tag gives
# six findings (sox, lame and mutagen make it), using OUT.wav beside it on the way.
tagged_mp3() {
    sox -n -r 44100 -c 1 "$1.wav" trim 0 0.05
    lame --quiet -b 32 "$1.wav" "$1"
    rm -f "$1.wav"
    /usr/bin/python3 - "$1" <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TDRC, COMM, TCON
t = ID3()
t.add(TIT2(encoding=3, text="Title"))
t.add(TPE1(encoding=3, text="Artist"))
t.add(TDRC(encoding=3, text="2020-13-45"))  # a month past December: one finding
t.add(COMM(encoding=3, lang="xxx", desc="", text="hi"))
t.add(TCON(encoding=3, text="(999)"))
t.save(sys.argv[1])
PY
}
