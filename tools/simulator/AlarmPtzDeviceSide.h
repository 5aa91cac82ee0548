// Device side of the alarm, IO, exception, RF alarm and PTZ settings and of
// PTZ commands, in both generations. Generation 1 keeps each setting as the
// device's binary record per channel (or input, output) number and answers a
// read with the message id word and the record; generation 2 keeps each
// setting's body document and answers a read with it (a setting never
// written answers with its factory form: off, nothing scheduled). Presets and cruises
// (generation 2 only) are kept as lists that writes change: a preset write
// stores, calls or deletes presets, a cruise write replaces that cruise.
// Every PTZ command and every write is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "simulator/ConfigDeviceSide.h"
#include "simulator/DeviceSimulator.h"

namespace qxsim {

struct SimPtzCommand {
  int generation = 0;
  uint32_t channel = 0;
  uint32_t speed = 0;
  int code = -1;        // generation 1
  std::string word;     // generation 2
  int patrolId = -1;    // generation 2, patrol commands
};

struct SimPreset {
  int id = 0;
  std::string name;
};

struct SimPresetOp {
  uint32_t channel = 0;
  int id = 0;
  std::string command;  // "setPos", "toPos", "delPos" or "" (name only)
};

struct SimKeyPos {
  int presetId = -1, speed = 0, dwellTime = 0;
};

struct SimCruise {
  int patrolId = 0;
  bool enabled = false;
  std::string name;
  std::map<int, SimKeyPos> keyPos;  // by key position
};

class AlarmPtzDeviceSide {
 public:
  // Installs the handlers on sim; the object must outlive sim's use of them.
  explicit AlarmPtzDeviceSide(DeviceSimulator& sim);

  // Generation 1: the record a read of readId for that number answers with
  // (zero but for its number word until set or written).
  void setRecordV10(uint32_t readId, uint32_t number, Bytes record);
  Bytes recordV10(uint32_t readId, uint32_t number) const;
  // Generation 2: the body document a read of readId for that number answers with.
  void setDocumentV20(uint32_t readId, uint32_t number, std::string document);
  std::string documentV20(uint32_t readId, uint32_t number) const;

  std::vector<SimPtzCommand> ptzCommands() const;
  std::vector<SimPreset> presets(uint32_t channel) const;
  std::vector<SimPresetOp> presetOps() const;
  std::map<int, SimCruise> cruises(uint32_t channel) const;
  // Writes in arrival order: message id and body (generation 2: the payload).
  std::vector<std::pair<uint32_t, Bytes>> writes() const;
  // How every following settings read and write is answered (normal, an
  // error status, a read one byte short or with an empty body, or not at
  // all). Writes are logged whatever the answer; only a normal one is kept.
  // PTZ commands, presets and cruises are always answered.
  void setAnswer(ConfigAnswer answer);
  // Generation 1: writes of that setting for that number are answered with
  // the status (0: normally again), logged and not kept.
  void setWriteStatusV10(uint32_t readId, uint32_t number, uint32_t status);

 private:
  struct SettingV10 {
    uint32_t readId, writeId, size;
    bool numbered;
  };
  struct SettingV20 {
    uint32_t readId, writeId;
    const char* numberTag;  // Extension child naming the number, or null
  };

  void onReadV10(SimConnection& c, const SimMessage& m, const SettingV10& s);
  void onWriteV10(SimConnection& c, const SimMessage& m, const SettingV10& s);
  void onReadV20(SimConnection& c, const SimMessage& m, const SettingV20& s);
  void onWriteV20(SimConnection& c, const SimMessage& m, const SettingV20& s);
  static bool answerNormally(SimConnection& c, const SimMessage& m, ConfigAnswer answer);
  void onPtzV10(SimConnection& c, const SimMessage& m);
  void onPtzV20(SimConnection& c, const SimMessage& m);
  void onPresetWrite(SimConnection& c, const SimMessage& m);
  void onCruiseWrite(SimConnection& c, const SimMessage& m);
  std::string presetDocument(uint32_t channel) const;
  std::string cruiseDocument(uint32_t channel) const;
  Bytes& recordLocked(uint32_t readId, uint32_t number, uint32_t size);

  mutable std::mutex mutex_;
  std::map<std::pair<uint32_t, uint32_t>, Bytes> records_;
  std::map<std::pair<uint32_t, uint32_t>, std::string> documents_;
  std::vector<SimPtzCommand> ptz_;
  std::map<uint32_t, std::vector<SimPreset>> presets_;
  std::vector<SimPresetOp> presetOps_;
  std::map<uint32_t, std::map<int, SimCruise>> cruises_;
  std::vector<std::pair<uint32_t, Bytes>> writes_;
  ConfigAnswer answer_ = ConfigAnswer::Normal;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> writeStatus_;
};

}  // namespace qxsim
