// What the model needs of the application around it: the auto-add settings
// and the default texts. The application installs its own implementation at
// start-up; the default one reads the settings and the secret store.
//
// Thread use: any thread (the LAN search thread reads the auto-add values).
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class QXModelServices {
 public:
  virtual ~QXModelServices() = default;

  // "QalvexIsAutoAddDevicesKey": off unless the user turned it on, because
  // auto-add offers the auto-add password to whatever answers the search.
  virtual bool isAutoAddDevice() const;
  // "QalvexUsernameForAutoAddKey", "admin" when unset.
  virtual QString usernameForAutoAdd() const;
  // The auto-add password, from the secret store ("" when none).
  virtual QString passwordForAutoAdd() const;
  // The text of "common_default_device_name".
  virtual QString defaultDeviceName() const;

  // Folders. The record folder: "QalvexRecrodFileFolder", else
  // "Tessarin/Record" in the Downloads folder (made when read).
  virtual QString recordPath() const;
  // The record folder plus today's "yyyyMMdd" (local time); not made.
  virtual QString recordFolderPathForToday() const;
  // "QalvexDownloadFileFolder", else the Downloads folder (made when missing).
  virtual QString downloadPath() const;
  // "TEMPFILES" in the data folder: temporary MP4 and playback cache files.
  virtual QString tempFilesFolderPath() const;
  // The application's cache folder (made when read): the device log goes there.
  virtual QString cachFilesFolderPath() const;
  // Makes the folder and its parents; errors are ignored.
  virtual void makedirectory(const QString& path) const;
  // Free bytes of the volume holding the folder; 0 when it is not a folder.
  virtual uint64_t getFileSystemFreeSize(const QString& path) const;

  static QXModelServices& current();
  // The same, shared: for work on other threads, which may outlast the
  // installed services (a queued check still running as the process ends).
  static std::shared_ptr<QXModelServices> currentShared();
  static void install(std::shared_ptr<QXModelServices> services);  // null: the default

  static constexpr const char* kAutoAddPasswordAccount = "QalvexPasswordForAutoAddKey";
};
