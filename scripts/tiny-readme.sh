#!/usr/bin/env bash
# Writes the measured size figures (scripts/tiny-size.sh) into README.md between its tiny-size
# markers: the size build, and the program of make windows when it has been built.
# Usage: scripts/tiny-readme.sh TINY_EXE [WINDOWS_EXE (default build-win32/xmsolo.exe, if present)]
set -euo pipefail
cd "$(dirname "$0")/.."
tiny=$1
windows=${2:-build-win32/xmsolo.exe}
[[ -f "$windows" ]] || windows=""
table=$(mktemp)
bash scripts/tiny-size.sh --markdown assets/song.xm "$tiny" $windows >"$table"
python3 - "$table" <<'PY'
import sys
begin, end = "<!-- tiny-size: begin (make tiny writes this table) -->", "<!-- tiny-size: end -->"
text = open("README.md").read()
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
table = open(sys.argv[1]).read().strip()
updated = head + begin + "\n" + table + "\n" + end + tail
if updated != text:
    open("README.md", "w").write(updated)
    print("tiny-readme: README.md has the new figures")
PY
rm -f "$table"
