#!/usr/bin/env bash
# Installs what is missing, builds the release into build/ and runs the
# program's main job with the given arguments:
#   ./scripts/run.sh [FILE...]
# Build messages go to stderr, so the program's output stays clean on stdout.
set -euo pipefail
# shellcheck source=deps.sh
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

# The program that this script starts: the CMake target and its path in build/.
MAIN_TARGET=korvalen-player
MAIN_PROGRAM="$KORVALEN_RELEASE_DIR/src/app/korvalen-player"

korvalen_install_missing "${KORVALEN_PACKAGES[@]}"
korvalen_configure "$KORVALEN_RELEASE_DIR" "${KORVALEN_RELEASE_ARGS[@]}" >&2
cmake --build "$KORVALEN_RELEASE_DIR" -j"$KORVALEN_JOBS" --target "$MAIN_TARGET" >&2
exec "$MAIN_PROGRAM" "$@"
