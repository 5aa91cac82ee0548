#!/usr/bin/env bash
# The demo as a newcomer meets it: scripts/demo.sh starts the simulator and
# the client; the device it prints is typed into "Add Device" as a user would,
# Start shows live video in a cell; in Playback the device dragged onto a cell
# finds today's recordings, Start plays one in the cell and the cell's
# Download button saves one into an MP4 file that ffprobe reads; quitting the
# client stops the simulator and leaves no file behind. The widgets of the
# playback part are found by their names on the client's accessibility bus
# (scripts/tests/atspi.py) and worked with the pointer. Needs the test
# display (scripts/with-services.sh).
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TESSARIN_DEMO_BUILD:?the build folder holding app/tessarin and tools/qxsim}
out=$(mktemp -d /tmp/tessarin-demo-test.XXXXXX)
demo=""
fail() {
  echo "demo test: $*" >&2
  # What the client showed, for a look afterwards.
  import -window root /tmp/tessarin-demo-test-failed.png 2>/dev/null || true
  if [ -n "${client_bus:-}" ]; then atspi tree >/tmp/tessarin-demo-test-tree.json 2>/dev/null || true; fi
  echo "--- demo output" >&2
  cat "$out/demo.log" >&2 || true
  exit 1
}
cleanup() {
  # A client left with a window open (a failure midway) ends with the demo.
  if [ -n "${client:-}" ] && [ -n "$demo" ]; then kill -TERM "$client" 2>/dev/null || true; fi
  if [ -n "$demo" ] && kill -0 "$demo" 2>/dev/null; then
    kill -TERM -- "-$demo" 2>/dev/null || true
    for _ in $(seq 300); do kill -0 "$demo" 2>/dev/null || break; sleep 0.1; done
    # A client that does not end on SIGTERM must not keep the test waiting.
    kill -0 "$demo" 2>/dev/null && { echo "demo test: the demo did not end on SIGTERM" >&2; kill -KILL -- "-$demo" 2>/dev/null || true; }
    wait "$demo" 2>/dev/null || true
  fi
  rm -rf "$out"
}
trap cleanup EXIT
# A step that fails without its own message still says which it was.
trap 'echo "demo test: line $LINENO failed: $BASH_COMMAND" >&2; echo "--- demo output" >&2; cat "$out/demo.log" >&2 || true' ERR

touch "$out/marker"
# The client serves its accessibility tree, so that the test finds its widgets.
# The demo runs in a process group of its own: a failure before the client's
# pid is known still ends the client with it (the demo's shell defers a
# signal until its foreground session ends).
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 TESSARIN_DEMO_BUILD="$build" setsid bash "$root/scripts/demo.sh" --no-setup >"$out/demo.log" 2>&1 &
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

