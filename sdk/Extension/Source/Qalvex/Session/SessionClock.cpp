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
  // Never destroyed: receive threads and queue workers of devices still open
  // when the process ends read it until the very end, after static
  // destructors have run.
  union Holder {
    SystemClock clock;
    Holder() : clock() {}
    ~Holder() {}
  };
  static const Holder holder;
  return holder.clock;
}
