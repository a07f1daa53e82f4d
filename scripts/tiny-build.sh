#!/usr/bin/env bash
# make tiny: the size build of the classic player for Windows (tiny/), and its checks.
#   build-tiny/xmsolo.exe    the 32-bit program: no C runtime, KERNEL32 and WINMM imported only,
#                            three sections (code and constants, data and imports, zero-filled data), no
#                            relocation table, 16-byte alignment;
#   build-tiny64/xmsolo.exe  its 64-bit twin, the same sources and layout, which 64-bit Wine runs in
#                            the end-to-end test (make tiny-e2e), with that test's Escape helper.
# Usage: scripts/tiny-build.sh [TINY_BUILD_DIR [TINY64_BUILD_DIR]] [-DXMSOLO_SONG=file.xm ...]
set -euo pipefail
cd "$(dirname "$0")/.."
tiny32=build-tiny
tiny64=build-tiny64
[[ $# -gt 0 && $1 != -* ]] && { tiny32=$1; shift; }
[[ $# -gt 0 && $1 != -* ]] && { tiny64=$1; shift; }
jobs=${JOBS:-$(nproc)}

bash scripts/install-deps.sh windows

fail() { echo "tiny-build: $*" >&2; exit 1; }

source scripts/tiny-flags.sh

build() {  # dir toolchain cmake-arguments...
  local dir=$1 toolchain=$2 log
  shift 2
  mkdir -p "$dir"
  log="$dir/build.log"
  if ! cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain" "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "$dir: configuration failed"
  fi
  if ! cmake --build "$dir" -j"$jobs" --target xmsolo_tiny >"$log" 2>&1; then
    cat "$log" >&2
    fail "$dir: build failed"
  fi
  if grep -qi 'warning' "$log"; then
    grep -i 'warning' "$log" >&2
    fail "$dir: the build has warnings"
  fi
}

# Imports KERNEL32 and WINMM only, has just the three sections and no relocations, and is a console program.
check() {  # exe prefix format
  local exe=$1 prefix=$2 format=$3 headers dlls sections
  [[ -f "$exe" ]] || fail "$exe missing"
  [[ $("$prefix-objdump" -f "$exe") == *"file format $format"* ]] || fail "$exe is not $format"
  headers=$("$prefix-objdump" -p "$exe")
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr a-z A-Z | sort | tr '\n' ' ')
  [[ "$dlls" == "KERNEL32.DLL WINMM.DLL " ]] || fail "$exe imports $dlls(KERNEL32.DLL and WINMM.DLL only wanted)"
  grep -q 'Subsystem.*(Windows CUI)' <<<"$headers" || fail "$exe is not a console program"
  grep -q 'relocations stripped' <<<"$headers" || fail "$exe keeps relocations"
  sections=$("$prefix-objdump" -h "$exe" | awk '$1 ~ /^[0-9]+$/ { print $2 }' | tr '\n' ' ')
  [[ "$sections" == ".text .data .bss " ]] || fail "$exe has the sections $sections(.text, .data and .bss only wanted)"
  echo "tiny-build: $exe ($(stat -c %s "$exe") bytes; imports $dlls; sections $sections)"
}

build "$tiny32" mingw-i686-toolchain.cmake "${TINY_CMAKE_ARGS[@]}" "$@"
check "$tiny32/xmsolo.exe" i686-w64-mingw32 pei-i386
build "$tiny64" mingw-x86_64-toolchain.cmake "${TINY64_CMAKE_ARGS[@]}" "$@"
check "$tiny64/xmsolo.exe" x86_64-w64-mingw32 pei-x86-64
# The Escape helper of the end-to-end test (scripts/e2e.sh --tiny).
x86_64-w64-mingw32-g++-win32 -O2 -Wall -Wextra -Werror -static -s -o "$tiny64/send_escape.exe" tests/e2e/send_escape.cpp
