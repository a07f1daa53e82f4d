#!/usr/bin/env bash
# make bench: builds an optimised release (-O2) with the benchmarks and prints, in one run,
#   1. render speed of this engine on every kernel set the processor has, and through its library, and
#      of the peer players (libopenmpt at 2 and 8 taps, libxmp linear) on the embedded song and the corpus
#      songs of SUBSET_INSIDE.txt from debian/, with peak memory, the geometric means against each peer
#      and the goal of each kernel set, and the mixer's cycles per voice-frame;
#      xmrender as a whole process against openmpt123 --render and xmp -o;
#   2. the aliasing and CPU cost of each interpolation and of levels, beside the peers' choices, and the
#      voice mixer's micro-benchmarks;
#   3. the time to load the embedded song;
#   4. the size of xmsolo for Linux and for 32-bit Windows, with the song and without it, the 32-bit
#      Windows player compressed with xz -9e, the size build of it (make tiny) beside it with its
#      imports checked (scripts/tiny-size.sh), and the size of the web page (scripts/web-size.sh); the
#      render speed under Node, WebAssembly plain and SIMD128, beside native;
#   5. the cost of playing (CPU and wake-ups per second of player and sound server) beside openmpt123 and xmp,
#      for xmsolo and for xmplay playing the embedded song's file and a corpus song;
#   6. how soon xmplay's keys (pause, seek, next file, volume, mute) are heard beside openmpt123's and xmp's,
#      and how soon xmsolo ends after Escape;
#   7. the cost of --info (the song's length found by scanning) beside openmpt123 --info;
#   8. the cost of seeking, beside libopenmpt's and libxmp's seeks, on the heaviest corpus song.
# Usage: bench/run_bench.sh [BUILD_DIR]   (default build-bench; more build dirs are made beside it)
# Environment: BENCH_REPS (rounds per song, default 5), BENCH_PLAY_SECONDS (default 30),
#              JOBS (parallel build jobs), XMSOLO_CORPUS_DIR (the corpus of real XM files, default
#              ../shared/corpus beside the checkout).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
jobs=${JOBS:-$(nproc)}
reps=${BENCH_REPS:-5}
play_seconds=${BENCH_PLAY_SECONDS:-30}
corpus=${XMSOLO_CORPUS_DIR:-../shared/corpus}

bash scripts/install-deps.sh bench

release_flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")

configure_and_build() {  # dir target cmake-args...
  local dir=$1 target=$2
  shift 2
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" "${release_flags[@]}" "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log" >&2
    exit 1
  fi
  if ! cmake --build "$dir" -j"$jobs" --target $target >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    exit 1
  fi
}

echo "Building $build (release, -O2, benchmarks on) ..."
configure_and_build "$build" "xmsolo bench_engine bench_library bench_openmpt bench_xmp bench_table bench_mixer bench_tiny_song bench_render_settings bench_seek" \
  -DXMSOLO_BENCH=ON -DXMSOLO_TESTS=OFF

