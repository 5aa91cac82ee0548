/*
 * Packs channel references into a drag and reads them back from a drop. The list side fills an
 * entity through entityForChannels(), and Qt calls retrieveData() when a target asks for the
 * bytes. channelsFromMimeData() goes the other way, from any mime data to a checked list. Both
 * directions use ChannelDropPayload, so the format has one home.
 */
#include "DeviceListEntity.h"

#include "ChannelDropPayload.h"

DeviceListEntity* DeviceListEntity::entityForChannels(const QVariantList& channels) {
  auto* e = new DeviceListEntity;
  e->setChannels(channels);
  return e;
}

// The grids' drop side reads the same type, through the same decoder.
QString DeviceListEntity::pasteboardType() { return QString::fromLatin1(ChannelDropPayload::kMimeType); }

QVariantMap DeviceListEntity::channelReference(const QString& deviceId, int channelIndex) {
  return ChannelDropPayload::reference(deviceId, channelIndex);
}

void DeviceListEntity::setChannels(const QVariantList& channels) { channels_ = channels; }

QStringList DeviceListEntity::formats() const { return {pasteboardType()}; }

bool DeviceListEntity::hasFormat(const QString& mimeType) const { return mimeType == pasteboardType(); }

// Each map is rebuilt from its two keys, so extra entries are not sent and a missing index goes
// out as 0.
QVariant DeviceListEntity::retrieveData(const QString& mimeType, QMetaType) const {
  if (mimeType != pasteboardType()) return {};
  // JSON rather than a serialised QVariant: a reader of a foreign drop then
  // builds nothing but strings and numbers.
  QVariantList clean;
  for (const QVariant& v : channels_) {
    const QVariantMap m = v.toMap();
    clean.append(channelReference(m.value(ChannelDropPayload::kKeyDeviceId).toString(),
                                  m.value(ChannelDropPayload::kKeyChannelIndex).toInt()));
  }
  return ChannelDropPayload::encode(clean);
}

// All or nothing: one bad reference refuses the whole drop. With kMaxChannels at 32, 33 references
// or an index of 32 are refused.
std::optional<QVariantList> DeviceListEntity::channelsFromMimeData(const QMimeData* data) {
  const auto refs = ChannelDropPayload::decode(data);
  if (!refs || refs->empty() || refs->size() > size_t(kMaxChannels)) return std::nullopt;
  QVariantList out;
  for (const ChannelDropPayload::Reference& r : *refs) {
    if (!r.valid || r.index >= kMaxChannels) return std::nullopt;
    out.append(channelReference(r.deviceId, r.index));
  }
  return out;
}
