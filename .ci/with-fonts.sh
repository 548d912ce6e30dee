#!/usr/bin/env bash
# The default build's suite again with another font set installed (Noto, whose monospaced
# face fontconfig does not mark as fixed-pitch): no test may depend on the fonts a machine
# has. Needs build/ (scripts/test.sh); installs the fonts through scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --fonts
fc-match monospace
QT_QPA_PLATFORM=offscreen ctest --preset default -j"$(nproc)"
