/*
 * Records a channel's live, local and playback streams into MP4 files, with one slot for each
 * kind. Starting puts a file maker into the slot and hands the SDK a bare pointer to it; the frame
 * callback then opens a file at a key frame and writes to it. Stopping ends the SDK stream,
 * finishes the file and moves it to the record folder, while a cut leaves slot and stream in place
 * for the next file. The recorder's mutex guards the slots, and the frame callback runs without
 * it. The channel's own recording members forward to a recorder made on first use.
 */
#include "QXChannelRecorder.h"

#include <QFile>

#include "QXChannel.h"
#include "QXDevice.h"
#include "QXMP4FileMaker.h"
#include "QXModelLog.h"
#include "QXModelServices.h"
#include "QXRecordFileNames.h"

namespace {

std::mutex gClockMutex;
// Replaces the system time for all recorders in the process; while it is empty, now() gives the
// current time.
QXChannelRecorder::Clock gClock;

// Frames that stop the SDK's streams or are neither pictures nor AAC.
constexpr uint32_t kMarkers = MEDIA_FRAME_RECORD_START | MEDIA_FRAME_RECORD_STOP | MEDIA_FRAME_UNUSED_KIND |
                              MEDIA_FRAME_END;

// True when the frame no longer fits the file being written, for example after a change from
// 1920x1080 to 1280x720. A change in the sound values alone counts as well.
bool parametersDiffer(const QXMP4FileMaker& m, const MEDIA_FRAME_DESC& f) {
  return m.width() != int(f.width) || m.height() != int(f.height) || m.frameRate() != int(f.frameRate) ||
         m.hasAAC() != (f.hasAAC != 0) || m.sampleRate() != int(f.audioRate) || m.profile() != int(f.aacProfile);
}

}  // namespace

QXChannelRecorder::QXChannelRecorder(QXChannel& channel) : channel_(channel) {}

// Works from what the slots stored and not from channel_, which is itself being destroyed. The SDK
// stream is ended before the maker is released, since the SDK holds a bare pointer to it. Files
// are finished here but not moved to the record folder.
QXChannelRecorder::~QXChannelRecorder() {
  for (int k = 0; k < 3; ++k) {
    Slot& s = slots_[size_t(k)];
    if (!s.maker) continue;
    if (auto d = s.device.lock()) {
      if (d->isOpened()) sdkStop(Kind(k), *d, s.channel);
    }
    s.maker->stopFileMaker();
  }
}

void QXChannelRecorder::setClock(Clock clock) {
  std::lock_guard<std::mutex> lock(gClockMutex);
  gClock = std::move(clock);
}

QDateTime QXChannelRecorder::now() {
  Clock c;
  {
    std::lock_guard<std::mutex> lock(gClockMutex);
    // Copied so that the clock runs outside the lock; one that itself called setClock would
    // otherwise block forever.
    c = gClock;
  }
  return c ? c() : QDateTime::currentDateTime();
}

bool QXChannelRecorder::start(Kind kind, int streamKind, bool needPreRecord) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Slot& s = slots_[size_t(kind)];
  // A running recording is kept as it is, and a different streamKind or needPreRecord is ignored.
  if (s.maker) return true;
  auto d = channel_.device();
  if (!d || !d->isOpened()) return false;
  if (kind == Live && channel_.previewStatus() != QXChannelStreamStatusOpened) return false;
  if (kind == Playback && channel_.playbackStatus() != QXChannelStreamStatusOpened) return false;

  auto maker = std::make_shared<QXMP4FileMaker>();
  // The callback finds the channel through this owner. A channel not held by a shared_ptr gives
  // none, and files ended inside the callback are then not moved.
  if (auto self = channel_.weak_from_this().lock()) maker->setOwner(std::shared_ptr<QObject>(self));
  maker->setClock(&QXChannelRecorder::now);
  maker->setSourceLabel({d->name(), d->isIPC(), channel_.index()});
  // The slot is filled before the SDK call, so the maker is already owned when the first frame
  // arrives. The index is kept because the channel's may change, and the stop must name the one
  // that was started.
  s.maker = maker;
  s.device = d;
  s.channel = channel_.index();
  SurveillanceDevice& sdk = d->surveillance();
  int result = -1;
  switch (kind) {
    case Live: result = sdk.liveRecordStart(s.channel, &QXChannelRecorder::recordFrameCallback, maker.get()); break;
    case Local:
      result = sdk.localRecordOpen(s.channel, uint32_t(streamKind), needPreRecord ? 1 : 0,
                                   &QXChannelRecorder::recordFrameCallback, maker.get());
      break;
    case Playback:
      result = sdk.playbackRecordStart(s.channel, &QXChannelRecorder::recordFrameCallback, maker.get());
      break;
  }
  if (result < 0) {
    s.maker.reset();
    return false;
  }
  return true;
}

