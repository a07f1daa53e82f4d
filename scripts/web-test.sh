#!/usr/bin/env bash
# The WebAssembly builds against the native ones: xmrender under Node, plain and SIMD128, writes exactly
# the native xmrender's bytes (the embedded song's full pass, and the first 30 s of a few corpus songs, at 44100
# and 48000 Hz; 30 s with every render setting changed), and the page works in headless Chromium, with
# and without SIMD128 (tests/web/page_test.py).
# Usage: scripts/web-test.sh NATIVE_BUILD WEB_BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
native="$1/tools/xmrender/xmrender"
web="$2"
corpus=${XMSOLO_CORPUS_DIR:-../shared/corpus}
rates=(44100 48000)
corpus_seconds=30
corpus_picks=4  # spread over the sorted corpus, so different trackers and folders are met
frame_bytes=4

started=$SECONDS
failures=0

# Renders with both programs and compares; the length is checked too, so two programs failing the
# same way cannot pass.
compare() {  # label expected-bytes-or-empty xmrender-args...
  local label=$1 expected=$2
  shift 2
  local native_out web_out
  native_out=$(mktemp) web_out=$(mktemp)
  if ! "$native" -q -o - "$@" >"$native_out"; then
    echo "web-test: FAILED: native xmrender $* did not render"; failures=$((failures + 1))
  elif [[ -n "$expected" && $(stat -c %s "$native_out") -ne $expected ]]; then
    echo "web-test: FAILED: $label: $(stat -c %s "$native_out") bytes, expected $expected"; failures=$((failures + 1))
  else
    local program
    for program in xmrender.js simd/xmrender.js; do
      if ! node "$web/$program" -q -o - "$@" >"$web_out"; then
        echo "web-test: FAILED: $program $* did not render"; failures=$((failures + 1))
      elif ! cmp -s "$native_out" "$web_out"; then
        echo "web-test: FAILED: $label: $program under Node and native differ ($(cmp "$native_out" "$web_out" 2>&1 | head -1))"
        failures=$((failures + 1))
      else
        echo "web-test: same bytes: $label, $program ($(stat -c %s "$web_out") bytes)"
      fi
    done
  fi
  rm -f "$native_out" "$web_out"
}

for rate in "${rates[@]}"; do
  compare "embedded song, full pass, $rate Hz" "" --rate "$rate"
done
# The render settings reach the library the same way in both builds.
compare "embedded song, 30 s with every render setting changed" $((corpus_seconds * 44100 * frame_bytes)) \
  --seconds "$corpus_seconds" --stereo 60 --gain -4.5 --interpolation sinc --no-ramping --tempo 1.25 --pitch 0.9

corpus_songs=()
if [[ -d "$corpus" ]]; then
  mapfile -t all < <(find "$corpus" -type f -iname '*.xm' | LC_ALL=C sort)
  for ((i = 0; i < corpus_picks && ${#all[@]} > 0; i++)); do
    corpus_songs+=("${all[$((i * ${#all[@]} / corpus_picks))]}")
  done
  for song in "${corpus_songs[@]}"; do
    for rate in "${rates[@]}"; do
      compare "$(basename "$song"), first ${corpus_seconds} s, $rate Hz" $((corpus_seconds * rate * frame_bytes)) \
        --seconds "$corpus_seconds" --rate "$rate" "$song"
    done
  done
else
  echo "web-test: skipped the corpus songs: no corpus of real XM files at $corpus (set XMSOLO_CORPUS_DIR)"
fi
echo "web-test: renders compared in $((SECONDS - started)) s"

page_started=$SECONDS
if ! /usr/bin/python3 tests/web/page_test.py "$web" assets/song.xm "$native" "$corpus"; then
  failures=$((failures + 1))
fi
echo "web-test: page checked in $((SECONDS - page_started)) s"

if ((failures > 0)); then
  echo "web-test: $failures failure(s)"
  exit 1
fi
echo "web-test: all passed"
