// The user's local preferences as the application delegate keeps them: the
// auto-add settings of the LAN search, the snapshot, download and record
// folders with their bookmarks, the support and temporary folders, volume
// sizes and the local-record settings dictionary. Nothing is cached: every
// value is read from the settings file (or the secret store) when asked, so
// a value written by one window is seen at once by every other reader, and
// two objects of this class are the same settings. The model reaches it
// through QXModelServices.
//
// Thread use: any thread (the model's timers and recorders, the LAN search
// thread). The one-key setters of the local-record dictionary take a
// process-wide lock around their read-modify-write. The auto-add password's
// getter and setter wait on the keyring, which may ask its user: the GUI
// thread uses their asynchronous forms instead.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>

#include "QXModelServices.h"
#include "SecretStore.h"

// The local-record week schedule: 7 days of 24 hourly cells, day by day,
// hour 0 first; 0 scheduled recording, 1 recording on motion, -1 none.
struct QXLocalRecordTimeTable {
  int32_t iTimeTable[7][24];
};

class AppDelegateSettings : public QXModelServices {
 public:
  // Keys of the settings file, written exactly so.
  static constexpr const char* kIsAutoAddDevicesKey = "QalvexIsAutoAddDevicesKey";
  static constexpr const char* kUsernameForAutoAddKey = "QalvexUsernameForAutoAddKey";
  // Where earlier versions kept the auto-add password in the clear; moved
  // into the secret store on the first read and removed once it is there.
  static constexpr const char* kLegacyPasswordForAutoAddKey = "QalvexPasswordForAutoAddKey";
  static constexpr const char* kSnapFileFolderKey = "QalvexSnapFileFolder";
  static constexpr const char* kSnapFolderBookmarkKey = "QalvexSnapFolderBookmark";
  static constexpr const char* kDownloadFileFolderKey = "QalvexDownloadFileFolder";
  static constexpr const char* kDownloadFolderBookmarkKey = "QalvexDownloadFolderBookmark";
  static constexpr const char* kRecordFileFolderKey = "QalvexRecrodFileFolder";
  static constexpr const char* kRecordFolderBookmarkKey = "QalvexRecrodFolderBookmark";
  static constexpr const char* kLocalRecordSettingsKey = "LocalRecordSettingsDictionaryKey";
  // The address of the help web page; empty unless set.
  static constexpr const char* kHelpWebpageURLKey = "QalvexHelpWebpageURLKey";

  // Keys of the local-record dictionary.
  static constexpr const char* kEnableLocalRecord = "enableLocalRecord";
  static constexpr const char* kFileDuration = "fileDuration";
  static constexpr const char* kFolderSize = "folderSize";
  static constexpr const char* kSpaceWarning = "spaceWarning";
  static constexpr const char* kStreamType = "streamType";
  static constexpr const char* kPostRecordTime = "postRecordTime";
  static constexpr const char* kTimeTable = "timeTable";
  static constexpr int kTimeTableCells = 7 * 24;

  // displayName names the folders under Downloads; empty: the application's
  // display name.
  explicit AppDelegateSettings(QString displayName = {});

  QString displayName() const { return displayName_; }

  // Told (on the calling thread) when the secret store refused a password;
  // the text never holds the password. Default: a log line.
  using SecretStoreFailure = std::function<void(const QString& message)>;
  void setSecretStoreFailureHandler(SecretStoreFailure handler) { secretStoreFailed_ = std::move(handler); }
  static const char* secretStoreUnavailableMessage();

  // Auto-add. Off unless the user turned it on: auto-add offers the
  // auto-add credentials to whatever answers the LAN search.
  bool isAutoAddDevice() const override;
  void setIsAutoAddDevice(bool on) const;
  QString usernameForAutoAdd() const override;  // "admin" when unset
  void setUsernameForAutoAdd(const QString& name) const;  // a null string is ignored
  QString passwordForAutoAdd() const override;  // "" when unset
  // False (and the failure handler told) when the secret store did not take
  // it; the password is then stored nowhere. A null string is ignored.
  bool setPasswordForAutoAdd(const QString& password) const;
  // The same on the secret store's queue, for the windows: done runs on the
  // GUI thread. The look-up moves an earlier version's clear copy as the
  // getter does. A store that was refused leaves the stored password as it
  // was and tells done why (the failure handler is not called: the window
  // shows it); a null string is ignored and done not called.
  using PasswordFound = std::function<void(const QString& password)>;
  void lookUpPasswordForAutoAdd(PasswordFound done) const;
  using PasswordStored = std::function<void(const SecretStoreResult& result)>;
  void storePasswordForAutoAdd(const QString& password, PasswordStored done) const;

