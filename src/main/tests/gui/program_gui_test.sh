#!/usr/bin/env bash
# The real program in its window, under Xvfb and a private session bus with an unlocked
# keyring, against the demo services: a person's path driven with xdotool. It checks what can
# be seen from outside (the program's log of commands and events, its window and title, its
# data folder, the demo receiver's files) and saves a screenshot of every step.
#
# Usage (inside xvfb-run and dbus-run-session):
#   program_gui_test.sh <reelhaul-desktop> <reelhaul-demo-services> <x_close_request> <screenshot dir>
set -euo pipefail
program=$1
services=$2
close_request=$3
out=$4

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  import -window root "$out/failure.png" 2>/dev/null || true
  for f in "$work"/program.*.log; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}
step() { echo "gui: $*"; }

# Polls a command every 100 ms for at most $1 seconds.
wait_until() {
  local seconds=$1
  shift
  local i
  for ((i = 0; i < seconds * 10; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

mkdir -p "$out"
rm -f "$out"/*.png
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
export NO_AT_BRIDGE=1 G_MESSAGES_DEBUG=reelhaul

# A keyring of our own, unlocked, on the private bus.
printf '%s' "gui-test-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
pids+=($!)
has_secrets() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true
}
wait_until 10 has_secrets || fail "the keyring did not start"

# The demo services, with a package large enough for a close to land during its upload.
"$services" --folder "$work/demo" --feature-bytes $((192 << 20)) >"$work/services.log" 2>&1 &
pids+=($!)
wait_until 120 grep -qx 'REELHAUL_DEMO_READY=1' "$work/services.log" || fail "the demo services did not start"
value() { sed -n "s/^$1=//p" "$work/services.log" | head -n 1; }
central=$(value REELHAUL_DEV_CENTRAL_URL)
email=$(value REELHAUL_DEMO_EMAIL)
code=$(value REELHAUL_DEMO_CODE)
package=$(value REELHAUL_DEMO_PACKAGE)
delivery=$(value REELHAUL_DEMO_DELIVERY)
export REELHAUL_DEV_ENVIRONMENT=guitest REELHAUL_DEV_CENTRAL_URL=$central
data=$XDG_DATA_HOME/Reelhaul

run=0
program_pid=
start_program() {
  run=$((run + 1))
  log=$work/program.$run.log
  started_at=$(date +%s.%N)
  "$program" "$@" >"$log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
}
logged() { grep -q "$1" "$log"; }
window_of() { xdotool search --onlyvisible --pid "$1" | head -n 1; }
shot() { import -window root "$out/$1.png"; }
# Proportional memory (PSS, MiB) of a process and its WebKit children.
pss() {
  local total=0 pid kb
  for pid in "$1" $(pgrep -P "$1" || true); do
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kb:-0}))
  done
  echo $((total / 1024))
}
click() { xdotool mousemove --sync "$1" "$2" click 1; }
type_text() { xdotool type --delay 20 "$1"; }
command_count() { grep -c "command $1 answered" "$log" || true; }
wait_command() { wait_until "${2:-10}" logged "command $1 answered" || fail "the page did not send $1"; }
status_of_delivery() { cat "$data/$delivery".status.json 2>/dev/null || true; }

# 1. Start: the first view reaches the page.
start_program
wait_until 30 logged "event view delivered" || fail "no view reached the page"
delivered=$(sed -n 's/.*event view delivered at \([0-9.]*\) s.*/\1/p' "$log" | head -n 1)
echo "gui: time from start to the first view in the page: $(awk "BEGIN {printf \"%.2f\", $delivered - $started_at}") s"
window=$(window_of "$program_pid")
[ -n "$window" ] || fail "no window"
sleep 1
shot 01-sign-in
echo "gui: memory (PSS) idle: $(pss "$program_pid") MiB (program and its web processes)"

# 2. Sign in with the demo's e-mail and code, typed into the page.
click 470 215
type_text "$email"
xdotool key Return
wait_command sign_in 10
sleep 2
shot 02-code-step
type_text "$code"
xdotool key Return
wait_command verify_code 10
sleep 3
shot 03-signed-in

# 3. A second start with a delivery link hands it to the first and ends at once; the first
# opens that delivery (its window then shows the recipient's name).
second_log=$work/second.log
second_started=$(date +%s.%N)
"$program" "reelhaul://delivery/$delivery" >"$second_log" 2>&1 || fail "the second start failed: $(cat "$second_log")"
echo "gui: second start ended after $(awk "BEGIN {printf \"%.2f\", $(date +%s.%N) - $second_started}") s"
wait_until 10 logged "1 link(s) handed over by another start" || fail "the link did not reach the first program"
[ "$(xdotool search --onlyvisible --pid "$program_pid" | wc -l)" -eq 1 ] || fail "a second window appeared"
"$program" >"$second_log" 2>&1 || fail "the second start without links failed"
wait_until 10 logged "another start brought the window to the front" || fail "the window was not brought forward"
title_changed() { [ "$(xdotool getwindowname "$window")" != "Reelhaul" ]; }
wait_until 20 title_changed || fail "the delivery of the link was not opened"
step "the link opened the delivery of $(xdotool getwindowname "$window")"
shot 04-delivery-from-link

# 4. A close request while nothing runs closes the window and ends the program.
"$close_request" "$window" || fail "the close request could not be sent"
wait_until 15 bash -c "! kill -0 $program_pid" || fail "the program did not end after a close while idle"
wait "$program_pid" || fail "the program ended with status $?"
step "closed while idle: the program ended with status 0"

