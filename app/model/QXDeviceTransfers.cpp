// The device's file transfers: firmware upgrade, configuration export and
// import through the SDK's configuration set, followed by their progress and
// completion events, and the device log fetch, which its settings context
// follows.
// A transfer whose end event can no longer come (the connection went, or no
// event for too long) ends failed instead of running for ever.
#include <QByteArray>
#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "QXDevice.h"
#include "QXModelLog.h"
#include "QXModelServices.h"

namespace {

constexpr int32_t kUpgrade = 2091, kUpgradeProgress = 2131;
constexpr int32_t kExport = 2099, kExportProgress = 2136;
constexpr int32_t kImport = 2100, kImportProgress = 2137;
constexpr int32_t kGetLog = 2098;
constexpr int kSessionOk = QX_SESSION_OK;
constexpr size_t kPathField = 256;

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A path field must end within its 256 bytes: one that does not is refused, never read past.
bool pathEnds(const char* field) { return std::memchr(field, 0, kPathField) != nullptr; }

// The path as UTF-8 into a zeroed field; NO when it needs more than 255 bytes.
bool putPath(char* field, const QString& path) {
  const QByteArray utf8 = path.toUtf8();
  std::memset(field, 0, kPathField);
  if (utf8.isEmpty() || utf8.size() > int(kPathField - 1)) return false;
  std::memcpy(field, utf8.constData(), size_t(utf8.size()));
  return true;
}

uint32_t curSizeOf(const DEVICE_STATUS_DESC& e, uint64_t recordSize, size_t at) {
  if (e.data == nullptr || e.length != recordSize) return 0;
  uint32_t n = 0;
  std::memcpy(&n, static_cast<const uint8_t*>(e.data) + at, sizeof n);
  return n;
}

}  // namespace

struct QXDeviceTransferState {
  QXFileProgress upgrade, exportFile, import;
  // The last event (or the start) of each progress, on the watch's clock.
  std::atomic<int64_t> upgradeMs{0}, exportMs{0}, importMs{0};

  bool anyRunning() const {
    return upgrade.status() == QXFileProgress::StatusRunning || exportFile.status() == QXFileProgress::StatusRunning ||
           import.status() == QXFileProgress::StatusRunning;
  }
};

std::shared_ptr<QXDeviceTransferState> qxMakeDeviceTransferState() { return std::make_shared<QXDeviceTransferState>(); }

QXFileProgress& QXDevice::upgradeProgress() const { return transfers_->upgrade; }
QXFileProgress& QXDevice::exportProgress() const { return transfers_->exportFile; }
QXFileProgress& QXDevice::importProgress() const { return transfers_->import; }

QString QXDevice::logFilePath() { return QXModelServices::current().cachFilesFolderPath() + "/log.log"; }

namespace {

bool configSet(SurveillanceDevice& sdk, int32_t cmd, const void* record, size_t size) {
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof *param);
  param->channel = -1;
  param->cmd = cmd;
  param->length = int32_t(size);
  std::memcpy(param->data, record, size);
  return sdk.configSet(param.get()) >= 0;
}

}  // namespace

bool QXDevice::remoteUpgradeFirmware(const UPGRADE_FILE_INFO* info) {
  if (info == nullptr || !pathEnds(info->cSourceFileName)) return false;
  return configSet(*surveillance_, kUpgrade, info, sizeof *info);
}

bool QXDevice::remoteExportConfig(const FILE_TRANSFER_INFO* info) {
  if (info == nullptr || !pathEnds(info->cSourceFileName) || !pathEnds(info->cSaveFileName)) return false;
  return configSet(*surveillance_, kExport, info, sizeof *info);
}

bool QXDevice::remoteImportConfig(const FILE_TRANSFER_INFO* info) {
  if (info == nullptr || !pathEnds(info->cSourceFileName) || !pathEnds(info->cSaveFileName)) return false;
  return configSet(*surveillance_, kImport, info, sizeof *info);
}

