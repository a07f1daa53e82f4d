#!/usr/bin/env bash
# The size figures of the 32-bit Windows player: the program, the part beyond the song it embeds,
# and both compressed with xz -9e (the compressed part beyond the song is xz of the program less xz
# of the song), for the size build (make tiny) beside the program of make windows, and what the
# size build imports. Prints a text table, or with --markdown the README's table.
# Usage: scripts/tiny-size.sh [--markdown] SONG TINY_EXE [WINDOWS_EXE]
set -euo pipefail
markdown=0
[[ ${1:-} == --markdown ]] && { markdown=1; shift; }
song=$1 tiny=$2 windows=${3:-}

xz_bytes() { xz -9e -c "$1" | wc -c; }
song_bytes=$(stat -c %s "$song")
song_xz=$(xz_bytes "$song")

# Figures of one stripped program: bytes, beyond the song, xz, xz beyond the song. The size build
# comes stripped and is measured as it is (strip would write it anew, not byte for byte the same).
figures() {  # exe strip-or-keep
  local copy bytes packed
  copy=$(mktemp)
  # A fixed time stamp in the stripped copy keeps its compressed size the same from run to run.
  if [[ $2 == strip ]]; then SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip -o "$copy" "$1"; else cp "$1" "$copy"; fi
  bytes=$(stat -c %s "$copy")
  packed=$(xz_bytes "$copy")
  rm -f "$copy"
  echo "$bytes $((bytes - song_bytes)) $packed $((packed - song_xz))"
}

kib() { awk -v b="$1" 'BEGIN { printf "%.1f KiB", b / 1024 }'; }
imports=$(i686-w64-mingw32-objdump -p "$tiny" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr a-z A-Z | sort | tr '\n' ' ')

rows=("size build (make tiny)|$(figures "$tiny" keep)")
[[ -n "$windows" ]] && rows+=("make windows|$(figures "$windows" strip)")

if [[ $markdown -eq 1 ]]; then
  echo "| 32-bit program | bytes | beyond the song | xz -9e | xz -9e beyond the song |"
  echo "| --- | ---: | ---: | ---: | ---: |"
  for row in "${rows[@]}"; do
    read -r bytes beyond packed packed_beyond <<<"${row#*|}"
    echo "| ${row%%|*} | $bytes | $beyond ($(kib "$beyond")) | $packed | $packed_beyond ($(kib "$packed_beyond")) |"
  done
  echo
  echo "The song is $song_bytes bytes ($song_xz with xz -9e). The size build imports ${imports% }."
else
  printf '  %-24s %9s %17s %9s %23s\n' "32-bit xmsolo.exe" bytes "beyond the song" "xz -9e" "xz -9e beyond the song"
  for row in "${rows[@]}"; do
    read -r bytes beyond packed packed_beyond <<<"${row#*|}"
    printf '  %-24s %9d %8d (%s) %9d %12d (%s)\n' "${row%%|*}" "$bytes" "$beyond" "$(kib "$beyond")" "$packed" \
      "$packed_beyond" "$(kib "$packed_beyond")"
  done
  echo "  (song: $song_bytes bytes, $song_xz with xz -9e; goals for the size build: at most 24 KiB beyond the"
  echo "   song, 12 KiB compressed)"
  echo "  The size build imports: ${imports% }"
fi
