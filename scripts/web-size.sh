#!/usr/bin/env bash
# The size of what a browser downloads for the page (the engine's WebAssembly with the embedded song,
# and the page's JavaScript), raw and gzip-compressed, and of xmrender for Node. Builds the page first.
# Usage: scripts/web-size.sh [WEB_BUILD]   (default build-web)
set -euo pipefail
cd "$(dirname "$0")/.."
web=${1:-build-web}
bash scripts/install-deps.sh web
mkdir -p "$web"
if ! JOBS=${JOBS:-2} bash scripts/web-build.sh "$web" >"$web/build.log" 2>&1; then
  cat "$web/build.log" >&2
  exit 1
fi

gzip_bytes() {  # each file on its own, as a server sends them
  local total=0 file
  for file in "$@"; do total=$((total + $(gzip -9 -c "$file" | wc -c))); done
  echo "$total"
}
raw_bytes() { cat "$@" | wc -c; }
row() {  # label files...
  local label=$1
  shift
  printf '  %-34s %9d %9d\n' "$label" "$(raw_bytes "$@")" "$(gzip_bytes "$@")"
}

echo "== Size of the web page (bytes: raw, and gzip -9 file by file)"
row "engine (xmsolo.wasm, with the song)" "$web/xmsolo.wasm"
row "engine with SIMD128 (xmsolo-simd.wasm)" "$web/xmsolo-simd.wasm"
row "page JavaScript (3 modules)" "$web/app.js" "$web/engine.js" "$web/worklet.js"
row "wasm + JavaScript" "$web/xmsolo.wasm" "$web/app.js" "$web/engine.js" "$web/worklet.js"
row "embedded song alone (assets)" assets/song.xm
row "xmrender for Node (js + wasm)" "$web/xmrender.js" "$web/xmrender.wasm"
