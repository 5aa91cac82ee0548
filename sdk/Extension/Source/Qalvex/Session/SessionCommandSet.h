// What the command queue needs of the command tables and the transport: the
// row of a command (steps, slot class), its builder, and the connection. The
// production link binds the protocol tables and a NetMsgClient; tests plug in
// a recording fake.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include "Session/SessionBuf.h"

class QXSessionQueueDelegate;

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

  // Connection and receive side, for links that have one.
  virtual int connect(const char* /*host*/, const char* /*port*/, uint32_t /*timeoutSec*/) { return -1; }
  virtual int ptpConnect(const char* /*uid*/) { return -1; }
  virtual int disconnect() { return 0; }
  virtual bool usesP2P() const { return false; }
  // One whole message of the generation's framing into buf; 0 or -1.
  virtual int receive(uint8_t* /*buf*/, uint32_t* /*count*/, uint32_t /*capacity*/, int /*netVersion*/) { return -1; }
  // Blocks up to timeoutMs until receive has something to read or
  // wakeReceiver is called; false on time-out. Links that cannot tell return true.
  virtual bool waitForInput(int /*timeoutMs*/) { return true; }
  virtual void wakeReceiver() {}
  virtual time_t lastRecvTime() { return 0; }
  virtual void setLastRecvTime(time_t) {}
  virtual void setDelegate(QXSessionQueueDelegate*) {}
  virtual void setFramingVersion(int) {}
  // Called when a message the link accepted never reached the connection.
  virtual void setSendFailedHandler(std::function<void(uint32_t msgHandle)>) {}
};
