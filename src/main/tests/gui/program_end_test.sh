#!/usr/bin/env bash
# The program's end ends its web and network processes, whatever the page is doing: after
# SIGTERM and after kill -9 of the program, none is left a second after the program has gone,
# nor the program's watchdog. The page's processes are made to stop answering first (stopped,
# as a web process whose main thread a long page task holds cannot come round to its closed
# connection; stopped, it cannot even end by WebKit's own fallback), so only the program's own
# doing can end them.
#
# Usage (inside xvfb-run and dbus-run-session): program_end_test.sh <reelhaul-desktop>
set -euo pipefail
program=$1

work=$(mktemp -d)
left=()
cleanup() {
  local pid
  for pid in "${left[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$work"/program.*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }; done
  exit 1
}

export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
# Nothing is asked of the services while signed out; the address reaches nothing.
export REELHAUL_DEV_ENVIRONMENT=endtest REELHAUL_DEV_CENTRAL_URL=http://127.0.0.1:9
export NO_AT_BRIDGE=1 G_MESSAGES_DEBUG=reelhaul

# Whether a process still runs (a zombie has ended: its parent has only not reaped it).
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
# The child of $1 whose name begins with $2.
child_named() {
  local pid
  for pid in $(pgrep -P "$1" || true); do
    case $(cat "/proc/$pid/comm" 2>/dev/null) in "$2"*) echo "$pid"; return 0 ;; esac
  done
  return 1
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }

for how in TERM KILL; do
  log=$work/program.$how.log
  "$program" >"$log" 2>&1 &
  pid=$!
  web= network= watchdog=
  for ((i = 0; i < 1200; i++)); do
    web=$(child_named "$pid" WebKitWebProces || true)
    network=$(child_named "$pid" WebKitNetworkPr || true)
    watchdog=$(child_named "$pid" reelhaul-watch || true)
    if [ -n "$web" ] && [ -n "$network" ] && [ -n "$watchdog" ] && grep -q "page loaded" "$log"; then
      break
    fi
    running "$pid" || fail "the program ended by itself"
    sleep 0.1
  done
  [ -n "$web" ] && [ -n "$network" ] && [ -n "$watchdog" ] ||
    fail "no web process, network process or watchdog below the program after 120 s"
  left+=("$web" "$network" "$watchdog")
  kill -STOP "$web" "$network"
  kill -"$how" "$pid"
  # Nothing is busy: SIGTERM ends the program at once (a minute for a loaded machine).
  for ((i = 0; i < 600; i++)); do running "$pid" || break; sleep 0.1; done
  running "$pid" && fail "SIG$how did not end the program within 60 s"
  gone_at=$(now_ms)
  wait "$pid" || true
  for ((i = 0; i < 100; i++)); do
    running "$web" || running "$network" || running "$watchdog" || break
    sleep 0.01
  done
  after=$(($(now_ms) - gone_at))
  for p in "web process:$web" "network process:$network" "watchdog:$watchdog"; do
    running "${p#*:}" && fail "after SIG$how, the ${p%%:*} was left ${after} ms after the program had gone"
  done
  echo "end: after SIG$how, the web and network processes and the watchdog were gone ${after} ms after the program"
done
echo "end: passed"
