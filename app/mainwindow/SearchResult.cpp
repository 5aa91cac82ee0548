#include "SearchResult.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstring>

#include "Gb18030.h"

namespace {

std::optional<QString> utf8Field(const char* field, size_t size) {
  const QByteArrayView bytes(field, qsizetype(strnlen(field, size)));
  if (!bytes.isValidUtf8()) return std::nullopt;
  return QString::fromUtf8(bytes);
}

bool isCamera(int type) { return type == 2 || type == 4 || type == 6 || type == 7; }

}  // namespace

QVariantMap SearchResult::toDictionary() const {
  return {{"name", name}, {"ip", ip},     {"port", port},      {"uid", uid},
          {"mac", mac},   {"type", type}, {"chanNum", chanNum}};
}

std::optional<SearchResult> searchResultFromLocation(const DEVICE_LOCATION_DESC& record) {
  const std::optional<std::string> name = Gb18030::toUtf8(record.name, sizeof record.name);
  const std::optional<QString> ip = utf8Field(record.ip, sizeof record.ip);
  const std::optional<QString> uid = utf8Field(record.uid, sizeof record.uid);
  const std::optional<QString> mac = utf8Field(record.mac, sizeof record.mac);
  if (!name || !ip || !uid || !mac) return std::nullopt;
  SearchResult r;
  r.name = QString::fromStdString(*name);
  r.ip = *ip;
  r.port = QString::number(record.port);
  r.uid = *uid;
  r.mac = *mac;
  r.type = record.deviceType;
  // A forged count would otherwise size the device's channel list.
  r.chanNum = std::clamp<int32_t>(record.channelCount, 0, SearchResult::kMaxChannels);
  return r;
}

SearchRowTexts searchRowTexts(const SearchResult& result) {
  SearchRowTexts t;
  t.image = isCamera(result.type) ? "list_camera.png" : "list_device.png";
  t.name = result.name;
  t.host = QString("IP: %1").arg(result.ip);
  if (!result.uid.isEmpty()) {
    t.port = QString("Port: %1").arg(result.port);
    t.uid = QString("UID: %1").arg(result.uid);
  } else {
    // The port moves up into the UID line so that no line stays blank.
    t.uid = QString("Port: %1").arg(result.port);
  }
  t.mac = QString("Mac: %1").arg(result.mac);
  return t;
}
