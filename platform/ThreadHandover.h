// Hand-overs between threads that ThreadSanitizer can see.
//
// Qt Core is not built with ThreadSanitizer, so a hand-over whose lock lives
// inside it (a posted event, a connection made on one thread and called on
// another) is invisible: what one side wrote reads as a race on the other.
// Where the project hands something over through Qt, it marks the hand-over
// itself: the giver releases on an address once its writes are done and the
// taker acquires on that address before its first read. Outside
// ThreadSanitizer builds the marks are nothing.
#pragma once

#include <concepts>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define TESSARIN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSARIN_THREAD_SANITIZER 1
#endif
#endif

#if defined(TESSARIN_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace ThreadHandover {

inline void release(const void* address) {
#if defined(TESSARIN_THREAD_SANITIZER)
  __tsan_release(const_cast<void*>(address));
#else
  (void)address;
#endif
}

inline void acquire(const void* address) {
#if defined(TESSARIN_THREAD_SANITIZER)
  __tsan_acquire(const_cast<void*>(address));
#else
  (void)address;
#endif
}

// A slot for a direct connection whose signal comes on another thread than
// the one that connected it (and that disconnects it). Each copy publishes
// itself when made; a call takes that first and, when it ends, publishes what
// it did to the destructor only, so two calls on two threads stay unordered.
template <typename F>
class CrossThreadSlot {
 public:
  explicit CrossThreadSlot(F f) : f_(std::move(f)) { release(this); }
  CrossThreadSlot(const CrossThreadSlot& other) : f_((acquire(&other), other.f_)) { release(this); }
  CrossThreadSlot(CrossThreadSlot&& other) noexcept : f_((acquire(&other), std::move(other.f_))) { release(this); }
  CrossThreadSlot& operator=(const CrossThreadSlot&) = delete;
  CrossThreadSlot& operator=(CrossThreadSlot&&) = delete;
  ~CrossThreadSlot() {
    acquire(this);
    acquire(&called_);
  }

  template <typename... Args>
    requires std::invocable<const F&, Args...>
  void operator()(Args&&... args) const {
    acquire(this);
    f_(std::forward<Args>(args)...);
    release(&called_);
  }

 private:
  F f_;
  char called_ = 0;  // its address only: the calls' mark for the destructor
};

}  // namespace ThreadHandover
