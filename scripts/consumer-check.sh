#!/usr/bin/env bash
# The library as its users take it: installed (static and shared) into a folder of this run and used by a
# plain C program through pkg-config and through find_package, and built from source by a project
# through add_subdirectory (which also builds a player around a song with xmsolo_add_player). Each
# program renders the song, and must write exactly what xmrender writes.
# Usage: scripts/consumer-check.sh XMRENDER
set -euo pipefail
cd "$(dirname "$0")/.."
xmrender=$(realpath "$1")
jobs=${JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
song=assets/song.xm
src=$(pwd)

fail() { echo "consumer-check: $*" >&2; exit 1; }
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "failed: $*"; }; }

"$xmrender" --quiet -o - "$song" >"$work/expected.raw"
expected=$(sha256sum <"$work/expected.raw" | cut -c1-64)
[[ -s "$work/expected.raw" ]] || fail "xmrender wrote nothing"

same() {  # program, what
  local got
  got=$("$1" "$song" | sha256sum | cut -c1-64)
  [[ "$got" == "$expected" ]] || fail "$2: output differs from xmrender's"
  echo "consumer-check: $2: same bytes as xmrender"
}

# The pattern view renders row by row and seeks: row by row it writes xmrender's bytes, and after a seek
# by row or by time what xmrender writes from the frame its first line names.
row_by_row() {  # program, what
  local got frame seek
  got=$("$1" -o - "$song" 2>/dev/null | sha256sum | cut -c1-64)
  [[ "$got" == "$expected" ]] || fail "$2: row by row, output differs from xmrender's"
  for seek in "-r 5:0" "-t 30.5" "-r 17:9"; do
    # shellcheck disable=SC2086
    "$1" -n 4 -o - "$song" $seek 2>"$work/view.txt" >"$work/seek.raw" || fail "$2: $seek failed"
    frame=$(awk '/^-- /{getline; print $1; exit}' "$work/view.txt")
    [[ "$frame" =~ ^[0-9]+$ && "$frame" -gt 0 ]] || fail "$2: $seek showed no row line"
    [[ "$seek" != "-t 30.5" || "$frame" == 1345050 ]] || fail "$2: $seek landed on frame $frame"
    tail -c +$((frame * 4 + 1)) "$work/expected.raw" | cmp -s - "$work/seek.raw" || fail "$2: after $seek, output differs"
  done
  echo "consumer-check: $2: row by row and after seeks by row and time, same bytes as xmrender"
}

for shared in OFF ON; do
  build="$work/build-$shared" prefix="$work/prefix-$shared"
  quiet cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DXMSOLO_PLAYER=OFF -DXMSOLO_TOOLS=OFF -DXMSOLO_TESTS=OFF \
    -DBUILD_SHARED_LIBS=$shared -DCMAKE_INSTALL_PREFIX="$prefix"
  quiet cmake --build "$build" -j"$jobs"
  quiet cmake --install "$build"
  libdir=$(dirname "$(find "$prefix" -name xmsolo.pc)")/..
  export LD_LIBRARY_PATH="$libdir"
  if [[ $shared == ON ]]; then
    so=$(find "$libdir" -name 'libxmsolo.so.*' -type f | head -n1)
    soname=$(objdump -p "$so" | sed -n 's/^ *SONAME *//p')
    [[ "$soname" =~ ^libxmsolo\.so\.[0-9]+$ ]] || fail "shared library without a major-versioned SONAME ($soname)"
    foreign=$(nm -D --defined-only "$so" | awk '{print $3}' | grep -v '^xmsolo_' || true)
    [[ -z "$foreign" ]] || fail "the shared library exports more than the API: $(echo $foreign | head -c 300)"
    echo "consumer-check: shared library $soname exports only xmsolo_ functions"
  fi
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs xmsolo)
  quiet cc -std=c99 -Wall -Wextra -Werror -pedantic examples/render_raw.c $flags -o "$work/pc-$shared"
  same "$work/pc-$shared" "pkg-config, BUILD_SHARED_LIBS=$shared"
  quiet cc -std=c99 -Wall -Wextra -Werror -pedantic examples/pattern_view.c $flags -o "$work/view-$shared"
  row_by_row "$work/view-$shared" "pattern_view, BUILD_SHARED_LIBS=$shared"
  quiet cmake -S tests/consumers/find_package -B "$work/fp-$shared" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
  quiet cmake --build "$work/fp-$shared" -j"$jobs"
  same "$work/fp-$shared/render_raw" "find_package, BUILD_SHARED_LIBS=$shared"
  unset LD_LIBRARY_PATH
done

quiet cmake -S tests/consumers/add_subdirectory -B "$work/sub" -DXMSOLO_SOURCE="$src" -DCMAKE_BUILD_TYPE=Release
quiet cmake --build "$work/sub" -j"$jobs"
same "$work/sub/render_raw" "add_subdirectory"
[[ -x "$work/sub/our_song_player" ]] || fail "xmsolo_add_player built no program"
echo "consumer-check: xmsolo_add_player built a player around the project's song"
