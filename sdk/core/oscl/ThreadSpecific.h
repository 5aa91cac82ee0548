// One thread-specific storage slot (the SDK keeps each thread's last error in one).
#pragma once

#include <pthread.h>

namespace oscl {

class ThreadSpecific {
 public:
  ThreadSpecific() = default;
  ThreadSpecific(const ThreadSpecific&) = delete;
  ThreadSpecific& operator=(const ThreadSpecific&) = delete;

  // 0, or -1 when the key cannot be created.
  int create();
  // The calling thread's value; null before it set one or when no key exists.
  void* get() const;
  // 0, or -1 without a key.
  int set(void* value);
  void destroy();
  bool valid() const { return created_; }

 private:
  pthread_key_t key_{};
  bool created_ = false;
};

}  // namespace oscl
