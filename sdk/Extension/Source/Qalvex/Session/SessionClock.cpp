#include "Session/SessionClock.h"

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

const SessionClock& SessionClock::system() {
  static const SystemClock clock;
  return clock;
}
