#pragma once
// What a drag out of the device list carries: channel references
// {"key.device.id": identify, "key.channel.index": 0-based index}, one for a
// channel, one per channel in index order for a device, under one private
// type. The drop side reads them back with channelsFromMimeData() and must
// still look the device up and bound the index: a drop may come from
// another program.
//
// Thread use: GUI thread only.
#include <QMimeData>
#include <QString>
#include <QVariantList>
#include <optional>

class DeviceListEntity : public QMimeData {
  Q_OBJECT
 public:
  // A new entity holding the references; the drag that takes it owns it.
  static DeviceListEntity* entityForChannels(const QVariantList& channels);
  // The one type the entity writes.
  static QString pasteboardType();
  // A reference as the list holds it.
  static QVariantMap channelReference(const QString& deviceId, int channelIndex);

  QVariantList channels() const { return channels_; }
  void setChannels(const QVariantList& channels);

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;

  // The references of any drop of the private type, whoever sent it; nothing
  // when it holds none, more than kMaxChannels, or anything else.
  static std::optional<QVariantList> channelsFromMimeData(const QMimeData* data);
  static constexpr int kMaxChannels = 32;

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  QVariantList channels_;
};
