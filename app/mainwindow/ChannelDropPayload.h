#pragma once
// The payload of a channel drag from the device list to a video grid: a
// private MIME type carrying {"channels": [{"key.device.id": identify,
// "key.channel.index": n}, ...]} as compact JSON. The drop may come from
// another process, so the decoder takes nothing on trust: the size, the
// count and each entry's shape are checked before anything is used.
//
// Thread use: any thread (pure functions).
#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace ChannelDropPayload {

inline constexpr const char* kMimeType = "application/x-tessarin-channel-references";
inline constexpr const char* kKeyChannels = "channels";
inline constexpr const char* kKeyDeviceId = "key.device.id";
inline constexpr const char* kKeyChannelIndex = "key.channel.index";
// More than any grid could show; a larger payload is refused whole.
inline constexpr int kMaxBytes = 256 * 1024;
inline constexpr int kMaxReferences = 1024;
inline constexpr int kMaxIdentifyLength = 256;

// One reference as it came. `valid` is false when a key is missing, has the
// wrong type, the identify is empty or too long, or the index is not a whole
// number in 0..INT32_MAX; a drop stops at the first invalid one.
struct Reference {
  QString deviceId;
  int index = -1;
  bool valid = false;
};

// The channels list (the device list's drag contents) as payload bytes.
QByteArray encode(const QVariantList& channels);
// A drag's mime data carrying the list under the private type.
std::unique_ptr<QMimeData> mimeData(const QVariantList& channels);
// Nothing when the bytes are not a bounded JSON object with a "channels"
// array of at most kMaxReferences entries; else one Reference per entry.
std::optional<std::vector<Reference>> decode(const QByteArray& bytes);
// The same from a drag's mime data (nothing without the private type).
std::optional<std::vector<Reference>> decode(const QMimeData* mime);
// One list entry for a channel.
QVariantMap reference(const QString& deviceId, int index);

}  // namespace ChannelDropPayload
