// deviceEventCallback with any code, channel, result and payload, on a
// device with four channels. Input: u16 code offset from 2000 (or, above
// 2200, a raw code), i32 result, i32 channel, then the payload.
#include <cstdint>
#include <cstring>
#include <vector>

#include "MainQueue.h"
#include "QXDevice.h"
#include "QXDeviceEventRouter.h"
#include "QXDeviceManager.h"
#include "SecretStore.h"

namespace {

class NoStore : public SecretStore {
 public:
  bool store(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> lookup(const std::string&) override { return std::nullopt; }
  bool remove(const std::string&) override { return true; }
};

QXDevicePtr makeDevice() {
  QXDeviceManager& m = QXDeviceManager::shared();
  m.setSecretStore(std::make_shared<NoStore>());
  m.setUserDevicesMessageFolderPath("/dev/null/no-folder");  // writes fail at once
  auto d = QXDevice::create();
  m.addDevice(d);
  d->resetChannelsNumber(4);
  return d;
}

int32_t le32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QXDevicePtr device = makeDevice();
  if (size < 10) return 0;
  const uint16_t code = uint16_t(data[0] | data[1] << 8);
  DEVICE_STATUS_DESC e{};
  e.cmd = code < 200 ? 2000 + code : int32_t(code);
  e.result = le32(data + 2);
  e.channel = le32(data + 6);
  // The payload in a buffer of its own size, so that any over-read shows.
  std::vector<uint8_t> payload(data + 10, data + size);
  e.data = payload.empty() ? nullptr : payload.data();
  e.length = payload.size();
  deviceEventCallback(device.get(), e);
  MainQueue::runPending();
  // Search pages add up; each input starts from empty lists.
  for (const auto& c : device->channels()) c->setRecordFiles(std::nullopt);
  return 0;
}
