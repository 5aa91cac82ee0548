// The download of one recording: the SDK fetches it by name into
// "DownloadTempFile"; for file type 0 it replays the stream as record frames
// into an MP4 maker. Events 2096 and 2147 drive the download progress, and the
// stop files the result: only a complete download reaches the destination
// (replacing what was there in one rename); what a failed or cancelled one
// brought is kept beside it under a name of its own.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "QXDevice.h"
#include "QXMP4FileMaker.h"
#include "QXModelLog.h"
#include "QXModelStartup.h"
#include "QXModelServices.h"
#include "QXRecordFile.h"
#include "QXRecordFileNames.h"
#include "XdgFolders.h"

namespace {

constexpr int32_t kDownloadStart = 2096, kDownloadProgress = 2147;
constexpr size_t kProgressRecord = 536, kTotalAt = 520, kCurrentAt = 528;
constexpr int kMaxPartialCounter = 1000;

QString tempFilePath() { return QXModelServices::current().tempFilesFolderPath() + QStringLiteral("/DownloadTempFile"); }

// Moves source onto dest, replacing a file there in one step; across file
// systems through a synced copy in dest's folder. Empty error on success.
QString replaceFile(const QString& source, const QString& dest) {
  const QByteArray src = QFile::encodeName(source), dst = QFile::encodeName(dest);
  if (::rename(src.constData(), dst.constData()) == 0) return QString();
  if (errno != EXDEV) return QString::fromLocal8Bit(std::strerror(errno));
  QString error;
  const QString copy = QXRecordFileNames::copyIntoFolder(source, QFileInfo(dest).absolutePath(), &error);
  if (copy.isEmpty()) return error;
  const QByteArray part = QFile::encodeName(copy);
  if (::rename(part.constData(), dst.constData()) != 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    ::unlink(part.constData());
    return error;
  }
  ::unlink(src.constData());
  return QString();
}

// Moves source into dest's folder as "<base>.partial<-n>.<ext>", never over
// an existing file. The path, or empty.
QString keepBeside(const QString& source, const QString& dest) {
  const QFileInfo d(dest);
  const QString folder = d.absolutePath();
  const QByteArray src = QFile::encodeName(source);
  QString copy;
  for (int n = 1; n <= kMaxPartialCounter; ++n) {
    const QString name = d.completeBaseName() + QStringLiteral(".partial") +
                         (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + QStringLiteral(".") + d.suffix();
    const QString path = QXRecordFileNames::pathInFolder(folder, name);
    if (path.isEmpty()) return QString();
    const QByteArray to = QFile::encodeName(path);
    const QByteArray from = copy.isEmpty() ? src : QFile::encodeName(copy);
    if (::link(from.constData(), to.constData()) == 0) {
      ::unlink(from.constData());
      if (!copy.isEmpty()) ::unlink(src.constData());
      return path;
    }
    if (errno == EEXIST) continue;
    if (errno != EXDEV || !copy.isEmpty()) break;
    copy = QXRecordFileNames::copyIntoFolder(source, folder);
    if (copy.isEmpty()) return QString();
    --n;  // the same name again, now from the copy
  }
  if (!copy.isEmpty()) ::unlink(QFile::encodeName(copy).constData());
  return QString();
}

}  // namespace

struct QXDeviceDownloadState {
  QXFileProgress progress, cutProgress;
  // Guards the fields below; never held by the frame callback or the events.
  std::recursive_mutex mutex;
  std::shared_ptr<QXMP4FileMaker> maker;
  std::shared_ptr<QXRecordFile> file;
  int fileType = 0;
  std::atomic<QXMP4FileMaker*> running{nullptr};  // the maker frames may reach
  std::atomic<bool> broken{false};                 // the MP4 could not take the stream
};

std::shared_ptr<QXDeviceDownloadState> qxMakeDeviceDownloadState() { return std::make_shared<QXDeviceDownloadState>(); }

QXFileProgress& QXDevice::downloadProgress() const { return download_->progress; }
QXFileProgress& QXDevice::downloadCutProgress() const { return download_->cutProgress; }

bool QXDevice::isDownloading() const {
  std::lock_guard<std::recursive_mutex> l(download_->mutex);
  return download_->maker != nullptr;
}

std::shared_ptr<QXRecordFile> QXDevice::downloadFile() const {
  std::lock_guard<std::recursive_mutex> l(download_->mutex);
  return download_->file;
}

bool QXDevice::startDownloadFile(const std::shared_ptr<QXRecordFile>& file, int fileType) {
  QXDeviceDownloadState& d = *download_;
  std::lock_guard<std::recursive_mutex> l(d.mutex);
  if (d.maker || !isOpened() || !file) return false;
  const QString temp = QXModelServices::current().tempFilesFolderPath();
  if (!XdgFolders::makeFolder(temp)) {
    qCWarning(lcModel) << "Download: cannot make the temporary folder" << temp;
    return false;
  }
  auto maker = std::make_shared<QXMP4FileMaker>();
  maker->setOwner(std::static_pointer_cast<QObject>(shared_from_this()));
  d.maker = maker;
  d.fileType = fileType;
  d.broken = false;
  d.running = maker.get();
  const QByteArray name = file->rawName();
  const QByteArray path = tempFilePath().toUtf8();
  const int r = surveillance_->startDownload(name.constData(), path.constData(), uint32_t(fileType),
                                             &QXDevice::downloadFrameCallback, maker.get());
  if (r < 0) {
    d.running = nullptr;
    d.maker.reset();
    d.file.reset();
    return false;
  }
  d.file = file;
  return true;
}

QString QXDevice::stopDownload() {
  QXDeviceDownloadState& d = *download_;
  std::lock_guard<std::recursive_mutex> l(d.mutex);
  if (!d.maker) return QString();
  // The SDK first: once it returns no frame reaches the maker any more.
  surveillance_->stopDownload();
  d.running = nullptr;
  d.maker->stopFileMaker();
  qxModelNoteStreamEnded();
  std::shared_ptr<QXMP4FileMaker> maker = std::move(d.maker);
  std::shared_ptr<QXRecordFile> file = std::move(d.file);
  d.maker.reset();
  d.file.reset();
  if (!file) return QString();

  QString source;
  if (d.fileType == 0) {
    if (!maker->outputPath().isEmpty() && QFileInfo::exists(maker->outputPath())) source = maker->outputPath();
  } else if (d.fileType == 1 || d.fileType == 2) {
    source = tempFilePath();
  }
  const QString dest = file->downloadDestination();
  if (source.isEmpty() || dest.isEmpty()) return QString();
  if (!XdgFolders::makeFolder(QFileInfo(dest).absolutePath())) {
    qCWarning(lcModel) << "Download: cannot make the folder of" << dest;
    return QString();
  }
  const bool complete = d.progress.status() == QXFileProgress::StatusFinished && !d.broken.load() &&
                        !maker->lastFileFailed();
  if (!complete) {
    const QString kept = keepBeside(source, dest);
    qCInfo(lcModel) << "Download incomplete, kept as" << kept;
    return QString();
  }
  const QString error = replaceFile(source, dest);
  if (!error.isEmpty()) {
    qCWarning(lcModel) << "Download: cannot move the file to" << dest << error;
    return QString();
  }
  qCInfo(lcModel).noquote() << QStringLiteral("Download File Success: %1").arg(dest);
  return dest;
}

bool QXDevice::handleDownloadEvent(const DEVICE_STATUS_DESC& e) {
  QXFileProgress& p = download_->progress;
  if (e.cmd == kDownloadStart) {
    if (e.result != 0) p.stopProgress(false);
    return true;
  }
  if (e.cmd != kDownloadProgress) return false;
  // A failure event is a failure, never the end of a complete download.
  if (e.result != 0) {
    p.stopProgress(false);
    return true;
  }
  if (e.data == nullptr || e.length != kProgressRecord) return true;
  int64_t total = 0, current = 0;
  std::memcpy(&total, static_cast<const uint8_t*>(e.data) + kTotalAt, sizeof total);
  std::memcpy(&current, static_cast<const uint8_t*>(e.data) + kCurrentAt, sizeof current);
  if (p.dstFileSize() != total) p.setDstFileSize(total);
  const int64_t size = p.dstFileSize();
  if (current < 1 || current > size) return true;
  p.setCurrentSize(current);
  if (current == size) p.stopProgress(true);
  return true;
}

void QXDevice::downloadFrameCallback(MEDIA_FRAME_DESC* frame, void* context) {
  auto* maker = static_cast<QXMP4FileMaker*>(context);
  if (frame == nullptr || maker == nullptr) return;
  std::shared_ptr<QObject> owner = maker->owner();
  auto* device = qobject_cast<QXDevice*>(owner.get());
  if (device == nullptr) return;
  QXDeviceDownloadState& d = *device->download_;
  if (d.running.load() != maker || d.broken.load()) return;
  constexpr uint32_t markers =
      MEDIA_FRAME_RECORD_START | MEDIA_FRAME_RECORD_STOP | MEDIA_FRAME_UNUSED_KIND | MEDIA_FRAME_END;
  if ((frame->type & markers) != 0 || (frame->type & (MEDIA_FRAME_VIDEO | MEDIA_FRAME_AAC)) == 0) return;
  const bool video = (frame->type & MEDIA_FRAME_VIDEO) != 0;
  if (video && (frame->type & MEDIA_FRAME_KEY) != 0) {
    if (!maker->isStarted()) {
      maker->startFileMakerWidthFrameDesc(frame);
    } else if (int(frame->width) != maker->width() || int(frame->height) != maker->height()) {
      // One file holds one picture size: the download cannot go on as one file.
      qCWarning(lcModel) << "Download: the picture size changed, the download fails";
      d.broken = true;
      maker->stopFileMaker();
      d.progress.stopProgress(false);
      return;
    }
  }
  if (!maker->isStarted()) return;
  if (maker->writeFrameWithDesc(frame) == QXMP4FileMaker::kFileEnded) {
    d.broken = true;
    d.progress.stopProgress(false);
  }
}
