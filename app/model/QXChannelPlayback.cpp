// The channel's remote playback and its record-file lists.
#include <QFile>
#include <algorithm>
#include <cstdio>

#include "CocoaPCMPlayer.h"
#include "QXChannel.h"
#include "QXDevice.h"
#include "QXModelLog.h"
#include "QXModelServices.h"

namespace {

// Shared by the whole process, in milliseconds. Each open reads it once when its wait begins, so a
// new value counts from the next open and leaves a running wait alone.
std::atomic<int64_t> gOpenWaitMs{6000};

// The SDK has closed its file when its playback close returns. A file that
// still cannot go is left for the next open of the channel, which writes it
// anew.
void deleteCacheFile(const QString& path) {
  // remove() also fails when there is no such file, the normal case on a first open, so exists()
  // keeps the log to files that really stayed.
  if (!QFile::remove(path) && QFile::exists(path))
    qCWarning(lcModel, "playback cache %s could not be removed", qPrintable(path));
}

// Compares calendar days, not times. With the stable sort below, files of one day keep the order
// in which they were listed: 23:00 before 08:00 stays so if it came in that way.
bool startsBefore(const QXRecordFilePtr& a, const QXRecordFilePtr& b) {
  return a->startDate().date() < b->startDate().date();
}

}  // namespace

void QXChannel::setPlaybackOpenWait(std::chrono::milliseconds wait) { gOpenWaitMs.store(wait.count()); }

bool QXChannel::rfsSearchStartTime(const QDateTime& start, const QDateTime& end, int recordType) {
  auto d = device();
  if (!d || !d->isOpened()) return false;
  // An empty range is refused too: from 10:00 to 10:00 starts no search and leaves the old list in
  // place.
  if (!start.isValid() || !end.isValid() || end <= start) return false;
  REC_FILE_SEARCH_PARAM request = makeRecordSearchRequest(index(), start, end, recordType);
  // Cleared before the request goes out, because entries are added as pages arrive; clearing
  // afterwards could remove the first ones.
  setRecordFiles(std::nullopt);
  return d->surveillance().rfsSearch(&request) == 0;
}

void QXChannel::setRecordTypes(int mask) {
  recordTypes_.store(mask);
  std::optional<QXRecordFileList> files;
  {
    // Only the copy is made under the lock. The pointer handed on below then refers to a local
    // list that no other thread can change.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    files = recordFiles_;
  }
  resetRecordFilesNeedWithFiles(files ? &*files : nullptr, mask);
}

// Builds the new list aside and swaps it in under the lock, so readers see the old or the new list
// whole. An empty list does replace the old one; only a null pointer leaves it as it was.
void QXChannel::resetRecordFilesNeedWithFiles(const QXRecordFileList* files, int mask) {
  if (files == nullptr) return;
  QXRecordFileList need;
  for (const auto& f : *files) {
    // One common bit is enough: with mask 3, a file of type 2 stays (2 & 3 = 2) and one of type 4
    // goes (4 & 3 = 0).
    if (!f || (f->type() & mask) == 0) continue;
    const bool listed = std::any_of(need.begin(), need.end(), [&](const QXRecordFilePtr& n) { return n->isEqual(f.get()); });
    if (!listed) need.push_back(f);
  }
  std::stable_sort(need.begin(), need.end(), startsBefore);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  recordFilesNeed_ = std::move(need);
}

QXRecordFileList QXChannel::recordFilesNeed() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return recordFilesNeed_ ? *recordFilesNeed_ : QXRecordFileList{};
}

QXRecordFileList QXChannel::recordFiles() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return recordFiles_ ? *recordFiles_ : QXRecordFileList{};
}

bool QXChannel::hasRecordFiles() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return recordFiles_.has_value();
}

// Replaces only the full list; the needed list stays until something rebuilds it. The signal is
// sent after the lock is released, so direct observers run without holding up other threads that
// need it.
void QXChannel::setRecordFiles(std::optional<QXRecordFileList> files) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    recordFiles_ = std::move(files);
  }
  emit recordFilesChanged();
}

// Merges one entry into a copy of the list, then stores the copy. The signal goes out for a
// duplicate as well.
void QXChannel::addRecordFileFromEntry(const REC_FILE_INFO& entry) {
  QXRecordFilePtr file = QXRecordFile::fromEntry(entry, weak_from_this().lock());
  // Under the lock from copy to store, so two pages never lose an entry.
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    QXRecordFileList copy = recordFiles_ ? *recordFiles_ : QXRecordFileList{};
    const bool listed =
        std::any_of(copy.begin(), copy.end(), [&](const QXRecordFilePtr& f) { return f->isEqual(file.get()); });
    if (!listed) copy.push_back(file);
    // Takes lock_ again on this thread, which works because the mutex is recursive. It has to come
    // before the move below, which empties copy.
    resetRecordFilesNeedWithFiles(&copy, recordTypes());
    recordFiles_ = std::move(copy);
  }
  emit recordFilesChanged();
}

// One path per device and channel, the same for every open: id "A7" with index 3 gives "A7_3" in
// the temporary folder.
QString QXChannel::playbackCacheFile() const {
  return QXModelServices::current().tempFilesFolderPath() + QStringLiteral("/%1_%2").arg(deviceId()).arg(index());
}

