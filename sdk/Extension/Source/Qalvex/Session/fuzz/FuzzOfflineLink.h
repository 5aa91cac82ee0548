#pragma once
// The link the reply fuzzers queue their requests on: always connected,
// builds nothing, sends nothing.
#include "Session/SessionCommandSet.h"

namespace qxfuzz {

class OfflineLink : public SessionCommandSet {
 public:
  // buildEndsSteps: a build finishes the request's steps at once.
  explicit OfflineLink(int steps = 1, int slotClass = 2, bool buildEndsSteps = false)
      : steps_(steps), slotClass_(slotClass), buildEndsSteps_(buildEndsSteps) {}
  bool find(uint32_t, int, SessionCmdInfo* info) const override {
    info->steps = steps_;
    info->slotClass = slotClass_;
    return true;
  }
  int build(SESSION_BUF* slot, int) override {
    if (buildEndsSteps_) slot->step = 0;
    return 0;
  }
  bool connected() const override { return true; }

 private:
  int steps_, slotClass_;
  bool buildEndsSteps_;
};

}  // namespace qxfuzz
