#!/usr/bin/env bash
# Installs what is missing, builds the release into build/ and runs every test
# through ctest; then builds everything again with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ and runs the tests there too
# (the player's window tests included), and the audio layer's tests under
# ThreadSanitizer into build-tsan/. Exits non-zero when a build or a test
# fails.
#
# The tests of one build run while the next build compiles: most of them wait
# on sound played in real time, and the compiler takes the time they leave.
# It runs at a lower priority, so that the tests run as they would alone.
set -euo pipefail
# shellcheck source=deps.sh
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

korvalen_install_missing "${KORVALEN_PACKAGES[@]}"

tests_pid=""
tests_log=""
tests_dir=""
# Tests still running when the script ends (a build failed) are waited for,
# so that none outlives it.
trap 'wait' EXIT

# start_tests TITLE DIR [CTEST ARGS...]: ctest in DIR in the background; its
# report is shown by finish_tests.
start_tests() {
  local title="$1" dir="$2"
  shift 2
  korvalen_log "$title (running while the next build compiles)"
  tests_log="$(mktemp)"
  tests_dir="$dir"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$KORVALEN_TEST_JOBS" "$@" >"$tests_log" 2>&1 &
  tests_pid=$!
}

# report_skips DIR: the test cases of the last ctest run in DIR that skipped
# themselves (each says why in DIR/Testing/Temporary/LastTest.log): how many,
# and which. ctest counts the programs, which pass with a case skipped.
report_skips() {
  local log="$1/Testing/Temporary/LastTest.log" skipped count
  [[ -f "$log" ]] || return 0
  skipped="$(grep -hE '^\[  SKIPPED \] .+ \([0-9]+ ms\)$|^SKIP   : ' "$log" | sed -E 's/ \([0-9]+ ms\)$//; s/^SKIP   : ([^ ]+).*/\1/; s/^\[  SKIPPED \] //' | sort -u || true)"
  count="$(grep -c . <<<"$skipped" || true)"
  korvalen_log "$count test cases skipped themselves in $(basename "$1")/"
  [[ -z "$skipped" ]] || sed 's/^/    /' <<<"$skipped"
}

# Waits for the tests started last, shows their report and what skipped, and
# fails when they did.
finish_tests() {
  local status=0
  wait "$tests_pid" || status=$?
  cat "$tests_log"
  rm -f "$tests_log"
  report_skips "$tests_dir"
  tests_pid=""
  ((status == 0)) || korvalen_log "Tests failed"
  return "$status"
}

# build DIR [ARGS...]: builds at the lower priority.
build() {
  local dir="$1"
  shift
  nice -n 10 cmake --build "$dir" -j"$KORVALEN_JOBS" "$@"
}

korvalen_log "Release build (build/)"
korvalen_configure "$KORVALEN_RELEASE_DIR" "${KORVALEN_RELEASE_ARGS[@]}"
cmake --build "$KORVALEN_RELEASE_DIR" -j"$KORVALEN_JOBS"
start_tests "Tests of the release build" "$KORVALEN_RELEASE_DIR"

ASAN_DIR="$KORVALEN_ROOT/build-asan"
korvalen_log "Sanitizer build (build-asan/)"
# Lightly optimised and without debug information, which halves its compile
# time; reports still name the functions. For file and line numbers in a
# report, configure build-asan with -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g".
korvalen_configure "$ASAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
  -DKORVALEN_CORE_ONLY=OFF -DKORVALEN_SANITIZE=address,undefined -DKORVALEN_BUILD_TESTS=ON -DKORVALEN_BUILD_BENCH=OFF \
  -DKORVALEN_BUILD_FUZZ=OFF
build "$ASAN_DIR"
finish_tests

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$KORVALEN_ROOT/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The generated command sequences: fewer under the sanitizers, which run them
# many times slower (the release run above tries 500).
export RC_PARAMS="${RC_PARAMS:-max_success=150}"
start_tests "Tests under AddressSanitizer and UndefinedBehaviorSanitizer" "$ASAN_DIR"

TSAN_DIR="$KORVALEN_ROOT/build-tsan"
korvalen_log "ThreadSanitizer build of the audio layer's tests (build-tsan/)"
# Lightly optimised and without debug information, as the sanitizer build
# above.
korvalen_configure "$TSAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
  -DKORVALEN_CORE_ONLY=ON -DKORVALEN_SANITIZE=thread -DKORVALEN_BUILD_TESTS=ON -DKORVALEN_BUILD_BENCH=OFF \
  -DKORVALEN_BUILD_FUZZ=OFF
build "$TSAN_DIR" --target audio_tests
build "$TSAN_DIR" --target pulse_output_tests
finish_tests

korvalen_log "Audio layer tests under ThreadSanitizer"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$KORVALEN_ROOT/scripts/tsan.supp}"
ctest --test-dir "$TSAN_DIR" --output-on-failure --no-tests=error -j"$KORVALEN_TEST_JOBS" -L '^(audio_tests|pulse_output_tests)$'
report_skips "$TSAN_DIR"
