#include "DeviceListEntity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {
constexpr const char* kDeviceId = "key.device.id";
constexpr const char* kChannelIndex = "key.channel.index";
// Far above what 32 references take; a bigger drop is not ours.
constexpr qsizetype kMaxBytes = 16 * 1024;
}  // namespace

DeviceListEntity* DeviceListEntity::entityForChannels(const QVariantList& channels) {
  auto* e = new DeviceListEntity;
  e->setChannels(channels);
  return e;
}

QString DeviceListEntity::pasteboardType() { return QStringLiteral("application/x-tessarin-device-list-entity"); }

QVariantMap DeviceListEntity::channelReference(const QString& deviceId, int channelIndex) {
  return {{kDeviceId, deviceId}, {kChannelIndex, qint32(channelIndex)}};
}

void DeviceListEntity::setChannels(const QVariantList& channels) { channels_ = channels; }

QStringList DeviceListEntity::formats() const { return {pasteboardType()}; }

bool DeviceListEntity::hasFormat(const QString& mimeType) const { return mimeType == pasteboardType(); }

QVariant DeviceListEntity::retrieveData(const QString& mimeType, QMetaType) const {
  if (mimeType != pasteboardType()) return {};
  // JSON rather than a serialised QVariant: a reader of a foreign drop then
  // builds nothing but strings and numbers.
  QJsonArray array;
  for (const QVariant& v : channels_) {
    const QVariantMap m = v.toMap();
    array.append(QJsonObject{{kDeviceId, m.value(kDeviceId).toString()},
                             {kChannelIndex, m.value(kChannelIndex).toInt()}});
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QVariantList> DeviceListEntity::channelsFromMimeData(const QMimeData* data) {
  if (data == nullptr || !data->hasFormat(pasteboardType())) return std::nullopt;
  const QByteArray bytes = data->data(pasteboardType());
  if (bytes.isEmpty() || bytes.size() > kMaxBytes) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  const QJsonArray array = doc.array();
  if (array.isEmpty() || array.size() > kMaxChannels) return std::nullopt;
  QVariantList out;
  for (const QJsonValue& v : array) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue id = o.value(kDeviceId), index = o.value(kChannelIndex);
    if (!id.isString() || id.toString().isEmpty() || !index.isDouble()) return std::nullopt;
    const double n = index.toDouble();
    if (!(n >= 0 && n < kMaxChannels) || n != std::floor(n)) return std::nullopt;
    out.append(channelReference(id.toString(), int(n)));
  }
  return out;
}
