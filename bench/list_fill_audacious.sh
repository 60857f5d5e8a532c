#!/bin/bash
# Audacious filling its playlist from the folder of 10,000 songs that
# bench_list_fill makes, for the figures next to the player's: the time from
# the add command to the playlist holding every song, and to the last songs
# holding the titles and lengths of their tags.
#
# Audacious runs headless (-H) with a private HOME, XDG folders and session
# bus, pinned to cores 0 and 1 (as bench_list_fill is run). The script polls
# it with audtool over D-Bus from core 2, every POLL seconds: each poll is
# one audtool process, so a figure is late by up to one poll and one audtool
# round trip (about 5 ms here). Once the last song has its title, the whole
# playlist is printed (audtool playlist-display) and every row is checked
# for a length, so a song read out of order would show there.
#
# A second start over the same private config ("warm") restores the playlist
# Audacious saved when it quit (with the tags it had read): the time from the
# start of the process to the playlist holding every song, next to the time
# from the start to audtool's first answer with an empty playlist.
#
#   bench/list_fill_audacious.sh [FOLDER] [RUNS]
set -euo pipefail

FOLDER=${1:-${TMPDIR:-/tmp}/korvalen-list-fill/songs-10000}
RUNS=${2:-3}
POLL=${POLL:-0.02}
[[ -d $FOLDER ]] || { echo "no folder $FOLDER: run bench_list_fill --make first" >&2; exit 1; }
for tool in audacious audtool dbus-daemon taskset ffprobe; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
SONGS=$(find "$FOLDER" -type f \( -name '*.mp3' -o -name '*.flac' \) | wc -l)
# The last song in the folders' order, and the title its tags give (longer
# than what its name tells, so a title guessed from the name does not pass).
LAST_TITLE=$(ffprobe -v quiet -show_entries format_tags=title -of csv=p=0 "$(find "$FOLDER" -type f | sort | tail -1)")
find "$FOLDER" -type f -exec cat {} + >/dev/null  # into the page cache

WORK=$(mktemp -d)
AUDACIOUS_PID=
cleanup() {
  [[ -n $AUDACIOUS_PID ]] && kill "$AUDACIOUS_PID" 2>/dev/null || true
  [[ -n ${DBUS_SESSION_BUS_PID:-} ]] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
tool() { taskset -c 2 audtool "$@" 2>/dev/null; }

start_audacious() {
  HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_CACHE_HOME=$WORK/home/.cache \
    XDG_DATA_HOME=$WORK/home/.local/share taskset -c 0,1 audacious -H >"$WORK/audacious.log" 2>&1 &
  AUDACIOUS_PID=$!
}
stop_audacious() {
  tool shutdown || true
  wait "$AUDACIOUS_PID" 2>/dev/null || true
  AUDACIOUS_PID=
}

# A session bus of its own.
{ read -r DBUS_SESSION_BUS_ADDRESS; read -r DBUS_SESSION_BUS_PID; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
echo "Audacious $(audacious -v | awk '{print $2}'), $SONGS songs in $FOLDER, polled every $POLL s"
echo "| run | start, empty | playlist holds all | last song's title and length read | rows with a length | warm start: playlist holds all |"
echo "|---|---|---|---|---|---|"
for run in $(seq "$RUNS"); do
  rm -rf "$WORK/home"
  mkdir -p "$WORK/home/.config" "$WORK/home/.cache" "$WORK/home/.local/share"
  launch=$(now_ms)
  start_audacious
  until tool version >/dev/null; do sleep "$POLL"; done
  start=$(now_ms)
  empty=$(( start - launch ))
  tool playlist-addurl "file://$FOLDER"
  until [[ $(tool playlist-length) == "$SONGS" ]]; do sleep "$POLL"; done
  rows=$(( $(now_ms) - start ))
  until [[ $(tool playlist-tuple-data title "$SONGS") == "$LAST_TITLE" && $(tool playlist-song-length-frames "$SONGS") -gt 0 ]]; do
    sleep "$POLL"
  done
  tags=$(( $(now_ms) - start ))
  # Rows without a length print as "(-:--)"; every one has one once read.
  missing=$(tool playlist-display | grep -c '(-:--)' || true)
  stop_audacious
  # The warm start: the saved playlist back.
  warm_start=$(now_ms)
  start_audacious
  until [[ $(tool playlist-length 2>/dev/null) == "$SONGS" ]]; do sleep "$POLL"; done
  warm=$(( $(now_ms) - warm_start ))
  stop_audacious
  echo "| $run | $empty ms | $rows ms | $tags ms | $(( SONGS - missing )) of $SONGS | $warm ms |"
done