songs=(assets/song.xm)
if [[ -f "$corpus/SUBSET_INSIDE.txt" ]]; then
  while read -r song; do
    [[ "$song" == debian/* && -f "$corpus/$song" ]] && songs+=("$corpus/$song")
  done <"$corpus/SUBSET_INSIDE.txt"
else
  echo "($corpus/SUBSET_INSIDE.txt not found: the embedded song only)"
fi

echo
echo "== Render speed"
"$build/bench/bench_table" --bin "$build/bench" --reps "$reps" --label "embedded song=assets/song.xm" "${songs[@]}"

echo
echo "== Whole processes (start, load, render one pass, write a WAV file): xmrender against openmpt123 --render"
echo "   (2 taps) and xmp -o (linear), CPU time"
configure_and_build "$build" xmrender -DXMSOLO_BENCH=ON -DXMSOLO_TESTS=OFF
kernel_sets=$("$build/bench/bench_engine" --kernels | sed 's/^kernels=//')
python3 bench/xmrender_process.py --xmrender "$build/tools/xmrender/xmrender" --kernels "$kernel_sets" \
  --reps "$reps" "${songs[@]}"

echo
echo "== Render settings and levels: aliasing and cost of each interpolation, beside the peers"
settings_songs=(assets/song.xm)
heavy=$corpus/debian/bomberclone-data__mario_is_a_weenie.xm
[[ -f "$heavy" ]] && settings_songs+=("$heavy")
"$build/bench/bench_render_settings" --seconds 30 --reps "$reps" "${settings_songs[@]}"

echo
echo "== Voice mixer micro-benchmarks (items = voice-frames; MixVoices is the player's mixer,"
echo "   MixVoicesReference the plain one it must match bit for bit)"
"$build/bench/bench_mixer" --benchmark_min_time=0.2 2>/dev/null | sed -n '/^Benchmark/,$p'

echo
echo "== Loading the embedded song through its memory file (median of 200 loads)"
"$build/bench/bench_engine" --load-embedded 200

echo
echo "== Size of xmsolo (bytes; stripped in brackets)"
tiny="$(cd "$build" && pwd)/tiny.xm"
"$build/bench/bench_tiny_song" "$tiny"
configure_and_build "$build-tiny" xmsolo -DXMSOLO_TESTS=OFF -DXMSOLO_TOOLS=OFF "-DXMSOLO_SONG=$tiny"
# The 32-bit Windows program as make windows builds it, for size.
source scripts/win32-size-flags.sh
win32_size=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-toolchain.cmake -DXMSOLO_TESTS=OFF -DXMSOLO_TOOLS=OFF
  "-DCMAKE_BUILD_TYPE=$WIN32_SIZE_BUILD_TYPE" "-DCMAKE_CXX_FLAGS=$WIN32_SIZE_CXX_FLAGS"
  "-DCMAKE_EXE_LINKER_FLAGS=-static -static-libgcc -static-libstdc++ $WIN32_SIZE_LINK_FLAGS")
configure_and_build "$build-win32" xmsolo "${win32_size[@]}"
configure_and_build "$build-win32-tiny" xmsolo "${win32_size[@]}" "-DXMSOLO_SONG=$tiny"
size_of() {  # file strip-program
  local copy
  copy=$(mktemp)
  "$2" -o "$copy" "$1"
  printf '%9d (%d)' "$(stat -c %s "$1")" "$(stat -c %s "$copy")"
  rm -f "$copy"
}
stripped_bytes() {  # file strip-program
  local copy bytes
  copy=$(mktemp)
  "$2" -o "$copy" "$1"
  bytes=$(stat -c %s "$copy")
  rm -f "$copy"
  echo "$bytes"
}
song_bytes=$(stat -c %s assets/song.xm)
tiny_bytes=$(stat -c %s "$tiny")
printf '  %-28s %-22s %-22s\n' "" "with the song" "with a tiny song"
printf '  %-28s %-22s %-22s\n' "" "($song_bytes bytes)" "($tiny_bytes bytes)"
printf '  %-28s %s  %s\n' "Linux x86-64 (SDL2)" "$(size_of "$build/xmsolo" strip)" "$(size_of "$build-tiny/xmsolo" strip)"
printf '  %-28s %s  %s\n' "Windows 32-bit (static)" "$(size_of "$build-win32/xmsolo.exe" i686-w64-mingw32-strip)" \
  "$(size_of "$build-win32-tiny/xmsolo.exe" i686-w64-mingw32-strip)"
# The player alone: the stripped program less the song it embeds, and that program (around the tiny
# song) compressed as tightly as xz can, beside libxm's published figure for its compressed library.
kib() { awk -v bytes="$1" 'BEGIN { printf "%.1f", bytes / 1024 }'; }
win32_exe=$(stripped_bytes "$build-win32/xmsolo.exe" i686-w64-mingw32-strip)
win32_tiny=$(mktemp)
i686-w64-mingw32-strip -o "$win32_tiny" "$build-win32-tiny/xmsolo.exe"
win32_tiny_xz=$(xz -9e -c "$win32_tiny" | wc -c)
rm -f "$win32_tiny"
printf '  Windows 32-bit xmsolo.exe, stripped: %d bytes; less the song: %d bytes (%s KiB, goal 48 KiB)\n' \
  "$win32_exe" "$((win32_exe - song_bytes))" "$(kib $((win32_exe - song_bytes)))"
printf '  Its player code (the program around the tiny song), xz -9e: %d bytes (%s KiB; libxm: under 7 KiB)\n' \
  "$win32_tiny_xz" "$(kib "$win32_tiny_xz")"

echo
echo "== The size build of the 32-bit Windows player (make tiny) beside the program of make windows"
source scripts/tiny-flags.sh
configure_and_build "$build-wintiny" xmsolo_tiny -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-toolchain.cmake "${TINY_CMAKE_ARGS[@]}"
bash scripts/tiny-size.sh assets/song.xm "$build-wintiny/xmsolo.exe" "$build-win32/xmsolo.exe"
i686-w64-mingw32-objdump -p "$build-wintiny/xmsolo.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr a-z A-Z | sort |
  tr '\n' ' ' | grep -qx 'KERNEL32.DLL WINMM.DLL ' || { echo "bench: the size build imports more than KERNEL32 and WINMM" >&2; exit 1; }

echo
bash scripts/web-size.sh "$build-web"

echo
echo "== Render speed under Node (WebAssembly, plain and SIMD128) beside native xmrender: whole processes,"
echo "   ${node_seconds:=120} s of audio each, CPU time, multiples of real time"
python3 bench/node_speed.py --native "$build/tools/xmrender/xmrender" --web "$build-web" --seconds "$node_seconds" \
  --reps 3 assets/song.xm "${songs[@]:1:2}"

echo
echo "== The cost of playing: player and sound server, beside openmpt123 and xmp"
python3 bench/play_cost.py --xmsolo "$build/xmsolo" --seconds "$play_seconds"

echo
echo "== The cost of playing a file: xmplay beside openmpt123 and xmp, the same files"
configure_and_build "$build" xmplay -DXMSOLO_BENCH=ON -DXMSOLO_TESTS=OFF
play_song=$corpus/debian/bomberclone-data__mario_is_a_weenie.xm
play_songs=()
if [[ -f "$play_song" ]]; then
  play_songs=(--xmplay-song "$play_song")
else
  echo "($play_song not found: the embedded song's file only)"
fi
python3 bench/play_cost.py --xmplay "$build/tools/xmplay/xmplay" "${play_songs[@]}" --seconds "$play_seconds"

echo
echo "== How soon a key is heard: pause, seek, next file, volume and mute in xmplay, openmpt123 and xmp,"
echo "   measured at the sink (target for xmplay: 150 ms)"
python3 bench/key_latency.py --xmplay "$build/tools/xmplay/xmplay"

echo
echo "== Song facts and length (--info): xmplay beside openmpt123, a file of tiny ticks and a busy song"
info_songs=()
for song in "$corpus/../hostile/08c_bpm32767_EEF_32ch_16orders.xm" "$corpus/debian/rafkill-data__song2.xm"; do
  [[ -f "$song" ]] && info_songs+=("$song")
done
if ((${#info_songs[@]})); then
  python3 bench/info_cost.py --xmplay "$build/tools/xmplay/xmplay" --reps "$reps" "${info_songs[@]}"
else
  echo "(no hostile file or corpus song found beside $corpus)"
fi

echo
echo "== Escape to exit"
python3 bench/escape_latency.py --xmsolo "$build/xmsolo"

echo
echo "== Seeking (xmsolo_seek_seconds) beside the peers' seeks"
# The heaviest corpus song to render: the most channels for the longest time.
seek_song=$corpus/debian/rafkill-data__song2.xm
if [[ ! -f "$seek_song" ]]; then
  echo "($seek_song not found: the embedded song)"
  seek_song=assets/song.xm
fi
"$build/bench/bench_seek" "$seek_song"
