// The device object's look at device events: arbitrary command, result and
// data, including login results of every length.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device/SurveillanceDevice.h"
#include "util/ByteOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  static SurveillanceDevice device;
  static int forwarded = 0;
  DEVICE_STATUS_DESC ev{};
  // Mostly login events, so the length rule and the channel read get exercised.
  ev.cmd = (data[0] & 1) ? QX_CMD_LOGIN : static_cast<int32_t>(qx::getLE32(data + 1));
  ev.result = static_cast<int32_t>(data[5] % 24) - 2;
  ev.channel = -1;
  std::vector<uint8_t> body;
  if (data[6] & 1) {
    body.assign(QX_LOGIN_RESULT_SIZE, 0);
    std::memcpy(body.data(), data + 9, std::min(size - 9, body.size()));
  } else {
    body.assign(data + 9, data + size);
  }
  ev.data = body.empty() ? nullptr : body.data();
  ev.length = body.size();
  device.onDeviceStatus(ev);
  int32_t ch = device.getMaxChannels();
  if (ch < -1 || ch > QX_MAX_CHANNELS) __builtin_trap();
  ++forwarded;
  return 0;
}
