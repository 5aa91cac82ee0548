#pragma once
// One camera or recorder of the user's list: identity, how to reach it and
// log in, what it reported at login, its channels, its state machine, its
// SDK device object and its serial request queue "deviceRequestQueue".
//
// Thread use: properties from any thread, behind the device's property lock
// (getters return copies). open(), close(), openWithoutLogic(),
// closeWithoutLogic() and every request to the device run on the device's
// queue (asserted); openAsync() and closeAsync() queue them from anywhere.
// The event handlers run on the SDK thread that raised the event. The
// object lives on the GUI thread (moved there when it is made elsewhere, as
// the LAN search's auto-add does); its signals are emitted on the thread of
// the change and reach GUI receivers queued. Its progress objects likewise.

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DispatchQueue.h"
#include "QXChannel.h"
#include "QXConfigRecords.h"
#include "QXDeviceContext.h"
#include "QXDeviceSettings.h"
#include "QXDeviceWork.h"
#include "QXFileProgress.h"
#include "QXFileRecords.h"
#include "QXRecordFile.h"
#include "QXRecordFiles.h"
#include "SurveillanceSDK.h"
#include "device/SurveillanceDevice.h"

class QXDevice;
// The progress objects of a device's file transfers (QXDeviceTransfers.cpp).
struct QXDeviceTransferState;
std::shared_ptr<QXDeviceTransferState> qxMakeDeviceTransferState();
// The running download of a recording (QXDeviceDownload.cpp).
struct QXDeviceDownloadState;
std::shared_ptr<QXDeviceDownloadState> qxMakeDeviceDownloadState();
class QXMP4FileMaker;
class QXRecordFile;
using QXDevicePtr = std::shared_ptr<QXDevice>;
Q_DECLARE_METATYPE(QXDevicePtr)

using QXChannelPtr = std::shared_ptr<QXChannel>;
using QXChannelTable = std::array<tagQX_CHANNEL_STATE, QX_CHANNEL_STATE_COUNT>;

// The connection fields, read together.
struct QXDeviceAddress {
  int connectType = 1;
  QString uid, mac, host, port;
};

