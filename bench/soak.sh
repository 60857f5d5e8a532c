#!/usr/bin/env bash
# A soak of the running player: for MINUTES minutes (default 10), random
# commands of a desktop's media controls (play, pause, stop, next, previous,
# open a file or a list, raise, and the properties a desktop reads) while
# the files it plays are damaged, replaced, deleted and turned into named
# pipes under it. The player's resident memory and open descriptors are
# sampled every few seconds; at the end it must quit with exit code 0 and
# leave no private folder. SEED (default: the time) makes a run repeatable
# as far as the player's own timing allows.
#
#   bench/soak.sh [MINUTES] [SEED]
#
# Needs the release build (build/src/app/korvalen-player), dbus-daemon (package
# dbus) and gdbus (package libglib2.0-bin); lame, when there, adds MP3s. The
# player runs on Qt's offscreen platform and SDL's silent driver, in a
# temporary home of its own; nothing of the user's is touched.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PLAYER="$ROOT/build/src/app/korvalen-player"
MINUTES="${1:-10}"
SEED="${2:-$(date +%s)}"
RANDOM=$SEED

for tool in dbus-daemon gdbus sox; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is needed" >&2; exit 2; }
done
[[ -x "$PLAYER" ]] || { echo "soak: build the release first ($PLAYER)" >&2; exit 2; }

HOME_DIR="$(mktemp -d)"
trap 'kill "${PLAYER_PID:-0}" "${BUS_PID:-0}" 2>/dev/null || true; rm -rf "$HOME_DIR"' EXIT
MEDIA="$HOME_DIR/media"
mkdir -p "$MEDIA" "$HOME_DIR/config/Korvalen" "$HOME_DIR/runtime" "$HOME_DIR/tmp"
chmod 700 "$HOME_DIR/runtime"
printf '[Warn]\nShowWarn_Checked=False\n' >"$HOME_DIR/config/Korvalen/Music player.conf"

# Songs of a few seconds each, and lists of them.
make_song() {
  local name="$1" seconds=$((1 + RANDOM % 4))
  case "$name" in
    *.wav) sox -n -r 44100 -c 2 -b 16 "$MEDIA/$name" synth "$seconds" sine $((200 + RANDOM % 800)) 2>/dev/null ;;
    *.mp3) if command -v lame >/dev/null; then
             sox -n -r 44100 -c 2 -b 16 "$MEDIA/tmp.wav" synth "$seconds" sine 440 2>/dev/null
             lame --quiet "$MEDIA/tmp.wav" "$MEDIA/$name" && rm -f "$MEDIA/tmp.wav"
           else make_song "${name%.mp3}.wav"; fi ;;
  esac
}
SONGS=(a.wav b.wav c.wav d.mp3 e.mp3 f.wav)
for song in "${SONGS[@]}"; do make_song "$song"; done
make_list() { printf '%s\n' "${SONGS[@]}" | shuf --random-source=<(yes "$SEED") | head -n $((1 + RANDOM % 6)) | sed "s|^|$MEDIA/|" >"$MEDIA/$1"; }
make_list one.m3u
make_list two.m3u

# The damage done to a file under the player.
damage() {
  local file="$MEDIA/${SONGS[RANDOM % ${#SONGS[@]}]}"
  case $((RANDOM % 6)) in
    0) rm -f "$file" ;;
    1) [[ ! -f "$file" ]] || truncate -s $((RANDOM % 5000)) "$file" ;;
    2) rm -f "$file" && head -c $((RANDOM * 4)) /dev/urandom >"$file" ;;
    3) rm -f "$file" && mkfifo "$file" ;;
    4) rm -f "$file" && make_song "$(basename "$file")" ;;
    5) make_list "$( ((RANDOM % 2)) && echo one.m3u || echo two.m3u)" ;;
  esac
}

dbus-daemon --session --nofork --nopidfile --print-address >"$HOME_DIR/bus" &
BUS_PID=$!
for _ in $(seq 50); do [[ -s "$HOME_DIR/bus" ]] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$HOME_DIR/bus")"

XDG_CONFIG_HOME="$HOME_DIR/config" XDG_RUNTIME_DIR="$HOME_DIR/runtime" TMPDIR="$HOME_DIR/tmp" \
  QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
  "$PLAYER" "$MEDIA/one.m3u" >"$HOME_DIR/player.log" 2>&1 &
PLAYER_PID=$!

DEST=org.mpris.MediaPlayer2.korvalen
OBJ=/org/mpris/MediaPlayer2
call() { timeout 10 gdbus call --session --dest "$DEST" --object-path "$OBJ" --method "$@" >/dev/null 2>&1; }
get() {
  timeout 10 gdbus call --session --dest "$DEST" --object-path "$OBJ" \
    --method org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player "$1" >/dev/null 2>&1
}
for _ in $(seq 100); do get PlaybackStatus && break; sleep 0.1; done

echo "soak: seed $SEED, $MINUTES min, player pid $PLAYER_PID"
echo "seconds rss_kb fds commands unanswered"
P=org.mpris.MediaPlayer2.Player
commands=0 unanswered=0
end=$((SECONDS + MINUTES * 60)) next_sample=$SECONDS
while ((SECONDS < end)); do
  kill -0 "$PLAYER_PID" 2>/dev/null || { echo "soak: the player ended by itself" >&2; exit 1; }
  case $((RANDOM % 14)) in
    0 | 1) call $P.Play ;;
    2) call $P.Pause ;;
    3) call $P.PlayPause ;;
    4) call $P.Stop ;;
    5 | 6) call $P.Next ;;
    7) call $P.Previous ;;
    8) call $P.OpenUri "file://$MEDIA/${SONGS[RANDOM % ${#SONGS[@]}]}" ;;
    9) call $P.OpenUri "file://$MEDIA/$( ((RANDOM % 2)) && echo one.m3u || echo two.m3u)" ;;
    10) call org.mpris.MediaPlayer2.Raise ;;
    11) get Metadata ;;
    12) get Position ;;
    13) damage || true ;;
  esac || unanswered=$((unanswered + 1))
  commands=$((commands + 1))
  if ((SECONDS >= next_sample)); then
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$PLAYER_PID/status")
    fds=$(ls "/proc/$PLAYER_PID/fd" | wc -l)
    echo "$SECONDS $rss $fds $commands $unanswered"
    next_sample=$((SECONDS + 5))
  fi
  sleep "0.$((RANDOM % 6))"
done

call org.mpris.MediaPlayer2.Quit || true
wait "$PLAYER_PID" && status=0 || status=$?
left=$(ls -A "$HOME_DIR/tmp")
echo "soak: $commands commands, $unanswered unanswered within 10 s, exit code $status, private folder left: ${left:-none}"
[[ $status -eq 0 && -z "$left" && $unanswered -eq 0 ]]
