// deviceEventCallback with any code, channel, result and payload, on a
// device with four channels. Input: u16 code offset from 2000 (or, above
// 2200, a raw code), i32 result, i32 channel, then the payload. The settings
// request the event answers is started first, so its answer is taken.
#include <cstdint>
#include <cstring>
#include <vector>

#include "MainQueue.h"
#include "QXDevice.h"
#include "QXDeviceEventRouter.h"
#include "QXDeviceManager.h"
#include "QXRemoteConfigContext.h"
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
  // Settings requests "leave" at once, so that their answers are really taken.
  d->setConfigSenderForTesting([](bool, CONFIG_PARAM&) { return 0; });
  tagQX_DEVICE_INFO info = d->deviceInfo();
  info.iAlarmInPortNum = 4;
  info.iAlarmOutPortNum = 4;
  d->setDeviceInfo(&info);
  return d;
}

// The settings request an event of this code would end, made first.
void startRequestFor(QXDevice& d, const DEVICE_STATUS_DESC& e) {
  static const std::vector<uint8_t> zeros(20000, 0);
  for (const QXDeviceSettingRow& row : QXDeviceSettings::settingRows()) {
    if (row.readCmd != e.cmd && row.writeCmd != e.cmd) continue;
    QXRemoteConfigContext* c = nullptr;
    if (row.context == QXDeviceContextId::AlarmIn) c = d.alarmInContextWithInputId(e.channel);
    else if (row.context == QXDeviceContextId::AlarmOut) c = d.alarmOutContextWithOutputId(e.channel);
    else c = &d.context(row.context);
    if (c == nullptr) return;
    if (row.readCmd == e.cmd) c->remoteRead(e.cmd, &e.channel, 6);
    else c->remoteWrite(e.cmd, zeros.data(), row.recordSize, row.writeTimeout);
    return;
  }
  auto channel = d.channelAt(e.channel);
  if (!channel) return;
  for (const QXChannelSettingRow& row : QXChannelSettings::settingRows()) {
    if (row.readCmd == e.cmd) channel->context(row.context).remoteRead(e.cmd, nullptr, 6);
    if (row.writeCmd == e.cmd) channel->context(row.context).remoteWrite(e.cmd, zeros.data(), row.recordSize, 6);
  }
}

int32_t le32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto timer = [] {
    auto t = std::make_shared<QXManualRemoteConfigTimer>();
    QXRemoteConfigTimer::setCurrent(t);
    return t;
  }();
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
  startRequestFor(*device, e);
  deviceEventCallback(device.get(), e);
  timer->advance(std::chrono::seconds(100));  // every watch ends
  MainQueue::runPending();
  // Search pages add up; each input starts from empty lists.
  for (const auto& c : device->channels()) c->setRecordFiles(std::nullopt);
  return 0;
}
