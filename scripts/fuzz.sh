#!/usr/bin/env bash
# Runs the libFuzzer targets (fuzz/), built with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [SECONDS]          the targets side by side for SECONDS (default $FUZZ_SECONDS or
#                                      600), split between the kernel sets of the mixer, growing a
#                                      working corpus in fuzz/work/<target>/
#   scripts/fuzz.sh --smoke [SECONDS]  the same for SECONDS (default 30) from the seeds alone, in a
#                                      throwaway corpus; for make test
#
# Seeds: the XM files of the corpus ($XMSOLO_CORPUS_DIR, default ../shared/corpus beside the checkout;
# copied into a temporary folder, never into the repo) and the writer fixtures of fuzz_seeds. A crash,
# leak, sanitizer finding or timeout ends the target's run with its input kept in fuzz/findings/<target>/
# (ignored by git) and makes this script fail. Minimize a finding with the target's -minimize_crash=1,
# fix it and commit the small input to fuzz/regressions/.
#
# Environment: FUZZ_BUILD (build folder, default build-fuzz), FUZZ_JOBS (compile jobs, default nproc),
# XMSOLO_CORPUS_DIR (see Seeds).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

smoke=0
if [[ "${1:-}" == "--smoke" ]]; then
  smoke=1
  shift
fi
if [[ $smoke -eq 1 ]]; then seconds=${1:-30}; else seconds=${1:-${FUZZ_SECONDS:-600}}; fi
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [--smoke] [SECONDS]" >&2; exit 2; }
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
corpus=${XMSOLO_CORPUS_DIR:-$repo/../shared/corpus}

bash scripts/install-deps.sh fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DXMSOLO_FUZZ=ON -DXMSOLO_SANITIZE=address,undefined -DXMSOLO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_load_render fuzz_engine fuzz_api_calls fuzz_seeds

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/seeds/load_render" "$tmp/seeds/engine" "$tmp/seeds/api_calls"
if [[ -d "$corpus" ]]; then
  find "$corpus" -type f -iname '*.xm' -print0 | while IFS= read -r -d '' f; do
    cp "$f" "$tmp/seeds/load_render/$(printf '%s' "$f" | md5sum | cut -c1-16).xm"
  done
else
  echo "fuzz: no corpus of real XM files at $corpus: seeds are the writer fixtures only"
fi
"$build/fuzz/fuzz_seeds" "$tmp/seeds/load_render" "$tmp/seeds/engine"
# The API target takes a song with a script of calls at its end: the same songs start it off.
cp "$tmp/seeds/load_render/"* "$tmp/seeds/api_calls/"

# A smaller quarantine of freed memory and no fill of fresh blocks keep the sanitizer's allocator from
# touching new pages on every input; this more than doubles the executions per second.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=8:malloc_fill_byte=0:max_malloc_fill_size=0}

# The mixer has up to three kernel sets (XMSOLO_MIX_KERNELS): the time is split between those the
# processor has, the targets side by side (one per core) on each in turn, so the narrower sets are
# fuzzed also where a wider one is the default.
kernel_sets=(baseline)
cpu_flags=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null || true)
if [[ " $cpu_flags " == *" avx2 "* ]]; then
  kernel_sets+=(avx2)
fi
if [[ " $cpu_flags " == *" avx512f "* && " $cpu_flags " == *" avx512dq "* &&
      " $cpu_flags " == *" avx512vl "* && " $cpu_flags " == *" avx512bw "* ]]; then
  kernel_sets+=(avx512)
fi
echo "fuzz: kernel sets on this processor: ${kernel_sets[*]}"
share=$((seconds / ${#kernel_sets[@]}))
[[ $share -ge 1 ]] || share=1

# Each run writes its own log, beside its working corpus (fuzz/work/<target>.<kernels>.log) in a long
# run, so progress can be followed. A finding keeps the kernel set in its name.
status=0
for kernels in "${kernel_sets[@]}"; do
  pids=()
  declare -A logs=()
  for target in load_render engine api_calls; do
    findings="$repo/fuzz/findings/$target"
    mkdir -p "$findings"
    if [[ $smoke -eq 1 ]]; then
      work="$tmp/work/$kernels/$target"
    else
      work="$repo/fuzz/work/$target"
    fi
    mkdir -p "$work"
    logs[$target]="$(dirname "$work")/$target.$kernels.log"
    # Two seconds of rendering take well under the timeout.
    args=(-max_total_time="$share" -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$findings/$kernels-"
          -print_final_stats=1)
    # Large corpus files are cut to 256 KiB when mutated; the headers, patterns and first samples are
    # where the loader's decisions lie. The engine target's inputs stay small by themselves.
    [[ $target == engine ]] || args+=(-max_len=262144)
    echo "fuzz: $target on the $kernels kernels for $share s"
    XMSOLO_MIX_KERNELS=$kernels "$build/fuzz/fuzz_$target" "${args[@]}" "$work" "$tmp/seeds/$target" \
      "$repo/fuzz/regressions/$target" >"${logs[$target]}" 2>&1 &
    pids+=($!)
  done

  i=0
  for target in load_render engine api_calls; do
    if ! wait "${pids[$i]}"; then
      status=1
      echo "fuzz: $target on the $kernels kernels found a fault; input kept in fuzz/findings/$target/" >&2
      grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "${logs[$target]}" >&2 ||
        tail -n 40 "${logs[$target]}" >&2
    fi
    grep -E '^stat::|DONE' "${logs[$target]}" | sed "s/^/fuzz: $target ($kernels): /" || true
    i=$((i + 1))
  done
done
exit $status
