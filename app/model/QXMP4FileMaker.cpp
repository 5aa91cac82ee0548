#include "QXMP4FileMaker.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <climits>
#include <cstring>

#include "QXModelLog.h"
#include "QXModelServices.h"
#include "XdgFolders.h"

namespace {

// The library refuses larger frames.
constexpr uint32_t kMaxFrameBytes = 0x200000;
constexpr uint32_t kAdtsHeaderBytes = 7;
constexpr uint32_t kMaxSamplingFrequencyIndex = 12;

}  // namespace

QXMP4FileMaker::QXMP4FileMaker() = default;

QXMP4FileMaker::~QXMP4FileMaker() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
}

QString QXMP4FileMaker::timeStringForDate(const QDateTime& date) {
  if (!date.isValid()) return QString();
  return date.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

void QXMP4FileMaker::setOwner(std::weak_ptr<QObject> owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = std::move(owner);
}

std::shared_ptr<QObject> QXMP4FileMaker::owner() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return owner_.lock();
}

void QXMP4FileMaker::setTemporaryFolder(const QString& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  temporaryFolder_ = folder;
}

namespace {
constexpr const char* kLabelAttribute = "user.tessarin.source";
constexpr size_t kMaxLabel = 1024;
}  // namespace

void QXMP4FileMaker::setSourceLabel(const SourceLabel& label) {
  std::lock_guard<std::mutex> lock(mutex_);
  label_ = label;
}

// "<1 for a single camera, else 0> <channel index> <device name>", in UTF-8.
std::optional<QXMP4FileMaker::SourceLabel> QXMP4FileMaker::sourceLabelOf(const QString& path) {
  char buf[kMaxLabel];
  const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), kLabelAttribute, buf, sizeof buf);
  if (n <= 0) return std::nullopt;
  const QString text = QString::fromUtf8(buf, qsizetype(n));
  const qsizetype first = text.indexOf(QLatin1Char(' '));
  const qsizetype second = first < 0 ? -1 : text.indexOf(QLatin1Char(' '), first + 1);
  if (second < 0) return std::nullopt;
  bool okIpc = false, okChannel = false;
  const int ipc = text.left(first).toInt(&okIpc);
  const int channel = text.mid(first + 1, second - first - 1).toInt(&okChannel);
  if (!okIpc || !okChannel || (ipc != 0 && ipc != 1) || channel < 0 || channel > 255) return std::nullopt;
  SourceLabel label;
  label.isIPC = ipc == 1;
  label.channelIndex = channel;
  label.deviceName = text.mid(second + 1);
  if (label.deviceName.isEmpty()) return std::nullopt;
  return label;
}

void QXMP4FileMaker::setClock(Clock clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  clock_ = std::move(clock);
}

QDateTime QXMP4FileMaker::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

int QXMP4FileMaker::startFileMakerWidthFrameDesc(const MEDIA_FRAME_DESC* desc) {
  if (desc == nullptr || desc->width == 0 || desc->height == 0 || desc->frameRate == 0) return -1;
  // Read before the lock: the services are the application's code.
  QString folder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folder = temporaryFolder_;
  }
  if (folder.isEmpty()) folder = QXModelServices::current().tempFilesFolderPath();

  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
  width_ = int(desc->width);
  height_ = int(desc->height);
  frameRate_ = int(desc->frameRate);
  hasAAC_ = desc->hasAAC != 0;
  sampleRate_ = int(desc->audioRate);
  profile_ = desc->aacProfile;
  failed_ = false;
  qCInfo(lcModel, ">>>>>> startRecordWidthHeaderData width(%d) height(%d) frameRate(%d)", width_, height_,
         frameRate_);

  XdgFolders::makeFolder(folder);
  outputPath_ = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                QStringLiteral(".mp4");
  startDate_ = now();
  qCInfo(lcModel) << "Start make mp4 file :" << outputPath_;

  // An index outside the table would give the audio track a broken rate:
  // such a stream is recorded without sound.
  hasAudio_ = desc->hasAAC != 0 && desc->audioRate != 0 && desc->audioRate <= kMaxSamplingFrequencyIndex;
  uint32_t aacProfile = hasAudio_ ? desc->aacProfile : 1;
  uint32_t index = hasAudio_ ? desc->audioRate : 8;
  uint32_t channels = desc->channels >= 1 && desc->channels <= 7 ? desc->channels : 1;
  uint32_t flags = desc->version > 1001 ? uint32_t(QX_FLAG_WR_COPY) : uint32_t(QX_FLAG_WR_COPY | QX_FLAG_SPLIT_SLICES);
  // The path's own bytes, as the file system names it.
  QByteArray nativePath = QFile::encodeName(outputPath_);
  fd_ = qx_mp4_open(nativePath.constData(), desc->width, desc->height, desc->frameRate, aacProfile, index, channels,
                    flags, hasAudio_ ? 1 : 0);
  if (fd_ == nullptr) qCWarning(lcModel) << "Cannot make mp4 file" << outputPath_;
  if (fd_ != nullptr && label_) {
    const QByteArray text = QByteArray::number(label_->isIPC ? 1 : 0) + ' ' + QByteArray::number(label_->channelIndex) +
                            ' ' + label_->deviceName.toUtf8().left(int(kMaxLabel) - 16);
    // Without the attribute a leftover is filed under a neutral name.
    if (::lsetxattr(nativePath.constData(), kLabelAttribute, text.constData(), size_t(text.size()), 0) != 0)
      qCInfo(lcModel) << "the recording carries no source label:" << std::strerror(errno);
  }
  firstTimestamp_ = desc->timestamp;
  return 0;
}

