#!/usr/bin/env bash
# The 32-bit x86 build on Linux: the arithmetic of the 32-bit Windows program (i686, SSE2, no x87),
# in static programs that qemu-i386 runs on this 64-bit machine. Builds xmrender, the unit tests and
# the fuzz regression replays warning-free, runs the tests under the emulator (on the baseline
# kernels, the only set a 32-bit build has), and checks that the embedded song and the songs of
# ../shared/corpus/SUBSET_INSIDE.txt render to the same bytes as the 64-bit xmrender.
#
# Usage: scripts/i686-check.sh [BUILD64 [BUILD_I686]]   (defaults: build, build-i686)
# Environment: JOBS (compile jobs, default nproc), I686_SECONDS (seconds rendered per song, default 30).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
build64=${1:-build}
dir=${2:-build-i686}
[[ $dir == /* ]] || dir="$repo/$dir"
jobs=${JOBS:-$(nproc)}
seconds=${I686_SECONDS:-30}
toolchain="$repo/cmake/linux-i686-toolchain.cmake"
corpus="$repo/../shared/corpus"
start=$SECONDS

fail() { echo "i686: $*" >&2; exit 1; }

bash scripts/install-deps.sh i686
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
    fail "GoogleTest for i686 failed to build"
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
xmrender32="$dir/tools/xmrender/xmrender"
header=$(file -b "$xmrender32")
[[ $header == *"ELF 32-bit"*"Intel 80386"*"statically linked"* ]] || fail "$xmrender32 is not a static i386 program: $header"
echo "i686: built in $((SECONDS - start)) s"

# The tests, each program once under the emulator.
run_tests() {
  local name=$1
  shift
  local out="$dir/$name.log"
  if ! qemu-i386 "$@" >"$out" 2>&1; then
    grep -E 'FAILED|Failure|error' "$out" >&2 || tail -n 40 "$out" >&2
    fail "$name failed under qemu-i386 (log: $out)"
  fi
  echo "i686: $name passed ($(grep -E '^\[  PASSED  \]|inputs replayed$' "$out" | tail -n 1)) after $((SECONDS - start)) s"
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

# The same bytes as the 64-bit build (its default kernel set): raw s16le of the first $seconds s.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
songs=("")  # the embedded song
if [[ -f "$corpus/SUBSET_INSIDE.txt" ]]; then
  while IFS= read -r song; do
    [[ -n "$song" ]] && songs+=("$corpus/$song")
  done <"$corpus/SUBSET_INSIDE.txt"
else
  echo "i686: skipped the corpus songs: $corpus/SUBSET_INSIDE.txt is absent (the embedded song only)"
fi
compared=0
refused=0
for song in "${songs[@]}"; do
  name=${song:-embedded song}
  name=${name#"$corpus/"}
  args=(-o - --seconds "$seconds" --quiet)
  [[ -n "$song" ]] && args+=("$song")
  status64=0
  status32=0
  "$xmrender64" "${args[@]}" >"$tmp/64.raw" 2>"$tmp/64.err" || status64=$?
  qemu-i386 "$xmrender32" "${args[@]}" >"$tmp/32.raw" 2>"$tmp/32.err" || status32=$?
  # A file one build refuses, the other must refuse the same way.
  [[ $status32 -eq $status64 ]] ||
    fail "$name: the 64-bit xmrender exits $status64, the 32-bit one $status32: $(cat "$tmp/64.err" "$tmp/32.err")"
  if [[ $status64 -ne 0 ]]; then
    cmp -s "$tmp/64.err" "$tmp/32.err" || fail "$name: refused with other words: $(cat "$tmp/64.err" "$tmp/32.err")"
    refused=$((refused + 1))
    continue
  fi
  [[ -s "$tmp/64.raw" ]] || fail "$name: the 64-bit render is empty"
  if ! cmp -s "$tmp/64.raw" "$tmp/32.raw"; then
    fail "$name: the 32-bit render differs from the 64-bit one ($(cmp "$tmp/64.raw" "$tmp/32.raw" 2>&1 | head -n 1))"
  fi
  compared=$((compared + 1))
done
echo "i686: $compared songs render to the same bytes as the 64-bit build (${seconds} s each); $refused refused by both alike"
echo "i686: done in $((SECONDS - start)) s"