bool QXDevice::startFirmwareUpgrade(const QString& path, bool upgradeConfig) {
  UPGRADE_FILE_INFO info;
  std::memset(&info, 0, sizeof info);
  const QFileInfo file(path);
  if (!putPath(info.cSourceFileName, path) || !file.isFile() || file.size() > int64_t(UINT32_MAX)) return false;
  info.iUpgradeConfig = upgradeConfig ? 1 : 0;
  info.uFileSize = uint32_t(file.size());
  if (!transfers_->upgrade.startProgressWithSourceFile(path, file.size())) return false;
  transfers_->upgradeMs.store(steadyMs());
  startTransferWatch();
  if (!remoteUpgradeFirmware(&info)) transfers_->upgrade.stopProgress(false);
  return true;
}

bool QXDevice::startConfigExport(const QString& path) {
  FILE_TRANSFER_INFO info;
  std::memset(&info, 0, sizeof info);
  if (!putPath(info.cSaveFileName, path)) return false;
  if (!transfers_->exportFile.startProgressWithDstFile(path)) return false;
  transfers_->exportMs.store(steadyMs());
  startTransferWatch();
  if (!remoteExportConfig(&info)) transfers_->exportFile.stopProgress(false);
  return true;
}

bool QXDevice::startConfigImport(const QString& path) {
  FILE_TRANSFER_INFO info;
  std::memset(&info, 0, sizeof info);
  const QFileInfo file(path);
  // An empty file is no configuration file.
  if (!putPath(info.cSourceFileName, path) || !file.isFile() || file.size() < 1 || file.size() > int64_t(UINT32_MAX))
    return false;
  info.uFileSize = uint32_t(file.size());
  if (!transfers_->import.startProgressWithSourceFile(path, file.size())) return false;
  transfers_->importMs.store(steadyMs());
  startTransferWatch();
  if (!remoteImportConfig(&info)) transfers_->import.stopProgress(false);
  return true;
}

bool QXDevice::startLogFetch() {
  FILE_TRANSFER_INFO info;
  std::memset(&info, 0, sizeof info);
  if (!putPath(info.cSaveFileName, logFilePath())) return false;
  return remoteGetLogFile(&info);
}

bool QXDevice::handleTransferEvent(const DEVICE_STATUS_DESC& e) {
  QXDeviceTransferState& t = *transfers_;
  switch (e.cmd) {
    case kUpgradeProgress:
    case kImportProgress: {
      const bool upgrade = e.cmd == kUpgradeProgress;
      QXFileProgress& p = upgrade ? t.upgrade : t.import;
      (upgrade ? t.upgradeMs : t.importMs).store(steadyMs());
      const uint32_t n = upgrade ? curSizeOf(e, sizeof(UPGRADE_FILE_INFO), offsetof(UPGRADE_FILE_INFO, uCurSize))
                                 : curSizeOf(e, sizeof(FILE_TRANSFER_INFO), offsetof(FILE_TRANSFER_INFO, uCurSize));
      if (e.result != kSessionOk || n == 0 || int64_t(n) > p.sourceFileSize()) return true;
      p.setCurrentSize(n);
      if (int64_t(n) == p.sourceFileSize()) p.stopProgress(true);
      return true;
    }
    case kUpgrade:
    case kImport: {
      QXFileProgress& p = e.cmd == kUpgrade ? t.upgrade : t.import;
      if (e.result != kSessionOk) {
        p.stopProgress(false);
      } else if (p.sourceFileSize() == 0) {
        // An empty file has no progress event that could finish it.
        p.stopProgress(true);
      }
      p.setDeviceResult(e.result);
      return true;
    }
    case kExportProgress: {
      t.exportMs.store(steadyMs());
      if (e.result != kSessionOk) return true;
      const int64_t n = curSizeOf(e, sizeof(FILE_TRANSFER_INFO), offsetof(FILE_TRANSFER_INFO, uCurSize));
      QXFileProgress& p = t.exportFile;
      // The size is not known before the end: the expected size stays one
      // byte ahead of what arrived.
      if (n > 0 && n < p.dstFileSize()) {
        p.setCurrentSize(n);
      } else if (n >= p.dstFileSize()) {
        p.setDstFileSize(n + 1);
        p.setCurrentSize(n);
      }
      return true;
    }
    case kExport: {
      QXFileProgress& p = t.exportFile;
      if (e.result == kSessionOk) {
        p.setDstFileSize(p.currentSize());
        p.stopProgress(true);
      } else {
        p.stopProgress(false);
      }
      return true;
    }
    default:
      return false;
  }
}