# A search gives up with BadWindow when a window it looks at goes away
# meanwhile (the client's windows come and go at start): look again until
# the deadline.
find_window() {
  local id deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    kill -0 "$demo" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
dialog=$(find_window '^Add Device$') || fail "no Add Device window"
main=$(find_window '^Tessarin') || fail "no main window"
sleep 1
xdotool windowfocus --sync "$dialog"
# Name is focused (it holds the default name); then the connection type
# (IP/Domain is the first), host, port, user, password.
xdotool key ctrl+a
xdotool type --delay 30 "Demo NVR"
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

# The video views are child windows of their own: the main window keeps its
# raster X window when the first picture comes.
now=$(find_window '^Tessarin') || fail "no main window after the live view started"
[ "$now" = "$main" ] || fail "the main window was made again when the live view started ($main, now $now)"

# ---- Playback and download, through the client's own session bus.
client=$(xdotool getwindowpid "$main") || fail "the main window names no process"
client_env() { tr '\0' '\n' <"/proc/$client/environ" | sed -n "s/^$1=//p" | head -1; }
client_bus=$(client_env DBUS_SESSION_BUS_ADDRESS)
client_home=$(client_env HOME)
[ -n "$client_bus" ] && [ -n "$client_home" ] || fail "cannot read the client's session bus and home"
atspi() { DBUS_SESSION_BUS_ADDRESS="$client_bus" "$root/scripts/tests/atspi.py" --pid "$client" --timeout 60 "$@"; }
click() { atspi press "$@" --mouse >/dev/null || fail "cannot click $*"; }

click "check box" "Playback"
# The device's row dragged onto the first cell binds its channels there and
# searches today, where the simulator keeps recordings.
read -r from_x from_y _ < <(atspi find label "Demo NVR") || fail "no device row in Playback"
read -r to_x to_y cell_x cell_y cell_w _ < <(atspi find label "Drag channel here") || fail "no empty playback cell"
xdotool mousemove "$from_x" "$from_y" mousedown 1
for step in $(seq 1 12); do
  xdotool mousemove $((from_x + (to_x - from_x) * step / 12)) $((from_y + (to_y - from_y) * step / 12))
  sleep 0.05
done
xdotool mouseup 1
atspi find label "Demo NVR CH01" >/dev/null || fail "the drop did not bind CH01 to a cell"

# Early in the day on the timeline, then Start and Fluent: the first of the
# day's recordings plays, whatever the time of day now.
read -r _ _ line_x line_y _ line_h < <(atspi find any "Timeline") || fail "no timeline"
xdotool mousemove $((line_x + 80 + 4)) $((line_y + line_h / 2)) click 1
popover=$(atspi press "push button" "Start" --mouse --follow) || fail "Start showed no stream choice"
read -r fluent_x fluent_y < <(python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n["children"]:
        yield from walk(c)
for n in walk(json.load(sys.stdin)):
    if n["name"] == "Fluent" and "extents" in n:
        x, y, w, h = n["extents"]
        print(x + w // 2, y + h // 2)
        break
' <<<"$popover")
[ -n "${fluent_x:-}" ] || fail "no Fluent in the stream choice: $popover"
xdotool mousemove "$fluent_x" "$fluent_y" click 1
# The cell draws the recording: its picture (below the cell's 25-pixel bar)
# holds the clip's many colours, an idle cell a few.
played=0
for _ in $(seq 60); do
  import -window root -crop "$((cell_w))x120+$((cell_x))+$((cell_y + 30))" "$out/playback.png"
  played=$(convert "$out/playback.png" -format %k info:)
  [ "$played" -gt 64 ] && break
  sleep 0.5
done
[ "$played" -gt 64 ] || { cp "$out/playback.png" /tmp/tessarin-demo-test-playback.png; fail "no recording drawn in the playback cell ($played colours)"; }

# The cell's Download button: the window lists the channel's recordings of
# the day; the first finished file lands in the download folder.
click "push button" "Download"
click --window Download "check box" "All"
click --window Download "push button" "Download"
downloads="$client_home/Downloads/Tessarin/Download"
file=""
for _ in $(seq 600); do
  file=$(find "$downloads" -maxdepth 1 -name '*.mp4' 2>/dev/null | sort | head -1)
  [ -n "$file" ] && break
  sleep 0.1
done
[ -n "$file" ] || fail "no MP4 file in $downloads"
probe=$(ffprobe -v error -show_entries format=duration:stream=codec_type,codec_name,width,height -of default=nw=1 "$file") ||
  fail "ffprobe cannot read $(basename "$file")"
grep -qx 'codec_type=video' <<<"$probe" && grep -qx 'codec_name=h264' <<<"$probe" &&
  grep -qx 'width=320' <<<"$probe" && grep -qx 'height=240' <<<"$probe" || fail "not the recording's video: $probe"
duration=$(sed -n 's/^duration=//p' <<<"$probe")
awk -v d="$duration" 'BEGIN { exit !(d >= 9 && d <= 11) }' || fail "the file lasts $duration s, the recording 10 s"
ffmpeg -nostdin -v error -i "$file" -f null - 2>"$out/decode.log" && [ ! -s "$out/decode.log" ] ||
  fail "the file does not decode cleanly: $(head -5 "$out/decode.log")"
# The cell drew the recording itself: a row near the top of what it showed
# matches that row of some frame of ffmpeg's decode of the downloaded file,
# at six points across. The shot starts 5 pixels into the picture, which
# fills the cell's width (5 pixels more each side than the title) and about
# 10 of its 240 source rows further down.
read -r ref_w < <(ffprobe -v error -select_streams v -show_entries stream=width -of csv=p=0 "$file")
ffmpeg -nostdin -v error -i "$file" -vf "format=rgb24,crop=iw:1:0:10" -f rawvideo -pix_fmt rgb24 - >"$out/reference.rgb" ||
  fail "ffmpeg cannot decode the file's pictures"
convert "$out/playback.png" +repage -crop "${cell_w}x1+0+0" -depth 8 rgb:"$out/shown.rgb"
python3 - "$out/shown.rgb" "$out/reference.rgb" "$cell_w" "$ref_w" <<'PY' || fail "the cell did not show a picture of the recording"
import sys
shown, frames = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
width, ref_width = int(sys.argv[3]), int(sys.argv[4])
# Across the bars, away from the frame counter in the middle.
points = [(width + 10) * p // 100 for p in (7, 21, 36, 64, 79, 93)]
best = (None, None)
for f in range(len(frames) // (3 * ref_width)):
    row = frames[3 * ref_width * f:3 * ref_width * (f + 1)]
    worst = 0
    for x in points:
        s = shown[3 * (x - 5):3 * (x - 5) + 3]
        r = row[3 * (x * ref_width // (width + 10)):][:3]
        worst = max([worst] + [abs(a - b) for a, b in zip(s, r)])
    if best[0] is None or worst < best[0]:
        best = (worst, f)
if best[0] is None or best[0] > 40:
    f = best[1] or 0
    print("demo test: shown", [tuple(shown[3 * (x - 5):3 * (x - 5) + 3]) for x in points], file=sys.stderr)
    print("demo test: frame", f, [tuple(frames[3 * ref_width * f + 3 * (x * ref_width // (width + 10)):][:3])
                                  for x in points], file=sys.stderr)
    sys.exit(1)
PY
# The rest of the queue stops; the window closes.
click --window Download "push button" "Stop"
download_window=$(find_window '^Download$') || fail "no Download window"
xdotool windowfocus --sync "$download_window" key Escape
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Download$' >/dev/null 2>&1 || break
  sleep 0.1
done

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
# The demo's own folder (other runs' may come and go meanwhile).
[ ! -e "$(dirname "$client_home")" ] || fail "the demo left its temporary folder $(dirname "$client_home")"
left=$(find "$HOME" -newer "$out/marker" -type f 2>/dev/null | head -5)
[ -z "$left" ] || fail "files written outside the demo's folder: $left"
if [ -n "${DEMO_TEST_KEEP_SHOT:-}" ]; then
  cp "$out/grid.png" "$DEMO_TEST_KEEP_SHOT"
  cp "$out/playback.png" "${DEMO_TEST_KEEP_SHOT%.png}-playback.png"
fi
echo "demo test: live video seen ($colours colours), a recording drawn as ffmpeg decodes it and downloaded" \
  "($duration s), simulator stopped, nothing left behind"