// The caller has checked that the device is logged in.
void QXChannelRecorder::sdkStop(Kind kind, QXDevice& device, int channel) {
  SurveillanceDevice& sdk = device.surveillance();
  switch (kind) {
    case Live: sdk.liveRecordStop(channel); break;
    case Local: sdk.localRecordClose(channel); break;
    case Playback: sdk.playbackRecordStop(channel); break;
  }
}

QString QXChannelRecorder::stop(Kind kind) {
  std::shared_ptr<QXMP4FileMaker> kept;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Slot& s = slots_[size_t(kind)];
    // This second reference keeps the maker alive after the slot is emptied, so the file can be
    // moved without holding the mutex.
    kept = s.maker;
    auto d = s.device.lock();
    if (!d) d = channel_.device();
    // Also when nothing records: the SDK's stream may outlive a failed start.
    if (d && d->isOpened()) sdkStop(kind, *d, kept ? s.channel : channel_.index());
    if (kept) kept->stopFileMaker();
    s.maker.reset();
  }
  const QString dest = reposition(kept.get());
  // A file that could not be filed stays where it was made: say where.
  const QString left = dest.isEmpty() && kept && QFile::exists(kept->outputPath()) ? kept->outputPath() : QString();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Written on every stop, so a stop that leaves nothing behind clears the path of an earlier one.
  unfiled_[size_t(kind)] = left;
  return dest;
}

QString QXChannelRecorder::unfiledPath(Kind kind) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return unfiled_[size_t(kind)];
}

// The maker stays in its slot and the SDK stream keeps running. Frames are dropped from here until
// a key frame opens the next file.
void QXChannelRecorder::cut(Kind kind) {
  std::shared_ptr<QXMP4FileMaker> maker;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    maker = slots_[size_t(kind)].maker;
    if (!maker) return;
    maker->stopFileMaker();
  }
  reposition(maker.get());
}

// True from a successful start on, even while no key frame has come and no file exists yet.
bool QXChannelRecorder::isRecording(Kind kind) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return slots_[size_t(kind)].maker != nullptr;
}

bool QXChannelRecorder::isAnyRecording() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const Slot& s : slots_)
    if (s.maker) return true;
  return false;
}

QDateTime QXChannelRecorder::startDate(Kind kind) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const Slot& s = slots_[size_t(kind)];
  return s.maker ? s.maker->startDate() : QDateTime();
}

// Must not take mutex_: the frame callback comes through here, while stop() holds that mutex
// during the SDK stop. If that stop waits for a running callback, the two would block each other.
QString QXChannelRecorder::reposition(QXMP4FileMaker* maker) {
  if (maker == nullptr) return QString();
  const QString source = maker->outputPath();
  const QDateTime start = maker->startDate();
  // No path or start time means there is no file to move. A device that is gone does not prevent
  // filing; its name is then empty.
  if (source.isEmpty() || !start.isValid()) return QString();
  auto d = channel_.device();
  const QString name = d ? d->name() : QString();
  const bool isIPC = d ? d->isIPC() : false;
  QString error;
  const QString dest = QXRecordFileNames::fileRecording(source, QXModelServices::current().recordPath(), name, isIPC,
                                                        channel_.index(), start, now(), &error);
  if (dest.isEmpty() && QFile::exists(source))
    qCWarning(lcModel) << "Cannot file the recording" << source << ":" << error;
  return dest;
}

