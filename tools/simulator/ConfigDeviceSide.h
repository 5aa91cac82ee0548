// Device side of configuration reads and writes: settings held as the
// device's own record (generation 1) or body document (generation 2), read
// and written through their message ids, with answers that can be spoiled on
// purpose (wrong length, error status, no answer at all).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "simulator/DeviceSimulator.h"

namespace qxsim {

enum class ConfigAnswer {
  Normal,
  WrongLength,  // generation 1: the record one byte short; generation 2: a body without the setting
  ErrorStatus,  // status 500, no body
  Silent,       // the request is recorded and never answered
};

struct SimSetting {
  uint32_t readIdV10 = 0, writeIdV10 = 0;  // 0: not served in that generation
  uint32_t readIdV20 = 0, writeIdV20 = 0;
  Bytes recordV10;         // the device's record; a write must bring exactly its size
  std::string documentV20; // the "body" document a read returns; a write replaces it
};

// Installs a read and a write handler for each id of each setting that is
// served (not 0); the handlers learn the setting's index.
template <class Setting, class OnMessage>
void serveSettingIds(DeviceSimulator& sim, const std::vector<Setting>& settings, OnMessage onRead,
                     OnMessage onWrite) {
  for (size_t i = 0; i < settings.size(); ++i) {
    const Setting& s = settings[i];
    auto read = [onRead, i](SimConnection& c, const SimMessage& m) { onRead(c, m, i); };
    auto write = [onWrite, i](SimConnection& c, const SimMessage& m) { onWrite(c, m, i); };
    if (s.readIdV10) sim.on(1, s.readIdV10, read);
    if (s.writeIdV10) sim.on(1, s.writeIdV10, write);
    if (s.readIdV20) sim.on(2, s.readIdV20, read);
    if (s.writeIdV20) sim.on(2, s.writeIdV20, write);
  }
}

class ConfigDeviceSide {
 public:
  // Installs the handlers of each setting on sim; the object must outlive sim's use of them.
  ConfigDeviceSide(DeviceSimulator& sim, std::vector<SimSetting> settings);

  // How every following answer is given.
  void setAnswer(ConfigAnswer answer);
  // The current record or document of the setting with that read id.
  Bytes recordV10(uint32_t readId) const;
  std::string documentV20(uint32_t readId) const;
  // Writes that arrived with a record of another size than the device's (refused with 400).
  int refusedWrites() const;

 private:
  void onRead(SimConnection& c, const SimMessage& m, size_t index);
  void onWrite(SimConnection& c, const SimMessage& m, size_t index);

  mutable std::mutex mutex_;
  std::vector<SimSetting> settings_;
  ConfigAnswer answer_ = ConfigAnswer::Normal;
  int refused_ = 0;
};

}  // namespace qxsim
