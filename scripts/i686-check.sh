#!/usr/bin/env bash
# The 32-bit x86 Linux build under qemu-i386 (see scripts/cross-check.sh).
# Usage: scripts/i686-check.sh [BUILD64 [BUILD_I686]]   (defaults: build, build-i686)
exec bash "$(dirname "$0")/cross-check.sh" i686 "$@"