  QString defaultDeviceName() const override;

  // Folders. The defaults lie in Downloads/<display name> and are made each
  // time they are asked for; a stored folder is returned as stored.
  QString snapPath() const;
  QString downloadPath() const override;
  QString recordPath() const override;
  QString snapDefaultPath() const;
  QString downloadDefaultPath() const;
  QString recordDefaultPath() const;
  // Bookmarks are the folders' paths: no sandbox grants access here. The
  // setters store a bookmark only for an existing folder (else the old one
  // stays) and always store the path.
  void setSnapPath(const QString& path) const;
  void setDownloadPath(const QString& path) const;
  void setRecordPath(const QString& path) const;
  // "Reopens" the three bookmarks, snapshot, record, download: the folders
  // that still exist, in that order; missing or stale ones are skipped.
  QStringList startAccessingSecurityFolders() const;

  QString recordFolderPathForToday() const override;  // recordPath + "/yyyyMMdd", not made
  QString cachFilesFolderPath() const override;       // the XDG data folder of the application
  QString tempFilesFolderPath() const override;       // cachFilesFolderPath + "/TEMPFILES"
  void makedirectory(const QString& path) const override;
  // Bytes of the volume holding the folder (the Documents folder for an
  // empty path); 0 when it is not an existing folder or cannot be asked.
  uint64_t getFileSystemFreeSize(const QString& path) const override;
  uint64_t getFileSystemSize(const QString& path) const;

  // The help page address, and whether it may be opened (http or https
  // with a host).
  QString helpWebpageURL() const;
  void setHelpWebpageURL(const QString& url) const;
  static bool isOpenableHelpURL(const QString& url);

  // Local-record settings: the stored dictionary, else the defaults. The
  // getters check what they read (QXLocalRecordSettings::fromVariantMap): a
  // key the dictionary lacks, or a value of the wrong type or out of range,
  // reads as the default.
  QVariantMap localRecordSettings() const;
  void setLocalRecordSettings(const QVariantMap& settings) const;  // whole, flushed at once
  static QVariantMap localRecordDefaultSettings();

  bool enableLocalRecord() const;
  int64_t fileDurationOfLocalRecord() const;
  int64_t folderSizeOfLocalRecord() const;
  int64_t spaceWarningOfLocalRecord() const;
  int32_t streamTypeOfLocalRecord() const;
  int64_t postRecordTimeOfLocalRecord() const;
  // Cells the stored array lacks, and entries other than -1, 0 and 1, read
  // as -1 (no recording); entries past 168 are ignored.
  QXLocalRecordTimeTable timeTableOfLocalRecord() const;

  static int64_t enableOfDefaultLocalRecord();
  static int64_t fileDurationOfDefaultLocalRecord();
  static int64_t folderSizeOfDefaultLocalRecord();
  static int64_t spaceWarningOfDefaultLocalRecord();
  static int32_t streamTypeOfDefaultLocalRecord();
  static int64_t postRecordTimeOfDefaultLocalRecord();
  static QXLocalRecordTimeTable timeTableOfDefaultLocalRecord();

  // Each replaces its one key of the stored dictionary (or of the defaults
  // when none is stored) and stores the whole; missing keys stay missing.
  void setEnableOfLocalRecord(bool on) const;
  void setFileDurationOfLocalRecord(int64_t minutes) const;
  void setFolderSizeOfLocalRecord(int64_t gigabytes) const;
  void setSpaceWarningOfLocalRecord(int64_t gigabytes) const;
  void setStreamTypeOfLocalRecord(int32_t streamType) const;
  void setPostRecordTimeOfLocalRecord(int64_t seconds) const;
  void setTimeTableOfLocalRecord(QXLocalRecordTimeTable table) const;

  static QXLocalRecordTimeTable timeTableFromList(const QVariantList& list);
  static QVariantList listFromTimeTable(const QXLocalRecordTimeTable& table);

 private:
  void setFolderPath(const char* pathKey, const char* bookmarkKey, const QString& path) const;
  void setLocalRecordValue(const char* key, const QVariant& value) const;
  void reportSecretStoreFailure(const QString& message) const;

  QString displayName_;
  SecretStoreFailure secretStoreFailed_;
};
