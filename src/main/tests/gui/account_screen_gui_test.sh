#!/usr/bin/env bash
# The Account screen of a large account in the real window, under Xvfb and a private session
# bus with an accessibility bus: 100,000 deliveries, authorizations and members (and as many
# invitations). long_list_bench --account drives it and checks its figures: the screen painted
# within a second of the press, no repaint gap over 200 ms while it opens or is scrolled, the
# web process at most 300 MiB above its size before the press, and the extents that its rows
# give assistive technology (a11y.py row-extents). Run by hand, not by ctest: it needs the
# Release benches (long_list_bench is built only on request), the demo takes a minute or more to
# list 400,000 entries, and the opening's second holds on a quiet machine only: beside other
# work it takes longer (the View of the Account screen still carries the list screen's 100,000
# rows, about 77 MB written at each publication; the card itself carries a window of each list).
#
# Usage (inside xvfb-run -s "-screen 0 1280x900x24" and dbus-run-session):
#   account_screen_gui_test.sh <long_list_bench> <reelhaul-desktop> <screenshot dir> [rows]
set -euo pipefail
bench=$1
program=$2
out=$3
rows=${4:-100000}
a11y=$(dirname "$0")/a11y.py

bus=
cleanup() { [ -n "$bus" ] && kill "$bus" 2>/dev/null || true; }
trap cleanup EXIT
# The toolkit's accessibility bridge must stay on: the extents are read through it.
unset NO_AT_BRIDGE GTK_A11Y
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
for _ in $(seq 200); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.a11y.Bus 2>/dev/null | grep -q true && break
  sleep 0.1
done
mkdir -p "$out"
"$bench" "$program" --account --rows "$rows" --a11y "$a11y" --shots "$out"
