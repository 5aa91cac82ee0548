#include "simulator/SessionDeviceSide.h"

namespace qxsim {

void answerHeartbeats(DeviceSimulator& sim) {
  // Generation 1 answers with the 8-byte record the request carries.
  sim.on(1, 106, [](SimConnection& c, const SimMessage& m) { c.reply(m, QX_STATUS_DONE, Bytes(8, 0)); });
  sim.on(2, 93, [](SimConnection& c, const SimMessage& m) { c.reply(m, QX_STATUS_DONE); });
}

}  // namespace qxsim
