#pragma once
// The device file "devicesMessage": the user's devices, virtual devices and
// their display order, as a JSON document of our own with the keys
// "Devices", "VirtualDevices" and "SortArray". Never a password, except an
// old file's "Pass" that the secret store has not taken yet.
//
// Thread use: any thread; plain values in and out, nothing shared.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "QXDevice.h"
#include "QXVirtualDevice.h"

struct QXDeviceFileContents {
  struct Entry {
    QXDevicePtr device;
    std::optional<QString> legacyPass;  // "Pass" of a file of an earlier version
  };
  std::vector<Entry> devices;
  std::vector<std::shared_ptr<QXVirtualDevice>> virtualDevices;
  QStringList sortArray;
};

namespace QXDeviceFile {

inline constexpr const char* kFormat = "Tessarin device list";
inline constexpr int kVersion = 1;
inline constexpr int kMaxDevices = 4096;

// Nothing, with a reason in error, when the bytes are not a device file of
// ours (damaged, foreign or from a newer version).
std::optional<QXDeviceFileContents> read(const QByteArray& bytes, QString* error);
QByteArray write(const std::vector<QXDevicePtr>& devices,
                 const std::vector<std::shared_ptr<QXVirtualDevice>>& virtualDevices, const QStringList& sortArray);

}  // namespace QXDeviceFile
