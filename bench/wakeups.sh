#!/usr/bin/env bash
# Wake-ups and CPU of the running player while music plays, on real sound
# servers, next to Audacious playing the same songs on the same server.
#
#   bench/wakeups.sh            (SETTLE=3 SPAN=10 seconds by default)
#
# For each sound server it can start (PulseAudio; PipeWire with its
# PulseAudio-protocol server pipewire-pulse and WirePlumber, when installed),
# each with a null sink, and for each song (a tracker module from
# ../shared/corpus/ when that folder is there, and a 60 s MP3 made here with
# sox and lame), each program plays the song; SETTLE seconds after it started
# playing, the script takes over SPAN seconds:
#   wake/s  the voluntary context switches of all the program's threads per
#           second (the sum of voluntary_ctxt_switches in
#           /proc/PID/task/*/status; each one is a thread going to sleep and
#           being woken again),
#   CPU %   the program's user + system time (/proc/PID/stat) as a share of
#           one core,
#   srv     the same two figures for the server's own processes over the same
#           span (pulseaudio; or pipewire, pipewire-pulse and wireplumber),
#   heard   whether the null sink's monitor carried sound right after the span
#           (recorded with parec once the span is over, so that the recording
#           client does not count in it).
# The player is measured with its window shown and with it minimised with
# `xdotool windowminimize`, which puts it into the tray (trayer gives the
# display one); its sound goes to the server as a native client. Audacious
# (its default interface, Qt here) is measured with its window shown, minimised the
# same way (it has no tray icon by default, so it is iconified), and headless
# (`audacious -H`), started anew for each song with `audacious FILE` and
# ended before the next; the two programs never play at the same time.
#
# Everything runs in a temporary folder that is removed at the end: a private
# HOME and XDG_CONFIG_HOME, one private XDG_RUNTIME_DIR and D-Bus session per
# server, an Xvfb display (the first free one from :171) with openbox. Only
# the processes the script started are ended, also on Ctrl-C.
#
# Needs the release build (build/src/app/korvalen-player), pulseaudio and
# pulseaudio-utils (pactl, parec), xvfb, openbox, xdotool, x11-utils (xwininfo,
# xprop), playerctl, dbus, libglib2.0-bin (gdbus), sox, lame and bsdextrautils
# (column). trayer, the PipeWire packages
# (pipewire, pipewire-pulse, wireplumber) and audacious are optional: without
# one its part is skipped with a message.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PLAYER="$ROOT/build/src/app/korvalen-player"
CORPUS="$ROOT/../shared/corpus"
[[ -d "$CORPUS" ]] || CORPUS="$ROOT/../../shared/corpus"
MODULE_REL="xm/gh-libxmp/m/xyce-dans_la_rue.xm"  # 2:42, 4 channels, samples only
SETTLE="${SETTLE:-3}"
SPAN="${SPAN:-10}"

say() { echo "wakeups: $*" >&2; }
for tool in pulseaudio pactl parec Xvfb openbox xdotool xwininfo xprop playerctl dbus-daemon gdbus sox lame column; do
  command -v "$tool" >/dev/null || { say "$tool is needed"; exit 2; }
done
[[ -x "$PLAYER" ]] || { say "build the release first ($PLAYER)"; exit 2; }

WORK="$(mktemp -d -t korvalen-wakeups.XXXXXX)"
STARTED=()  # every process this script started, in the order it started them
declare -A NAMES  # their command lines by PID

