// Device side of the connection-keeping commands: heartbeat answers. A device
// that should stay silent simply gets no handler.
#pragma once

#include "simulator/DeviceSimulator.h"

namespace qxsim {

// Answers every heartbeat (106 in generation 1, 93 in generation 2) with status 200.
void answerHeartbeats(DeviceSimulator& sim);

}  // namespace qxsim
