#!/usr/bin/env bash
# The real program in its window, under Xvfb and a private session bus with an unlocked
# keyring and an accessibility bus, against the demo services: a person's path in which every
# control of the page and of the folder picker is found by its role and accessible name and
# acted on through the accessibility bus (a11y.py), as a screen reader would: the bus names the
# program "Reelhaul", an object of the page has the focus after each of the person's actions, and
# the transfer card's figures are readable there. It checks what
# can be seen from outside (the program's log of commands and events, its window and title, the
# states of its controls, its data folder, the demo receiver's files), that every control has a
# name (those of a long list's rows out of view too), that a step's new outcome reaches the bus
# as a screen reader is told of it, that Tab goes round the page without stopping on the window
# itself, that a language walked to with the arrow keys is saved once, and saves a screenshot of
# every step.
#   sign in with the mailed code; a second start hands a delivery link to the first; the folder
#   through the real picker; the upload starts; a close while it runs pauses it and the window
#   closes once it has stopped; the next start (in French) shows it paused; resumed, it arrives
#   and the demo storage holds the package's bytes; the account, opened from the sidebar, takes
#   a language chosen with the arrow keys; a close while idle ends the program.
# The names are the catalogs' texts of the language in use (English, then French), so neither
# the layout nor a changed label moves what the test finds. Only the close request goes by X:
# it has no accessible form.
# It prints the time from start to the first view painted and the memory of the program with
# its web processes, idle and while uploading.
#
# Usage (inside xvfb-run and dbus-run-session):
#   program_gui_test.sh <reelhaul-desktop> <reelhaul-demo-services> <x_close_request> <screenshot dir>
#                       <catalog dir>
set -euo pipefail
program=$1
services=$2
close_request=$3
out=$4
catalogs=$5
a11y=$(dirname "$0")/a11y.py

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
  [ -n "${program_pid:-}" ] && ui dump >"$out/failure-accessible-tree.txt" 2>&1 || true
  for f in "$work"/program.*.log "$work/services.log"; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; cp "$f" "$out/failure-${f##*/}"; }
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
export G_MESSAGES_DEBUG=reelhaul LANGUAGE=en
# The toolkit's accessibility bridge must stay on: the test reads the window through it.
unset NO_AT_BRIDGE GTK_A11Y

# A keyring of our own, unlocked, on the private bus.
printf '%s' "gui-test-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
pids+=($!)
has_secrets() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true
}
wait_until 10 has_secrets || fail "the keyring did not start"

# The accessibility bus of this session, which the program's toolkit and web view join.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
pids+=($!)
has_a11y_bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus | grep -q true
}
wait_until 20 has_a11y_bus || fail "the accessibility bus did not start"

# The demo services, with a package large enough for a close to land during its upload, and
# a storage that holds each answer (of about 40 parts) so that the upload lasts at least 20 s
# however fast the machine; and a list long enough to scroll (all its rows in the page).
extra_deliveries=120
"$services" --folder "$work/demo" --feature-bytes $((192 << 20)) --storage-answer-delay-ms 500 \
  --extra-deliveries "$extra_deliveries" >"$work/services.log" 2>&1 &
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
# The X window, only for the close request.
window_of() { xdotool search --onlyvisible --pid "$1" | head -n 1; }
# The program's controls through the accessibility bus; a name "t:KEY" is the catalog's text of
# KEY in the program's language. Debian's Python, which has the introspection bindings.
ui() {
  /usr/bin/python3 "$a11y" --pid "$program_pid" --catalogs "$catalogs" --language "$LANGUAGE" \
    --timeout 60 "$@"
}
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
command_count() { grep -c "command $1 answered" "$log" || true; }
wait_command() { wait_until "${2:-10}" logged "command $1 answered" || fail "the page did not send $1"; }
status_of_delivery() { cat "$data/$delivery".status.json 2>/dev/null || true; }

