// The device-file reader over any bytes; what it accepts writes back and
// reads again to the same devices.
#include <cstdint>
#include <cstdlib>

#include "QXDeviceFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QString error;
  auto contents = QXDeviceFile::read(QByteArray(reinterpret_cast<const char*>(data), int(size)), &error);
  if (!contents) return 0;
  std::vector<QXDevicePtr> devices;
  for (const auto& e : contents->devices) devices.push_back(e.device);
  const QByteArray again = QXDeviceFile::write(devices, contents->virtualDevices, contents->sortArray);
  auto back = QXDeviceFile::read(again, &error);
  if (!back || back->devices.size() != devices.size()) std::abort();
  return 0;
}
