#pragma once
// The registry of the user's devices and virtual devices, their display
// order, the live-view numbering of their channels, and the device file
// that stores them (under the XDG data folder, written atomically after
// every change). Passwords go to the secret store, one entry per identify,
// written only when they changed and removed with their device.
//
// Thread use: any thread. One lock guards the maps and the order; it is
// never held while a notification is posted, a file is written or the
// secret store is asked. File writes are serialised by a lock of their own.
// The one manager lives for the whole run on the GUI thread; its signals
// come on the thread of the change.
// The manager owns one serial queue for scheduled file writes, never joined
// (it lives to the end of the process). The secret store is asked only on
// the shared SecretStoreQueue (look-ups at the load on each device's
// queue), never on the caller's thread: a write or a removal made on the
// GUI thread does not wait on a keyring that asks its user.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "DispatchQueue.h"
#include "QXDevice.h"
#include "SecretStore.h"
#include "QXVirtualDevice.h"
#include "TimerSource.h"

class QXDeviceManager : public QObject {
  Q_OBJECT
 public:
  static QXDeviceManager& shared();
  static QXDeviceManager& sharedDeviceManager() { return shared(); }

  // Start-up: where the file lives (default: the XDG data folder) and the
  // store that holds the passwords (default: the secret service).
  void setUserDevicesMessageFolderPath(const QString& folder);
  void setSecretStore(std::shared_ptr<SecretStore> store);
  QString userDevicesMessageFolderPath() const;
  QString userDevicesMessageFilePath() const;

  // Loads the device file. A missing file is an empty list. Each device's
  // password is looked up on the device's queue, before anything else
  // queued there (its first login). Every entry that
  // reads whole is loaded; when some did not (or the file is foreign or too
  // damaged to find any), the result is false with lastLoadError(), and the
  // file as it was is kept as "devicesMessage.damaged" beside the list
  // (damagedCopyPath()); unreadDevices() names what was left out. A file that
  // cannot be opened at all (permissions) is left as it is, and the list is
  // then never written over it during the run.
  bool initAllUserDevices();
  QString lastLoadError() const;
  QString damagedCopyPath() const;
  QStringList unreadDevices() const;
  // Forgets every device without writing anything.
  void removeAllDevices();

  // Replaces the file atomically, then queues the store of the passwords
  // that changed on the secret store's queue; an old file's "Pass" stays in
  // the file until the store has taken it, and a moved one leaves the file
  // at the write that follows (scheduled by the store). False when the file
  // could not be written.
  bool writeUserDevicesMessageToFile();
  // The same on the manager's file queue, for callers that must not wait
  // for the disk (the SDK thread reporting a login, the device queues);
  // requests made before it runs share one write.
  void scheduleWriteUserDevicesMessageToFile();
  // Waits until the scheduled writes are done.
  void waitForScheduledWrites();
  // Waits until the secret store requests queued so far (also by the writes
  // queued so far) have run, and the writes they scheduled. Waits on the
  // keyring.
  void waitForSecretRequests();

  // For the windows, which must not wait on a keyring that may ask the
  // user: stores pass as the device's password on the secret queue and
  // calls done on the GUI thread with the outcome. Once the store took it,
  // the device's password is pass (setPassAndStoredPass(), on the queue, so
  // that no password store queued after this one writes an older password
  // over it); the file does not change. On a refusal nothing changes.
  using SecretStoreDone = std::function<void(const SecretStoreResult&)>;
  void storePassword(const QXDevicePtr& device, const QString& pass, SecretStoreDone done);
  // Removes the device's entry on the secret queue (nothing reports back).
  void removeStoredPassword(const QXDevicePtr& device);

  bool addDevice(const QXDevicePtr& device);
  bool addVirtualDevice(const std::shared_ptr<QXVirtualDevice>& device);
  // Posts "DeviceWillBeRemovedNotification", removes the device, writes the
  // file, queues the removal of its password and posts
  // "DeviceDidBeRemovedNotification"; both on the calling thread, object the
  // manager, {"key.device"}.
  bool deleteDevice(const QXDevicePtr& device);
  bool deleteVirtualDevice(const std::shared_ptr<QXVirtualDevice>& device);
  bool deleteDeviceWithIdentify(const QString& identify);
  bool deleteVirtualDeviceWithIdentify(const QString& identify);
  bool improveDevice(const QXDevicePtr& target, const QXDevice* source);
  bool improveDeviceWithIdentify(const QString& identify, const QXDevice* source);

