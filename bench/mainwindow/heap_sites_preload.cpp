// A heap profiler for the soak benches, loaded with LD_PRELOAD: it samples
// allocations by their bytes (on average one in QX_HEAP_SAMPLE_BYTES, 64 KiB
// unless told; every block at least that large) and keeps, for each sampled
// block still allocated, its size and the call stack that made it, so the
// bytes in use can be told by call site at any moment. The bench calls
// qx_heap_sites_dump(path) at each sample (found with dlsym, absent without
// the preload); bench/mainwindow/heap_sites.py compares the dumps.
// QX_HEAP_NO_TRIM=1 makes malloc_trim do nothing, to see what the program's
// own trimming changes.
//   LD_PRELOAD=build/<dir>/bench/libheap_sites_preload.so QX_BENCH_HEAP=<prefix> <bench>
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

constexpr int kDepth = 12;
constexpr int kStripes = 64;

struct Stack {
  void* pc[kDepth];
  int depth;
  bool operator==(const Stack& o) const { return depth == o.depth && std::memcmp(pc, o.pc, sizeof(void*) * depth) == 0; }
};
struct StackHash {
  size_t operator()(const Stack& s) const {
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < s.depth; ++i) h = (h ^ uint64_t(reinterpret_cast<uintptr_t>(s.pc[i]))) * 1099511628211ull;
    return size_t(h);
  }
};
struct Site {
  long long bytes = 0;  // estimated bytes in use
  long long blocks = 0;
};
struct Block {
  size_t weight;
  Site* site;
};

// The tables themselves allocate through the libc calls directly: a
// thread inside the profiler is never sampled again.
// Initial-exec: the first touch of a thread's variable must not allocate.
__attribute__((tls_model("initial-exec"))) thread_local bool tInside = false;
__attribute__((tls_model("initial-exec"))) thread_local long long tCountdown = -1;
std::atomic<bool> gReady{false};
std::atomic<bool> gNoTrim{false};
long long gSampleBytes = 64 * 1024;

struct Tables {
  std::mutex sitesLock;
  std::unordered_map<Stack, Site, StackHash> sites;
  struct Stripe {
    std::mutex lock;
    std::unordered_map<void*, Block> blocks;
  } stripes[kStripes];
};
alignas(Tables) unsigned char gTablesStorage[sizeof(Tables)];
Tables* gTables = nullptr;

Tables::Stripe& stripeOf(void* p) {
  return gTables->stripes[(reinterpret_cast<uintptr_t>(p) >> 4) % kStripes];
}

struct Inside {
  bool was;
  Inside() : was(tInside) { tInside = true; }
  ~Inside() { tInside = was; }
};

void record(void* p, size_t size) {
  if (!p || tInside || !gReady.load(std::memory_order_acquire)) return;
  size_t weight;
  if (static_cast<long long>(size) >= gSampleBytes) {
    weight = size;
  } else {
    if (tCountdown < 0) tCountdown = gSampleBytes;
    tCountdown -= static_cast<long long>(size);
    if (tCountdown > 0) return;
    tCountdown += gSampleBytes;
    weight = size_t(gSampleBytes);
  }
  Inside in;
  Stack s{};
  void* frames[kDepth + 2];
  const int n = backtrace(frames, kDepth + 2);
  // Leave out this function and the interposed call.
  s.depth = n > 2 ? n - 2 : 0;
  std::memcpy(s.pc, frames + 2, sizeof(void*) * s.depth);
  Site* site;
  {
    std::lock_guard<std::mutex> l(gTables->sitesLock);
    site = &gTables->sites[s];
    site->bytes += static_cast<long long>(weight);
    ++site->blocks;
  }
  Tables::Stripe& st = stripeOf(p);
  std::lock_guard<std::mutex> l(st.lock);
  st.blocks[p] = Block{weight, site};
}

