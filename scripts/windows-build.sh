#!/usr/bin/env bash
# Builds the Windows programs with Debian's MinGW-w64 cross compilers and checks them:
#   build-win32/xmsolo.exe  the 32-bit console program (i686, SSE2 arithmetic), warning-free, static,
#                           stripped, importing system DLLs only;
#   build-win64/xmsolo.exe  the same sources for x86-64, run under 64-bit Wine by scripts/e2e.sh,
#   build-win64/send_escape.exe  the Escape helper of that test;
#   build-win32/xmplay.exe, build-win64/xmplay.exe  the file player (tools/xmplay), built in xmplay/
#                           inside each folder with the same checks; Wine runs the 64-bit one.
# Usage: scripts/windows-build.sh [WIN32_BUILD_DIR [WIN64_BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
win32=${1:-build-win32}
win64=${2:-build-win64}
jobs=${JOBS:-$(nproc)}

bash scripts/install-deps.sh windows

fail() { echo "windows-build: $*" >&2; exit 1; }

# The system DLLs every Windows installation has; anything else would have to ship with the program.
allowed_dlls='^(KERNEL32|USER32|WINMM|MSVCRT)\.DLL$'

# A built program ships stripped, imports system DLLs only and is a console program.
check_program() {  # exe prefix
  local exe=$1 prefix=$2 headers dlls
  [[ -f "$exe" ]] || fail "$exe missing"
  # The linker leaves symbols and debug sections in by default.
  "$prefix-strip" --strip-all "$exe"
  if "$prefix-objdump" -h "$exe" | grep -q '\.debug'; then fail "$exe still has debug sections"; fi
  headers=$("$prefix-objdump" -p "$exe")
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  while read -r dll; do
    [[ "${dll^^}" =~ $allowed_dlls ]] || fail "$exe imports $dll, which is not a system DLL"
  done <<<"$dlls"
  grep -q 'Subsystem.*(Windows CUI)' <<<"$headers" || fail "$exe is not a console program"
  echo "windows-build: $exe ($(stat -c %s "$exe") bytes; imports $(echo $dlls))"
}

# Configures dir and builds one target; warnings are errors here, so a file that once built cleanly
# stays clean until it changes.
configure_and_build() {  # dir target cmake-arguments...
  local dir=$1 target=$2
  shift 2
  local log="$dir/build.log"
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" -DXMSOLO_TESTS=OFF "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "$dir: configuration failed"
  fi
  if ! cmake --build "$dir" -j"$jobs" --target "$target" >"$log" 2>&1; then
    cat "$log" >&2
    fail "$dir: build failed"
  fi
  if grep -qi 'warning' "$log"; then
    grep -i 'warning' "$log" >&2
    fail "$dir: the build has warnings"
  fi
}

build() {  # dir toolchain prefix [build type [compiler flags [linker flags]]]
  local dir=$1 toolchain=$2 prefix=$3 type=${4:-Release} flags=${5:-} link=()
  # Extra linker flags come after the toolchain's own (static runtimes), which they must not replace.
  [[ -n "${6:-}" ]] && link=("-DCMAKE_EXE_LINKER_FLAGS=-static -static-libgcc -static-libstdc++ $6")
  configure_and_build "$dir" xmsolo -DCMAKE_TOOLCHAIN_FILE="cmake/$toolchain" -DCMAKE_BUILD_TYPE="$type" \
    -DXMSOLO_TOOLS=OFF "-DCMAKE_CXX_FLAGS=-Werror $flags" "${link[@]}"
  check_program "$dir/xmsolo.exe" "$prefix"
}

# The 32-bit program is built for size (scripts/win32-size-flags.sh says how).
source scripts/win32-size-flags.sh
build "$win32" mingw-i686-toolchain.cmake i686-w64-mingw32 "$WIN32_SIZE_BUILD_TYPE" "$WIN32_SIZE_CXX_FLAGS" \
  "$WIN32_SIZE_LINK_FLAGS"
[[ $(i686-w64-mingw32-objdump -f "$win32/xmsolo.exe") == *"file format pei-i386"* ]] || fail "$win32/xmsolo.exe is not 32-bit"

build "$win64" mingw-x86_64-toolchain.cmake x86_64-w64-mingw32
x86_64-w64-mingw32-g++-win32 -O2 -Wall -Wextra -Werror -static -s -o "$win64/send_escape.exe" tests/e2e/send_escape.cpp

# xmplay uses std::mutex, which the C++ runtime of GCC 12's win32 thread model lacks: it is built with
# the compiler of the POSIX thread model, whose thread library is linked in like the other runtimes.
# Only its target is built, so the tools' other needs do not come in.
build_xmplay() {  # dir toolchain prefix
  configure_and_build "$1/xmplay" xmplay -DCMAKE_TOOLCHAIN_FILE="cmake/$2" -DCMAKE_BUILD_TYPE=Release \
    -DXMSOLO_TOOLS=ON -DXMSOLO_PLAYER=OFF -DXMSOLO_INSTALL=OFF "-DCMAKE_CXX_FLAGS=-Werror"
  cp "$1/xmplay/tools/xmplay/xmplay.exe" "$1/xmplay.exe"
  check_program "$1/xmplay.exe" "$3"
}

build_xmplay "$win32" mingw-i686-posix-toolchain.cmake i686-w64-mingw32
[[ $(i686-w64-mingw32-objdump -f "$win32/xmplay.exe") == *"file format pei-i386"* ]] || fail "$win32/xmplay.exe is not 32-bit"
build_xmplay "$win64" mingw-x86_64-posix-toolchain.cmake x86_64-w64-mingw32
