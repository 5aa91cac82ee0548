#!/usr/bin/env bash
# Shows the client working without a camera: builds like scripts/run.sh,
# starts the device simulator on 127.0.0.1 as a 4-channel recorder streaming
# a short clip with sound made with ffmpeg, with disks, PTZ and recordings on
# each of the last seven days (for playback and downloads), and starts
# Tessarin beside it. The client
# runs with a temporary HOME, its own D-Bus session and a throwaway keyring,
# so the user's own devices, settings, recordings and keyring are never
# touched (--keep-home runs it with the user's own HOME instead).
#   bash scripts/demo.sh [--no-setup] [--keep-home]
# TESSARIN_DEMO_BUILD names a build folder to take the binaries from instead
# of building build/release (the tests use their own build).
set -euo pipefail
cd "$(dirname "$0")/.."

setup=1
keep_home=0
for arg in "$@"; do
  case "$arg" in
    --no-setup) setup=0 ;;
    --keep-home) keep_home=1 ;;
    --inner) ;;
    *) echo "usage: bash scripts/demo.sh [--no-setup] [--keep-home]" >&2; exit 2 ;;
  esac
done

# Inside our own D-Bus session: everything is set up, start the client.
if [ -n "${TESSARIN_DEMO_INNER:-}" ]; then
  printf '%s' "$TESSARIN_DEMO_KEYRING" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 \
    || echo "demo: the throwaway keyring did not start; passwords cannot be stored" >&2
  unset TESSARIN_DEMO_KEYRING
  set +e
  "$TESSARIN_DEMO_CLIENT"
  rc=$?
  exit $rc
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: there is no display to show the client on (DISPLAY is not set)." >&2
  echo "demo: to try it on a private display of its own (for screenshots with 'import'), run:" >&2
  echo "  bash scripts/with-services.sh bash scripts/demo.sh" >&2
  exit 1
fi

if [ "$setup" = 1 ]; then bash scripts/setup.sh; fi
build=${TESSARIN_DEMO_BUILD:-}
if [ -z "$build" ]; then
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARIN_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${JOBS:-$(nproc)}" --target tessarin qxsim >/dev/null
fi
build=$(cd "$build" && pwd)

work=$(mktemp -d /tmp/tessarin-demo.XXXXXX)
sim_pid=""
sanitizer_report='ThreadSanitizer|AddressSanitizer|LeakSanitizer|runtime error:'

cleanup() {
  local status=$?
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    local sim_status=0
    wait "$sim_pid" 2>/dev/null || sim_status=$?
    # The simulator ends with 0 on SIGTERM. Anything else, or a sanitizer
    # report in its log (the tests run it under the sanitizers), fails the demo.
    if [ "$sim_status" != 0 ] || grep -qE "$sanitizer_report" "$work/qxsim.log" 2>/dev/null; then
      echo "demo: the device simulator ended with status $sim_status:" >&2
      cat "$work/qxsim.log" >&2 || true
      [ "$status" != 0 ] || status=1
    fi
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=640x360:rate=25" -t 10 -pix_fmt yuv420p \
  -c:v libx264 -g 25 -bf 0 -bsf:v h264_mp4toannexb -f h264 "$work/clip.h264"
ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=16000" -t 10 -c:a aac -f adts "$work/clip.aac"

password=$(head -c 9 /dev/urandom | base64 | tr -d '/+=')
"$build/tools/qxsim" --port 0 --channels 4 --user demo --password "$password" --recording-days 7 \
  --live-h264 "$work/clip.h264" --live-aac "$work/clip.aac" --live-size 640x360 --fps 25 --sample-rate 16000 \
  >"$work/qxsim.log" 2>&1 &
sim_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^qxsim listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/qxsim.log")
  [ -n "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "demo: the device simulator did not start:" >&2
  cat "$work/qxsim.log" >&2
  exit 1
fi

echo "A simulated 4-channel recorder is listening on 127.0.0.1:$port."
echo "In Tessarin choose \"Add Device\": type IP/Domain, host 127.0.0.1, port $port, user demo, password $password."
echo "Live view has sound; PTZ moves are answered; Playback finds recordings on each of the last 7 days,"
echo "which can be played back and downloaded."
echo "Closing the client stops the simulator."

client="$build/app/tessarin"
if [ "$keep_home" = 1 ]; then
  set +e
  "$client"
  exit $?
fi
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$HOME/Downloads"
# The display and the sound server stay the user's own.
orig_runtime=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}
if [ -S "$orig_runtime/pulse/native" ] && [ -z "${PULSE_SERVER:-}" ]; then export PULSE_SERVER="unix:$orig_runtime/pulse/native"; fi
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ]; then
  export WAYLAND_DISPLAY="$orig_runtime/$WAYLAND_DISPLAY"
fi
export XDG_RUNTIME_DIR="$work/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export TESSARIN_DEMO_INNER=1 TESSARIN_DEMO_CLIENT="$client"
TESSARIN_DEMO_KEYRING=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
export TESSARIN_DEMO_KEYRING
set +e
dbus-run-session -- bash "$0" --inner
exit $?