QXMP4FileMaker::WriteResult QXMP4FileMaker::writeFrameWithDesc(const MEDIA_FRAME_DESC* desc) {
  if (desc == nullptr) return kNotWritten;
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ == nullptr) return kNotWritten;
  int frameType;
  const uint8_t* data = desc->data;
  uint32_t length = desc->length;
  switch (desc->type) {
    case MEDIA_FRAME_AAC:
      if (!hasAudio_ || length <= kAdtsHeaderBytes) return kNotWritten;
      frameType = QX_MP4_FRAME_AUDIO;
      data += kAdtsHeaderBytes;
      length -= kAdtsHeaderBytes;
      break;
    case MEDIA_FRAME_VIDEO:
    case MEDIA_FRAME_VIDEO | MEDIA_FRAME_LIVE:
      frameType = QX_MP4_FRAME_VIDEO;
      break;
    case MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY:
    case MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY | MEDIA_FRAME_LIVE:
      frameType = QX_MP4_FRAME_KEY;
      break;
    default:
      qCDebug(lcModel, "unknow type %u", desc->type);
      return kNotWritten;
  }
  if (data == nullptr || length == 0 || length >= kMaxFrameBytes) return kNotWritten;
  // Times count from the file's first frame plus 1 ms: the library takes
  // only times above 0 as a signed 32-bit value, and device clocks can
  // start at 0 or lie anywhere in the 32-bit range. Only differences reach
  // the file. A time before the file's start (a restarted stream) is dropped.
  int64_t relative = desc->timestamp - firstTimestamp_;
  if (relative < 0 || relative >= INT32_MAX) return kNotWritten;
  if (qx_mp4_write(fd_, frameType, data, int(length), uint32_t(relative + 1)) == 0) return kWritten;
  // Frames the library would refuse for their arguments are filtered above;
  // what is left is a stream it cannot take or an output that failed. Both
  // end this file with what it holds, rather than write into a broken one.
  qCWarning(lcModel) << "Cannot write mp4 file, ending it:" << outputPath_;
  failed_ = true;
  closeLocked();
  return kFileEnded;
}

void QXMP4FileMaker::stopFileMaker() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
}

void QXMP4FileMaker::closeLocked() {
  if (fd_ != nullptr) {
    if (qx_mp4_close(fd_) != 0) {
      failed_ = true;
      qCWarning(lcModel) << "Writing mp4 file failed:" << outputPath_;
    }
    fd_ = nullptr;
    qCInfo(lcModel) << "End make mp4 file :" << outputPath_;
    // No picture reached the file (stopped before the key frame was taken):
    // the empty file is no recording and would not play.
    QByteArray path = QFile::encodeName(outputPath_);
    struct stat st {};
    if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path.constData());
  }
}

bool QXMP4FileMaker::isStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ != nullptr;
}
bool QXMP4FileMaker::lastFileFailed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}
QString QXMP4FileMaker::outputPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy of its own: the media thread replaces outputPath_ while the
  // caller's copy lives on, and the two never share a string's count.
  return QString(outputPath_.constData(), outputPath_.size());
}
QDateTime QXMP4FileMaker::startDate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return startDate_;
}
QString QXMP4FileMaker::startString() const { return timeStringForDate(startDate()); }
int QXMP4FileMaker::width() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return width_;
}
int QXMP4FileMaker::height() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return height_;
}
int QXMP4FileMaker::frameRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frameRate_;
}
bool QXMP4FileMaker::hasAAC() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hasAAC_;
}
int QXMP4FileMaker::sampleRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sampleRate_;
}
int QXMP4FileMaker::profile() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return profile_;
}
