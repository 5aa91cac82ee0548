#pragma once
// One video channel of a device: what the windows hold for a grid cell, a
// playback cell or a settings page.
//
// Thread use: properties from any thread (atomics, or the channel lock for
// strings); the frame store as below; close() and playbackClose() on the
// device's queue. Status changes are announced on the main queue.

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "QXChannelSettings.h"
#include "QXRenderFrame.h"
#include "QXRecordFile.h"
#include "QXRenderImage.h"

class QXDevice;
class QXChannelRecorder;
class QXMP4FileMaker;
class SurveillanceDevice;

// Live stream types of the grid; see `liveStreamKind` for what each asks of
// the device.
enum QXLiveStreamType {
  QXLiveStreamTypeFluent = 0,
  QXLiveStreamTypeBalanced = 2,
  QXLiveStreamTypeClear = 3,
};

// The SDK stream kind of a live stream type: 2 the extra stream (4), 3 the
// main stream (0), anything else the sub stream (1).
uint32_t liveStreamKind(int streamType);

enum QXChannelStreamStatus {
  QXChannelStreamStatusNone = 0,
  QXChannelStreamStatusOpening = 1,
  QXChannelStreamStatusOpened = 2,
  QXChannelStreamStatusOpenFailed = 3,
  QXChannelStreamStatusClosed = 6,
};

// A stream in this status is opening or open: a close has to end it.
inline bool qxChannelStreamIsRunning(int status) {
  return status == QXChannelStreamStatusOpening || status == QXChannelStreamStatusOpened;
}

