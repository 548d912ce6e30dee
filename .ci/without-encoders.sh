#!/usr/bin/env bash
# The default build's suite again with the encoders and taggers off PATH: every test that
# makes its fixtures with one of them skips and says why. Needs build/ (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
tools=" lame ffmpeg ffprobe flac metaflac sox soxi oggenc oggdec vorbiscomment opusenc opusdec
  wavpack wvunpack wvgain kid3-cli mid3v2 mid3iconv eyeD3 id3v2 AtomicParsley mp3val "
ctest=$(command -v ctest)
# A folder of links to every other program on PATH, the first of each name.
bare="$PWD/build/ci-without-encoders"
rm -rf "$bare"
mkdir -p "$bare"
IFS=: read -ra folders <<<"$PATH"
for folder in "${folders[@]}"; do
  for program in "$folder"/*; do
    name=${program##*/}
    [[ $tools == *" $name "* || -e $bare/$name || ! -x $program ]] && continue
    ln -s "$program" "$bare/$name"
  done
done
PATH="$bare" QT_QPA_PLATFORM=offscreen "$ctest" --preset default -j"$(nproc)"
