/*
 * Turns a list of channel references into JSON bytes for a drag and back again. Encoding checks
 * nothing; decoding tests the size, then the JSON shape, then the count, and refuses the whole
 * payload if one fails. A bad single entry does not refuse the payload: it comes back as an
 * invalid Reference at its own position, for the caller to act on.
 */
#include "ChannelDropPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace ChannelDropPayload {

QVariantMap reference(const QString& deviceId, int index) {
  return QVariantMap{{kKeyDeviceId, deviceId}, {kKeyChannelIndex, index}};
}

QByteArray encode(const QVariantList& channels) {
  QJsonObject root;
  root.insert(kKeyChannels, QJsonArray::fromVariantList(channels));
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::unique_ptr<QMimeData> mimeData(const QVariantList& channels) {
  auto mime = std::make_unique<QMimeData>();
  mime->setData(kMimeType, encode(channels));
  return mime;
}

namespace {

// The fields are filled only after every test has passed, so an invalid result carries an empty id
// and index -1, never half an entry.
Reference readReference(const QJsonValue& value) {
  Reference r;
  if (!value.isObject()) return r;
  const QJsonObject o = value.toObject();
  const QJsonValue id = o.value(kKeyDeviceId);
  const QJsonValue index = o.value(kKeyChannelIndex);
  if (!id.isString() || !index.isDouble()) return r;
  const QString identify = id.toString();
  if (identify.isEmpty() || identify.size() > kMaxIdentifyLength) return r;
  const double n = index.toDouble();
  // JSON numbers arrive as doubles, and casting one outside the range of int is undefined, so the
  // tests precede the cast. 3.0 gives 3; 2.5 and -1 are refused.
  if (!std::isfinite(n) || n < 0 || n > double(std::numeric_limits<int32_t>::max()) || std::floor(n) != n) {
    return r;
  }
  r.deviceId = identify;
  r.index = int(n);
  r.valid = true;
  return r;
}

}  // namespace

std::optional<std::vector<Reference>> decode(const QByteArray& bytes) {
  // Testing the size before parsing bounds the parser's work.
  if (bytes.isEmpty() || bytes.size() > kMaxBytes) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonValue list = doc.object().value(kKeyChannels);
  if (!list.isArray()) return std::nullopt;
  const QJsonArray array = list.toArray();
  if (array.size() > kMaxReferences) return std::nullopt;
  std::vector<Reference> out;
  out.reserve(size_t(array.size()));
  for (const QJsonValue& v : array) out.push_back(readReference(v));
  return out;
}

std::optional<std::vector<Reference>> decode(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasFormat(kMimeType)) return std::nullopt;
  return decode(mime->data(kMimeType));
}

}  // namespace ChannelDropPayload
