#!/usr/bin/env bash
# qxsim as a library B device: it prints its TCP port and then its library B
# ports and ends cleanly on SIGTERM; a UID the library refuses ends it with
# 1, and malformed options are refused with 2 before anything listens.
set -euo pipefail
prog="$1"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$prog" --port 0 --pplb-uid QXSIMLIBB00000000042 --pplb-lan-port 0 --pplb-name Porch >"$out" &
pid=$!
for _ in $(seq 100); do
  grep -q '^pplb udp ' "$out" && break
  sleep 0.1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[[ $status -eq 0 ]] || { echo "exit status $status"; exit 1; }
grep -Eq '^qxsim listening on 127\.0\.0\.1:[0-9]+$' "$out" || { echo "no TCP port in: $(cat "$out")"; exit 1; }
grep -Eq '^pplb udp [1-9][0-9]* lan [1-9][0-9]*$' "$out" || { echo "no library B ports in: $(cat "$out")"; exit 1; }
status=0
"$prog" --port 0 --pplb-uid ABC --pplb-lan-port 0 >/dev/null 2>&1 || status=$?
[[ $status -eq 1 ]] || { echo "a three-character UID gave $status"; exit 1; }
for bad in "--pplb-lan-port 70000" "--pplb-lan-port x" "--pplb-lan-port 0" "--pplb-masters 127.0.0.1:1" \
           "--pplb-name Porch" "--pplb-uid"; do
  status=0
  # shellcheck disable=SC2086
  "$prog" --port 0 $bad </dev/null >/dev/null 2>&1 || status=$?
  [[ $status -eq 2 ]] || { echo "$bad gave $status"; exit 1; }
done
echo ok
