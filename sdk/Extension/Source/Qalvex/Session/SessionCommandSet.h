// What the command queue needs of the command tables and the transport: the
// row of a command (steps, slot class), its builder, and whether the link is up.
// The production set binds the protocol tables and the queue's NetMsgClient;
// tests plug in a recording fake.
#pragma once

#include <cstdint>

#include "Session/SessionBuf.h"

struct SessionCmdInfo {
  uint32_t steps = 1;
  uint32_t slotClass = 2;
};

class SessionCommandSet {
 public:
  virtual ~SessionCommandSet() = default;
  // The row of qxCmd in the table of netVersion (2: generation 2, else generation 1).
  virtual bool find(uint32_t qxCmd, int netVersion, SessionCmdInfo* info) const = 0;
  // Sends the message of the slot's current step and lowers its step; 0 or negative.
  virtual int build(SESSION_BUF* slot, int netVersion) = 0;
  virtual bool connected() const = 0;
  // The transport's own thread runs while the queue's does.
  virtual int startTransport() { return 0; }
  virtual void stopTransport() {}
};
