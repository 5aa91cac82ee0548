#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: each libFuzzer
# target for a bounded time, the unit and end-to-end tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then all of them again under
# ThreadSanitizer, where a reported race or lock-order inversion fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Nothing here reads the terminal; the ffmpeg runs of the tests must not either.
exec </dev/null

jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}

bash scripts/setup.sh

echo "== build (Debug, ASan+UBSan)"
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSARIN_SANITIZE=ON -DTESSARIN_WERROR=ON >/dev/null
cmake --build build/ci -j "$jobs"

echo "== build (Debug, ThreadSanitizer)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTESSARIN_TSAN=ON -DTESSARIN_BENCH=OFF -DTESSARIN_WERROR=ON >/dev/null
cmake --build build/tsan -j "$jobs"

echo "== build fuzzers (clang, libFuzzer+ASan+UBSan)"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTESSARIN_FUZZ=ON -DTESSARIN_TESTS=OFF -DTESSARIN_BENCH=OFF -DTESSARIN_WERROR=ON >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzzers

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ -d build/fuzz/fuzzers ] && [ -n "$(ls -A build/fuzz/fuzzers 2>/dev/null)" ]; then
  echo "== fuzz (${fuzz_seconds}s each)"
  bash scripts/fuzz.sh build/fuzz/fuzzers "$fuzz_seconds" "$jobs"
fi

echo "== tests"
# The application's tests need a display, a keyring and a sound server.
# Every test runs once: a failure fails the run. (The leak check's tracer
# crash that once called for a rerun is mended in cmake/SanitizerDefaults.c.)
bash scripts/with-services.sh ctest --test-dir build/ci -j "$jobs" --output-on-failure --timeout 600

echo "== tests (ThreadSanitizer)"
# A report makes the test's process exit non-zero (exitcode 66), so ctest fails it.
tsan_options="halt_on_error=1:second_deadlock_stack=1:exitcode=66"
if [ -f scripts/tsan.supp ]; then tsan_options="$tsan_options:suppressions=$PWD/scripts/tsan.supp"; fi
export TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options}
bash scripts/with-services.sh ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 600
