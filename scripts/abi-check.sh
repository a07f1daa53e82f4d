#!/usr/bin/env bash
# The shared library's ABI against the baseline kept in the tree (api/abi/libxmsolo.abi, written by
# libabigail's abidw from the 1.0 library). A change that breaks programs built against the baseline
# fails, unless the SONAME changes with it (a new major version); additions pass and are listed.
# Usage: abi-check.sh BUILD_DIR            check
#        abi-check.sh BUILD_DIR --update   write the baseline anew (make abi-baseline)
set -euo pipefail
build=${1:?build directory}
mode=${2:-check}
root=$(cd "$(dirname "$0")/.." && pwd)
baseline=$root/api/abi/libxmsolo.abi
headers=$root/include/xmsolo
suppressions=$root/api/abi/suppressions.ini

# The library alone, shared, with debug information for the type description.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
  -DBUILD_SHARED_LIBS=ON -DXMSOLO_PLAYER=OFF -DXMSOLO_TOOLS=OFF -DXMSOLO_TESTS=OFF -DXMSOLO_INSTALL=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-2}" --target xmsolo_library >/dev/null
lib=$(find "$build/api" -maxdepth 1 -name 'libxmsolo.so.*.*.*' -type f | head -n 1)
[[ -n "$lib" ]] || { echo "abi-check: no shared library built in $build/api" >&2; exit 1; }

describe() {
  abidw --headers-dir "$headers" --drop-private-types --suppressions "$suppressions" --no-corpus-path --no-show-locs \
    --out-file "$1" "$lib"
}

if [[ "$mode" == "--update" ]]; then
  describe "$baseline"
  echo "abi-check: baseline written to ${baseline#$root/} from $(basename "$lib")"
  exit 0
fi
[[ -f "$baseline" ]] || { echo "abi-check: no baseline at $baseline (make abi-baseline writes it)" >&2; exit 1; }

soname_of_baseline=$(grep -o "soname='[^']*'" "$baseline" | head -n 1 | cut -d"'" -f2)
soname_now=$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
if [[ "$soname_now" != "$soname_of_baseline" ]]; then
  echo "abi-check: SONAME $soname_now, baseline $soname_of_baseline: a new major version; write its baseline with make abi-baseline"
  exit 0
fi

current=$(mktemp)
trap 'rm -f "$current"' EXIT
describe "$current"
set +e
report=$(abidiff --no-show-locs --suppressions "$suppressions" "$baseline" "$current")
rc=$?
set -e
# abidiff's exit code is a bit set: 1 error, 2 usage, 4 a change, 8 a change that breaks programs.
# Beyond what abidiff calls breaking, anything removed or changed fails: 1.x only adds. A version that
# turns reserved space into fields writes its baseline anew (make abi-baseline) after reading the report.
broken=$({ grep -E "changes summary" <<<"$report" || true; } | { grep -oE "[0-9]+ (Removed|Changed)" || true; } |
  awk '{s += $1} END {print s + 0}')
if (( rc & 11 )) || (( broken > 0 )); then
  echo "$report"
  echo "abi-check: FAILED: $soname_now no longer matches its baseline (abidiff exit $rc)" >&2
  exit 1
fi
if (( rc & 4 )); then
  echo "$report"
  echo "abi-check: $soname_now: additions only"
else
  echo "abi-check: $soname_now matches its baseline"
fi
