#!/usr/bin/env bash
# Installs every Debian package the project needs that is not installed yet: those that
# build it and its Debian package and, with --tests, the encoders and taggers the tests make
# fixtures with and the checkers of the package; with --fonts, the extra font set that one
# leg of .ci/run tests under.
# Safe to run again; uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libutf8proc-dev liburiparser-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev libgif-dev libwebp-dev
  libtomlplusplus-dev libcli11-dev libfmt-dev nlohmann-json3-dev
  libwavpack-dev
  libsqlite3-dev libxxhash-dev
  qt6-base-dev libxcb1-dev
  help2man dpkg-dev
  clang-14 libclang-rt-14-dev llvm-14 clang-format-14
)
if [[ " $* " == *" --tests "* ]]; then
  packages+=(
    xvfb xauth desktop-file-utils openbox x11-utils
    lame eyed3 id3v2
    ffmpeg atomicparsley python3-mutagen kid3-cli flac vorbis-tools opus-tools sox
    wavpack jq strace libjpeg-turbo-progs
    lintian appstream
  )
fi
if [[ " $* " == *" --fonts "* ]]; then
  packages+=(fonts-noto-mono fonts-noto-core)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
