#!/usr/bin/env python3
# Reads the per-cycle dumps of the reconnect soak (QX_BENCH_SMAPS=<prefix>)
# and prints, per cycle, the resident KiB and count of each kind of mapping:
# the stack of each live thread (by the stack pointer in the thread dump),
# 8 MiB stacks no live thread is in (exited, never joined), the heaps of the
# C allocator's per-thread arenas (each starts on a 64 MiB boundary), other
# anonymous mappings (large blocks mapped on their own: a stream's rings,
# picture buffer and decoder context, each mapped at the stream's open and
# unmapped at its close), the heap and files.
# usage: soak_smaps.py <prefix> <cycles>
import sys,re,collections
prefix=sys.argv[1]; n=int(sys.argv[2])
def maps(path):
    out=[];cur=None
    for line in open(path):
        m=re.match(r'^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ (\d+)\s*(.*)$',line)
        if m:
            cur={'lo':int(m[1],16),'hi':int(m[2],16),'inode':m[3],'name':m[4].strip(),'rss':0}
            out.append(cur)
        elif line.startswith('Rss:'):
            cur['rss']=int(line.split()[1])
    return out
rows=[]
for c in range(1,n+1):
    ms=maps(f'{prefix}{c}')
    # id, name (which may hold spaces), stack pointer
    th=[(l.split()[0],' '.join(l.split()[1:-1]),l.split()[-1]) for l in open(f'{prefix}threads{c}') if len(l.split())>=3]
    cls=collections.Counter(); cnt=collections.Counter()
    for m in ms:
        if m['name'] and m['name']!='[heap]' and not m['name'].startswith('[stack'):
            k='file/'+('lib' if '.so' in m['name'] else 'other') if not m['name'].startswith('[') else m['name']
        elif m['name']=='[heap]': k='[heap]'
        else:
            owners=[t[1] for t in th if t[2]!='-' and m['lo']<=int(t[2],16)<m['hi']]
            size=(m['hi']-m['lo'])//1024
            if owners: k='stack:'+owners[0]
            elif m['lo']%(64<<20)==0: k='arena heap'
            elif 8180<=size<=8200: k='8MiB, no live thread'
            elif size>=1024: k='anon >=1MiB, no thread'
            else: k='anon small'
        cls[k]+=m['rss']; cnt[k]+=1
    rows.append((cls,cnt))
keys=sorted(set().union(*[r[0].keys() for r in rows]))
print('%-32s'%'class', ' '.join('%12s'%('c%d'%(i+1)) for i in range(n)))
for k in keys:
    print('%-32s'%k[:32], ' '.join('%6d/%5d'%(r[0][k],r[1][k]) for r in rows))
print('%-32s'%'total', ' '.join('%12d'%sum(r[0].values()) for r in rows))
