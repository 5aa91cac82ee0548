#!/usr/bin/env bash
# The programs' command lines as a user meets them in a terminal: tessarin's
# --help and --version print and end without a display, an unknown option
# ends with 2 and the usage; qxsim --help names every option it takes.
#   command_line_test.sh <tessarin> <qxsim> <qxsim's main.cpp>
set -euo pipefail
tessarin="$1" qxsim="$2" qxsim_source="$3"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "command line test: $*" >&2; exit 1; }

run() {  # run NAME EXPECTED-STATUS PROGRAM ARGS...
  local name=$1 expected=$2
  shift 2
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$@" >"$out/$name.out" 2>"$out/$name.err" </dev/null || status=$?
  [ "$status" -eq "$expected" ] || fail "$* ended with $status, not $expected: $(cat "$out/$name.err")"
}

run help 0 "$tessarin" --help
grep -q -- '--version' "$out/help.out" || fail "--help does not list --version: $(cat "$out/help.out")"
grep -q -- '--help' "$out/help.out" || fail "--help does not list itself"
[ ! -s "$out/help.err" ] || fail "--help wrote to standard error: $(cat "$out/help.err")"

run version 0 "$tessarin" --version
grep -Eq '^Tessarin [0-9]+\.[0-9]+\.[0-9]+$' "$out/version.out" || fail "--version printed: $(cat "$out/version.out")"

run unknown 2 "$tessarin" --no-such-option
grep -q -- 'no-such-option' "$out/unknown.err" || fail "the unknown option is not named: $(cat "$out/unknown.err")"
grep -q -- '--help' "$out/unknown.err" || fail "no usage after an unknown option"
[ ! -s "$out/unknown.out" ] || fail "an unknown option wrote to standard output"

run simhelp 0 "$qxsim" --help
[ ! -s "$out/simhelp.err" ] || fail "qxsim --help wrote to standard error"
# Every option the simulator's parser compares against is in its help.
options=$(grep -o 'strcmp(argv\[i\], "--[a-z0-9-]*")' "$qxsim_source" | grep -o -- '--[a-z0-9-]*' | sort -u)
[ -n "$options" ] || fail "no options found in $qxsim_source"
for o in $options; do
  grep -q -- "$o" "$out/simhelp.out" || fail "qxsim --help does not name $o"
done
echo "command line test: passed"
