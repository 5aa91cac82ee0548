// Device side of per-channel settings: each setting held per channel (or once
// for the device) as the device's own record (generation 1) and body document
// (generation 2), answered through its read ids and replaced through its
// write ids. Every write is kept for assertions. A channel's value is made on
// first use from the setting's initial functions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "simulator/ConfigDeviceSide.h"
#include "simulator/DeviceSimulator.h"

namespace qxsim {

struct ChannelSetting {
  uint32_t readIdV10 = 0, writeIdV10 = 0;  // 0: not served in that generation
  uint32_t readIdV20 = 0, writeIdV20 = 0;
  bool perChannel = true;       // false: one value whatever channel a read names
  bool writeNamesChannel = true;  // generation 1: a write's record starts with its channel
  std::function<Bytes(uint32_t channel)> initialV10;          // the device's record
  std::function<std::string(uint32_t channel)> initialV20;    // the read's "body" document
};

// A setting under the read and write ids of each generation (0: not served).
ChannelSetting simChannelSetting(uint32_t readIdV10, uint32_t writeIdV10, uint32_t readIdV20, uint32_t writeIdV20,
                                 std::function<Bytes(uint32_t)> initialV10,
                                 std::function<std::string(uint32_t)> initialV20);
// The same setting held once for the device: a read of any channel answers it.
ChannelSetting simDeviceWide(ChannelSetting setting);
// An initial value that is the same for every channel.
template <class Make>
auto sameForEveryChannel(Make make) {
  return [make](uint32_t) { return make(); };
}

struct SimWrite {
  int generation = 1;
  uint32_t msgId = 0;
  uint32_t channel = 0;
  Bytes body;  // generation 1: the record; generation 2: the payload document
};

class ChannelSettingsDeviceSide {
 public:
  // Installs the handlers on sim; the object must outlive sim's use of them.
  ChannelSettingsDeviceSide(DeviceSimulator& sim, std::vector<ChannelSetting> settings);

  // The setting's current value for a channel (made from its initial value).
  Bytes recordV10(uint32_t readId, uint32_t channel);
  std::string documentV20(uint32_t readId, uint32_t channel);
  // Replaces the setting's value of a channel, as a change made on the device.
  void setRecordV10(uint32_t readId, uint32_t channel, Bytes record);
  // What a read of that channel answers (the read's message word, then the record).
  Bytes answerV10(uint32_t readId, uint32_t channel);
  std::vector<SimWrite> writes() const;
  // How every following read and write is answered (normal, an error
  // status, a read one byte short or with an empty body, or not at all).
  // Writes are logged whatever the answer; only a normal one is kept.
  void setAnswer(ConfigAnswer answer);

 private:
  void onRead(SimConnection& c, const SimMessage& m, size_t index);
  void onWrite(SimConnection& c, const SimMessage& m, size_t index);
  uint32_t channelOf(const SimMessage& m, size_t index, bool write) const;
  Bytes& recordLocked(size_t index, uint32_t channel);
  std::string& documentLocked(size_t index, uint32_t channel);
  size_t indexOf(uint32_t readId, int generation) const;

  mutable std::mutex mutex_;
  std::vector<ChannelSetting> settings_;
  std::map<std::pair<size_t, uint32_t>, Bytes> records_;
  std::map<std::pair<size_t, uint32_t>, std::string> documents_;
  std::vector<SimWrite> writes_;
  ConfigAnswer answer_ = ConfigAnswer::Normal;
};

// The channel named by a generation-2 message's Extension or payload
// (<channelId>), or -1.
long long simChannelId(const std::string& text);

}  // namespace qxsim
