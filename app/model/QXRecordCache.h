#pragma once
// One cached settings record: absent until the first result, then replaced
// whole by every later one. A reader gets its own unchanging snapshot, so a
// page copying the record while a result arrives sees the old record or the
// new one, never a mix.
//
// Thread use: any thread; set() from the SDK thread or a watch, get() from
// the pages.

#include <cstring>
#include <memory>
#include <mutex>

template <typename T>
class QXRecordCache {
 public:
  std::shared_ptr<const T> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return record_;
  }
  // Copies exactly sizeof(T) bytes; nothing for null.
  void set(const void* bytes) {
    if (bytes == nullptr) return;
    auto fresh = std::make_shared<T>();
    std::memcpy(static_cast<void*>(fresh.get()), bytes, sizeof(T));
    std::lock_guard<std::mutex> lock(mutex_);
    record_ = std::move(fresh);
  }
  void reset() {
    std::shared_ptr<const T> old;
    std::lock_guard<std::mutex> lock(mutex_);
    old.swap(record_);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> record_;
};