# 1. Start: the first view reaches the page and is shown (the page shows nothing before its
# first view; its heading on the accessibility bus is the sign that it has).
start_program
ui wait heading t:ui.sign_in.title || fail "the first view was not shown"
shown_at=$(date +%s.%N)
wait_until 10 logged "event view delivered" || fail "no view reached the page"
delivered=$(sed -n 's/.*event view delivered at \([0-9.]*\) s.*/\1/p' "$log" | head -n 1)
echo "gui: time from start to the first view in the page: $(awk "BEGIN {printf \"%.2f\", $delivered - $started_at}") s"
echo "gui: time from start to the first view shown: $(awk "BEGIN {printf \"%.2f\", $shown_at - $started_at}") s (at most; polled)"
window=$(window_of "$program_pid")
[ -n "$window" ] || fail "no window"
shot 01-sign-in
ui check-names || fail "the sign-in screen has a control without a name"
app_name=$(ui app-name) || fail "the program is not on the accessibility bus"
[ "$app_name" = "Reelhaul" ] || fail "the accessibility bus names the program \"$app_name\", not \"Reelhaul\""
# An object of the page has the focus: what a screen reader says after a person's action.
has_focus() {
  local focused
  focused=$(ui focused) || fail "$1: nothing of the page has the focus"
  step "the focus after $1: $focused"
}
echo "gui: memory (PSS) idle: $(pss "$program_pid") MiB (program and its web processes)"

# 2. Sign in with the demo's e-mail and code, typed into the page's fields.
ui type entry t:ui.sign_in.email_label "$email" || fail "the address could not be typed"
ui press "push button" t:ui.sign_in.request_code || fail "the code could not be asked for"
wait_command sign_in 20
wait_until 30 grep -q "^Mail to $email:" "$work/services.log" || fail "no code was mailed to $email"
ui wait entry t:ui.sign_in.code_label || fail "the code step was not shown"
has_focus "the code step"
shot 02-code-step
ui check-names || fail "the code step has a control without a name"
ui type entry t:ui.sign_in.code_label "$code" || fail "the code could not be typed"
ui press "push button" t:ui.sign_in.submit_code || fail "the code could not be sent"
wait_command verify_code 20
signed_in() { grep -q '"email"' "$data/account.json" 2>/dev/null; }
wait_until 30 signed_in || fail "the sign-in did not complete"
ui wait heading t:list.title || fail "the list was not shown after the sign-in"
has_focus "the list after the sign-in"
shot 03-signed-in
# Every row of the long list, those out of view too, has its controls named.
named=$(ui check-names) || fail "the list has a control without a name or a row named without its status"
step "the list: $named"
rows=$(sed -n 's/.* \([0-9]*\) rows with their status$/\1/p' <<<"$named")
[ "${rows:-0}" -ge "$extra_deliveries" ] || fail "the list's rows were not all looked at: $named"

# 3. A second start with a delivery link hands it to the first and ends at once; the first
# opens that delivery (its window then shows the recipient's name).
second_log=$work/second.log
second_started=$(date +%s.%N)
"$program" "reelhaul://delivery/$delivery" >"$second_log" 2>&1 || fail "the second start failed: $(cat "$second_log")"
echo "gui: second start ended after $(awk "BEGIN {printf \"%.2f\", $(date +%s.%N) - $second_started}") s"
wait_until 20 logged "1 link(s) handed over by another start" || fail "the link did not reach the first program"
[ "$(ui windows)" -eq 1 ] || fail "a second window appeared"
"$program" >"$second_log" 2>&1 || fail "the second start without links failed"
wait_until 20 logged "another start brought the window to the front" || fail "the window was not brought forward"
title_changed() { [ "$(ui --timeout 5 title)" != "Reelhaul" ]; }
wait_until 30 title_changed || fail "the delivery of the link was not opened"
step "the link opened the delivery of $(ui title)"
ui wait "push button" t:ui.folder.choose --state enabled || fail "the delivery's folder step was not shown"
shot 04-delivery-from-link
ui check-names || fail "the delivery has a control without a name"

# 4. The folder, through the real folder picker: the page's button opens it in the home folder
# (nothing was chosen for this delivery yet); the path goes in its location field, then its
# default button takes it.
ui press "push button" t:ui.folder.choose || fail "the folder picker could not be asked for"
wait_command choose_folder 20
ui picker-location "$package" || fail "the folder picker did not take the path"
shot 05-folder-picker
ui picker-accept || fail "the folder picker did not take the folder"
folder_recorded() { [ "$(cat "$data/$delivery.folder" 2>/dev/null)" = "$package" ]; }
wait_until 20 folder_recorded || fail "the chosen folder was not recorded: $(cat "$data/$delivery.folder" 2>/dev/null)"
ui wait "push button" t:ui.folder.change || fail "the chosen folder was not shown"
has_focus "the folder chosen"
ui wait "check box" t:ui.folder.source_check --state checked || fail "the source check is not on by default"
shot 06-folder-chosen

