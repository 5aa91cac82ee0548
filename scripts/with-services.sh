#!/usr/bin/env bash
# Runs a command with the services the application's tests need, each private
# to this run: an Xvfb display, a D-Bus session with an unlocked keyring, and
# a PulseAudio server with a null sink. Everything is stopped at the end.
#   bash scripts/with-services.sh <command...>
set -euo pipefail

if [ -z "${TESSARIN_SERVICES_INNER:-}" ]; then
  export TESSARIN_SERVICES_INNER=1
  exec dbus-run-session -- bash "$0" "$@"
fi

run_dir=$(mktemp -d /tmp/tessarin-services.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "${PULSE_RUNTIME_PATH:-}" ]; then pulseaudio --kill 2>/dev/null || true; fi
  pkill -u "$(id -u)" -f "gnome-keyring-daemon.*$run_dir" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

# A display of our own: -displayfd picks a free number. -noreset: by default
# the server resets when its last client leaves and drops the connections
# being set up meanwhile, so a test process that starts just as another ends
# could not open the display.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -maxclients 1024 -noreset -nolisten tcp 3>"$run_dir/display" >"$run_dir/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$run_dir/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$run_dir/display")"

# A throwaway home: settings, device files and the keyring of the machine's
# user are never touched.
export HOME="$run_dir/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
export XDG_RUNTIME_DIR="$run_dir"

# The login keyring is made and unlocked with a password read from stdin; an
# empty one makes the daemon ask a prompter, which has no display here.
printf 'tessarin-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 \
  || echo "with-services: gnome-keyring did not start" >&2

# Sound goes to a null sink whose monitor tests can record.
export PULSE_RUNTIME_PATH="$run_dir/pulse"
mkdir -p "$PULSE_RUNTIME_PATH"
pulseaudio --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
  --load="module-native-protocol-unix" \
  --load="module-null-sink sink_name=tessarin_null" \
  --log-target=file:"$run_dir/pulse.log" >/dev/null 2>&1 || echo "with-services: pulseaudio did not start" >&2
pactl set-default-sink tessarin_null >/dev/null 2>&1 || true
export TESSARIN_NULL_SINK=tessarin_null

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
export LIBGL_ALWAYS_SOFTWARE=1

set +e
"$@"
rc=$?
set -e
exit $rc