void QXChannelRecorder::recordFrameCallback(MEDIA_FRAME_DESC* frame, void* context) {
  auto* maker = static_cast<QXMP4FileMaker*>(context);
  if (frame == nullptr || maker == nullptr) return;
  // The type is a set of bits: one marker bit rejects a frame even if it also carries the video
  // bit.
  if ((frame->type & kMarkers) != 0 || (frame->type & (MEDIA_FRAME_VIDEO | MEDIA_FRAME_AAC)) == 0) return;
  // Holding the owner for the whole call keeps the channel from being destroyed while a file is
  // moved.
  std::shared_ptr<QObject> owner = maker->owner();
  auto* channel = qobject_cast<QXChannel*>(owner.get());
  const uint32_t key = MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY;
  // Both bits are required; testing for a nonzero result would take any video frame for a key
  // frame.
  if ((frame->type & key) == key) {
    if (maker->isStarted() && parametersDiffer(*maker, *frame)) {
      // New stream parameters: this file ends here, the next one starts
      // with this key frame.
      maker->stopFileMaker();
      // Has to come before the restart below, as the path and start time are read from the maker,
      // which is used again for the next file.
      if (channel) channel->repositionRecordFilesForFileMaker(maker);
    }
    if (!maker->isStarted()) maker->startFileMakerWidthFrameDesc(frame);
  }
  // Drops what comes before the first key frame: of picture, sound, key frame, picture, only the
  // last two are written.
  if (!maker->isStarted()) return;
  if (maker->writeFrameWithDesc(frame) == QXMP4FileMaker::kFileEnded) {
    qCWarning(lcModel) << "A recording ended on a write error:" << maker->outputPath();
    if (channel) channel->repositionRecordFilesForFileMaker(maker);
  }
}

// ---- the channel's recording members ----

QXChannelRecorder& QXChannel::recorder() const {
  // Threads asking at the same time get the same recorder. The const_cast is needed because const
  // queries such as isRecording() may be the first to create it.
  std::call_once(recorderOnce_, [this] { recorder_ = std::make_shared<QXChannelRecorder>(const_cast<QXChannel&>(*this)); });
  return *recorder_;
}

bool QXChannel::startLiveRecord() { return recorder().start(QXChannelRecorder::Live); }
bool QXChannel::startLocalRecord(int streamKind, bool needPreRecord) {
  return recorder().start(QXChannelRecorder::Local, streamKind, needPreRecord);
}
bool QXChannel::startPlaybackRecord() { return recorder().start(QXChannelRecorder::Playback); }
QString QXChannel::stopLiveRecord() { return recorder().stop(QXChannelRecorder::Live); }
QString QXChannel::stopLocalRecord() { return recorder().stop(QXChannelRecorder::Local); }
QString QXChannel::stopPlaybackRecord() { return recorder().stop(QXChannelRecorder::Playback); }
void QXChannel::cutLiveRecord() { recorder().cut(QXChannelRecorder::Live); }
void QXChannel::cutLocalRecord() { recorder().cut(QXChannelRecorder::Local); }
void QXChannel::cutPlaybackRecord() { recorder().cut(QXChannelRecorder::Playback); }
bool QXChannel::isLiveRecording() const { return recorder().isRecording(QXChannelRecorder::Live); }
bool QXChannel::isLocalRecording() const { return recorder().isRecording(QXChannelRecorder::Local); }
bool QXChannel::isPlaybackRecording() const { return recorder().isRecording(QXChannelRecorder::Playback); }
bool QXChannel::isRecording() const { return recorder().isAnyRecording(); }
QDateTime QXChannel::liveRecordStartDate() const { return recorder().startDate(QXChannelRecorder::Live); }
QDateTime QXChannel::localRecordStartDate() const { return recorder().startDate(QXChannelRecorder::Local); }
QDateTime QXChannel::playbackRecordStartDate() const { return recorder().startDate(QXChannelRecorder::Playback); }
QString QXChannel::repositionRecordFilesForFileMaker(QXMP4FileMaker* maker) { return recorder().reposition(maker); }
