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
  // Entries that did not read whole and were left out, by name where the
  // entry still tells it, else by its key.
  QStringList damaged;
  // The document itself was broken: its entries were read one by one, and
  // entries after the damage may be missing without a name.
  bool salvaged = false;
  bool isWhole() const { return damaged.isEmpty() && !salvaged; }
};

namespace QXDeviceFile {

inline constexpr const char* kFormat = "Tessarin device list";
inline constexpr int kVersion = 1;
inline constexpr int kMaxDevices = 4096;

// Every entry that reads whole; a damaged entry is left out and named in
// damaged. Nothing, with a reason in error, when the bytes are not a device
// file of ours (foreign, from a newer version, or too damaged for any entry
// to be found).
std::optional<QXDeviceFileContents> read(const QByteArray& bytes, QString* error);
QByteArray write(const std::vector<QXDevicePtr>& devices,
                 const std::vector<std::shared_ptr<QXVirtualDevice>>& virtualDevices, const QStringList& sortArray);

}  // namespace QXDeviceFile