void QXDevice::failRunningTransfers() {
  QXDeviceTransferState& t = *transfers_;
  for (QXFileProgress* p : {&t.upgrade, &t.exportFile, &t.import}) p->stopProgress(false);
  // The fetch's answer went with the connection: it ends now as failed
  // rather than at its time-out. Only a fetch in flight takes the end.
  if (logFileStatus() == QXRemoteConfigStatusWriting) {
    DEVICE_STATUS_DESC lost{};
    lost.cmd = kGetLog;
    lost.result = QX_SESSION_FAILED;
    lost.channel = -1;
    handleGetLogFileCallback(lost);
  }
}

void QXDevice::failStalledTransfers(int64_t nowMs) {
  QXDeviceTransferState& t = *transfers_;
  const struct {
    QXFileProgress* progress;
    std::atomic<int64_t>* last;
  } rows[] = {{&t.upgrade, &t.upgradeMs}, {&t.exportFile, &t.exportMs}, {&t.import, &t.importMs}};
  for (const auto& r : rows) {
    if (r.progress->status() == QXFileProgress::StatusRunning && nowMs - r.last->load() >= kTransferStallMs) {
      qCWarning(lcModel, "file transfer without an answer for %lld ms: failed", (long long)(nowMs - r.last->load()));
      r.progress->stopProgress(false);
    }
  }
}

namespace {

// One thread for every device's transfers, woken once a second while any of
// them runs, so that a long upgrade holds no thread of the shared pool. The
// watch owns its thread: a new one is started after the last has left its
// loop and is joined first; stop() joins it.
class TransferWatch {
 public:
  static TransferWatch& shared() {
    // Never destroyed: a transfer may start while the process ends. Its
    // thread is joined by stop(): at the program's exit, or at the
    // process's exit for a process that did not stop it.
    static TransferWatch* w = [] {
      auto* watch = new TransferWatch;
      std::atexit([] { shared().stop(); });
      return watch;
    }();
    return *w;
  }

  void add(std::weak_ptr<QXDevice> device, std::shared_ptr<QXDeviceTransferState> state) {
    std::lock_guard<std::mutex> l(mutex_);
    for (const auto& item : items_)
      if (item.second == state) return;
    items_.emplace_back(std::move(device), std::move(state));
    if (running_ || stopping_) return;
    // The thread before has left its loop (running_ is cleared as its last
    // step under this lock), so the join is at most its return.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    std::thread thread;
    {
      std::lock_guard<std::mutex> l(mutex_);
      stopping_ = true;
      thread = std::move(thread_);
    }
    wake_.notify_all();
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> l(mutex_);
    items_.clear();
    running_ = false;
    stopping_ = false;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> l(mutex_);
    while (!items_.empty() && !stopping_) {
      if (wake_.wait_for(l, std::chrono::seconds(1), [this] { return stopping_; })) break;
      auto items = items_;
      l.unlock();
      for (auto& [weak, state] : items) {
        if (auto device = weak.lock()) device->failStalledTransfers(steadyMs());
      }
      items.clear();
      l.lock();
      // Decided under the lock: a transfer started meanwhile is either still
      // listed here or added again after.
      std::erase_if(items_, [](const auto& item) { return item.first.expired() || !item.second->anyRunning(); });
    }
    running_ = false;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::pair<std::weak_ptr<QXDevice>, std::shared_ptr<QXDeviceTransferState>>> items_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

void QXDevice::startTransferWatch() { TransferWatch::shared().add(weak_from_this(), transfers_); }

void QXDevice::stopTransferWatch() { TransferWatch::shared().stop(); }