class QXDevice : public QObject,
                 public QXDeviceStateDelegate,
                 // The remote settings: contexts, cached records, requests, handlers.
                 public QXDeviceSettings,
                 public std::enable_shared_from_this<QXDevice> {
  Q_OBJECT
  Q_PROPERTY(int deviceStatus READ deviceStatus NOTIFY deviceStatusChanged)

 public:
  // A new device with the defaults of a device the user has not set up yet
  // (connect type P2P, user "admin", the factory-default password setting).
  static QXDevicePtr create();
  // An editable copy for the add/modify dialog: same identify, its own state
  // machine, queue and SDK object. Nothing of it reaches the original or the
  // device file until the manager takes it over.
  static QXDevicePtr deviceWithDevice(const QXDevice* source);
  // "IP/Domain" for 0, "P2P" for 1, empty otherwise.
  static QString stringWithDeviceType(int connectType);

  ~QXDevice() override;

  QString identify() const { return identify_; }
  QString name() const;
  void setName(const QString& name);  // cut to 255 bytes of UTF-8
  int connectType() const;
  void setConnectType(int type);
  bool isLocal() const;
  void setIsLocal(bool local);
  QString email() const;
  void setEmail(const QString& v);
  QString uid() const;
  void setUid(const QString& v);
  QString mac() const;
  void setMac(const QString& v);
  QString host() const;
  void setHost(const QString& v);
  QString port() const;
  void setPort(const QString& v);
  QString user() const;
  void setUser(const QString& v);
  QString pass() const;
  void setPass(const QString& v);
  bool push() const;
  void setPush(bool v);
  int pushHandle() const;
  void setPushHandle(int v);
  QString pushUIDKey() const;
  void setPushUIDKey(const QString& v);
  int armType() const;
  void setArmType(int v);
  bool isNotSupportSeek() const;
  void setIsNotSupportSeek(bool v);
  QXDeviceAddress address() const;

  DispatchQueue& deviceRequestQueue();
  // The windows' way to the device's queue: send runs there, then
  // answered(sent) on the GUI thread, dropped if receiver has gone by then
  // (or is null).
  void requestAsync(QObject* receiver, std::function<bool()> send, std::function<void(bool sent)> answered);
  SurveillanceDevice& surveillance() { return *surveillance_; }
  // The windows' settings requests of this device, each ending with one
  // finished() on the GUI thread. GUI thread only; made at first use.
  QXDeviceWork& work();

  // Records of the last login (copies).
  tagQX_DEVICE_INFO deviceInfo() const;
  tagQX_ABILITY_INFO abilityInfo() const;
  std::unique_ptr<tagQX_ENC_PROFILE_TABLE> encProfileTable() const;
  QXChannelTable channelInfoTable() const;
  // Copies the record and posts "DeviceMessageDidChanngedNotification" on
  // the calling thread; schedules a write of the device file only when what
  // the file keeps of it changed (every login reports the record again).
  void setDeviceInfo(const tagQX_DEVICE_INFO* info);
  // Copies the record; true when what the device file keeps of it changed.
  bool setAbilityInfo(const tagQX_ABILITY_INFO* info);
  void setDeviceEncTable(const tagQX_ENC_PROFILE_TABLE* table);
  // Reads count entries (at most 32, up to the first negative channel
  // number); posts "DeviceChannelContentsDidChanngedNotification" on the
  // main queue.
  void setChannelInfoTable(const tagQX_CHANNEL_STATE* entries, size_t count);
  // Keeps channels 0..n-1 as they are, drops the rest or adds new ones; n is
  // clamped to 0..32. Nothing when the count is unchanged.
  void resetChannelsNumber(int n);

  std::vector<QXChannelPtr> channels() const;
  QXChannelPtr channelAt(int index) const;
  int channelCount() const;
  // For the manager: the channel list as the device file gave it.
  void setChannels(std::vector<QXChannelPtr> channels);

  int deviceStatus() const { return context_.status(); }
  int deviceType() const;
  int ptzMode() const;
  bool isIPC() const;
  bool isNotSafe() const;
  bool usedInLive() const;
  bool isArming() const;
  bool available() const;
  bool supportRf() const;
  bool canPush() const;
  bool canReplaySubStream() const;
  bool canWifiTest() const;
  bool hasFtp() const;
  bool canFtpTest() const;
  bool hasRtsp() const;
  bool isOpened() const { return surveillance_->isOpened(); }
  int maxChannelsNumber() const;
  QString description() const;
  bool isSameHostWith(const QXDevice* other) const;

  // On the device's queue.
  void open();
  void close();
  int openWithoutLogic() override;
  void closeWithoutLogic() override;
  // From any thread: queued in order on the device's queue, the device kept
  // alive until the work ran.
  void openAsync();
  void closeAsync();
  // An open, unless one queued this way has not run yet (the timer's ticks
  // do not pile up behind a slow login).
  void openAsyncUnlessQueued();

  // The cached settings, their contexts and the transfer progress objects.
  QXDeviceSettings& settings() { return *this; }
  // Drops the cached settings records of the device and of every channel.
  void refreshDeviceCachedMessages();

  // Requests made after a login; their answers come back as events.
  bool remoteGetAbilityInfo();
  bool remoteGetEncTable();
  bool remoteStartAlarmReport();

  // Event handlers (SDK threads).
  void handleLoginCallback(const DEVICE_STATUS_DESC& event);
  void handleDeviceChannleContentInfoCallback(const DEVICE_STATUS_DESC& event);
  void handleSettingEvent(const DEVICE_STATUS_DESC& event);

  // ---- File transfers (QXDeviceTransfers.cpp) ----
  // Upgrade, export and import progress, owned by the device.
  QXFileProgress& upgradeProgress() const;
  QXFileProgress& exportProgress() const;
  QXFileProgress& importProgress() const;
  // One configuration set each; YES when the SDK took it. NO without sending
  // for a null record or a path that does not end within its 256 bytes.
  bool remoteUpgradeFirmware(const UPGRADE_FILE_INFO* info);
  bool remoteExportConfig(const FILE_TRANSFER_INFO* info);
  bool remoteImportConfig(const FILE_TRANSFER_INFO* info);
  // The device log goes through the log context of the settings
  // (remoteGetLogFile, logFileStatus). "log.log" in the application's
  // cache folder is where the log page fetches it to.
  static QString logFilePath();
  // The whole of each transfer as a window starts it: the record filled
  // (a path of more than 255 bytes of UTF-8 is refused, never cut), the
  // progress started, the request sent, the progress failed at once when
  // the SDK refuses it. NO when nothing was started.
  bool startFirmwareUpgrade(const QString& path, bool upgradeConfig);
  bool startConfigExport(const QString& path);
  bool startConfigImport(const QString& path);
  bool startLogFetch();
  // Event handlers; YES when the event belonged to a transfer.
  bool handleTransferEvent(const DEVICE_STATUS_DESC& event);
  // The connection went: transfers whose end event can no longer come fail
  // (a log fetch in flight too: its answer cannot come either).
  void failRunningTransfers();
  // Transfers without any event for the stall time end failed. The transfer
  // watch, one thread for all devices, calls it about once a second while
  // one runs; tests call it with their own time. (The log fetch has its
  // context's time-out.)
  void failStalledTransfers(int64_t nowMs);
  // Ends the watch and joins its thread (the program's exit); the next
  // transfer starts it again.
  static void stopTransferWatch();
  static constexpr int64_t kTransferStallMs = 60000;
  // ---- end of file transfers ----

  // ---- Download of a recording (QXDeviceDownload.cpp) ----
  // One at a time. The SDK fetches the file into "DownloadTempFile" of the
  // temporary folder; for file type 0 it also replays the stream into an MP4
  // maker. NO when one runs, the device is not open or the SDK refuses it.
  // The caller starts downloadProgress() with the destination first.
  bool startDownloadFile(const std::shared_ptr<QXRecordFile>& file, int fileType);
  // Ends the download. A complete one (its progress finished) replaces the
  // file at the record file's download destination atomically and returns
  // that path; a failed or cancelled one keeps what arrived beside it under
  // an unused "<name>.partial" name and returns empty, so a partial file
  // never takes the place of a complete one. Empty when nothing ran.
  QString stopDownload();
  bool isDownloading() const;
  std::shared_ptr<QXRecordFile> downloadFile() const;
  QXFileProgress& downloadProgress() const;
  QXFileProgress& downloadCutProgress() const;
  // Commands 2096 (start) and 2147 (progress); YES when the event was one.
  bool handleDownloadEvent(const DEVICE_STATUS_DESC& event);
  // Plain SDK record callback of downloads; context: the maker.
  static void downloadFrameCallback(MEDIA_FRAME_DESC* frame, void* context);
  // ---- end of download ----
  // ---- Record days and playback seek (QXDeviceRecordDays.cpp) ----
  // The playback calendar's request: the cached table becomes all zeros,
  // then a get of 2102 for the whole device carries the request (its period
  // and asked channels). NO for null or when the SDK refuses it.
  bool remoteGetRecFileDaysByChannel(const tagQX_RECORD_DAYS* request);
  // Event 2102 (SDK thread): a successful answer of the full size becomes
  // the cached table and "PlaybackRecordDaysResponseNotification" is posted
  // on this thread; anything else leaves the table as it is.
  void handleRecFileDaysGetCallback(const DEVICE_STATUS_DESC& event);
  // A copy of the cached table; none before the first request.
  std::optional<tagQX_RECORD_DAYS> recordFileDays() const;
  void setRecordFileDays(const tagQX_RECORD_DAYS* days);
  // Moves every open playback of the device to the time (device's queue).
  // NO when not logged in, for null, or once the device refused seeking;
  // YES without traffic for the time of the last successful seek.
  bool playbackSeekTo(const QXDateComponents* time);
  std::optional<QXDateComponents> playbackSeekTime() const;

 private:
  mutable std::mutex recordDaysLock_;  // guards the two fields below
  std::optional<tagQX_RECORD_DAYS> recordFileDays_;
  std::optional<QXDateComponents> playbackSeekTime_;

 public:
  // ---- end of record days and playback seek ----

  // Archived form (keys "Identify", "Name", "Channels", "Type", ...). The
  // password is never written, except an old file's "Pass" that the secret
  // store has not taken yet.
  QJsonObject encode() const;
  // legacyPass receives an old file's "Pass" when there is one.
  static QXDevicePtr decode(const QJsonObject& object, std::optional<QString>* legacyPass);

  // What the secret store holds for this device, as far as the manager knows.
  std::optional<QString> storedPass() const;
  void setStoredPass(std::optional<QString> pass);
  bool legacyPassPending() const;
  void setLegacyPassPending(bool pending);
  // A password the user chose to keep for this run only (the secret store
  // could not take it): writes of the file do not try to store it again.
  std::optional<QString> unsavedPass() const;
  void setUnsavedPass(std::optional<QString> pass);
  // The password and what the store holds, read or set together, so that a
  // write of the file never sees one changed without the other.
  struct PassState {
    QString pass;
    std::optional<QString> stored, unsaved;
    bool legacyPending = false;
    // Whether the secret store lacks this password. A device loaded from the
    // file has none and none stored until its look-up ends: storing that
    // empty one would wipe the store's entry.
    bool storeNeeded() const {
      if (legacyPending) return true;
      if (stored == pass || unsaved == pass) return false;
      return !(pass.isEmpty() && !stored);
    }
  };
  PassState passState() const;
  void setPassAndStoredPass(const QString& pass);

 signals:
  // On the thread that changed the state (the device's queue).
  void deviceStatusChanged(int status);
  // A settings result for the device (cmd, result, channel); its payload is
  // gone after the call.
  void settingEventArrived(int cmd, int result, int channel);

 private:
  explicit QXDevice(QString identify);
  // What the device file keeps of the login's records. Under lock_.
  struct FiledAbilities {
    int deviceType;
    bool supportRF, supportPush;
    bool operator==(const FiledAbilities&) const = default;
  };
  FiledAbilities filedAbilitiesLocked() const;
  void statusChanged(QXDeviceStatus status);
  void assertOnQueue() const;
  bool configGet(int32_t cmd, int32_t channel, uint32_t length);
  QXChannelPtr makeChannel(int index);

  // File transfers (QXDeviceTransfers.cpp): shared with their watch.
  std::shared_ptr<QXDeviceTransferState> transfers_ = qxMakeDeviceTransferState();
  void startTransferWatch();
  // Download (QXDeviceDownload.cpp): its own lock, shared with nothing else.
  std::shared_ptr<QXDeviceDownloadState> download_ = qxMakeDeviceDownloadState();

  const QString identify_;
  std::unique_ptr<SurveillanceDevice> surveillance_;
  QXDeviceContext context_;

  std::atomic<bool> openQueued_{false};
  std::once_flag queueOnce_;
  std::unique_ptr<DispatchQueue> queue_;
  // GUI thread only; let go after the queue, whose answers it may still get.
  std::unique_ptr<QXDeviceWork, QXDeviceWorkDeleter> work_;

  // Held by login and logout for their whole run.
  std::recursive_mutex loginLock_;
  // Guards every field below.
  mutable std::recursive_mutex lock_;
  QString name_;
  std::vector<QXChannelPtr> channels_;
  int connectType_ = 1;
  bool isLocal_ = false;
  QString email_, uid_, mac_, host_, port_, user_, pass_;
  bool isNotSupportSeek_ = false;
  bool push_ = false;
  int pushHandle_ = -1;
  QString pushUIDKey_;
  int armType_ = 0;
  tagQX_DEVICE_INFO deviceInfo_{};
  tagQX_ABILITY_INFO abilityInfo_{};
  std::unique_ptr<tagQX_ENC_PROFILE_TABLE> encTable_;
  QXChannelTable channelInfoTable_{};
  std::optional<QString> storedPass_;
  std::optional<QString> unsavedPass_;
  bool legacyPassPending_ = false;
};

// Says that a settings request of some device or channel has ended
// (answered or timed out), from any thread; its status says how. Those who
// wait look again at their own requests. One for the process, never
// destroyed, so that a deadline firing after its device has gone holds
// nothing of it.
class QXRemoteConfigEnds : public QObject {
  Q_OBJECT
 public:
  static QXRemoteConfigEnds& shared();
 signals:
  void ended();
};

// What the settings contexts call when a request ends.
std::function<void()> qxRemoteConfigEndNotifier();

// The device of a notification's "key.device", or null.
QXDevicePtr deviceFromUserInfo(const QVariantMap& userInfo);
QVariantMap userInfoWithDevice(const QXDevicePtr& device);
