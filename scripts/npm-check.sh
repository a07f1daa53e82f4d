#!/usr/bin/env bash
# The npm package as its users take it: npm pack in the web build's npm/ folder, npm install of the tarball into an
# empty folder (offline), and a Node program there (tests/web/npm_consumer.mjs) that renders a song with
# it, byte for byte as the native xmrender. Usage: scripts/npm-check.sh NATIVE_BUILD WEB_BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(realpath "$1/tools/xmrender/xmrender")
web=$(realpath "$2")
corpus=${XMSOLO_CORPUS_DIR:-../shared/corpus}
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "npm-check: skipped, $tool is not installed"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# npm's cache and logs stay in this run's folder.
export npm_config_cache="$work/npm-cache" npm_config_logs_dir="$work/npm-logs" npm_config_update_notifier=false
start=$SECONDS
tarball=$(cd "$web/npm" && npm pack --silent --pack-destination "$work")
[[ -f "$work/$tarball" ]] || { echo "npm-check: npm pack made no tarball"; exit 1; }
contents=$(tar -tzf "$work/$tarball" | sort | tr '\n' ' ')
for file in package/package.json package/xmsolo.js package/xmsolo.d.ts package/engine.js package/xmsolo.wasm; do
  [[ " $contents" == *" $file "* ]] || { echo "npm-check: $tarball lacks $file ($contents)"; exit 1; }
done
echo "npm-check: $tarball: $contents($(stat -c %s "$work/$tarball") bytes)"
mkdir "$work/app"
cp tests/web/npm_consumer.mjs "$work/app/"
(cd "$work/app" && npm install --offline --no-audit --no-fund --silent "../$tarball" >/dev/null)
[[ -f "$work/app/node_modules/xmsolo/xmsolo.d.ts" ]] || { echo "npm-check: the installed package has no declarations"; exit 1; }

compare() {  # label song rate effects seconds native-args...
  local label=$1 song=$2 rate=$3 effects=$4 seconds=$5
  shift 5
  "$native" -q -o - --rate "$rate" "$@" >"$work/native.raw"
  node "$work/app/npm_consumer.mjs" "$song" "$rate" "$effects" "$seconds" >"$work/node.raw" ||
    { echo "npm-check: FAILED: $label: the Node program failed"; exit 1; }
  [[ -s "$work/native.raw" ]] && cmp -s "$work/native.raw" "$work/node.raw" ||
    { echo "npm-check: FAILED: $label: Node and native differ"; exit 1; }
  echo "npm-check: same bytes: $label ($(stat -c %s "$work/node.raw") bytes)"
}
compare "embedded song, classic, full pass, 44100 Hz" assets/song.xm 44100 classic 0
if [[ -d "$corpus" ]]; then
  song=$(find "$corpus" -type f -iname '*.xm' | LC_ALL=C sort | head -n 1)
  compare "$(basename "$song"), first 20 s, 48000 Hz" "$song" 48000 full 20 --seconds 20 "$song"
else
  echo "npm-check: skipped the corpus song: no corpus at $corpus (set XMSOLO_CORPUS_DIR)"
fi
echo "npm-check: $((SECONDS - start)) s"
