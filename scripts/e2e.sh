#!/usr/bin/env bash
# End-to-end tests: the real xmsolo programs on real audio stacks, headless. A private PulseAudio
# server with a pipe sink stands in for the sound card; the Linux program reaches it through SDL2,
# the 64-bit Windows program through Wine. Each run plays the whole song in real time; then the 64-bit
# xmplay.exe plays a short file through and takes keys in Wine's console.
# Usage: scripts/e2e.sh [BUILD_DIR [WIN64_BUILD_DIR [--tiny TINY64_BUILD_DIR]]]   (defaults: build, build-win64)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
win64=${2:-build-win64}

bash scripts/install-deps.sh e2e

# Debian keeps the 64-bit loader outside the search path.
wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine=$(command -v wine64 || command -v wine)

# --tiny DIR: the same Wine checks (whole song against xmrender, end after the last order, Escape) for
# the 64-bit twin of the size build in DIR (make tiny), with the Escape helper built beside it.
if [[ ${3:-} == --tiny ]]; then
  tiny=${4:-build-tiny64}
  for f in "$build/xmsolo" "$build/tools/xmrender/xmrender" "$build/tests/e2e/song_facts" \
           "$build/tests/e2e/short_song" "$tiny/xmsolo.exe" "$tiny/send_escape.exe"; do
    [[ -f "$f" ]] || { echo "e2e: $f is missing; build it first (make build, make tiny)" >&2; exit 1; }
  done
  exec python3 scripts/e2e_check.py --xmsolo "$build/xmsolo" --xmrender "$build/tools/xmrender/xmrender" \
    --song-facts "$build/tests/e2e/song_facts" --xmsolo-exe "$tiny/xmsolo.exe" \
    --send-escape-exe "$tiny/send_escape.exe" --short-song "$build/tests/e2e/short_song" --wine "$wine" --only wine
fi

for f in "$build/xmsolo" "$build/tools/xmrender/xmrender" "$build/tests/e2e/song_facts" \
         "$build/tests/e2e/short_song" "$win64/xmsolo.exe" "$win64/send_escape.exe" "$win64/xmplay.exe"; do
  [[ -f "$f" ]] || { echo "e2e: $f is missing; build it first (make build, scripts/windows-build.sh)" >&2; exit 1; }
done

exec python3 scripts/e2e_check.py --xmsolo "$build/xmsolo" --xmrender "$build/tools/xmrender/xmrender" \
  --song-facts "$build/tests/e2e/song_facts" --xmsolo-exe "$win64/xmsolo.exe" \
  --send-escape-exe "$win64/send_escape.exe" --xmplay-exe "$win64/xmplay.exe" \
  --short-song "$build/tests/e2e/short_song" --wine "$wine" "${@:3}"
