#!/usr/bin/env bash
# Redraws the picture of the window that the README shows: the release
# player on an X server of its own (Xvfb, with a window manager), its play
# list four songs made here (tones drawn by sox, encoded and titled by
# lame), the second of them playing.
#   ./scripts/screenshot.sh [OUTPUT.png]     # by default docs/main-window.png
# Installs what is missing first, as the other commands do.
set -euo pipefail
# shellcheck source=deps.sh
source "$(dirname "${BASH_SOURCE[0]}")/deps.sh"

output="$(realpath -m "${1:-$KORVALEN_ROOT/docs/main-window.png}")"
korvalen_install_missing "${KORVALEN_PACKAGES[@]}" "${KORVALEN_SCREENSHOT_PACKAGES[@]}"
korvalen_configure "$KORVALEN_RELEASE_DIR" "${KORVALEN_RELEASE_ARGS[@]}" >&2
cmake --build "$KORVALEN_RELEASE_DIR" -j"$KORVALEN_JOBS" --target korvalen-player >&2

# The songs' folder shows in the list, so it has a name a person might give.
work="$(mktemp -d "${TMPDIR:-/tmp}/Music.XXXX")"
pids=()
finish() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

korvalen_log "Making the songs"
songs=()
make_song() {  # TITLE SECONDS SOX-SYNTH-ARGUMENTS...
  local title="$1" seconds="$2"
  shift 2
  sox -q -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth "$seconds" "$@" gain -n -6
  lame --quiet --preset standard --tt "$title" --ta "Korvalen" --tl "Tones" "$work/tone.wav" "$work/$title.mp3"
  songs+=("$work/$title.mp3")
}
make_song "Morning Sweep" 20 sine 220-660 sine 330-990
make_song "Evening Tide" 60 sine 110 sine 165 tremolo 0.5 60
make_song "Two Bells" 30 pluck 440 pluck 660
make_song "Night Drone" 45 square 55 square 82.5 lowpass 800

korvalen_log "Starting an X server and a session bus"
mkdir -p "$work/config/Korvalen" "$work/runtime" "$work/tmp"
chmod 700 "$work/runtime"
printf '[Warn]\nShowWarn_Checked=False\n' >"$work/config/Korvalen/Music player.conf"
Xvfb -displayfd 3 -screen 0 640x400x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
pids+=("$(sed -n 2p <<<"$bus")")
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" SDL_AUDIODRIVER=dummy

korvalen_log "Playing"
"$KORVALEN_RELEASE_DIR/src/app/korvalen-player" "${songs[@]}" >/dev/null 2>&1 &
pids+=($!)
window="$(xdotool search --sync --onlyvisible --name 'Korvalen')"
for _ in $(seq 100); do playerctl -p korvalen status >/dev/null 2>&1 && break; sleep 0.1; done
# Play with no row chosen plays the list; the second song then plays for a
# few seconds, so the bars and meters have something to show.
playerctl -p korvalen play
sleep 1
playerctl -p korvalen next
sleep 6
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
korvalen_log "Wrote $output"
