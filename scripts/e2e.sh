#!/usr/bin/env bash
# End-to-end tests: the real xmsolo programs on real audio stacks, headless. A private PulseAudio
# server with a pipe sink stands in for the sound card; the Linux program reaches it through SDL2,
# the 64-bit Windows program through Wine. Each run plays the whole song in real time.
# Usage: scripts/e2e.sh [BUILD_DIR [WIN64_BUILD_DIR]]   (defaults: build, build-win64)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
win64=${2:-build-win64}

bash scripts/install-deps.sh e2e

for f in "$build/xmsolo" "$build/tools/xmrender/xmrender" "$build/tests/e2e/song_facts" \
         "$win64/xmsolo.exe" "$win64/send_escape.exe"; do
  [[ -f "$f" ]] || { echo "e2e: $f is missing; build it first (make build, scripts/windows-build.sh)" >&2; exit 1; }
done

# Debian keeps the 64-bit loader outside the search path.
wine=/usr/lib/wine/wine64
[[ -x "$wine" ]] || wine=$(command -v wine64 || command -v wine)

exec python3 scripts/e2e_check.py --xmsolo "$build/xmsolo" --xmrender "$build/tools/xmrender/xmrender" \
  --song-facts "$build/tests/e2e/song_facts" --xmsolo-exe "$win64/xmsolo.exe" \
  --send-escape-exe "$win64/send_escape.exe" --wine "$wine" "${@:3}"
