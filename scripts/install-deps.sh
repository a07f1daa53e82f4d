#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; quiet and quick when all are present.
set -euo pipefail

packages=(
  cmake make g++ pkg-config python3
  libgtest-dev libbenchmark-dev
  libsdl2-dev
)
# Extra package groups, asked for by the make targets that need them.
for group in "$@"; do
  case "$group" in
    windows) packages+=(g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix) ;;
    e2e) packages+=(pulseaudio pulseaudio-utils tmux wine wine64 g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32 python3) ;;
    fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    i686) packages+=(g++-i686-linux-gnu qemu-user file) ;;
    aarch64) packages+=(g++-aarch64-linux-gnu qemu-user file) ;;
    abi) packages+=(abigail-tools) ;;
    peers) packages+=(libopenmpt-dev libxmp-dev openmpt123 xmp python3 python3-numpy) ;;
    pack) packages+=(debhelper lintian dpkg-dev fakeroot python3-pybind11 python3-dev python3-pytest python3-venv python3-numpy) ;;
    web) packages+=(emscripten nodejs chromium chromium-driver python3 python3-selenium) ;;
    bench) packages+=(libopenmpt-dev libxmp-dev openmpt123 xmp g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 pulseaudio pulseaudio-utils python3 xz-utils) ;;
    *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
