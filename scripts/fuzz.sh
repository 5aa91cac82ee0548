#!/usr/bin/env bash
# Runs every fuzz binary in a folder for a bounded time, a few at once.
# Seeds come from any "fuzz/corpus/<name>" folder in the tree; findings stay in build/fuzz/out.
set -uo pipefail
dir=$1 seconds=${2:-60} jobs=${3:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/fuzz/out
mkdir -p "$out"

run_one() {
  local bin=$1 name
  name=$(basename "$bin")
  local corpus=$out/$name/corpus
  mkdir -p "$corpus"
  local seeds
  seeds=$(find "$root" -path "$root/build" -prune -o -type d -path "*/fuzz/corpus/$name" -print 2>/dev/null | head -1)
  if "$bin" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$out/$name/" "$corpus" ${seeds:+"$seeds"} >"$out/$name/log" 2>&1; then
    echo "fuzz $name: clean"
  else
    echo "fuzz $name: FAILED"
    tail -60 "$out/$name/log"
    return 1
  fi
}
export -f run_one
export out root seconds

status=0
find "$dir" -maxdepth 1 -type f -executable | sort | xargs -r -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || status=1
exit $status
