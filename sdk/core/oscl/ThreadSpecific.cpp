/*
 * Guards one pthread key with a created flag: without a key, get() gives null and set() fails.
 */
#include "oscl/ThreadSpecific.h"

namespace oscl {

int ThreadSpecific::create() {
  if (created_) return 0;
  // With no destructor registered, a thread's exit leaves its value unfreed.
  if (pthread_key_create(&key_, nullptr) != 0) return -1;
  created_ = true;
  return 0;
}

void* ThreadSpecific::get() const { return created_ ? pthread_getspecific(key_) : nullptr; }

int ThreadSpecific::set(void* value) {
  if (!created_) return -1;
  return pthread_setspecific(key_, value) == 0 ? 0 : -1;
}

void ThreadSpecific::destroy() {
  if (!created_) return;
  created_ = false;
  pthread_key_delete(key_);
}

}  // namespace oscl