# Starts a process in the background and keeps its PID for the clean-up.
# The command must be a program (or `env ... program`), not a shell function
# or a subshell, so that $! is the program itself.
start() {
  local log="$1"; shift
  "$@" >"$log" 2>&1 &
  LAST=$!
  STARTED+=("$LAST")
  NAMES[$LAST]="$*"
}
# Ends the given PIDs: TERM, then KILL for what is still there after 3 s.
stop_pids() {
  local pid left status
  (($#)) || return 0
  kill "$@" 2>/dev/null
  for _ in $(seq 30); do
    left=0
    for pid; do kill -0 "$pid" 2>/dev/null && left=1; done
    ((left)) || break
    sleep 0.1
  done
  kill -KILL "$@" 2>/dev/null
  for pid; do
    wait "$pid" 2>/dev/null
    status=$?
    # 143 is the end by TERM asked for here; anything else is told.
    ((status == 0 || status == 143)) || say "${NAMES[$pid]%% *} (pid $pid) ended with status $status"
  done
  return 0
}
# Ends the processes started from index $1 on, the last started first (the
# clients before their servers, the display last).
stop_from() {
  local i
  for ((i = ${#STARTED[@]} - 1; i >= $1; i--)); do stop_pids "${STARTED[i]}"; done
  STARTED=("${STARTED[@]:0:$1}")
}
cleanup() {
  trap - INT TERM
  stop_from 0
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config"
export XDG_CACHE_HOME="$WORK/home/.cache" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME/Korvalen" "$XDG_CONFIG_HOME/pulse" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
printf '[Warn]\nShowWarn_Checked=False\n' >"$XDG_CONFIG_HOME/Korvalen/Music player.conf"
# A client that finds no server must not start one of its own.
printf 'autospawn = no\n' >"$XDG_CONFIG_HOME/pulse/client.conf"
unset PULSE_SERVER SDL_AUDIODRIVER QT_QPA_PLATFORM

# The songs.
MEDIA="$WORK/media"
mkdir -p "$MEDIA"
SONGS=()
if [[ -f "$CORPUS/$MODULE_REL" ]]; then
  cp "$CORPUS/$MODULE_REL" "$MEDIA/module.xm"  # into the temporary folder only
  SONGS+=("module:$MEDIA/module.xm")
  say "module: corpus/$MODULE_REL"
else
  say "no ../shared/corpus/$MODULE_REL: the module rows are skipped"
fi
if ! sox -n -r 44100 -c 2 -b 16 "$MEDIA/tone.wav" synth 60 sine 220:880 sine 330 remix 1 2 2>/dev/null ||
  ! lame --quiet -b 128 "$MEDIA/tone.wav" "$MEDIA/tone.mp3"; then
  say "could not make the MP3"; exit 2
fi
rm -f "$MEDIA/tone.wav"
SONGS+=("mp3:$MEDIA/tone.mp3")

# The display: the first free number from :171, a window manager and a tray.
DISPLAY_NUM=171
while [[ -e /tmp/.X$DISPLAY_NUM-lock || -e /tmp/.X11-unix/X$DISPLAY_NUM ]]; do DISPLAY_NUM=$((DISPLAY_NUM + 1)); done
export DISPLAY=":$DISPLAY_NUM"
start "$WORK/xvfb.log" Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || { say "Xvfb did not start on $DISPLAY"; exit 1; }
start "$WORK/openbox.log" openbox
if command -v trayer >/dev/null; then
  start "$WORK/trayer.log" trayer --edge top --align right --widthtype pixel --width 120 \
    --heighttype pixel --height 24 --SetDockType true
else
  say "no trayer: the player minimises without a tray (iconified, not hidden)"
fi
sleep 1

TICKS="$(getconf CLK_TCK)"
now() { date +%s.%N; }
# The voluntary context switches of all threads of the given PIDs, and their
# user + system clock ticks.
switches() { local p; for p; do cat /proc/"$p"/task/*/status 2>/dev/null; done | awk '/^voluntary_ctxt_switches/ {s += $2} END {print s + 0}'; }
ticks() { local p; for p; do cat /proc/"$p"/stat 2>/dev/null; done | awk '{sub(/^.*\) /, ""); t += $12 + $13} END {print t + 0}'; }

# Whether the null sink's monitor carries sound: 0.5 s recorded, any sample
# away from zero (a float monitor's "silence" is exact zero too).
heard() {
  local raw="$WORK/monitor.raw"
  timeout 1 parec -d null.monitor --latency-msec=50 --raw --format=s16le --channels=2 --rate=44100 >"$raw" 2>/dev/null
  od -An -v -td2 -w2 "$raw" | awk '$1 > 64 || $1 < -64 {n++} END {print (n > 100 ? "yes" : "no")}'
}

# The time from a pause command to the moment the null sink's monitor goes
# silent, in ms, three times: "program" pauses with the command after it,
# goes on with the command after "--". The monitor is recorded in 10 ms
# fragments; the recording's length when the command is given marks the
# command in it, so a figure can be late by up to one fragment.
pause_latency() {
  local label="$1" pause=() resume=() raw="$WORK/pause.raw" size figures=()
  shift
  while (($#)) && [[ $1 != -- ]]; do pause+=("$1"); shift; done
  shift
  resume=("$@")
  for _ in 1 2 3; do
    start "$raw" parec -d null.monitor --latency-msec=10 --raw --format=s16le --channels=2 --rate=44100
    sleep 1.5
    size=$(stat -c %s "$raw")
    "${pause[@]}" >/dev/null 2>&1
    sleep 2.5
    stop_from $((${#STARTED[@]} - 1))
    figures+=("$(od -An -v -td2 -w4 "$raw" |
      awk -v at="$size" '$1 > 64 || $1 < -64 || $2 > 64 || $2 < -64 {last = NR}
        END {if (last * 4 <= at) print "silent before"; else printf "%.0f", (last * 4 - at) / 176.4}')")
    "${resume[@]}" >/dev/null 2>&1
    sleep 2
  done
  LATENCIES+=("$label|${figures[*]}")
  echo "${LATENCIES[-1]}" | tr '|' '\t' >&2
}

LATENCIES=()
ROWS=()
SERVER_PIDS=()
# Measures the program PID for SPAN seconds and adds a row to the table.
measure() {
  local server="$1" song="$2" program="$3" window="$4" pid="$5"
  sleep "$SETTLE"
  kill -0 "$pid" 2>/dev/null || { ROWS+=("$server|$song|$program|$window|ended|-|-|-|-"); return; }
  local s0 t0 ss0 st0 w0 s1 t1 ss1 st1 w1
  w0=$(now); s0=$(switches "$pid"); t0=$(ticks "$pid"); ss0=$(switches "${SERVER_PIDS[@]}"); st0=$(ticks "${SERVER_PIDS[@]}")
  sleep "$SPAN"
  [[ $window == minimised* && -n "$(visible_window "$pid")" ]] && window+=" (came back)"
  w1=$(now); s1=$(switches "$pid"); t1=$(ticks "$pid"); ss1=$(switches "${SERVER_PIDS[@]}"); st1=$(ticks "${SERVER_PIDS[@]}")
  ROWS+=("$(awk -v a="$server|$song|$program|$window" -v s="$((s1 - s0))" -v t="$((t1 - t0))" \
    -v ss="$((ss1 - ss0))" -v st="$((st1 - st0))" -v hz="$TICKS" -v w0="$w0" -v w1="$w1" -v h="$(heard)" \
    'BEGIN {d = w1 - w0; printf "%s|%.1f|%.2f|%.1f|%.2f|%s", a, s / d, 100 * t / hz / d, ss / d, 100 * st / hz / d, h}')")
  echo "${ROWS[-1]}" | tr '|' '\t' >&2
}

# The top-level window of PID that is on screen, if any (the tray icon's
# window is left out by its size).
visible_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {exit !(w > 64 && h > 64)}' &&
      { echo "$w"; return; }
  done
}
wait_window() { for _ in $(seq 100); do [[ -n "$(visible_window "$1")" ]] && return 0; sleep 0.1; done; return 1; }
# Minimises the window of PID and prints what became of it: "tray" when it was
# withdrawn (no WM_STATE left: gone from the screen and the task list),
# "iconic" when the window manager iconified it; "failed" when it stayed.
minimise() {
  local w
  w="$(visible_window "$1")"
  [[ -n "$w" ]] || { echo failed; return; }
  xdotool windowminimize "$w" 2>/dev/null
  for _ in $(seq 30); do
    if xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsUnMapped'; then
      sleep 0.3
      xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'Iconic' && echo iconic || echo tray
      return
    fi
    sleep 0.1
  done
  echo failed
}

KORVALEN=org.mpris.MediaPlayer2.korvalen
mpris() { timeout 10 gdbus call --session --dest "$KORVALEN" --object-path /org/mpris/MediaPlayer2 --method "$@" >/dev/null 2>&1; }
# Waits until the program PID has a stream on the server's sink.
wait_stream() {
  for _ in $(seq 100); do
    pactl list sink-inputs 2>/dev/null | grep -q "application.process.id = \"$1\"" && return 0
    sleep 0.1
  done
  return 1
}
wait_playing() {
  for _ in $(seq 100); do [[ "$(playerctl -p "$1" status 2>/dev/null)" == Playing ]] && return 0; sleep 0.1; done
  return 1
}

measure_korvalen() {
  local server="$1" entry window pid
  start "$WORK/korvalen-$server.log" "$PLAYER"
  pid=$LAST
  if ! wait_window "$pid" || ! playerctl -p korvalen status >/dev/null 2>&1; then
    for _ in $(seq 50); do playerctl -p korvalen status >/dev/null 2>&1 && break; sleep 0.1; done
  fi
  for window in shown minimised; do
    [[ $window == minimised ]] && window="minimised: $(minimise "$pid")"
    for entry in "${SONGS[@]}"; do
      playerctl -p korvalen open "file://${entry#*:}" 2>/dev/null
      wait_playing korvalen || say "korvalen: not playing ${entry%%:*} on $server"
      wait_stream "$pid" || say "korvalen: no stream of its own on $server"
      measure "$server" "${entry%%:*}" korvalen "$window" "$pid"
    done
  done
  if [[ "${SONGS[-1]}" == mp3:* ]]; then
    pause_latency "$server|korvalen|playerctl pause" playerctl -p korvalen pause -- playerctl -p korvalen play
  fi
  mpris org.mpris.MediaPlayer2.Quit
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  stop_pids "$pid"
}

measure_audacious() {
  local server="$1" entry mode window pid
  command -v audacious >/dev/null || { say "no audacious: its rows are skipped"; return; }
  for mode in shown minimised headless; do
    for entry in "${SONGS[@]}"; do
      window=$mode
      if [[ $mode == headless ]]; then
        start "$WORK/audacious.log" audacious -H "${entry#*:}"
      else
        start "$WORK/audacious.log" audacious "${entry#*:}"
      fi
      pid=$LAST
      if [[ $mode != headless ]]; then
        wait_window "$pid" || say "audacious: no window came up"
        [[ $window == minimised ]] && window="minimised: $(minimise "$pid")"
      fi
      wait_stream "$pid" || say "audacious: no stream of its own on $server"
      measure "$server" "${entry%%:*}" audacious "$window" "$pid"
      [[ $mode == headless && $entry == mp3:* ]] &&
        pause_latency "$server|audacious|audacious -u" audacious -u -- audacious -p
      stop_pids "$pid"
    done
  done
}

# Waits for a PulseAudio-protocol server to answer in this XDG_RUNTIME_DIR.
wait_server() { for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done; return 1; }

# One server's whole run: its own runtime folder and D-Bus session, the
# server, then each program in turn; everything ended at the end.
run_server() {
  local server="$1" first=${#STARTED[@]}
  export XDG_RUNTIME_DIR="$WORK/run-$server"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  start "$WORK/bus-$server" dbus-daemon --session --nofork --nopidfile --print-address
  for _ in $(seq 50); do [[ -s "$WORK/bus-$server" ]] && break; sleep 0.1; done
  DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$WORK/bus-$server")"
  export DBUS_SESSION_BUS_ADDRESS
  SERVER_PIDS=()
  case "$server" in
    pulseaudio)
      start "$WORK/pulseaudio.log" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
        -L "module-null-sink sink_name=null rate=44100" -L module-native-protocol-unix
      SERVER_PIDS+=("$LAST")
      wait_server || { say "pulseaudio did not answer: its rows are skipped"; } ;;
    pipewire)
      start "$WORK/pipewire.log" pipewire; SERVER_PIDS+=("$LAST")
      sleep 0.5
      start "$WORK/wireplumber.log" wireplumber; SERVER_PIDS+=("$LAST")
      start "$WORK/pipewire-pulse.log" pipewire-pulse; SERVER_PIDS+=("$LAST")
      if wait_server; then
        pactl load-module module-null-sink sink_name=null rate=44100 >/dev/null
        pactl set-default-sink null
      fi ;;
  esac
  if pactl info 2>/dev/null | grep -q '^Default Sink: null$'; then
    say "$server: $(pactl info | sed -n 's/^Server Name: //p')"
    measure_korvalen "$server"
    measure_audacious "$server"
  else
    say "$server: no null sink as the default: its rows are skipped"
  fi
  stop_from "$first"
}

run_server pulseaudio
if command -v pipewire >/dev/null && command -v pipewire-pulse >/dev/null && command -v wireplumber >/dev/null; then
  run_server pipewire
else
  say "no pipewire, pipewire-pulse or wireplumber: the PipeWire rows are skipped"
fi

echo "# $(date -u +%F) $(nproc) cores; SETTLE=${SETTLE}s SPAN=${SPAN}s; srv = the server's processes"
{
  echo "server|song|program|window|wake/s|CPU %|srv wake/s|srv CPU %|heard"
  printf '%s\n' "${ROWS[@]}"
} | column -t -s '|'
if ((${#LATENCIES[@]})); then
  echo
  echo "# From the pause command to silence on the null sink's monitor, the MP3 playing, 3 times"
  {
    echo "server|program|command|ms"
    printf '%s\n' "${LATENCIES[@]}"
  } | column -t -s '|'
fi
