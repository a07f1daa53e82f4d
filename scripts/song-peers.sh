#!/usr/bin/env bash
# Renders the embedded song with two independent XM players (Debian's openmpt123 and xmp) and with our
# own renderer, and prints the correlations of their loudness over time (RMS in 50 ms windows).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh peers
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target song_tests
"$BUILD/tests/song_checks/song_tests" --gtest_filter='SongPeers.*:SongRender.*'
