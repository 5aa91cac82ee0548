// The leak check of a process whose threads touched a loaded plugin's
// thread-local storage, run while they live. "threads": the check ends
// cleanly (exit 0). "leak": a block left unreachable is still reported.
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Written so the compiler keeps the block until the pointer is dropped.
void* volatile kept = nullptr;

int leakCheckWithPluginThreads(const char* plugin) {
  void* handle = dlopen(plugin, RTLD_NOW);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  using Touch = char* (*)();
  auto touch = reinterpret_cast<Touch>(dlsym(handle, "pluginTlsTouch"));
  if (touch == nullptr) return 2;
  constexpr int kThreads = 64;
  std::mutex m;
  std::condition_variable changed;
  int ready = 0;
  bool done = false;
  // Owned and joined here, after the check ran with all of them alive.
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      touch();
      std::unique_lock<std::mutex> l(m);
      ++ready;
      changed.notify_all();
      changed.wait(l, [&] { return done; });
    });
  }
  {
    std::unique_lock<std::mutex> l(m);
    changed.wait(l, [&] { return ready == kThreads; });
  }
  const int leaks = __lsan_do_recoverable_leak_check();
  {
    std::lock_guard<std::mutex> l(m);
    done = true;
  }
  changed.notify_all();
  for (auto& t : threads) t.join();
  return leaks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "leak") {
    kept = std::malloc(24);
    kept = nullptr;
  } else if (mode != "threads") {
    return 2;
  }
  return leakCheckWithPluginThreads(argv[2]) != 0 ? 1 : 0;
}
