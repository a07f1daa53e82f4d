#!/usr/bin/env bash
# A cross build of Linux under qemu-user: static programs for another processor that the emulator runs
# on this machine. Builds xmrender, the unit tests and the fuzz regression replays warning-free, runs
# the tests under the emulator, and checks that the embedded song and corpus songs render to the same
# bytes as this machine's xmrender.
#   i686:    the arithmetic of the 32-bit Windows program (SSE2, no x87; the baseline kernels, the
#            only set a 32-bit build has); the songs of ../shared/corpus/SUBSET_INSIDE.txt, the
#            effect set xmrender takes by default.
#   aarch64: 64-bit ARM (Debian's g++-aarch64-linux-gnu; the plain kernels); the debian/ songs of
#            SUBSET_INSIDE.txt, each in both effect sets, and the embedded song in both.
#
# Usage: scripts/cross-check.sh ARCH [BUILD64 [BUILD_CROSS]]   (defaults: build, build-ARCH)
# Environment: JOBS (compile jobs, default nproc), XMSOLO_CORPUS_DIR (default ../shared/corpus beside
# the checkout), CROSS_SECONDS (seconds rendered per song, default 30; I686_SECONDS is read too for i686).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
arch=${1:-}
case "$arch" in
  i686)
    qemu=qemu-i386
    elf_header="*ELF 32-bit*Intel 80386*statically linked*"
    seconds=${CROSS_SECONDS:-${I686_SECONDS:-30}}
    effect_sets=(default)
    song_filter='*'
    ;;
  aarch64)
    qemu=qemu-aarch64
    elf_header="*ELF 64-bit*ARM aarch64*statically linked*"
    seconds=${CROSS_SECONDS:-30}
    effect_sets=(classic full)
    song_filter='debian/*'
    ;;
  *) echo "usage: scripts/cross-check.sh i686|aarch64 [BUILD64 [BUILD_CROSS]]" >&2; exit 2 ;;
