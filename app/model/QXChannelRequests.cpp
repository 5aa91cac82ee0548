// The windows' requests of a channel: queued on the device's queue, answered
// on the GUI thread, and the playback close gate.
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "MainQueue.h"
#include "QXChannel.h"
#include "QXDevice.h"

namespace {

// Runs work on the channel's device queue; nothing without a device.
void onDeviceQueue(const QXChannelPtr& channel, std::function<void(QXDevice&, QXChannel&)> work) {
  // Callers may pass the result of weak.lock(), which is null once the channel has gone; the work
  // is then dropped silently.
  if (!channel) return;
  const QXDevicePtr d = channel->device();
  if (!d) return;
  // The queued work holds shared pointers to both, so the references given to it stay valid even
  // if their other owners let go meanwhile.
  d->deviceRequestQueue().async([d, channel, work = std::move(work)] { work(*d, *channel); });
}

// Posts answer to the GUI thread, dropped when receiver has gone.
void answer(const QPointer<QObject>& receiver, std::function<void()> answer) {
  if (!answer) return;
  // The receiver is tested when the posted work runs, not when it is posted, because it may be
  // destroyed in between.
  MainQueue::post([receiver, answer = std::move(answer)] {
    if (receiver) answer();
  });
}

}  // namespace

void QXChannel::liveMuteAsync(bool mute) {
  onDeviceQueue(shared_from_this(), [mute](QXDevice&, QXChannel& c) { c.liveMute(mute); });
}

// Calls opened after a successful open; a failure is reported through the preview status alone.
void QXChannel::openAsync(int streamType, QObject* receiver, std::function<void()> opened) {
  QPointer<QObject> to(receiver);
  onDeviceQueue(shared_from_this(), [streamType, to, opened = std::move(opened)](QXDevice& d, QXChannel& c) {
    const bool ok = d.deviceStatus() == QXDeviceStatusOpenSuccess && c.open(streamType);
    if (ok) {
      if (to) answer(to, opened);
    } else if (c.previewStatus() == QXChannelStreamStatusOpening) {
      // Changed only from Opening, so a status that open() or another request has set meanwhile is
      // not overwritten.
      c.setPreviewStatus(QXChannelStreamStatusOpenFailed);
    }
  });
}

void QXChannel::closeAsync() {
  onDeviceQueue(shared_from_this(), [](QXDevice&, QXChannel& c) { c.close(); });
}

void QXChannel::searchRecordFilesAsync(int recordTypes, const QDateTime& start, const QDateTime& end) {
  // The types are set on the queue right before the search, so another queued request cannot come
  // between the two steps.
  onDeviceQueue(shared_from_this(), [recordTypes, start, end](QXDevice&, QXChannel& c) {
    c.setRecordTypes(recordTypes);
    c.rfsSearchStartTime(start, end, QX_RECORD_ALL);
  });
}

// Queues the close and shuts the gate, so that later playback requests wait until the close is
// answered or kPlaybackCloseWait has passed.
void QXChannel::playbackCloseAsync() {
  // A close supersedes what waited for the previous one.
  heldPlayback_.clear();
  onDeviceQueue(shared_from_this(), [](QXDevice&, QXChannel& c) { c.playbackClose(); });
  // Numbers the close, so that its timer can be told from that of a later one.
  const uint64_t close = ++playbackCloses_;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;  // no event loop to end the wait: nothing is held
  playbackGateClosed_ = true;
  std::weak_ptr<QXChannel> weak = weak_from_this();
  // Ends the wait if no answer comes. The weak pointer keeps the timer from holding the channel
  // alive.
  QTimer::singleShot(kPlaybackCloseWait, app, [weak, close] {
    if (auto self = weak.lock()) self->openPlaybackGate(close);
  });
}

void QXChannel::playbackCloseAnswered() {
  std::weak_ptr<QXChannel> weak = weak_from_this();
  MainQueue::post([weak] {
    // The number is read when the posted work runs, so the answer counts for the latest close at
    // that moment.
    if (auto self = weak.lock()) self->openPlaybackGate(self->playbackCloses_);
  });
}

void QXChannel::openPlaybackGate(uint64_t close) {
  // With closes 1 and 2 in quick succession, the timer of 1 finds the counter at 2 and does
  // nothing. A timer that fires after the answer finds the gate already open.
  if (close != playbackCloses_ || !playbackGateClosed_) return;
  playbackGateClosed_ = false;
  std::vector<std::function<void()>> held;
  // Swapped out before running, since held work may itself add to or clear heldPlayback_ while the
  // loop runs.
  held.swap(heldPlayback_);
  for (auto& work : held) work();
}

void QXChannel::playbackRequest(std::function<void()> work) {
  if (playbackGateClosed_) {
    // Held work runs later in the order it was requested.
    heldPlayback_.push_back(std::move(work));
    return;
  }
  work();
}

// Opens and starts a recording on the device queue once the gate allows it. A failure at any step
// ends the sequence, and started is then not called.
void QXChannel::playbackOpenAsync(QByteArray rawName, std::function<void()> before, QObject* receiver,
                                  std::function<void()> started) {
  QPointer<QObject> to(receiver);
  std::weak_ptr<QXChannel> weak = weak_from_this();
  playbackRequest([weak, rawName = std::move(rawName), before = std::move(before), to,
                   started = std::move(started)] {
    onDeviceQueue(weak.lock(), [rawName, before, to, started](QXDevice& d, QXChannel& c) {
      if (d.deviceStatus() != QXDeviceStatusOpenSuccess) {
        c.setPlaybackStatus(QXChannelStreamStatusOpenFailed);
        return;
      }
      // Runs on the device queue, after the device check and before the open.
      if (before) before();
      if (!c.playbackOpenRaw(rawName, c.playbackStreamType() == 0)) return;
      if (!c.playbackStart()) return;
      if (to) answer(to, started);
    });
  });
}

// Passes the gate like the open does, so a start cannot overtake an open that is still held.
void QXChannel::playbackStartAsync() {
  std::weak_ptr<QXChannel> weak = weak_from_this();
  playbackRequest([weak] { onDeviceQueue(weak.lock(), [](QXDevice&, QXChannel& c) { c.playbackStart(); }); });
}

// Held with the others, which keeps a pause behind the start it follows.
void QXChannel::playbackPauseAsync() {
  std::weak_ptr<QXChannel> weak = weak_from_this();
  playbackRequest([weak] { onDeviceQueue(weak.lock(), [](QXDevice&, QXChannel& c) { c.playbackPause(); }); });
}

// The mute value is captured at the call, so a held request applies what was asked then.
void QXChannel::playbackMuteAsync(bool mute) {
  std::weak_ptr<QXChannel> weak = weak_from_this();
  playbackRequest([weak, mute] { onDeviceQueue(weak.lock(), [mute](QXDevice&, QXChannel& c) { c.playbackMute(mute); }); });
}
