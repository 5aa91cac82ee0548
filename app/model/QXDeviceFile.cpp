/*
 * Turns the bytes of the device list into device objects and back again. Reading first tries the
 * bytes as one JSON document; if the syntax is broken, a scan picks out the entries that still
 * parse, and both ways end in the same decoding loops, which check each entry against its key. A
 * bad entry is reported by label while the others are kept, but a wrong format, version or
 * container type gives no result at all. Writing builds the document from the lists it is handed.
 * No state is kept between calls.
 */
#include "QXDeviceFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace QXDeviceFile {

namespace {

// The label of an entry that did not read: its name where it still has one.
QString entryLabel(const QString& key, const QJsonValue& value) {
  // toObject() gives an empty object for a value of another type, so such an entry is labelled
  // with its key alone.
  const QString name = value.toObject().value("Name").toString();
  return name.isEmpty() ? key : QStringLiteral("%1 (%2)").arg(name, key);
}

// The entries of a document whose syntax is broken: each "key": {...}
// directly inside "Devices" or "VirtualDevices", found by a scan that keeps
// track of strings and nesting, and parsed on its own.
struct Scanned {
  QJsonObject devices, virtuals;
  QStringList broken;
};

// depth counts braces and brackets alike: the root is 1, a section 2, an entry 3. In {"Devices":
// {"a": {"Name": "x"}}} the brace after "a" opens at depth 3 with section "Devices" and entryKey
// "a". Anything deeper belongs to the entry and is only counted.
Scanned scanEntries(const QByteArray& bytes) {
  Scanned out;
  int depth = 0;
  bool inString = false, escaped = false;
  qsizetype stringStart = 0;
  QString lastString, pendingKey, section, entryKey;
  qsizetype entryStart = -1;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        lastString = QString::fromUtf8(bytes.mid(stringStart, i - stringStart));
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        stringStart = i + 1;
        break;
      case ':':
        // A string counts as a key only once a colon follows it; until then it may just as well be
        // a value.
        pendingKey = lastString;
        break;
      case ',':
        pendingKey.clear();
        break;
      case '{':
      case '[':
        ++depth;
        if (c == '{' && depth == 2) section = pendingKey;
        if (c == '{' && depth == 3 && (section == "Devices" || section == "VirtualDevices")) {
          entryStart = i;
          entryKey = pendingKey;
        }
        break;
      case '}':
      case ']':
        // entryStart is set only inside the two known sections, so an object at this depth
        // elsewhere is passed over. An entry that does not parse is recorded by its key and the
        // scan goes on.
        if (c == '}' && depth == 3 && entryStart >= 0) {
          QJsonParseError e{};
          const QJsonDocument one = QJsonDocument::fromJson(bytes.mid(entryStart, i - entryStart + 1), &e);
          if (e.error == QJsonParseError::NoError && one.isObject() && !entryKey.isEmpty())
            (section == "Devices" ? out.devices : out.virtuals)[entryKey] = one.object();
          else if (!entryKey.isEmpty())
            out.broken << entryKey;
          entryStart = -1;
        }
        if (depth == 2) section.clear();
        // Surplus closing brackets in damaged text must not take the depth below zero, or later
        // entries would be counted at the wrong level.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace

std::optional<QXDeviceFileContents> read(const QByteArray& bytes, QString* error) {
  auto fail = [&](const QString& why) -> std::optional<QXDeviceFileContents> {
    if (error) *error = why;
    return std::nullopt;
  };
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
  QJsonObject devices, virtuals;
  QJsonArray order;
  QXDeviceFileContents out;
  if (parse.error != QJsonParseError::NoError) {
    // Damage in the syntax: what can still be found entry by entry is kept.
    if (!bytes.contains(QByteArray("\"Format\": \"") + kFormat + '"'))
      return fail("not a device list: " + parse.errorString());
    const Scanned scanned = scanEntries(bytes);
    if (scanned.devices.isEmpty() && scanned.virtuals.isEmpty())
      return fail("not a device list: " + parse.errorString());
    devices = scanned.devices;
    virtuals = scanned.virtuals;
    out.damaged = scanned.broken;
    // The scan does not recover the display order: order stays empty, and so does sortArray.
    out.salvaged = true;
  } else {
    if (!doc.isObject()) return fail("not a device list");
    const QJsonObject root = doc.object();
    if (root.value("Format").toString() != kFormat) return fail("not a device list of this application");
    // A version that is missing or not a number becomes -1 and is refused.
    if (root.value("Version").toInt(-1) < 1 || root.value("Version").toInt(-1) > kVersion)
      return fail("a device list of an unknown version");
    // A missing section is fine and reads as empty. One of another type has to be refused here,
    // because toObject() would silently turn it into an empty list.
    for (const char* key : {"Devices", "VirtualDevices"})
      if (root.contains(key) && !root.value(key).isObject()) return fail(QString("\"%1\" is damaged").arg(key));
    if (root.contains("SortArray") && !root.value("SortArray").isArray()) return fail("\"SortArray\" is damaged");
    devices = root.value("Devices").toObject();
    virtuals = root.value("VirtualDevices").toObject();
    order = root.value("SortArray").toArray();
  }

  // Shared by both loops, so a virtual device cannot take the identity of a device already read.
  QSet<QString> seen;
  if (devices.size() > kMaxDevices) return fail("too many devices");
  for (auto it = devices.begin(); it != devices.end(); ++it) {
    std::optional<QString> pass;
    QXDevicePtr d = QXDevice::decode(it.value().toObject(), &pass);
    if (!d || d->identify() != it.key() || seen.contains(d->identify())) {
      out.damaged << entryLabel(it.key(), it.value());
      continue;
    }
    seen.insert(d->identify());
    out.devices.push_back({d, pass});
  }
  if (virtuals.size() > kMaxDevices) return fail("too many virtual devices");
  for (auto it = virtuals.begin(); it != virtuals.end(); ++it) {
    auto v = QXVirtualDevice::decode(it.value().toObject());
    if (!v || v->identify() != it.key() || seen.contains(v->identify())) {
      out.damaged << entryLabel(it.key(), it.value());
      continue;
    }
    seen.insert(v->identify());
    out.virtualDevices.push_back(v);
  }
  // Values that are not strings come out empty and are skipped, and the first of several equal
  // ones counts: ["a", "b", "a"] gives a, b. Identities without a device are not filtered out.
  QSet<QString> sorted;
  for (const QJsonValue& v : order) {
    const QString id = v.toString();
    if (!id.isEmpty() && !sorted.contains(id)) {
      sorted.insert(id);
      out.sortArray.append(id);
    }
  }
  return out;
}

// Entries are keyed by identity, which read() checks again on loading; of two objects with the
// same identity the later one would replace the earlier.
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
