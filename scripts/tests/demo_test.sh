#!/usr/bin/env bash
# The demo as a newcomer meets it: scripts/demo.sh starts the simulator and
# the client; the device it prints is typed into "Add Device" as a user would,
# Start shows live video in a cell, quitting the client stops the simulator
# and leaves no file behind. Needs the test display (scripts/with-services.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TESSARIN_DEMO_BUILD:?the build folder holding app/tessarin and tools/qxsim}
out=$(mktemp -d /tmp/tessarin-demo-test.XXXXXX)
demo=""
fail() {
  echo "demo test: $*" >&2
  echo "--- demo output" >&2
  cat "$out/demo.log" >&2 || true
  exit 1
}
cleanup() {
  if [ -n "$demo" ] && kill -0 "$demo" 2>/dev/null; then kill -TERM "$demo" 2>/dev/null || true; wait "$demo" 2>/dev/null || true; fi
  rm -rf "$out"
}
trap cleanup EXIT

touch "$out/marker"
before=$(ls -d /tmp/tessarin-demo.* 2>/dev/null | sort || true)
TESSARIN_DEMO_BUILD="$build" bash "$root/scripts/demo.sh" --no-setup >"$out/demo.log" 2>&1 &
demo=$!

line=""
for _ in $(seq 600); do
  line=$(grep -m1 'host 127.0.0.1, port' "$out/demo.log" || true)
  [ -n "$line" ] && break
  kill -0 "$demo" 2>/dev/null || fail "the demo ended before it printed the device"
  sleep 0.1
done
[ -n "$line" ] || fail "no device printed"
port=$(sed -n 's/.*port \([0-9]*\),.*/\1/p' <<<"$line")
user=$(sed -n 's/.*user \([^,]*\),.*/\1/p' <<<"$line")
password=$(sed -n 's/.*password \([^ .]*\)\.$/\1/p' <<<"$line")
[ -n "$port" ] && [ -n "$user" ] && [ -n "$password" ] || fail "cannot read the printed device: $line"

dialog=$(timeout 60 xdotool search --sync --onlyvisible --name '^Add Device$' | head -1) || fail "no Add Device window"
main=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tessarin' | head -1) || fail "no main window"
sleep 1
xdotool windowfocus --sync "$dialog"
# Name is focused; then the connection type (IP/Domain is the first), host, port, user, password.
xdotool key --delay 60 Tab Up Tab
xdotool type --delay 30 "127.0.0.1"
xdotool key --delay 60 Tab ctrl+a
xdotool type --delay 30 "$port"
xdotool key --delay 60 Tab ctrl+a
xdotool type --delay 30 "$user"
xdotool key --delay 60 Tab
xdotool type --delay 30 "$password"
xdotool key Return
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Add Device$' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Add Device$' >/dev/null 2>&1 && fail "the dialog did not take the device"

# Start all, on the player bar at the bottom left of the live view, once the device is logged in.
eval "$(xdotool getwindowgeometry --shell "$main")"
colours=0
for _ in $(seq 30); do
  sleep 1
  xdotool mousemove $((X + 34)) $((Y + HEIGHT - 19)) click 1
  sleep 2
  import -window root -crop "$((WIDTH - 300))x$((HEIGHT - 160))+$X+$((Y + 70))" "$out/grid.png"
  colours=$(convert "$out/grid.png" -format %k info:)
  [ "$colours" -gt 64 ] && break
done
[ "$colours" -gt 64 ] || { cp "$out/grid.png" /tmp/tessarin-demo-test-grid.png; fail "no live video in the grid ($colours colours)"; }

xdotool windowfocus --sync "$main"
xdotool key ctrl+q
for _ in $(seq 300); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
kill -0 "$demo" 2>/dev/null && fail "the demo did not end with the client"
status=0
wait "$demo" || status=$?
demo=""
# The client and the simulator are built like the tests: a sanitizer report
# of either (the client's in the demo's output, the simulator's copied there
# by the demo) or an exit other than 0 fails the test.
[ "$status" = 0 ] || fail "the demo ended with status $status"
grep -qE 'ThreadSanitizer|AddressSanitizer|LeakSanitizer|runtime error:' "$out/demo.log" &&
  fail "a sanitizer report in the demo's output"

pgrep -f "tools/qxsim --port 0 --channels 4 --user $user --password $password" >/dev/null && fail "the simulator still runs"
after=$(ls -d /tmp/tessarin-demo.* 2>/dev/null | sort || true)
[ "$before" = "$after" ] || fail "the demo left its temporary folder"
left=$(find "$HOME" -newer "$out/marker" -type f 2>/dev/null | head -5)
[ -z "$left" ] || fail "files written outside the demo's folder: $left"
[ -n "${DEMO_TEST_KEEP_SHOT:-}" ] && cp "$out/grid.png" "$DEMO_TEST_KEEP_SHOT"
echo "demo test: live video seen ($colours colours), simulator stopped, nothing left behind"
