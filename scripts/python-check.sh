#!/usr/bin/env bash
# The Python module as its users install it: pip install ./python, offline, into a fresh venv of Debian's
# Python (with its packages: --system-site-packages, --no-build-isolation), then its pytest tests against
# the native xmrender. Usage: scripts/python-check.sh BUILD
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
python=${XMSOLO_PYTHON:-/usr/bin/python3}
for module in venv pybind11 numpy pytest setuptools wheel; do
  if ! "$python" -c "import $module" 2>/dev/null; then
    echo "python-check: skipped, $python lacks $module (scripts/install-deps.sh pack)"; exit 0
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$SECONDS
"$python" -m venv --system-site-packages "$work/venv"
# The library's source list from the build's configuration, so pip need not run CMake again.
XMSOLO_SOURCES_LIST="$build/amalgamate_sources.txt" "$work/venv/bin/pip" install --quiet --no-index \
  --no-build-isolation ./python >"$work/pip.log" 2>&1 || { cat "$work/pip.log" >&2; echo "python-check: pip install failed" >&2; exit 1; }
echo "python-check: pip install ./python took $((SECONDS - start)) s"
cd "$work"  # the installed module, not the source folder
XMSOLO_XMRENDER="$build/tools/xmrender/xmrender" "$work/venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$OLDPWD/python/tests"
echo "python-check: $((SECONDS - start)) s in all"
