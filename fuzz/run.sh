#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each of them for
# SECONDS (default 60), all at once (one core each):
#   ./fuzz/run.sh [SECONDS] [TARGET...]
# TARGET is analysis, expand, package, listfile or tags; without any, all five run.
# On a machine with few cores name one or two at a time.
# The corpus grows in build-fuzz/corpus/TARGET (seeded from
# build-fuzz/seeds/TARGET); a crashing input is saved as
# build-fuzz/crashes/TARGET-crash-<hash>; each run's log is
# build-fuzz/logs/TARGET.log. Exits non-zero when a target found a fault.
set -euo pipefail
# shellcheck source=../scripts/deps.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/deps.sh"

all_targets=(analysis expand package listfile tags)
usage() { echo "usage: $0 [SECONDS] [analysis|expand|package|listfile|tags]..." >&2; exit 2; }
seconds="${1:-60}"
[[ "$seconds" =~ ^[0-9]+$ ]] || usage
shift $(($# > 0 ? 1 : 0))
targets=("$@")
((${#targets[@]} > 0)) || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $target "* ]] || usage
done

korvalen_install_missing "${KORVALEN_PACKAGES[@]}" "${KORVALEN_FUZZ_PACKAGES[@]}"

dir="$KORVALEN_ROOT/build-fuzz"
korvalen_configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKORVALEN_BUILD_FUZZ=ON -DKORVALEN_SANITIZE=address,undefined -DKORVALEN_CORE_ONLY=ON \
  -DKORVALEN_BUILD_TESTS=OFF -DKORVALEN_BUILD_BENCH=OFF -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
cmake --build "$dir" -j"$KORVALEN_JOBS" --target "${targets[@]/#/fuzz_}" fuzz_seeds

"$dir/fuzz/fuzz_seeds" "$dir/seeds"
mkdir -p "${targets[@]/#/$dir/corpus/}" "$dir/crashes" "$dir/logs"

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The targets' scratch files, in memory when /dev/shm is there. A target that
# stops on a fault leaves its files behind, so the folder goes at the end.
shm=/dev/shm
[[ -d "$shm" && -w "$shm" ]] || shm="$dir"
KORVALEN_FUZZ_TMPDIR="$(mktemp -d "$shm/korvalen-fuzz-run.XXXXXX")"
export KORVALEN_FUZZ_TMPDIR

# Larger inputs than libFuzzer's default let the analysis cross the reader's
# 64 KiB buffer. A package holds a module of a few KiB. The lists stay short:
# lists naming each other multiply their rows. Tags of a few frames each.
declare -A max_len=([analysis]=140000 [expand]=4096 [package]=8192 [listfile]=512 [tags]=8192)
declare -A pids
trap 'kill "${pids[@]}" 2>/dev/null; exit 130' INT TERM
trap 'rm -rf "$KORVALEN_FUZZ_TMPDIR"' EXIT
started="$dir/logs/.started"
touch "$started"
for target in "${targets[@]}"; do
  korvalen_log "fuzz_$target for ${seconds}s (log: build-fuzz/logs/$target.log)"
  "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -max_len="${max_len[$target]}" \
    -dict="$KORVALEN_ROOT/fuzz/$target.dict" -print_final_stats=1 \
    -artifact_prefix="$dir/crashes/$target-" "$dir/corpus/$target" "$dir/seeds/$target" \
    >"$dir/logs/$target.log" 2>&1 &
  pids[$target]=$!
done

status=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$target.log" | grep -o '[0-9]*$' || true)"
    korvalen_log "fuzz_$target: no fault found in ${runs:-?} runs"
  else
    status=1
    korvalen_log "fuzz_$target FOUND A FAULT; end of build-fuzz/logs/$target.log:"
    tail -n 60 "$dir/logs/$target.log" >&2
  fi
done
artifacts="$(find "$dir/crashes" -type f -newer "$started" || true)"
[[ -z "$artifacts" ]] || { korvalen_log "Inputs that failed:"; echo "$artifacts" >&2; }
exit "$status"
