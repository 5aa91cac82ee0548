#pragma once
// A named group of channels taken from several devices.
//
// Thread use: any thread (behind its own lock).

#include <QJsonObject>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "QXChannel.h"

class QXVirtualDevice {
 public:
  QXVirtualDevice();  // a new identify
  explicit QXVirtualDevice(QString identify);

  QString identify() const { return identify_; }
  QString name() const;
  void setName(const QString& name);
  std::vector<std::shared_ptr<QXChannel>> channels() const;
  void setChannels(std::vector<std::shared_ptr<QXChannel>> channels);

  // "Identify", "Name", "Channels" (each a reference {"DeviceId", "Index"}
  // to a channel that its device stores).
  QJsonObject encode() const;
  static std::shared_ptr<QXVirtualDevice> decode(const QJsonObject& object);

 private:
  const QString identify_;
  mutable std::mutex lock_;
  QString name_;
  std::vector<std::shared_ptr<QXChannel>> channels_;
};
