#!/usr/bin/env python3
# Reads the per-cycle dumps of the heap profiler (QX_BENCH_HEAP=<prefix> with
# libheap_sites_preload.so preloaded) and prints the estimated bytes in use
# per cycle, then the call sites whose bytes in use changed most from cycle
# <from> to the last, each named by the first frames of the program itself
# (below the allocator, the C++ runtime and the C library).
# The benches start the program as /proc/self/exe: HEAP_EXE names the bench's
# binary for those frames.
# usage: [HEAP_EXE=<bench>] heap_sites.py <prefix> <cycles> [from=2] [top=25]
import collections, os, subprocess, sys

prefix = sys.argv[1]
n = int(sys.argv[2])
first = int(sys.argv[3]) if len(sys.argv) > 3 else 2
top = int(sys.argv[4]) if len(sys.argv) > 4 else 25
RUNTIME = ('libc.so', 'libstdc++', 'libgcc_s', 'libheap_sites_preload', 'ld-linux')


def read(path):
    sites = {}
    for line in open(path):
        if line.startswith('#'):
            continue
        f = line.split()
        if len(f) < 2:
            continue
        sites[tuple(f[2:])] = sites.get(tuple(f[2:]), (0, 0))
        b, k = sites[tuple(f[2:])]
        sites[tuple(f[2:])] = (b + int(f[0]), k + int(f[1]))
    return sites


dumps = {c: read(f'{prefix}{c}') for c in range(0, n + 1) if os.path.exists(f'{prefix}{c}')}
names = {}


def symbolize(frames):
    by_module = collections.defaultdict(set)
    for fr in frames:
        mod, _, off = fr.rpartition('+')
        if mod and mod != '?' and off.startswith('0x'):
            by_module[mod].add(off)
    for mod, offs in by_module.items():
        offs = sorted(offs)
        binary = os.environ.get('HEAP_EXE', mod) if mod == '/proc/self/exe' else mod
        # Return addresses: the call is the byte before.
        args = ['addr2line', '-f', '-C', '-e', binary] + [hex(max(0, int(o, 16) - 1)) for o in offs]
        try:
            out = subprocess.run(args, capture_output=True, text=True, timeout=120).stdout.splitlines()
        except Exception:
            out = []
        for i, o in enumerate(offs):
            fn = out[2 * i] if 2 * i < len(out) else '??'
            loc = out[2 * i + 1] if 2 * i + 1 < len(out) else '??'
            short = os.path.basename(binary)
            names[f'{mod}+{o}'] = f'{fn} [{short}' + ('' if loc.startswith('??') else ' ' + os.path.basename(loc)) + ']'


def label(stack, depth=3):
    own = [fr for fr in stack if not any(r in fr for r in RUNTIME)]
    return ' <- '.join(names.get(fr, fr) for fr in own[:depth]) or ' <- '.join(stack[:2])


print('cycle  in use (MiB, estimated)  sites')
for c, d in sorted(dumps.items()):
    print(f'{c:5d}  {sum(b for b, _ in d.values()) / 1048576:10.1f}  {len(d):8d}')

last = max(dumps)
if first not in dumps:
    sys.exit(0)
keys = set(dumps[first]) | set(dumps[last])
grouped = collections.defaultdict(lambda: [0] * (last + 1))
allframes = set(fr for k in keys for fr in k)
symbolize(allframes)
for k in keys:
    lab = label(list(k))
    for c in range(first, last + 1):
        if c in dumps:
            grouped[lab][c] += dumps[c].get(k, (0, 0))[0]
rows = sorted(grouped.items(), key=lambda kv: -abs(kv[1][last] - kv[1][first]))
print(f'\nchange in KiB from cycle {first} to {last}, then KiB at each cycle from {first}:')
for lab, v in rows[:top]:
    series = ' '.join(f'{x // 1024}' for x in v[first:last + 1])
    print(f'{(v[last] - v[first]) // 1024:+8d}  {lab}\n          {series}')
