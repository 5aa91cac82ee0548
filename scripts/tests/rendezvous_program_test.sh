#!/usr/bin/env bash
# qxrendezvous as a test starts it: two servers on loopback, their list and
# the relay port printed, the end of standard input ends it; bad options are
# refused before anything binds.
set -euo pipefail
prog="$1"
out=$("$prog" --servers 2 --no-punch --relay-drop 0.02 </dev/null)
[[ "$out" =~ ^127\.0\.0\.1:[0-9]+,127\.0\.0\.1:[0-9]+,\ [0-9]+$ ]] || { echo "unexpected output: $out"; exit 1; }
for bad in "--servers 4" "--relay-drop 2" "--port-1 70000" "--mapped-4 1" "--login-answer x" "--bogus"; do
  # shellcheck disable=SC2086
  if "$prog" $bad </dev/null >/dev/null 2>&1; then echo "accepted: $bad"; exit 1; fi
done
echo ok
