#!/usr/bin/env bash
# Holds the PNG check's quick walk against libpng's decoding over many images: every PNG
# found in the files of the given folders (cover art held in tags; the test files and the
# fuzz seeds always) and MUTANTS mutants of each (bit flips, cuts, zeroed runs, chunks
# changed with or without their CRC, image data inflated, changed and deflated again).
# Any image the walk settles that libpng refuses is printed as a failure.
# Usage: bench/png_agreement.sh [FOLDER...]   (MUTANTS=100 by default; a mutant of a large
# cover takes about a quarter of a second, one of a small image a few microseconds)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${VELLICOR_TESTS:-build/vellicor_tests}
[ -x "$bin" ] || { echo "png_agreement: build $bin first (cmake --build build)" >&2; exit 2; }
folders=$(IFS=:; echo "$*")
VELLICOR_PNG_FILES=$folders VELLICOR_PNG_MUTANTS=${MUTANTS:-100} \
    "$bin" --gtest_brief=1 --gtest_filter='PNGWalk.AgreesWithLibpng*'
