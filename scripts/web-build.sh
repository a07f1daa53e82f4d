#!/usr/bin/env bash
# Builds the browser page and xmrender for Node with Debian's emscripten into the given folder, each
# twice: plain WebAssembly, and with SIMD128 (-msimd128; the mixer's SSE2 kernels compile to it), the
# latter as xmsolo-simd.wasm beside the page and simd/xmrender.js (built in the folder's -simd twin).
set -euo pipefail
out="${1:-build-web}"
jobs="${JOBS:-2}"
# Debian's emscripten runs its JavaScript tools with the system's Node modules (acorn).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcmake cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release \
  -DXMSOLO_PLAYER=OFF -DXMSOLO_TOOLS=OFF -DXMSOLO_TESTS=OFF -DXMSOLO_INSTALL=OFF >/dev/null
cmake --build "$out" -j"$jobs"

simd="$out-simd"
emcmake cmake -S . -B "$simd" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=-msimd128 -msse2" \
  "-DCMAKE_C_FLAGS=-msimd128 -msse2" \
  -DXMSOLO_PLAYER=OFF -DXMSOLO_TOOLS=OFF -DXMSOLO_TESTS=OFF -DXMSOLO_INSTALL=OFF >/dev/null
cmake --build "$simd" -j"$jobs" --target xmsolo_web xmrender_node
cp "$simd/xmsolo.wasm" "$out/xmsolo-simd.wasm"
mkdir -p "$out/simd"
cp "$simd/xmrender.js" "$simd/xmrender.wasm" "$out/simd/"
# xmrender.js is a CommonJS program; the folder's own package file keeps it one under the page's package.
echo '{"type": "commonjs"}' >"$out/simd/package.json"
