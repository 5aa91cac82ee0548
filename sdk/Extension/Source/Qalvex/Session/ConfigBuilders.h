// The generic configuration read and write builders of both protocol
// generations: the shared frame (header, channel, Extension, exact size
// checks, steps, sending). What a write puts into its body comes from the
// command's own case, registered here by the area that owns the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Session/SessionBuf.h"

class NetMsgClient;
struct EXTENSION_PARAM;

namespace qx {

// The caller's record length is not checked because nothing of it is sent.
inline constexpr uint32_t kConfigAnyLength = 0xFFFFFFFFu;

struct ConfigWriteCase {
  uint32_t qxCmd = 0;
  uint32_t inSize = 0;  // exact size of the caller's record, or kConfigAnyLength
  // Generation 1: fills the device record (deviceSize bytes; zeroed, or for a
  // two-step write the record the device sent in the first step) from the
  // caller's record. 0 / -1. Null: the command has no generation-1 case.
  int (*encodeV10)(const uint8_t* record, uint32_t channel, uint8_t* device, size_t deviceSize) = nullptr;
  // Generation 2: prints the payload document. 0 / -1. Null: no generation-2 case.
  int (*encodeV20)(const uint8_t* record, uint32_t channel, std::string* payload) = nullptr;
  bool v20WithoutBody = false;       // a generation-2 command without parameters
  bool v20ChannelExtension = false;  // generation 2: an Extension with channelId whatever the table says
  // Generation 2: fills the Extension from the caller's record instead of the
  // table's child (it starts empty). 0 / -1. Null: the table decides.
  int (*extensionV20)(const uint8_t* record, EXTENSION_PARAM* ext) = nullptr;
};

// The common row: a command, its record size and its two encoders.
inline ConfigWriteCase configWriteCase(uint32_t cmd, uint32_t inSize,
                                       int (*v10)(const uint8_t*, uint32_t, uint8_t*, size_t),
                                       int (*v20)(const uint8_t*, uint32_t, std::string*)) {
  ConfigWriteCase c;
  c.qxCmd = cmd;
  c.inSize = inSize;
  c.encodeV10 = v10;
  c.encodeV20 = v20;
  return c;
}

// Adds the case of a command number that has none; thread-safe. A number
// that already has one keeps it and the call answers false, so a second
// owner cannot silently take over a command's body.
bool registerConfigWriteCase(const ConfigWriteCase& c);
void unregisterConfigWriteCase(uint32_t qxCmd);
// A copy of the registered case; false when there is none.
bool findConfigWriteCase(uint32_t qxCmd, ConfigWriteCase* out);

// Puts a case in place of its number's for the object's life, then brings
// back the one that was there (or none).
class ScopedConfigWriteCase {
 public:
  explicit ScopedConfigWriteCase(const ConfigWriteCase& c);
  ~ScopedConfigWriteCase();
  ScopedConfigWriteCase(const ScopedConfigWriteCase&) = delete;
  ScopedConfigWriteCase& operator=(const ScopedConfigWriteCase&) = delete;

 private:
  uint32_t qxCmd_;
  bool hadCase_;
  ConfigWriteCase earlier_;
};

// Generation-1 body sizes by message id: reads (the msgId word + the record)
// and writes (the record); -1 for a message without a size.
int configReadBodyLenV10(uint32_t msgId);
int configWriteBodyLenV10(uint32_t msgId);

// The generation-1 writes that first read the device's record.
struct ConfigTwoStepV10 {
  uint32_t qxCmd;
  uint32_t readMsgId;
  uint32_t inSize;   // the caller's record
  uint32_t outSize;  // the device's record, read first
  uint32_t writeMsgId;
};
const ConfigTwoStepV10* findConfigTwoStepV10(uint32_t qxCmd);

// Generation-1 reads whose record begins with the channel (or input/output number).
bool isPerChannelReadV10(uint32_t qxCmd);

enum class ConfigBuilderKind { GetV10, SetV10, SetMultiV10, GetV20, SetV20 };

// Writes the message of the slot's current step into *out (cleared first).
// The message length, or -1 when the step, the number or a size is refused.
int buildConfigMessage(ConfigBuilderKind kind, const SESSION_BUF* slot, std::vector<uint8_t>* out);

}  // namespace qx

// The five builders bound to the command tables: 0 when the message went to
// the transport (the slot's step is then lowered), -1 otherwise.
int _QX_GetConfigContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_SetConfigContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_SetConfigMultiContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_GetConfigContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_SetConfigContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
