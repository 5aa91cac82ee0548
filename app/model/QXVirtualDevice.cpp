/*
 * Holds a named list of channels under an identifier and converts it to and from JSON. One mutex
 * guards the name and the list, and the getters return copies, so callers can walk the list
 * without the lock. Only each channel's device id and index are written, and decode() builds new
 * channel objects from those pairs.
 */
#include "QXVirtualDevice.h"

#include <QJsonArray>
#include <QUuid>

QXVirtualDevice::QXVirtualDevice() : identify_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

QXVirtualDevice::QXVirtualDevice(QString identify) : identify_(std::move(identify)) {}

QString QXVirtualDevice::name() const {
  std::lock_guard<std::mutex> lock(lock_);
  return name_;
}

void QXVirtualDevice::setName(const QString& name) {
  std::lock_guard<std::mutex> lock(lock_);
  name_ = name;
}

std::vector<std::shared_ptr<QXChannel>> QXVirtualDevice::channels() const {
  std::lock_guard<std::mutex> lock(lock_);
  return channels_;
}

void QXVirtualDevice::setChannels(std::vector<std::shared_ptr<QXChannel>> channels) {
  std::lock_guard<std::mutex> lock(lock_);
  channels_ = std::move(channels);
}

QJsonObject QXVirtualDevice::encode() const {
  std::lock_guard<std::mutex> lock(lock_);
  QJsonObject o;
  o["Class"] = "QXVirtualDevice";
  o["Identify"] = identify_;
  o["Name"] = name_;
  QJsonArray refs;
  for (const auto& c : channels_) refs.append(QJsonObject{{"DeviceId", c->deviceId()}, {"Index", c->index()}});
  o["Channels"] = refs;
  return o;
}

std::shared_ptr<QXVirtualDevice> QXVirtualDevice::decode(const QJsonObject& o) {
  if (o.value("Class").toString() != "QXVirtualDevice") return nullptr;
  const QString identify = o.value("Identify").toString();
  // A bad identifier rejects the whole object, whereas a bad channel entry below is skipped alone.
  if (identify.isEmpty() || identify.size() > 64) return nullptr;
  auto v = std::make_shared<QXVirtualDevice>(identify);
  // No lock is needed: no other thread can reach v before it is returned.
  v->name_ = o.value("Name").toString();
  for (const QJsonValue& ref : o.value("Channels").toArray()) {
    const QJsonObject r = ref.toObject();
    // A missing or non-numeric index becomes -1 and is skipped, as is 2.5, which differs from
    // int(2.5).
    const double index = r.value("Index").toDouble(-1);
    if (!r.value("DeviceId").isString() || index < 0 || index >= QX_MAX_CHANNELS || index != int(index)) continue;
    // A placeholder: the manager puts its device's own channel object here.
    auto c = std::make_shared<QXChannel>();
    c->setDeviceId(r.value("DeviceId").toString());
    c->setIndex(int(index));
    v->channels_.push_back(c);
  }
  return v;
}
