#!/usr/bin/env bash
# Sets up the machine, builds Tessarin and starts it (arguments go to the
# program). It needs a desktop session: a display and, for the device
# passwords, the desktop's secret service.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARIN_TESTS=OFF -DTESSARIN_BENCH=OFF >/dev/null
cmake --build build/release -j "${JOBS:-$(nproc)}" --target tessarin qxsim
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built build/release/app/tessarin, but there is no display to show it on."
  echo "Start it from a desktop session, or try it on a private display with:"
  echo "  bash scripts/with-services.sh build/release/app/tessarin"
  exit 1
fi
exec build/release/app/tessarin "$@"
