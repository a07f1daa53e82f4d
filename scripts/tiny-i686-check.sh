#!/usr/bin/env bash
# The size build's engine in 32-bit x86 arithmetic: the Windows program itself cannot run on this
# machine (its kernel runs no 32-bit programs, so 32-bit Wine cannot start), so xmrender is built for
# 32-bit x86 Linux with the size build's engine configuration and optimisation (scripts/tiny-flags.sh)
# and run under qemu-i386. It must render the embedded song, and the corpus songs when the corpus is
# there, to the same bytes as this machine's xmrender, with the classic effect set the classic
# player plays by (the corpus songs of ../shared/corpus/SUBSET_INSIDE.txt).
# Usage: scripts/tiny-i686-check.sh [BUILD64 [BUILD_DIR]]   (defaults: build, build-tiny-i686)
# Environment: JOBS, XMSOLO_CORPUS_DIR (default ../shared/corpus beside the checkout).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build64=${1:-build}
dir=${2:-build-tiny-i686}
jobs=${JOBS:-$(nproc)}
corpus="${XMSOLO_CORPUS_DIR:-$repo/../shared/corpus}"
song_seconds=160   # the embedded song and then some
corpus_seconds=10
fail() { echo "tiny-i686: $*" >&2; exit 1; }

bash scripts/install-deps.sh i686
source scripts/tiny-flags.sh
xmrender64="$build64/tools/xmrender/xmrender"
[[ -x "$xmrender64" ]] || fail "$xmrender64 missing: build the 64-bit programs first (make build)"
mkdir -p "$dir"
log="$dir/build.log"
# The reference mixer, as the Windows size flags choose; CXXFLAGS joins the toolchain's SSE2 flags.
if ! CXXFLAGS="-Werror -DXMSOLO_MIX_REFERENCE_ONLY $TINY_ENGINE_FLAGS $TINY32_TUNE" cmake -S . -B "$dir" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686-toolchain.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
    "-DCMAKE_CXX_FLAGS_MINSIZEREL=$TINY_OPTIMIZE" -DXMSOLO_AUDIO=OFF -DXMSOLO_TESTS=OFF -DXMSOLO_PLAYER=OFF \
    -DXMSOLO_INSTALL=OFF >"$log" 2>&1 || ! cmake --build "$dir" -j"$jobs" --target xmrender >>"$log" 2>&1; then
  cat "$log" >&2
  fail "$dir: the build failed"
fi
xmrender32="$dir/tools/xmrender/xmrender"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Raw s16le of the first seconds; a song the classic load refuses (the library's loads more) is
# counted, not compared.
compared=0
refused=0
compare() {  # name seconds [file]
  local name=$1 seconds=$2
  shift 2
  if ! qemu-i386 "$xmrender32" --effects classic --seconds "$seconds" -q -o - "$@" >"$tmp/32.raw" 2>"$tmp/32.err"; then
    [[ $# -gt 0 ]] || fail "$name: $(cat "$tmp/32.err")"
    refused=$((refused + 1))
    return
  fi
  "$xmrender64" --effects classic --seconds "$seconds" -q -o - "$@" >"$tmp/64.raw" || fail "$name: $xmrender64 failed"
  cmp -s "$tmp/32.raw" "$tmp/64.raw" || fail "$name: the 32-bit size configuration renders other bytes"
  compared=$((compared + 1))
}

compare "the embedded song" "$song_seconds"
if [[ -f "$corpus/SUBSET_INSIDE.txt" ]]; then
  while IFS= read -r song; do
    [[ -n "$song" ]] && compare "$song" "$corpus_seconds" "$corpus/$song"
  done <"$corpus/SUBSET_INSIDE.txt"
else
  echo "tiny-i686: skipped the corpus songs: $corpus/SUBSET_INSIDE.txt is absent (the embedded song only)"
fi
echo "tiny-i686: $compared renders give the same bytes as this machine's xmrender (the embedded song" \
  "$song_seconds s, corpus songs $corpus_seconds s each); $refused songs the classic load refuses"
