// Device side of the file transfers and the device's own reports: firmware
// and configuration uploads received into memory chunk by chunk, a
// configuration export and a log served from given bytes, the alarm report
// subscription, push registration, the I-frame modes, and motion and channel reports sent on
// cue, in both protocol generations. Written from the protocol alone, so
// that tests compare two implementations.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "simulator/DeviceSimulator.h"

namespace qxsim {

struct SimUpload {
  std::string name;          // the file name the header announced
  uint32_t announced = 0;    // its size
  uint32_t updateParameter = 0;
  Bytes data;                // every chunk received, in order
  std::vector<size_t> chunks;  // the size of each chunk
};

struct SimTransferOptions {
  size_t exportChunk = 20480;     // data bytes per export or log message
  bool describeFirst = true;      // generation 1: a 272-byte description leads the data
  bool endTransfer = true;        // false: the data stop without the end message
  int failChunk = 0;              // the n-th upload chunk (1 = the first) is answered 500
  bool silentUploads = false;     // uploads are recorded and never acknowledged
  int32_t pushHandle = 77;
  std::string pushUid = "SIM-PUSH-UID";
  std::string pushUidKey = "sim-push-key";
};

class FileTransferDeviceSide {
 public:
  FileTransferDeviceSide(DeviceSimulator& sim, SimTransferOptions options = {});

  void setExport(Bytes data);
  void setLog(Bytes data);
  // The uploads so far (firmware: upgrade 2091; configuration: import 2100).
  std::vector<SimUpload> firmware() const;
  std::vector<SimUpload> imports() const;
  // The push tokens registered and not removed.
  std::vector<std::string> pushTokens() const;
  int alarmReportStarts() const;

  // Reports, to the newest connection in its generation. motion: bit i = motion on channel i.
  bool sendMotion(uint32_t motionBits);
  struct ChannelReport {
    int32_t channel;
    bool connected;
    bool changed;
    bool externStream;
  };
  bool sendChannelReport(const std::vector<ChannelReport>& entries);

 private:
  void onUpload(SimConnection& c, const SimMessage& m, bool upgrade);
  void serveFile(SimConnection& c, const SimMessage& m, bool exportFile);
  void onPush(SimConnection& c, const SimMessage& m, bool add);

  DeviceSimulator& sim_;
  SimTransferOptions options_;
  mutable std::mutex mutex_;
  Bytes export_, log_;
  std::vector<SimUpload> firmware_, imports_;
  std::vector<std::string> pushTokens_;
  int alarmReports_ = 0;
};

}  // namespace qxsim
