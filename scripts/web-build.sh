#!/usr/bin/env bash
# Builds the browser page and xmrender for Node with Debian's emscripten into the given folder.
set -euo pipefail
out="${1:-build-web}"
jobs="${JOBS:-2}"
# Debian's emscripten runs its JavaScript tools with the system's Node modules (acorn).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcmake cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release \
  -DXMSOLO_PLAYER=OFF -DXMSOLO_TOOLS=OFF -DXMSOLO_TESTS=OFF -DXMSOLO_INSTALL=OFF >/dev/null
cmake --build "$out" -j"$jobs"
