# Shared by the project's scripts (sourced, not run): the Debian packages the
# build needs, installing the missing ones, and configuring a build folder.
# shellcheck shell=bash
# shellcheck disable=SC2034  # the variables are for the scripts that source this file

# Build, test and benchmark packages (libgtest-dev brings googletest along;
# naming both keeps the list complete), RapidCheck for the property tests
# that generate command sequences, Qt for the user interface (Qt Test
# included), the decoders and SDL for the audio layer (FFmpeg's libraries
# for M4A, WMA, WavPack and the like), libpulse for the sound server
# output, and for its tests a PulseAudio server with its tools and PipeWire
# with its session manager and PulseAudio server, TagLib for the tags that name songs,
# lame, with which the tests make their MP3 files, the encoders and
# reference decoders with which the tests make and check files of the other
# formats (flac, vorbis-tools, opus-tools, wavpack, ffmpeg), a session bus
# daemon and an MPRIS client for the tests of the desktop media controls, an
# X desktop (an X server, a window manager, a tray, and tools that drive and
# read it) for the tests of the window on a real desktop, and help2man, which
# writes the manual pages from --help.
KORVALEN_PACKAGES=(build-essential cmake g++ pkg-config libgtest-dev googletest libbenchmark-dev librapidcheck-dev
  qt6-base-dev libopenmpt-dev libmpg123-dev libsndfile1-dev libsdl2-dev libsoxr-dev libavformat-dev libavcodec-dev
  libavutil-dev libtag1-dev libpulse-dev pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber lame flac vorbis-tools opus-tools wavpack ffmpeg dbus playerctl xvfb openbox trayer
  xdotool x11-utils help2man)
# Only for scripts/package.sh: the checks of the Debian package.
KORVALEN_PACKAGE_CHECK_PACKAGES=(lintian appstream desktop-file-utils man-db)
# Only for scripts/screenshot.sh: tones for its songs, and the picture taken.
KORVALEN_SCREENSHOT_PACKAGES=(sox imagemagick)
# Only for fuzz/run.sh: clang with its libFuzzer and sanitizer runtimes.
KORVALEN_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

KORVALEN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KORVALEN_JOBS=2
# Test programs run four at a time: most of them wait on sound played in real
# time, so more of them than cores keeps the cores busy.
KORVALEN_TEST_JOBS=4

korvalen_log() { printf '==> %s\n' "$*" >&2; }

# Installs those of the named Debian packages that are not installed yet.
# The package lists are refreshed only when something is missing.
korvalen_install_missing() {
  local missing=() package status
  for package in "$@"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0
  local sudo=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "Missing packages ${missing[*]}: run as root or install sudo." >&2; return 1; }
    sudo=(sudo)
  fi
  korvalen_log "Installing ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# korvalen_configure DIR [CMAKE ARGS...]: configures DIR from the project's
# sources, unless it was already configured with the same arguments and its
# cache still holds the project's options as given (later changes to
# CMakeLists.txt files are picked up by the build itself).
korvalen_configure() {
  local dir="$1"
  shift
  local stamp="$dir/korvalen-configure-args" args
  args="$(printf '%s\n' "$@")"
  if [[ -f "$dir/CMakeCache.txt" && -f "$stamp" && "$(cat "$stamp")" == "$args" ]] &&
    korvalen_cache_holds "$dir/CMakeCache.txt" "$@"; then
    return 0
  fi
  korvalen_log "Configuring $dir"
  rm -f "$stamp"
  cmake -S "$KORVALEN_ROOT" -B "$dir" "$@"
  printf '%s' "$args" >"$stamp"
}

# True when the cache holds every -DCMAKE_BUILD_TYPE=... and -DKORVALEN_...=...
# value among the arguments.
korvalen_cache_holds() {
  local cache="$1" arg name value
  shift
  for arg in "$@"; do
    [[ "$arg" =~ ^-D((CMAKE_BUILD_TYPE|KORVALEN_[A-Z_]+)(:[A-Z]+)?)=(.*)$ ]] || continue
    name="${BASH_REMATCH[2]}"
    value="${BASH_REMATCH[4]}"
    grep -qxF -e "$name:BOOL=$value" -e "$name:STRING=$value" "$cache" || return 1
  done
}

# The release build in build/, shared by run.sh and test.sh.
KORVALEN_RELEASE_DIR="$KORVALEN_ROOT/build"
KORVALEN_RELEASE_ARGS=(-DCMAKE_BUILD_TYPE=Release -DKORVALEN_CORE_ONLY=OFF -DKORVALEN_BUILD_TESTS=ON
  -DKORVALEN_BUILD_BENCH=ON -DKORVALEN_BUILD_FUZZ=OFF -DKORVALEN_SANITIZE=)
