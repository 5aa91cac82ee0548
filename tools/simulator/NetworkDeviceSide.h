// Device side of the network settings, mail, FTP and Wi-Fi, in both
// generations. Generation 1 keeps each setting as the device's binary record
// (the FTP upload schedule per channel) and answers a read with the message
// id word and the record; a write replaces it. Generation 2 keeps each root
// element of the settings (the FTP upload schedule per channel): a read
// answers with its elements, a write replaces the elements it carries. The
// mail, FTP and Wi-Fi tests answer with the status set for them and send
// nothing anywhere; the access-point scan answers with the points set.
// Every write and test is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "simulator/DeviceSimulator.h"

namespace qxsim {

struct SimAccessPoint {
  std::string name;
  int32_t signal = 0;
};

class NetworkDeviceSide {
 public:
  // Installs the handlers on sim; the object must outlive sim's use of them.
  explicit NetworkDeviceSide(DeviceSimulator& sim);

  // Generation 1: the record a read of readId (for that channel) answers with after its message id word.
  void setRecordV10(uint32_t readId, Bytes record, uint32_t channel = 0);
  Bytes recordV10(uint32_t readId, uint32_t channel = 0) const;
  // Generation 2: a root element, whole ("<Ntp version=...>...</Ntp>"), by
  // its name; the FTP schedule's by channel.
  void setElementV20(const std::string& name, std::string element, uint32_t channel = 0);
  std::string elementV20(const std::string& name, uint32_t channel = 0) const;
  // The body document a generation-2 read of readId answers with.
  std::string documentV20(uint32_t readId, uint32_t channel = 0) const;

  // Access points of the scan and of the Wi-Fi read (generation 2).
  void setAccessPoints(std::vector<SimAccessPoint> points);
  // Status answered to a test (mail 149 / 141, FTP 194, Wi-Fi 200).
  void setTestStatus(uint32_t msgId, uint32_t status);

  // Writes and tests in arrival order: message id and body (generation 2: the payload).
  std::vector<std::pair<uint32_t, Bytes>> writes() const;
  size_t countWrites(uint32_t msgId) const;

 private:
  void record(uint32_t msgId, Bytes body);
  void onReadV10(SimConnection& c, const SimMessage& m, uint32_t size);
  void onWriteV10(SimConnection& c, const SimMessage& m, uint32_t readId, uint32_t size);
  void onReadV20(SimConnection& c, const SimMessage& m);
  void onWriteV20(SimConnection& c, const SimMessage& m);
  void onTest(SimConnection& c, const SimMessage& m);
  std::string accessPointList() const;

  mutable std::mutex mutex_;
  std::map<std::pair<uint32_t, uint32_t>, Bytes> records_;
  std::map<std::pair<std::string, uint32_t>, std::string> elements_;
  std::vector<SimAccessPoint> points_;
  std::map<uint32_t, uint32_t> testStatus_;
  std::vector<std::pair<uint32_t, Bytes>> writes_;
};

}  // namespace qxsim