void forget(void* p) {
  // What the profiler frees inside itself it made inside itself, unsampled.
  if (!p || tInside || !gReady.load(std::memory_order_acquire)) return;
  Inside in;
  Block b{};
  {
    Tables::Stripe& st = stripeOf(p);
    std::lock_guard<std::mutex> l(st.lock);
    auto it = st.blocks.find(p);
    if (it == st.blocks.end()) return;
    b = it->second;
    st.blocks.erase(it);
  }
  std::lock_guard<std::mutex> l(gTables->sitesLock);
  b.site->bytes -= static_cast<long long>(b.weight);
  --b.site->blocks;
}

__attribute__((constructor)) void start() {
  Inside in;
  if (const char* s = std::getenv("QX_HEAP_SAMPLE_BYTES")) gSampleBytes = std::max<long long>(1, std::atoll(s));
  if (const char* s = std::getenv("QX_HEAP_NO_TRIM")) gNoTrim = std::strcmp(s, "1") == 0;
  void* warm[2];
  backtrace(warm, 2);  // loads the unwinder now, not inside an allocation
  gTables = new (gTablesStorage) Tables;
  gReady.store(true, std::memory_order_release);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  record(p, n);
  return p;
}
__attribute__((visibility("default"))) void* calloc(size_t a, size_t b) {
  void* p = __libc_calloc(a, b);
  record(p, a * b);
  return p;
}
__attribute__((visibility("default"))) void* realloc(void* old, size_t n) {
  forget(old);
  void* p = __libc_realloc(old, n);
  // A failed realloc leaves the old block as it was, now unsampled: rare
  // enough not to matter for an estimate.
  record(p, n);
  return p;
}
__attribute__((visibility("default"))) void free(void* p) {
  forget(p);
  __libc_free(p);
}
__attribute__((visibility("default"))) void* memalign(size_t align, size_t n) {
  void* p = __libc_memalign(align, n);
  record(p, n);
  return p;
}
__attribute__((visibility("default"))) void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }
__attribute__((visibility("default"))) int posix_memalign(void** out, size_t align, size_t n) {
  if (align < sizeof(void*) || (align & (align - 1)) != 0) return 22;  // EINVAL
  void* p = __libc_memalign(align, n);
  if (!p) return 12;  // ENOMEM
  record(p, n);
  *out = p;
  return 0;
}
__attribute__((visibility("default"))) void* valloc(size_t n) { return memalign(4096, n); }

__attribute__((visibility("default"))) int malloc_trim(size_t pad) {
  if (gNoTrim.load()) return 0;
  using Trim = int (*)(size_t);
  static Trim real = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
  return real ? real(pad) : 0;
}

// One line per call site still holding sampled bytes: estimated bytes,
// blocks, then each frame as <module>+<offset> (addr2line reads those).
__attribute__((visibility("default"))) void qx_heap_sites_dump(const char* path) {
  if (!gReady.load()) return;
  Inside in;
  std::vector<std::pair<Stack, Site>> copy;
  {
    std::lock_guard<std::mutex> l(gTables->sitesLock);
    copy.reserve(gTables->sites.size());
    for (const auto& [s, site] : gTables->sites)
      if (site.blocks != 0) copy.emplace_back(s, site);
  }
  FILE* f = std::fopen(path, "w");
  if (!f) return;
  std::fprintf(f, "# sample_bytes %lld\n", gSampleBytes);
  for (const auto& [s, site] : copy) {
    std::fprintf(f, "%lld %lld", site.bytes, site.blocks);
    for (int i = 0; i < s.depth; ++i) {
      Dl_info info{};
      if (dladdr(s.pc[i], &info) && info.dli_fname)
        std::fprintf(f, " %s+0x%lx", info.dli_fname,
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s.pc[i]) -
                                                reinterpret_cast<uintptr_t>(info.dli_fbase)));
      else
        std::fprintf(f, " ?+%p", s.pc[i]);
    }
    std::fputc('\n', f);
  }
  std::fclose(f);
}

}  // extern "C"
