#!/usr/bin/env python3
"""After a failed ctest run: reruns, once and alone, only the tests whose one
fault is LeakSanitizer's own tracer crashing after every test of the process
passed ("Tracer caught signal" with "LeakSanitizer has encountered a fatal
error"). That crash is inside the sanitizer, not in our code; it comes now and
then in the many-threaded window test processes under load. Any other
failure, a sanitizer report or a failed assertion fails the run as it is.

  python3 scripts/rerun-tracer-crashes.py <build dir> [ctest options...]
"""
import re
import subprocess
import sys

TRACER = ("Tracer caught signal", "LeakSanitizer has encountered a fatal error")
# Anything of these in the output is a real fault, whatever else happened.
FAULTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer: detected", "runtime error:",
          "WARNING: ThreadSanitizer", "[  FAILED  ]", "Failure", "Timeout")


def outputs(log):
    """Each test's output in ctest's LastTest.log, by test name."""
    found = {}
    for block in re.split(r"\n(?=\d+/\d+ Testing: )", log):
        m = re.match(r"\d+/\d+ Testing: (.+)", block)
        if m:
            found[m.group(1).strip()] = block
    return found


def main():
    build, ctest_args = sys.argv[1], sys.argv[2:]
    temp = f"{build}/Testing/Temporary"
    try:
        failed = [line.split(":", 1)[1].strip() for line in open(f"{temp}/LastTestsFailed.log") if ":" in line]
        log = outputs(open(f"{temp}/LastTest.log", errors="replace").read())
    except OSError as e:
        print(f"rerun: no test results to read ({e})")
        return 1
    if not failed:
        return 1
    for name in failed:
        out = log.get(name, "")
        tracer = all(t in out for t in TRACER) and "[  PASSED  ]" in out
        if not tracer or any(f in out for f in FAULTS):
            print(f"rerun: none; {name} failed on its own (not only LeakSanitizer's tracer)")
            return 1
    for name in failed:
        print(f"rerun: {name}: every test passed, then LeakSanitizer's tracer crashed; running it once more")
    pattern = "^(" + "|".join(re.escape(n) for n in failed) + ")$"
    return subprocess.call(["ctest", "--test-dir", build, "--output-on-failure", *ctest_args, "-R", pattern])


if __name__ == "__main__":
    sys.exit(main())
