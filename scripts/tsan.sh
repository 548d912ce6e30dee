#!/usr/bin/env bash
# Builds the engine's tests under ThreadSanitizer and runs those that analyse files on
# several threads (the parallel scan and its workers, the image check's shared state, finding texts
# shared between threads).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset tsan -G Ninja >/dev/null
cmake --build build-tsan -j"$(nproc)" --target vellicor_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/vellicor_tests \
    --gtest_filter='ParallelScan.*:Scan.*:ScanWorkers.*:ImageCheck.*:FindingText.*'