class QXChannel : public QObject,
                  // The remote settings of the channel: contexts, caches, requests, handlers.
                  public QXChannelSettings,
                  public std::enable_shared_from_this<QXChannel> {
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
  // The same for a picture held by reference (the live stream's path).
  void setRenderPicture(const QX_PICTURE_DESC* picture);
  QXRenderFramePtr getRenderFrameDesc() const;
  // Live and playback close drop the copy; `renderTime` keeps its value.
  void releaseRenderFrame();

  float renderTime() const { return renderTime_.load(std::memory_order_relaxed); }
  void setRenderTime(float seconds);

  // Read without a lock from any thread.
  int previewStatus() const { return previewStatus_.load(); }
  bool previewIsRunning() const { return qxChannelStreamIsRunning(previewStatus()); }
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
  // Any of the three recordings below runs.
  bool isRecording() const;
  bool isAutoStreamType() const { return isAutoStreamType_.load(); }
  void setIsAutoStreamType(bool v) { isAutoStreamType_.store(v); }
  int fullScreenStreamType() const { return fullScreenStreamType_.load(); }
  void setFullScreenStreamType(int v) { fullScreenStreamType_.store(v); }
  int streamType() const { return streamType_.load(); }
  void setStreamType(int v) { streamType_.store(v); }
  int playbackStreamType() const { return playbackStreamType_.load(); }
  void setPlaybackStreamType(int v) { playbackStreamType_.store(v); }

  // True when the device has no channel table yet or reports a camera here.
  bool hasCamera() const;
  bool hasCameraMode() const;
  bool isSupportExternStream() const;
  int previewIndex() const;
  // "CH%02d (%@) ": index + 1 and the device's name, trailing blank included.
  QString description() const;

  // Live view, on the device's queue. `open` stores the stream type and opens
  // and starts the live stream of that kind; false when the device is not
  // logged in or the SDK refused. A stream already open with another kind is
  // closed and opened again with the asked one. The status is left to the
  // caller and the device's answer.
  bool open(int streamType);
  // Live close on the device's queue: mute, stop a manual recording, close
  // the SDK stream and drop the frame copy. The status is left to the caller.
  void close();
  // Any thread; nothing when the device is not logged in.
  void liveMute(bool mute);
  // The live stream's frame callback (context: the channel), on the stream's
  // media thread. Takes frames only while the preview status is 2: sound of
  // at most 4096 bytes goes to the PCM player, pictures into the channel.
  // Never blocks and takes no device lock.
  static void liveFrameCallback(MEDIA_FRAME_DESC* frame, void* context);
  // Its pictures, by reference, on the same thread and under the same rule.
  static void livePictureCallback(const QX_PICTURE_DESC* picture, void* context);
  // The newest picture as RGBA, or null without a usable one. Main thread.
  std::shared_ptr<const QXRGBAImage> renderImage() const;

  // PTZ, from the main thread: each queues one request on the device's queue
  // while the device is logged in and the live stream is open (status 2).
  // A stop also goes out after any move that was sent, whatever the status
  // has become since, so the camera never keeps moving.
  void ptzStop();
  void ptzLeft(int speed);
  void ptzRight(int speed);
  void ptzUp(int speed);
  void ptzDown(int speed);
  void ptzUpLeft(int speed);
  void ptzDownLeft(int speed);
  void ptzUpRight(int speed);
  void ptzDownRight(int speed);
  void ptzIrisClose(int speed);
  void ptzIrisOpen(int speed);
  void ptzZoomOut(int speed);
  void ptzZoomIn(int speed);
  void ptzFocusFar(int speed);
  void ptzFocusNear(int speed);
  void ptzScanStart(int speed);

  // ---- Remote playback and record-file search (QXChannelPlayback.cpp) ----
  // On the device's queue: clears `recordFiles` and asks for the recordings
  // between two local times; pages come back through the event router.
  // False without a search when the device is not logged in or end is not
  // later than start.
  bool rfsSearchStartTime(const QDateTime& start, const QDateTime& end, int recordType);
  int recordTypes() const { return recordTypes_.load(); }
  // Stores the mask and rebuilds the needed list from `recordFiles`.
  void setRecordTypes(int mask);
  // Rebuilds the needed list from files (null: nothing changes): the files
  // of a type sharing a bit with mask, each name once, by start date.
  void resetRecordFilesNeedWithFiles(const QXRecordFileList* files, int mask);
  QXRecordFileList recordFilesNeed() const;
  // The result of the last search; empty (and hasRecordFiles false) after a
  // new search cleared it.
  QXRecordFileList recordFiles() const;
  bool hasRecordFiles() const;
  void setRecordFiles(std::optional<QXRecordFileList> files);
  // The event router's part of a search page: one entry joins `recordFiles`
  // unless a file of that name is there, and the needed list is rebuilt.
  void addRecordFileFromEntry(const REC_FILE_INFO& entry);
  // Temporary folder + "<identify>_<index>": the SDK caches the stream there.
  QString playbackCacheFile() const;
  // On the device's queue. Blocks until the device answered the open or the
  // open wait passed; true when the status became 2. An open left unanswered
  // ends as failed (status 3) with its session closed. The name of a listed
  // recording goes back as the device's own bytes.
  bool playbackOpen(const QString& fileName, bool useSubStream);
  bool playbackOpenRaw(const QByteArray& fileName, bool useSubStream);
  // Start (and resume after a pause) true when the SDK took it. Nothing when
  // the device is not logged in. Called off the device's queue while work
  // waits there (an open, the first start), start and pause are queued
  // behind it (start then answers true).
  bool playbackStart();
  void playbackPause();
  void playbackStop();
  void playbackMute(bool mute);
  // On the device's queue: mute, stop the playback recording, close the SDK
  // playback, drop the frame copy, delete the cache file.
  void playbackClose();
  // The playback stream's frame callback (context: the channel): PCM of at
  // most 4096 bytes to the player, pictures into the channel; takes every
  // frame whatever the status.
  static void playbackFrameCallback(MEDIA_FRAME_DESC* frame, void* context);
  // How long an open waits for the device's answer (6 s; tests shorten it).
  static void setPlaybackOpenWait(std::chrono::milliseconds wait);

  // ---- The windows' requests (QXChannelRequests.cpp) ----
  // Called on the GUI thread. Each goes to the device's queue in order with
  // the device's other work; the GUI thread never waits, and an answer for a
  // receiver that has gone is dropped. Nothing without a device.
  void liveMuteAsync(bool mute);
  // Opens live (device logged in and open(streamType)); a failed open of a
  // channel still opening becomes status 3. opened() after a good open.
  void openAsync(int streamType, QObject* receiver = nullptr, std::function<void()> opened = {});
  void closeAsync();
  void searchRecordFilesAsync(int recordTypes, const QDateTime& start, const QDateTime& end);
  // The playback close is sent at once; the playback requests of this
  // channel that follow (open, start, pause, mute) are held until the device
  // has answered the close, at most kPlaybackCloseWait, so the device is not
  // asked to reopen a channel it is still closing. Other work of the device
  // (PTZ, live, settings) is not held.
  static constexpr std::chrono::milliseconds kPlaybackCloseWait{500};
  void playbackCloseAsync();
  // Device logged in (else status 3), before() (the seek), open rawName and
  // start; started() on the GUI thread after both succeeded. A held open
  // keeps before and started: they must not own the device or the channel.
  void playbackOpenAsync(QByteArray rawName, std::function<void()> before, QObject* receiver,
                         std::function<void()> started);
  void playbackStartAsync();
  void playbackPauseAsync();
  void playbackMuteAsync(bool mute);
  // The device answered a playback close of this channel (any thread).
  void playbackCloseAnswered();

  // ---- Recording (QXChannelRecorder.cpp) ----
  // Live needs the preview open, playback the playback open, local only the
  // device logged in. True when the recording runs (already or now).
  bool startLiveRecord();
  bool startLocalRecord(int streamKind, bool needPreRecord);
  bool startPlaybackRecord();
  // The final path of the last file, or empty.
  QString stopLiveRecord();
  QString stopLocalRecord();
  QString stopPlaybackRecord();
  // Files the current file; the stream goes on and the next key frame
  // starts a new one.
  void cutLiveRecord();
  void cutLocalRecord();
  void cutPlaybackRecord();
  bool isLiveRecording() const;
  bool isLocalRecording() const;
  bool isPlaybackRecording() const;
  QDateTime liveRecordStartDate() const;
  QDateTime localRecordStartDate() const;
  QDateTime playbackRecordStartDate() const;
  // Moves the maker's finished file into the record folder of the day.
  QString repositionRecordFilesForFileMaker(QXMP4FileMaker* maker);
  QXChannelRecorder& recorder() const;

  // The cached settings and their contexts (each record swapped whole).
  QXChannelSettings& settings() { return *this; }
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
  // drawing to the GUI thread themselves (MainQueue::relay, or a
  // ThreadHandover::CrossThreadSlot that posts); so do the observers of the
  // signals below that come on other threads.
  void renderTimeChanged(float seconds);
  // On the main thread, together with the notification.
  void previewStatusChanged(int status);
  void playbackStatusChanged(int status);
  // On the thread that changed it (the device's event thread).
  void isMotionChanged(bool motion);
  // A settings result for this channel (cmd, result); its payload is gone
  // after the call.
  void settingEventArrived(int cmd, int result);
  // `recordFiles` changed (the device's event thread, or the caller's).
  void recordFilesChanged();

 protected:
  std::atomic<int> previewStatus_{QXChannelStreamStatusNone};
  std::atomic<int> playbackStatus_{QXChannelStreamStatusNone};

 private:
  void setStatus(std::atomic<int>& store, int status, bool preview);
  using PtzCall = int (SurveillanceDevice::*)(int32_t channel, uint32_t speed);
  void ptzMove(PtzCall call, int speed);

  QXRenderFrameStore frames_;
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
  std::atomic<bool> isAutoStreamType_{false};
  std::atomic<int> fullScreenStreamType_{0};
  std::atomic<int> streamType_{0};
  std::atomic<int> playbackStreamType_{0};
  std::atomic<int> recordTypes_{7};
  // The stream kind of the live session this channel opened; -1 without one.
  std::atomic<int> liveKind_{-1};
  // A PTZ move was queued and no stop since.
  std::atomic<bool> ptzMoving_{false};

  // Playback and record lists: the lists under lock_; the open's wait.
  std::optional<QXRecordFileList> recordFiles_;
  std::optional<QXRecordFileList> recordFilesNeed_;
  std::atomic<bool> playbackSession_{false};  // this channel opened the SDK playback
  std::mutex playbackWaitMutex_;
  std::condition_variable playbackWaitCv_;
  // The playback close gate (QXChannelRequests.cpp), GUI thread: requests
  // held while a close is unanswered, and which close that is.
  void playbackRequest(std::function<void()> work);
  void openPlaybackGate(uint64_t close);
  bool playbackGateClosed_ = false;
  uint64_t playbackCloses_ = 0;
  std::vector<std::function<void()>> heldPlayback_;
  // Recording: made on first use, lives with the channel.
  mutable std::once_flag recorderOnce_;
  mutable std::shared_ptr<QXChannelRecorder> recorder_;
};
