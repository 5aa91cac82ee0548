#!/usr/bin/env bash
# Sets up the machine, builds Tessarin and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARIN_TESTS=OFF >/dev/null
cmake --build build/release -j "${JOBS:-$(nproc)}"
if [ -x build/release/app/tessarin ]; then
  exec build/release/app/tessarin "$@"
fi
echo "Built the SDK and MP4 libraries, the device simulator and the benchmarks in build/release."
echo "The desktop client is not built yet, so there is no window to start."
