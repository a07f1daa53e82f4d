#!/usr/bin/env bash
# The Debian packages as a user meets them: built (scripts/deb-build.sh, lintian without errors), installed
# with dpkg -i, used by a C program through pkg-config and through find_package against the system copy,
# xmrender run from /usr/bin, then removed with dpkg -r, whatever happened in between.
# Usage: scripts/deb-check.sh XMRENDER [OUT]
set -euo pipefail
cd "$(dirname "$0")/.."
xmrender=$(realpath "$1")
out=${2:-build-deb}
packages=(libxmsolo1 libxmsolo-dev xmsolo-tools)

for tool in dpkg-buildpackage dh lintian; do
  command -v "$tool" >/dev/null || { echo "deb-check: skipped, $tool is not installed (scripts/install-deps.sh pack)"; exit 0; }
done
start=$SECONDS
JOBS=${JOBS:-$(nproc)} bash scripts/deb-build.sh "$out"
echo "deb-check: packages built and checked in $((SECONDS - start)) s"

if [[ $(id -u) -ne 0 ]]; then echo "deb-check: install test skipped, dpkg -i needs root"; exit 0; fi
for p in "${packages[@]}"; do
  if [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) != *not-installed* ]] &&
     dpkg-query -W "$p" >/dev/null 2>&1; then
    echo "deb-check: install test skipped, $p is already on this machine (left as it is)"; exit 0
  fi
done

work=$(mktemp -d)
fail() { echo "deb-check: $*" >&2; exit 1; }
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "failed: $*"; }; }
# dpkg refuses at once while another installation holds its lock: wait for it (up to 15 minutes).
dpkg_waiting() {
  local tries=0
  until dpkg "$@" >"$work/dpkg.log" 2>&1; do
    if grep -q 'lock' "$work/dpkg.log" && ((tries++ < 180)); then sleep 5; continue; fi
    cat "$work/dpkg.log" >&2; return 1
  done
}
installed=0
cleanup() {
  local status=$?
  if ((installed)); then
    dpkg_waiting -r "${packages[@]}" || { echo "deb-check: dpkg -r failed" >&2; status=1; }
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

debs=()
for p in "${packages[@]}"; do debs+=("$(ls "$out/${p}_"*.deb)"); done
installed=1
dpkg_waiting -i "${debs[@]}" || fail "dpkg -i failed"
echo "deb-check: installed ${packages[*]}"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
song=assets/song.xm
"$xmrender" --quiet -o - "$song" >"$work/expected.raw"
same() {  # program, what
  "$1" "$song" >"$work/got.raw"
  cmp -s "$work/expected.raw" "$work/got.raw" || fail "$2: output differs from xmrender's"
  local lib
  lib=$(ldd "$1" | awk '/libxmsolo/ {print $3}')
  # (with /lib merged into /usr/lib, ldd may name either)
  [[ -n "$lib" && "$(realpath "$lib")" == "$(realpath "/usr/lib/$multiarch/libxmsolo.so.1")" ]] || fail "$2: runs with '$lib', not the system's library"
  echo "deb-check: $2: same bytes as xmrender, with $lib"
}

# Only the system's own folders: a copy under /usr/local must not stand in for the package.
flags=$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR="/usr/lib/$multiarch/pkgconfig:/usr/share/pkgconfig" pkg-config --cflags --libs xmsolo)
quiet cc -std=c99 -Wall -Wextra -Werror -pedantic examples/render_raw.c $flags -o "$work/pc"
same "$work/pc" "pkg-config"
quiet cmake -S tests/consumers/find_package -B "$work/fp" -DCMAKE_BUILD_TYPE=Release -DCMAKE_IGNORE_PREFIX_PATH=/usr/local
found=$(sed -n 's/^xmsolo_DIR:PATH=//p' "$work/fp/CMakeCache.txt")
[[ "$found" == "/usr/lib/$multiarch/cmake/xmsolo" ]] || fail "find_package found '$found', not the package's"
quiet cmake --build "$work/fp"
same "$work/fp/render_raw" "find_package ($found)"

[[ "$(/usr/bin/xmrender --version)" == "$("$xmrender" --version)" ]] || fail "/usr/bin/xmrender --version: $(/usr/bin/xmrender --version)"
/usr/bin/xmrender --quiet -o - "$song" | cmp -s "$work/expected.raw" - || fail "/usr/bin/xmrender renders other bytes"
/usr/bin/xmrender --quiet -o - | cmp -s <("$xmrender" --quiet -o -) - || fail "/usr/bin/xmrender's embedded song differs"
/usr/bin/xmplay --version >/dev/null || fail "/usr/bin/xmplay --version failed"
for page in xmrender xmplay; do
  [[ -f /usr/share/man/man1/$page.1.gz ]] || fail "no manual page $page(1)"
done
echo "deb-check: /usr/bin/xmrender $(/usr/bin/xmrender --version | awk '{print $2}') renders xmrender's bytes; manual pages present"

dpkg_waiting -r "${packages[@]}" || fail "dpkg -r failed"
installed=0
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ -z "$status" || "$status" == *not-installed* ]] || fail "$p is left as '$status' after dpkg -r"
done
for path in /usr/bin/xmrender /usr/bin/xmplay /usr/include/xmsolo "/usr/lib/$multiarch/libxmsolo.so.1" \
            "/usr/lib/$multiarch/pkgconfig/xmsolo.pc" "/usr/lib/$multiarch/cmake/xmsolo"; do
  [[ ! -e "$path" ]] || fail "$path is left after dpkg -r"
done
echo "deb-check: removed again; nothing left behind ($((SECONDS - start)) s in all)"