# 5. The upload starts; a close request while it runs is refused, the transfer pauses and the
# window closes by itself once the transfer has stopped. The check's step, done, is told to the
# bus as a new status, the event a screen reader says.
ui --timeout 300 announced "status bar" t:ui.step.done >"$work/announced.out" 2>&1 &
announced_pid=$!
pids+=("$announced_pid")
wait_until 30 grep -qx listening "$work/announced.out" || fail "the bus listener did not start: $(cat "$work/announced.out")"
ui press "push button" t:folder.check_and_send || fail "the upload could not be started"
wait_command start 20
status_is() { grep -q "\"status\":\"$1\"" "$data/$delivery.status.json" 2>/dev/null; }
wait_until 60 status_is running || fail "the transfer did not start: $(status_of_delivery)"
# "running" is written as the files are first checked; only once the upload itself has begun
# (the session's "started" mark) is there a transfer that a close can pause.
upload_begun() { [ -e "$data/$delivery.started" ] && status_is running; }
wait_until 300 upload_begun || fail "the upload did not begin: $(status_of_delivery)"
wait "$announced_pid" || fail "no step outcome was told to the bus: $(cat "$work/announced.out")"
step "told to the bus: $(tail -n 1 "$work/announced.out")"
echo "gui: memory (PSS) while uploading: $(pss "$program_pid") MiB (program and its web processes)"
ui wait "push button" t:ui.transfer.pause --state enabled || fail "the running transfer offers no pause"
has_focus "the upload started"
step "the transfer figures on the accessibility bus: $(ui figures || fail "the transfer figures are not readable on the accessibility bus")"
shot 07-uploading
ui check-names || fail "the transfer has a control without a name"
"$close_request" "$window" || fail "the close request could not be sent"
wait_until 20 logged "close request refused while busy" || fail "the close during the upload was not refused"
wait_until 120 bash -c "! kill -0 $program_pid" || fail "the program did not end after its transfer stopped"
wait "$program_pid" || fail "the program ended with status $?"
logged "the program closes its window" || fail "the window did not close by itself"
status_is paused || fail "the transfer was not paused at exit: $(status_of_delivery)"
step "a close during the upload paused it; the program ended by itself"

# 6. The next start (in French) restores the session as paused; it is resumed and arrives.
export LANGUAGE=fr
start_program "reelhaul://delivery/$delivery"
window_shown() { [ -n "$(window_of "$program_pid")" ]; }
wait_until 60 window_shown || fail "no window after the restart"
window=$(window_of "$program_pid")
wait_until 60 title_changed || fail "the restored delivery was not opened"
ui wait "push button" t:folder.resume --state enabled || fail "the resume button was not shown"
status_is paused || fail "the session was not restored as paused: $(status_of_delivery)"
shot 08-restored-paused
ui check-names || fail "the restored delivery has a control without a name"
# Removing the paused upload from the list asks first. The question's code is fetched from the
# page's scheme on first need, so this is where the program's own page shows that it reaches
# it; cancelling keeps the upload, and the delivery's link opens it again.
ui press "push button" t:list.back || fail "the way back to the list was not offered"
ui wait heading t:list.title || fail "the list was not shown"
has_focus "back to the list"
ui press "push button" t:list.remove || fail "the paused upload offered no removal"
wait_command remove_transfer 20
ui wait "push button" t:list.cancel || fail "the removal's question was not shown"
shot 09-confirm-remove
ui check-names || fail "the removal's question has a control without a name"
ui press "push button" t:list.cancel || fail "the question could not be cancelled"
wait_command cancel_remove 20
ui gone "push button" t:list.cancel || fail "the question stayed after it was cancelled"
has_focus "the question cancelled"
status_is paused || fail "cancelling the question changed the upload: $(status_of_delivery)"
"$program" "reelhaul://delivery/$delivery" >"$second_log" 2>&1 || fail "the link could not be handed over: $(cat "$second_log")"
ui wait "push button" t:folder.resume --state enabled || fail "the link did not open the paused upload again"
step "the removal's question was shown and cancelled"
# Resumed in the window, the transfer arrives.
ui press "push button" t:folder.resume || fail "the transfer could not be resumed"
wait_command start 20
has_focus "the transfer resumed"
wait_until 300 status_is received || fail "the upload did not arrive: $(status_of_delivery)"
ui gone "push button" t:folder.resume || fail "the resume button stayed after the arrival"
shot 10-received