  QXDevicePtr deviceWithIdentify(const QString& identify) const;
  std::shared_ptr<QXVirtualDevice> virtualDeviceWithIdentify(const QString& identify) const;
  bool containDeviceWithIdentify(const QString& identify) const;
  bool containVirtualDeviceWithIdentify(const QString& identify) const;
  bool containDevice(const QXDevice* device) const;
  bool containVirtualDevice(const QXVirtualDevice* device) const;
  QXDevicePtr deviceWithUID(const QString& uid) const;
  QXDevicePtr deviceWithPushHandle(int handle) const;
  // In display order; identifies missing from the order come last, in a
  // stable order.
  std::vector<QXDevicePtr> allDevices() const;
  // The same list, shared and never changed: sorted once per change of the
  // registry or the order, so a caller that reads it row by row pays
  // nothing per row. A change after the call makes a new list.
  using DeviceList = std::shared_ptr<const std::vector<QXDevicePtr>>;
  DeviceList sortedDevices() const;
  // Grows with every change of the registered devices or their order.
  uint64_t devicesGeneration() const;
  std::vector<std::shared_ptr<QXVirtualDevice>> allVirtualDevices() const;
  QStringList sortArray() const;

  void resetLiveChannelsIndex();
  void resetArmChannelsIndex();
  std::vector<QXDevicePtr> devicesShouldBeOpenedForPreview() const;
  std::vector<QXChannelPtr> channelsShouldBeOpenedForPreview() const;
  bool isShowArming() const { return isShowArming_.load(); }

  // A 1 s timer on the main thread copying the SDK's received bit rate.
  void startBitrateTimer();
  uint64_t currentBitrate() const { return currentBitrate_.load(); }

 private:
  QXDeviceManager();
  template <class T>
  std::vector<std::shared_ptr<T>> sorted(const std::map<QString, std::shared_ptr<T>>& map) const;
  // On the secret queue: stores the passwords that changed since the last
  // store; a moved old "Pass" schedules a write that drops it from the file.
  void storeChangedPasswords();
  void scheduleStoreChangedPasswords();
  bool storePasswordIfChanged(const QXDevicePtr& device, SecretStore& store);
  std::shared_ptr<SecretStore> secretStore() const;
  // Moves (whole damage) or copies (some entries lost) the file aside.
  void keepDamagedFile(const QString& path, const QString& reason, bool copy);

  // Under lock_, after every change of devices_ or sortArray_.
  void devicesChanged();

  mutable std::recursive_mutex lock_;
  std::map<QString, QXDevicePtr> devices_;
  uint64_t generation_ = 0;          // under lock_
  mutable DeviceList sortedCache_;   // under lock_; null until asked after a change
  std::map<QString, std::shared_ptr<QXVirtualDevice>> virtualDevices_;
  QStringList sortArray_;
  QString folder_;
  std::shared_ptr<SecretStore> store_;
  QString lastLoadError_;
  QString damagedCopyPath_;
  QStringList unreadDevices_;
  bool writesBlocked_ = false;  // a file we could not read or move aside is kept as it is

  bool writeNow();  // under writeMutex_
  DispatchQueue& fileQueue();
  std::once_flag fileQueueOnce_;
  std::unique_ptr<DispatchQueue> fileQueue_;
  std::atomic<bool> storeScheduled_{false};
  std::atomic<bool> writeScheduled_{false};
  std::mutex writeMutex_;
  std::atomic<uint64_t> writeRequests_{0};
  uint64_t writesDone_ = 0;  // requests covered by finished writes; under writeMutex_
  bool lastWriteOk_ = true;
  std::atomic<bool> isShowArming_{false};
  std::atomic<uint64_t> currentBitrate_{0};
  std::unique_ptr<TimerHandle> bitrateTimer_;
};
