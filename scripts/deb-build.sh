#!/usr/bin/env bash
# Builds the Debian packages (libxmsolo1, libxmsolo-dev, xmsolo-tools) from a copy of the tree in
# OUT/src, so that dpkg-buildpackage's files land in OUT and not beside the checkout, then runs lintian.
# Usage: scripts/deb-build.sh OUT
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-deb}")
jobs=${JOBS:-$(nproc)}
rm -rf "$out" && mkdir -p "$out/src"
# The tracked and new files, without build folders or anything git ignores.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do [[ -e "$f" ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$out/src"
else
  tar --exclude='./build*' --exclude='./dist' -cf - . | tar -xf - -C "$out/src"
fi
start=$SECONDS
(cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$jobs nocheck" dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1) ||
  { tail -n 40 "$out/build.log" >&2; echo "deb: dpkg-buildpackage failed (log: $out/build.log)" >&2; exit 1; }
echo "deb: dpkg-buildpackage took $((SECONDS - start)) s"
ls "$out"/*.deb | sed 's|.*/|deb: built |'
# Errors fail the build; the warnings left are listed (their reasons are in the README).
status=0
lintian --fail-on error --tag-display-limit 0 "$out"/*.changes >"$out/lintian.raw" 2>&1 || status=$?
grep -v 'running with root privileges' "$out/lintian.raw" >"$out/lintian.txt" || true
[[ $status -eq 0 ]] || { cat "$out/lintian.txt" >&2; echo "deb: lintian found errors" >&2; exit 1; }
if [[ -s "$out/lintian.txt" ]]; then sed 's/^/deb: lintian: /' "$out/lintian.txt"; else echo "deb: lintian: clean"; fi
