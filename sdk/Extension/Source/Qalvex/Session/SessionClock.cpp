#include "Session/SessionClock.h"

#include <new>

namespace {

class SystemClock final : public SessionClock {
 public:
  struct timeval now() const override {
    struct timeval t {};
    gettimeofday(&t, nullptr);
    return t;
  }
};

}  // namespace

// Never destroyed: a device's session thread may still read the clock while
// the program's static objects go at exit.
const SessionClock& SessionClock::system() {
  alignas(SystemClock) static unsigned char storage[sizeof(SystemClock)];
  static const SystemClock* clock = new (storage) SystemClock;
  return *clock;
}