# The bytes at the demo storage are the package's: same files, same SHA-1.
http_get() {
  local rest=${1#http://} host port path
  host=${rest%%/*}
  path=/${rest#*/}
  port=${host##*:}
  host=${host%:*}
  exec 3<>"/dev/tcp/$host/$port"
  printf 'GET %s HTTP/1.0\r\nHost: %s\r\n\r\n' "$path" "$host" >&3
  sed '1,/^\r$/d' <&3
  exec 3<&-
}
arrived=$(http_get "$central/demo/deliveries/$delivery")
[[ $arrived == *'"state":"received"'* ]] || fail "the demo receiver does not hold the delivery as received: $arrived"
stored=$(grep -o '"path":"[^"]*","size":[0-9]*,"sha1":"[0-9a-f]*"' <<<"$arrived" |
  sed 's/"path":"\([^"]*\)","size":[0-9]*,"sha1":"\([0-9a-f]*\)"/\2  \1/' | sort)
local_files=$(cd "$package" && find . -type f -printf '%P\n' | sort | while read -r f; do sha1sum "$f"; done | sort)
[ -n "$stored" ] || fail "the demo storage lists no files: $arrived"
[ "$stored" = "$local_files" ] || fail "the stored files differ from the package:
$(diff <(echo "$stored") <(echo "$local_files") || true)"
step "the demo storage holds the package's $(wc -l <<<"$stored") files, byte for byte"

# 7. The keyboard: Tab from the footer's last control goes round to the page's first one, not to
# the window itself, and Shift+Tab comes back (keys sent by X: the accessibility bus sends no
# Shift with Tab); the account, opened from the sidebar, has its heading focused; a language
# walked to with the arrow keys is saved once, when the selector is left, and the focus is on
# the control after the selector, the personal organisation, named once.
reached=$(ui --window "$window" tab-round "push button" t:footer.version) || fail "Tab does not go round the page both ways"
step "$reached"
# As a keyboard user opens it: the focus on the sidebar's account block (Shift+Tab left it on
# the footer), then pressed.
ui focus "push button" "$email*" || fail "the sidebar's account block could not be focused"
ui press "push button" "$email*" || fail "the account could not be opened from the sidebar"
ui wait heading t:account.title || fail "the account was not shown"
focus_now=$(ui focused) || fail "nothing of the account has the focus"
[[ $focus_now == heading:* ]] || fail "the account opened with the focus on $focus_now, not its heading"
languages_before=$(command_count account_set_language)
# The demo account's personal organisation is named "Personal", as its role reads in Spanish.
personal=Personal
ui focus "combo box" t:ui.account.language || fail "the language selector could not be focused"
ui keys Down Down Tab || fail "the keys could not be sent"
languages_applied() { [ "$(command_count account_set_language)" -gt "$languages_before" ]; }
wait_until 20 languages_applied || fail "the language chosen with the arrow keys was not applied"
LANGUAGE=es ui wait heading t:account.title || fail "the account was not shown in Spanish"
focus_now=$(ui focused) || fail "nothing of the account has the focus after the language"
[ "$focus_now" = "toggle button: $personal" ] || fail "after the language selector the focus is on $focus_now"
step "the focus after the language selector: $focus_now"
shot 11-account-spanish
sleep 2
saved=$(($(command_count account_set_language) - languages_before))
[ "$saved" -eq 1 ] || fail "two arrow keys saved $saved languages"
step "two arrow keys and Tab: one language saved, the account in Spanish"

# 8. A close request while nothing runs closes the window and ends the program.
"$close_request" "$window" || fail "the close request could not be sent"
wait_until 30 bash -c "! kill -0 $program_pid" || fail "the program did not end after a close while idle"
wait "$program_pid" || fail "the program ended with status $?"
logged "close request accepted" || fail "the close request was not accepted"
step "closed while idle: the program ended with status 0"