bool QXChannel::playbackOpen(const QString& fileName, bool useSubStream) {
  // A listed recording goes back under the device's own bytes.
  for (const auto& f : recordFiles())
    if (f->name() == fileName) return playbackOpenRaw(f->rawName(), useSubStream);
  return playbackOpenRaw(fileName.toUtf8(), useSubStream);
}

// The caller must have set the playback status to opening: the wait below lasts only while it has
// that value, and with any other it returns at once.
bool QXChannel::playbackOpenRaw(const QByteArray& fileName, bool useSubStream) {
  auto d = device();
  if (!d || !d->isOpened()) return false;
  const QString cache = playbackCacheFile();
  QXModelServices::current().makedirectory(QXModelServices::current().tempFilesFolderPath());
  deleteCacheFile(cache);
  setPlaybackStreamType(useSubStream ? 0 : 2);
  SurveillanceDevice& sdk = d->surveillance();
  const int ch = index();
  const QByteArray cachePath = QFile::encodeName(cache);
  // The SDK is given the bare channel pointer as callback context, so the channel has to outlive
  // the session.
  if (sdk.playbackOpen(ch, fileName.constData(), useSubStream, cachePath.constData(), &QXChannel::playbackFrameCallback,
                       this) < 0) {
    setPlaybackStatus(QXChannelStreamStatusOpenFailed);
    return false;
  }
  playbackSession_.store(true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gOpenWaitMs.load());
  {
    std::unique_lock<std::mutex> wait(playbackWaitMutex_);
    // The condition is tested before sleeping, so an answer that came while playbackOpen was still
    // returning is not missed. The steady clock keeps the limit free of changes to the system
    // time.
    playbackWaitCv_.wait_until(wait, deadline, [this] { return playbackStatus() != QXChannelStreamStatusOpening; });
  }
  const int status = playbackStatus();
  if (status == QXChannelStreamStatusOpening) {
    // No answer: the open ends as failed instead of showing "opening" with a
    // session nobody closes.
    qCWarning(lcModel, "playback open of channel %d got no answer", ch);
    setPlaybackStatus(QXChannelStreamStatusOpenFailed);
    sdk.playbackClose(ch);
    playbackSession_.store(false);
    return false;
  }
  return status == QXChannelStreamStatusOpened;
}

bool QXChannel::playbackStart() {
  auto d = device();
  if (!d || !d->isOpened()) return false;
  DispatchQueue& q = d->deviceRequestQueue();
  // On the device's own queue the call goes straight through, so a start that follows an open
  // within one task is not put behind later work.
  if (!q.isCurrent() && q.pending() > 0) {
    // An open or start still waits on the device's queue: the resume goes
    // behind it instead of reaching a session that is not there yet.
    std::weak_ptr<QXChannel> weak = weak_from_this();
    // The block owns the device but not the channel: a channel gone by then is skipped. Login and
    // index are looked up when the block runs, as both may have changed.
    q.async([weak, d] {
      if (auto self = weak.lock())
        if (d->isOpened()) d->surveillance().playbackStart(self->index());
    });
    return true;
  }
  return d->surveillance().playbackStart(index()) == 0;
}

void QXChannel::playbackPause() {
  auto d = device();
  if (!d || !d->isOpened()) return;
  DispatchQueue& q = d->deviceRequestQueue();
  if (!q.isCurrent() && q.pending() > 0) {
    // Behind a pending open or start, so a pause right after an open holds.
    std::weak_ptr<QXChannel> weak = weak_from_this();
    q.async([weak, d] {
      if (auto self = weak.lock())
        if (d->isOpened()) d->surveillance().playbackPause(self->index());
    });
    return;
  }
  d->surveillance().playbackPause(index());
}

void QXChannel::playbackStop() {
  auto d = device();
  if (d && d->isOpened()) d->surveillance().playbackStop(index());
}

void QXChannel::playbackMute(bool mute) {
  auto d = device();
  if (d && d->isOpened()) d->surveillance().playbackMute(index(), mute);
}

void QXChannel::playbackClose() {
  auto d = device();
  if (!d || !d->isOpened()) return;
  playbackMute(true);
  stopPlaybackRecord();
  d->surveillance().playbackClose(index());
  playbackSession_.store(false);
  // Only after the SDK close: the frame callback stores pictures whatever the status, so an
  // earlier release could be undone by a late frame.
  releaseRenderFrame();
  deleteCacheFile(playbackCacheFile());
}

void QXChannel::playbackFrameCallback(MEDIA_FRAME_DESC* frame, void* context) {
  auto* channel = static_cast<QXChannel*>(context);
  if (frame == nullptr || channel == nullptr) return;
  // The whole type value is compared, not single bits, so a type with further flags set ends in
  // the default branch.
  switch (frame->type) {
    case MEDIA_FRAME_AUDIO:
      // A longer sound frame is dropped whole, not cut to size.
      if (frame->length <= CocoaPCMPlayer::kMaxFrameBytes && frame->data != nullptr)
        CocoaPCMPlayer::feed(reinterpret_cast<const char*>(frame->data), frame->length, double(frame->audioRate),
                             frame->channels);
      break;
    case MEDIA_FRAME_VIDEO:
      channel->setRenderFrameDesc(frame);
      break;
    default:
      std::fputs("render unknown media type.\n", stdout);
      break;
  }
}