esac
build64=${2:-build}
dir=${3:-build-$arch}
[[ $dir == /* ]] || dir="$repo/$dir"
jobs=${JOBS:-$(nproc)}
toolchain="$repo/cmake/linux-$arch-toolchain.cmake"
corpus="${XMSOLO_CORPUS_DIR:-$repo/../shared/corpus}"
start=$SECONDS

fail() { echo "$arch: $*" >&2; exit 1; }

bash scripts/install-deps.sh "$arch"
xmrender64="$build64/tools/xmrender/xmrender"
[[ -x "$xmrender64" ]] || fail "$xmrender64 missing: build the 64-bit programs first (make build)"
mkdir -p "$dir"
log="$dir/build.log"

# GoogleTest for this target from Debian's sources (libgtest-dev), installed inside the build folder.
gtest="$dir/googletest"
if [[ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]]; then
  if ! { cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
           -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/install" &&
         cmake --build "$gtest/build" -j"$jobs" --target install; } >"$log" 2>&1; then
    cat "$log" >&2
    fail "GoogleTest for $arch failed to build"
  fi
fi

# Warnings are errors here, as in the Windows builds (CXXFLAGS joins the toolchain's flags, where a
# CMAKE_CXX_FLAGS given here would replace them). No audio library: tests and xmrender need none.
if ! CXXFLAGS=-Werror cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DXMSOLO_AUDIO=OFF -DGTest_DIR="$gtest/install/lib/cmake/GTest" >"$log" 2>&1; then
  cat "$log" >&2
  fail "$dir: configuration failed"
fi
targets=(xmrender xmsolo_tests loader_heap_tests memfile_start_tests fuzz_load_render fuzz_engine)
if ! cmake --build "$dir" -j"$jobs" --target "${targets[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  fail "$dir: build failed"
fi
# GoogleTest's result streaming over a socket calls getaddrinfo, which the static C library warns
# about at link time; the tests never use it.
warnings=$(grep -i 'warning' "$log" | grep -v "^gtest-all\.cc:.*'getaddrinfo' in statically linked" || true)
[[ -z "$warnings" ]] || { echo "$warnings" >&2; fail "$dir: the build has warnings"; }
xmrender_cross="$dir/tools/xmrender/xmrender"
header=$(file -b "$xmrender_cross")
# shellcheck disable=SC2053
[[ $header == $elf_header ]] || fail "$xmrender_cross is not a static $arch program: $header"
echo "$arch: built in $((SECONDS - start)) s"

# The tests, each program once under the emulator.
run_tests() {
  local name=$1
  shift
  local out="$dir/$name.log"
  if ! "$qemu" "$@" >"$out" 2>&1; then
    grep -E 'FAILED|Failure|error' "$out" >&2 || tail -n 40 "$out" >&2
    fail "$name failed under $qemu (log: $out)"
  fi
  echo "$arch: $name passed ($(grep -E '^\[  PASSED  \]|inputs replayed$' "$out" | tail -n 1)) after $((SECONDS - start)) s"
}
# The big program in as many shards as there are jobs, side by side.
shard_pids=()
for ((shard = 0; shard < jobs; shard++)); do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard run_tests "xmsolo_tests.$shard" "$dir/tests/xmsolo_tests" &
  shard_pids+=($!)
done
for pid in "${shard_pids[@]}"; do wait "$pid" || exit 1; done
run_tests loader_heap_tests "$dir/tests/loader_heap/loader_heap_tests"
run_tests memfile_start_tests "$dir/tests/memfile_start/memfile_start_tests"
for target in load_render engine; do
  run_tests "fuzz_regressions_$target" "$dir/fuzz/fuzz_$target" "fuzz/regressions/$target"
done

# The same bytes as this machine's build (its default kernel set): raw s16le of the first $seconds s.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
songs=("")  # the embedded song
if [[ -f "$corpus/SUBSET_INSIDE.txt" ]]; then
  while IFS= read -r song; do
    # shellcheck disable=SC2053
    [[ -n "$song" && $song == $song_filter ]] && songs+=("$corpus/$song")
  done <"$corpus/SUBSET_INSIDE.txt"
else
  echo "$arch: skipped the corpus songs: $corpus/SUBSET_INSIDE.txt is absent (the embedded song only)"
fi
compared=0
refused=0
for song in "${songs[@]}"; do
  for effects in "${effect_sets[@]}"; do
    name=${song:-embedded song}
    name=${name#"$corpus/"}
    args=(-o - --seconds "$seconds" --quiet)
    if [[ $effects != default ]]; then
      args+=(--effects "$effects")
      name="$name ($effects)"
    fi
    [[ -n "$song" ]] && args+=("$song")
    status64=0
    status_cross=0
    "$xmrender64" "${args[@]}" >"$tmp/64.raw" 2>"$tmp/64.err" || status64=$?
    "$qemu" "$xmrender_cross" "${args[@]}" >"$tmp/cross.raw" 2>"$tmp/cross.err" || status_cross=$?
    # A file one build refuses, the other must refuse the same way.
    [[ $status_cross -eq $status64 ]] ||
      fail "$name: this machine's xmrender exits $status64, the $arch one $status_cross: $(cat "$tmp/64.err" "$tmp/cross.err")"
    if [[ $status64 -ne 0 ]]; then
      cmp -s "$tmp/64.err" "$tmp/cross.err" || fail "$name: refused with other words: $(cat "$tmp/64.err" "$tmp/cross.err")"
      refused=$((refused + 1))
      continue
    fi
    [[ -s "$tmp/64.raw" ]] || fail "$name: this machine's render is empty"
    if ! cmp -s "$tmp/64.raw" "$tmp/cross.raw"; then
      fail "$name: the $arch render differs from this machine's ($(cmp "$tmp/64.raw" "$tmp/cross.raw" 2>&1 | head -n 1))"
    fi
    compared=$((compared + 1))
  done
done
echo "$arch: $compared renders give the same bytes as this machine's ($("$xmrender64" --version | sed 's/^xmrender [^ ]* //'), ${seconds} s each); $refused refused by both alike"
echo "$arch: done in $((SECONDS - start)) s"
