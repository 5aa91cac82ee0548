#pragma once
// One video channel of a device: what the windows hold for a grid cell, a
// playback cell or a settings page.
//
// Thread use: properties from any thread (atomics, or the channel lock for
// strings); the frame store as below; close() and playbackClose() on the
// device's queue. Status changes are announced on the main queue.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "QXChannelSettings.h"
#include "QXRenderFrame.h"

class QXDevice;

enum QXChannelStreamStatus {
  QXChannelStreamStatusNone = 0,
  QXChannelStreamStatusOpening = 1,
  QXChannelStreamStatusOpened = 2,
  QXChannelStreamStatusOpenFailed = 3,
  QXChannelStreamStatusClosed = 6,
};

class QXChannel : public QObject, public std::enable_shared_from_this<QXChannel> {
  Q_OBJECT
  Q_PROPERTY(int previewStatus READ previewStatus WRITE setPreviewStatus NOTIFY previewStatusChanged)
  Q_PROPERTY(int playbackStatus READ playbackStatus WRITE setPlaybackStatus NOTIFY playbackStatusChanged)
  Q_PROPERTY(bool isMotion READ isMotion WRITE setIsMotion NOTIFY isMotionChanged)
  Q_PROPERTY(float renderTime READ renderTime NOTIFY renderTimeChanged)

 public:
  explicit QXChannel(QObject* parent = nullptr);
  ~QXChannel() override;

  // A new channel with the index, live flag, live index and device id of
  // another; the stream type is not carried over.
  static std::shared_ptr<QXChannel> channelWithChannel(const QXChannel& other);

  // Newest-frame copy. `setRenderFrameDesc` runs on a media thread,
  // `getRenderFrameDesc` on any thread (the cells call it on the GUI thread).
  void setRenderFrameDesc(const MEDIA_FRAME_DESC* frame);
  QXRenderFramePtr getRenderFrameDesc() const;
  // Live and playback close drop the copy; `renderTime` keeps its value.
  void releaseRenderFrame();

  float renderTime() const { return renderTime_.load(std::memory_order_relaxed); }
  void setRenderTime(float seconds);

  // Read without a lock from any thread.
  int previewStatus() const { return previewStatus_.load(); }
  int playbackStatus() const { return playbackStatus_.load(); }
  // Store the value; a change is announced once, later, on the main queue
  // ("ChannelPreviewStautsDidChanngedNotification" / "...Playback...", object
  // the channel) together with the matching signal. Setting the same value
  // again announces nothing.
  void setPreviewStatus(int status);
  void setPlaybackStatus(int status);

  // The owning device: a link that does not keep it alive. Found by
  // deviceId in the device manager unless attached directly; null (and a
  // log line) once the device is gone.
  std::shared_ptr<QXDevice> device() const;
  void attachDevice(const std::shared_ptr<QXDevice>& device);
  QString deviceId() const;
  void setDeviceId(const QString& identify);  // a different id forgets the link

  int index() const { return index_.load(); }
  void setIndex(int index) { index_.store(index); }
  int liveIndex() const { return liveIndex_.load(); }
  void setLiveIndex(int index) { liveIndex_.store(index); }
  int armIndex() const { return armIndex_.load(); }
  void setArmIndex(int index) { armIndex_.store(index); }
  bool usedInLive() const { return usedInLive_.load(); }
  void setUsedInLive(bool used) { usedInLive_.store(used); }
  bool isArming() const { return isArming_.load(); }
  void setIsArming(bool arming);  // a change renumbers the arming list
  bool isMotion() const { return isMotion_.load(); }
  void setIsMotion(bool motion);  // signal on the setting thread when it changed
  bool needRestartWhenResChanged() const { return needRestartWhenResChanged_.load(); }
  void setNeedRestartWhenResChanged(bool v) { needRestartWhenResChanged_.store(v); }
  bool isRecording() const { return isRecording_.load(); }
  void setIsRecording(bool v) { isRecording_.store(v); }
  bool isAutoStreamType() const { return isAutoStreamType_.load(); }
  void setIsAutoStreamType(bool v) { isAutoStreamType_.store(v); }
  int fullScreenStreamType() const { return fullScreenStreamType_.load(); }
  void setFullScreenStreamType(int v) { fullScreenStreamType_.store(v); }
  int streamType() const { return streamType_.load(); }
  void setStreamType(int v) { streamType_.store(v); }
  int playbackStreamType() const { return playbackStreamType_.load(); }
  void setPlaybackStreamType(int v) { playbackStreamType_.store(v); }
  int recordTypes() const { return recordTypes_.load(); }
  void setRecordTypes(int v) { recordTypes_.store(v); }

  // True when the device has no channel table yet or reports a camera here.
  bool hasCamera() const;
  bool hasCameraMode() const;
  bool isSupportExternStream() const;
  int previewIndex() const;
  // "CH%02d (%@) ": index + 1 and the device's name, trailing blank included.
  QString description() const;

  // Live and playback close on the device's queue: close the SDK stream and
  // drop the frame copy. The status is left to the caller.
  void close();
  void playbackClose();

  // The cached settings and their contexts (held under the channel lock).
  QXChannelSettings& settings() { return settings_; }
  // Drops the cached settings records.
  void refreshChannelCachedMessages();

  // Settings results of this channel, routed by the event router.
  void handleSettingEvent(const DEVICE_STATUS_DESC& event);

  // Archived form: "DeviceId", "Index", "UsedInLive", "LiveStreamType".
  QJsonObject encode() const;
  static std::shared_ptr<QXChannel> decode(const QJsonObject& object);

 signals:
  // Emitted on the thread that set it (a media thread for pictures), also
  // when the value is unchanged. Observers connect directly and move their
  // drawing to the GUI thread themselves.
  void renderTimeChanged(float seconds);
  // On the main thread, together with the notification.
  void previewStatusChanged(int status);
  void playbackStatusChanged(int status);
  // On the thread that changed it (the device's event thread).
  void isMotionChanged(bool motion);
  // A settings result for this channel (cmd, result); its payload is gone
  // after the call.
  void settingEventArrived(int cmd, int result);

 protected:
  std::atomic<int> previewStatus_{QXChannelStreamStatusNone};
  std::atomic<int> playbackStatus_{QXChannelStreamStatusNone};

 private:
  void setStatus(std::atomic<int>& store, int status, bool preview);

  QXRenderFrameStore frames_;
  QXChannelSettings settings_;
  std::atomic<float> renderTime_{0.0f};

  // Guards the status stores (with their scheduling), the id and the link.
  mutable std::recursive_mutex lock_;
  QString deviceId_;
  mutable std::weak_ptr<QXDevice> device_;

  std::atomic<int> index_{0};
  std::atomic<int> liveIndex_{-1};
  std::atomic<int> armIndex_{-1};
  std::atomic<bool> usedInLive_{false};
  std::atomic<bool> isArming_{false};
  std::atomic<bool> isMotion_{false};
  std::atomic<bool> needRestartWhenResChanged_{true};
  std::atomic<bool> isRecording_{false};
  std::atomic<bool> isAutoStreamType_{false};
  std::atomic<int> fullScreenStreamType_{0};
  std::atomic<int> streamType_{0};
  std::atomic<int> playbackStreamType_{0};
  std::atomic<int> recordTypes_{7};
};
