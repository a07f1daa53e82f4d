#!/usr/bin/env bash
# dropin_check.sh ROOT SOURCES_LIST WORK XMRENDER
# Generates the drop-in twice (the same bytes both times), builds examples/render_raw.c against it in
# a folder holding only xmsolo.cpp, xmsolo.h and the program, with the documented compiler line, and
# compares its output with xmrender's on the embedded song's file and two corpus songs (when there).
set -euo pipefail
root=$1 sources=$2 work=$3 xmrender=$4
corpus=${XMSOLO_CORPUS_DIR:-$root/../shared/corpus}
rm -rf "$work" && mkdir -p "$work/again" "$work/drop"
python3 "$root/scripts/amalgamate.py" --root "$root" --sources "$sources" --output "$work/drop/xmsolo.cpp"
python3 "$root/scripts/amalgamate.py" --root "$root" --sources "$sources" --output "$work/again/xmsolo.cpp"
cmp "$work/drop/xmsolo.cpp" "$work/again/xmsolo.cpp" || { echo "FAIL: the drop-in is not reproducible"; exit 1; }
cp "$root/include/xmsolo/xmsolo.h" "$work/drop/"
sed 's|#include <xmsolo/xmsolo.h>|#include "xmsolo.h"|' "$root/examples/render_raw.c" > "$work/drop/prog.c"
grep -q '#include "xmsolo.h"' "$work/drop/prog.c"

build() {  # C++ compiler, C compiler, options; the documented line, which must also be warning-free
  (cd "$work/drop" && rm -f xmsolo.o a.out && "$1" ${3:-} -O2 -c xmsolo.cpp 2>"$work/warnings.txt" &&
   "$2" prog.c xmsolo.o -lstdc++ -lm 2>>"$work/warnings.txt")
  if [[ -s "$work/warnings.txt" ]]; then cat "$work/warnings.txt"; echo "FAIL: $1 / $2 warned"; exit 1; fi
}

songs=("$root/assets/song.xm")
if [[ -f "$corpus/SUBSET_INSIDE.txt" ]]; then
  while read -r song; do songs+=("$corpus/$song"); done < <(grep -v '^#' "$corpus/SUBSET_INSIDE.txt" | head -n 2)
else
  echo "dropin: no corpus at $corpus; the embedded song's file only"
fi

compare_all() {
  for song in "${songs[@]}"; do
    "$xmrender" --quiet -o - "$song" > "$work/expected.raw"
    "$work/drop/a.out" "$song" > "$work/got.raw"
    cmp "$work/expected.raw" "$work/got.raw" || { echo "FAIL: $1: $(basename "$song") differs from xmrender"; exit 1; }
    echo "dropin: $1: $(basename "$song"): $(stat -c %s "$work/got.raw") bytes, as xmrender"
  done
}

build c++ cc
compare_all "c++ -O2"
# The file carries its own floating-point settings, so clang, where installed, must agree as well
# (clang 14 still defaults to C++14 and is told the language level).
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
  build clang++ clang -std=c++17
  compare_all "clang++ -std=c++17 -O2"
else
  echo "dropin: clang not installed; the c++ build only"
fi
