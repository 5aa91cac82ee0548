#include "QXDeviceFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace QXDeviceFile {

std::optional<QXDeviceFileContents> read(const QByteArray& bytes, QString* error) {
  auto fail = [&](const QString& why) -> std::optional<QXDeviceFileContents> {
    if (error) *error = why;
    return std::nullopt;
  };
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
  if (parse.error != QJsonParseError::NoError) return fail("not a device list: " + parse.errorString());
  if (!doc.isObject()) return fail("not a device list");
  const QJsonObject root = doc.object();
  if (root.value("Format").toString() != kFormat) return fail("not a device list of this application");
  if (root.value("Version").toInt(-1) < 1 || root.value("Version").toInt(-1) > kVersion)
    return fail("a device list of an unknown version");
  for (const char* key : {"Devices", "VirtualDevices"})
    if (root.contains(key) && !root.value(key).isObject()) return fail(QString("\"%1\" is damaged").arg(key));
  if (root.contains("SortArray") && !root.value("SortArray").isArray()) return fail("\"SortArray\" is damaged");

  QXDeviceFileContents out;
  QSet<QString> seen;
  const QJsonObject devices = root.value("Devices").toObject();
  if (devices.size() > kMaxDevices) return fail("too many devices");
  for (auto it = devices.begin(); it != devices.end(); ++it) {
    std::optional<QString> pass;
    QXDevicePtr d = QXDevice::decode(it.value().toObject(), &pass);
    if (!d || d->identify() != it.key()) return fail("a device entry is damaged");
    if (seen.contains(d->identify())) return fail("two entries share one identify");
    seen.insert(d->identify());
    out.devices.push_back({d, pass});
  }
  const QJsonObject virtuals = root.value("VirtualDevices").toObject();
  if (virtuals.size() > kMaxDevices) return fail("too many virtual devices");
  for (auto it = virtuals.begin(); it != virtuals.end(); ++it) {
    auto v = QXVirtualDevice::decode(it.value().toObject());
    if (!v || v->identify() != it.key()) return fail("a virtual device entry is damaged");
    if (seen.contains(v->identify())) return fail("two entries share one identify");
    seen.insert(v->identify());
    out.virtualDevices.push_back(v);
  }
  QSet<QString> sorted;
  for (const QJsonValue& v : root.value("SortArray").toArray()) {
    const QString id = v.toString();
    if (!id.isEmpty() && !sorted.contains(id)) {
      sorted.insert(id);
      out.sortArray.append(id);
    }
  }
  return out;
}

QByteArray write(const std::vector<QXDevicePtr>& devices,
                 const std::vector<std::shared_ptr<QXVirtualDevice>>& virtualDevices, const QStringList& sortArray) {
  QJsonObject d, v;
  for (const auto& dev : devices) d[dev->identify()] = dev->encode();
  for (const auto& vd : virtualDevices) v[vd->identify()] = vd->encode();
  QJsonObject root;
  root["Format"] = kFormat;
  root["Version"] = kVersion;
  root["Devices"] = d;
  root["VirtualDevices"] = v;
  root["SortArray"] = QJsonArray::fromStringList(sortArray);
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace QXDeviceFile
