/*
 * Carries one camera channel's live stream, status, PTZ commands and saved form. open() sets up an
 * SDK session whose callbacks pass sound to the process-wide player and pictures to the channel's
 * frame store, from which the views read the newest one. The callbacks let data through only while
 * the preview status is Opened. Status changes are stored at once but announced later on the main
 * queue. The owning device is held weakly and looked up by its id when the link is missing, so
 * most calls begin by asking for it and give up when it is gone or not open.
 */
#include "QXChannel.h"

#include <QPointer>
#include <chrono>
#include <cstdio>

#include "CocoaPCMPlayer.h"

#include "MainQueue.h"
#include "NotificationCenter.h"
#include "QXDevice.h"
#include "QXDeviceManager.h"
#include "QXModelLog.h"
#include "QXModelStartup.h"
#include "QXNotifications.h"

uint32_t liveStreamKind(int streamType) {
  switch (streamType) {
    case QXLiveStreamTypeBalanced: return 4;
    case QXLiveStreamTypeClear: return 0;
    // Any other stream type gets kind 1 instead of failing the open; decode() accepts any integer
    // here.
    default: return 1;
  }
}

QXChannel::QXChannel(QObject* parent) : QObject(parent), QXChannelSettings(*this) {}

QXChannel::~QXChannel() {
  // The live session calls back with this channel as its context: a channel
  // dropped while live (fewer channels after a login) ends its stream first.
  // So does a playback (same context).
  auto d = device_.lock();
  // The cached link is used directly, because device() could search the manager and log a warning
  // from inside a destructor.
  if (!d || !d->isOpened()) return;
  if (liveKind_.load() != -1) d->surveillance().liveClose(index());
  if (playbackSession_.load()) d->surveillance().playbackClose(index());
}

// Copies which channel it is and where it is shown, not its stream type, status, session or
// pictures. The device link starts empty and is looked up by id at the first device() call.
std::shared_ptr<QXChannel> QXChannel::channelWithChannel(const QXChannel& other) {
  auto c = std::make_shared<QXChannel>();
  c->setIndex(other.index());
  c->setUsedInLive(other.usedInLive());
  c->setLiveIndex(other.liveIndex());
  c->setDeviceId(other.deviceId());
  return c;
}

void QXChannel::setRenderFrameDesc(const MEDIA_FRAME_DESC* frame) {
  if (frame == nullptr || !frames_.store(*frame)) return;
  // Timestamps are in milliseconds: 12500 gives 12.5 seconds. A frame the store refuses leaves the
  // render time as it was.
  setRenderTime(static_cast<float>(static_cast<uint64_t>(frame->timestamp) / 1000.0));
}

void QXChannel::setRenderPicture(const QX_PICTURE_DESC* picture) {
  if (picture == nullptr || !frames_.store(*picture)) return;
  setRenderTime(static_cast<float>(static_cast<uint64_t>(picture->timestamp) / 1000.0));
}

QXRenderFramePtr QXChannel::getRenderFrameDesc() const { return frames_.newest(); }

void QXChannel::releaseRenderFrame() { frames_.release(); }

void QXChannel::setRenderTime(float seconds) {
  renderTime_.store(seconds, std::memory_order_relaxed);
  emit renderTimeChanged(seconds);
}

void QXChannel::setPreviewStatus(int status) { setStatus(previewStatus_, status, true); }

void QXChannel::setPlaybackStatus(int status) { setStatus(playbackStatus_, status, false); }

void QXChannel::setStatus(std::atomic<int>& store, int status, bool preview) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const int before = store.exchange(status);
  // Setting the same status again announces nothing and wakes nobody.
  if (before == status) return;
  if (qxChannelStreamIsRunning(before) && !qxChannelStreamIsRunning(status)) qxModelNoteStreamEnded();
  if (!preview) {
    // Wakes a playback open waiting for the device's answer.
    std::lock_guard<std::mutex> wait(playbackWaitMutex_);
    // The new status was stored before this mutex was taken, so a waiter that checks it under the
    // mutex either sees the new value or is already waiting for this notify.
    playbackWaitCv_.notify_all();
  }
  // The post runs later: the receiver reads the status of that moment. The
  // channel may be gone by then.
  std::weak_ptr<QXChannel> weak = weak_from_this();
  QPointer<QXChannel> guard(this);
  // Tells a channel that no shared pointer owns from one whose owners let go later, since both
  // give an empty lock(). The first is reached through the QPointer; the second is held by `keep`
  // while its signals run.
  const bool shared = !weak.expired();
  MainQueue::post([weak, guard, shared, preview] {
    std::shared_ptr<QXChannel> keep = shared ? weak.lock() : nullptr;
    QXChannel* c = shared ? keep.get() : guard.data();
    if (c == nullptr) return;
    // Two quick changes can therefore give two signals that both carry the later status; receivers
    // must not count on seeing every step.
    const int now = preview ? c->previewStatus() : c->playbackStatus();
    if (preview)
      emit c->previewStatusChanged(now);
    else
      emit c->playbackStatusChanged(now);
    NotificationCenter::defaultCenter().post(
        preview ? QXNotification::ChannelPreviewStautsDidChannged : QXNotification::ChannelPlaybackStautsDidChannged,
        c);
  });
}

std::shared_ptr<QXDevice> QXChannel::device() const {
  QString id;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (auto d = device_.lock()) return d;
    id = deviceId_;
  }
  // The manager is asked without lock_ held, so the id may change during the lookup.
  std::shared_ptr<QXDevice> found = id.isEmpty() ? nullptr : QXDeviceManager::shared().deviceWithIdentify(id);
  if (!found) {
    qCWarning(lcModel,
              "Error use ----- ----- ----- <<channel.device>> ----- ----- ----- , device is dealloc .... !!!!!!!!! ");
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Cached only if the id is still the one looked up; otherwise the channel would stay tied to the
  // device of its former id. The caller still gets the device it asked for.
  if (deviceId_ == id) device_ = found;
  return found;
}

void QXChannel::attachDevice(const std::shared_ptr<QXDevice>& device) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // deviceId_ is not touched, and device() returns this link without comparing the two.
  device_ = device;
}

QString QXChannel::deviceId() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return deviceId_;
}

void QXChannel::setDeviceId(const QString& identify) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (deviceId_ == identify) return;
  deviceId_ = identify;
  // The link belongs to the old id; dropping it makes the next device() look up the new one.
  device_.reset();
}

void QXChannel::setIsArming(bool arming) {
  // exchange returns the old value, so the arm indexes are rebuilt only on a real change.
  if (isArming_.exchange(arming) == arming) return;
  QXDeviceManager::shared().resetArmChannelsIndex();
}

void QXChannel::setIsMotion(bool motion) {
  if (isMotion_.exchange(motion) == motion) return;
  emit isMotionChanged(motion);
}

bool QXChannel::hasCamera() const {
  auto d = device();
  // An unknown device counts as having a camera, while an index outside the state table counts as
  // having none.
  if (!d) return true;
  const int i = index();
  if (i < 0 || i >= QX_CHANNEL_STATE_COUNT) return false;
  return d->channelInfoTable()[i].eState == 1;
}

bool QXChannel::hasCameraMode() const {
  auto d = device();
  const int i = index();
  // Unlike hasCamera, this answers false when the device is not known.
  if (!d || i < 0 || i >= 32) return false;
  return d->abilityInfo().bCameraMode[i];
}

bool QXChannel::isSupportExternStream() const {
  auto d = device();
  if (!d) return false;
  // An IPC answers yes before the index is looked at, so its channel table is not used.
  if (d->isIPC()) return true;
  const int i = index();
  if (i < 0 || i >= QX_CHANNEL_STATE_COUNT) return false;
  return d->channelInfoTable()[i].supportExtenStream;
}

int QXChannel::previewIndex() const {
  return QXDeviceManager::shared().isShowArming() ? armIndex() : liveIndex();
}

QString QXChannel::description() const {
  auto d = device();
  // Channels are numbered from 0 inside and from 1 in the text: index 0 gives "CH01".
  return QString::asprintf("CH%02d (%s) ", index() + 1, d ? d->name().toUtf8().constData() : "(null)");
}

bool QXChannel::open(int streamType) {
  auto d = device();
  if (!d || !d->isOpened()) return false;
  setStreamType(streamType);
  const uint32_t kind = liveStreamKind(streamType);
  SurveillanceDevice& sdk = d->surveillance();
  const int ch = index();
  // The SDK keeps an open session as it is; one of another kind would leave
  // the channel showing a quality it does not have.
  if (sdk.isLiveOpened(ch) && liveKind_.load() != int(kind)) {
    sdk.liveClose(ch);
    liveKind_.store(-1);
  }
  if (sdk.liveOpen(ch, kind, &QXChannel::liveFrameCallback, this) == -1) return false;
  // Recorded as soon as the session is open: if a later step fails, the destructor still sees a
  // kind other than -1 and closes the session.
  liveKind_.store(int(kind));
  // The cells draw the decoder's own planes: no copy of each picture. The
  // sound keeps coming through the frame callback.
  if (sdk.livePictures(ch, &QXChannel::livePictureCallback, this) == -1) return false;
  // Started last, so the picture callback is in place before the stream runs.
  return sdk.liveStart(ch) != -1;
}

void QXChannel::close() {
  auto d = device();
  if (!d || !d->isOpened()) return;
  liveMute(true);
  // Sound and recording end while the session is still open; liveClose comes after both.
  stopLiveRecord();
  d->surveillance().liveClose(index());
  liveKind_.store(-1);
  // The SDK sends the close before any later open of this queue, in order.
  releaseRenderFrame();
}

void QXChannel::liveMute(bool mute) {
  auto d = device();
  if (!d || !d->isOpened()) return;
  d->surveillance().liveMute(index(), mute);
}

void QXChannel::liveFrameCallback(MEDIA_FRAME_DESC* frame, void* context) {
  auto* channel = static_cast<QXChannel*>(context);
  if (frame == nullptr || channel == nullptr) return;
  // Frames that arrive before the status becomes Opened, or after it has left it, are dropped.
  if (channel->previewStatus() != QXChannelStreamStatusOpened) return;
  switch (frame->type) {
    case MEDIA_FRAME_AUDIO:
    case MEDIA_FRAME_AAC:
      // A frame of 4096 bytes still passes; one of 4097 is dropped whole, not cut.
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

void QXChannel::livePictureCallback(const QX_PICTURE_DESC* picture, void* context) {
  auto* channel = static_cast<QXChannel*>(context);
  if (picture == nullptr || channel == nullptr) return;
  if (channel->previewStatus() != QXChannelStreamStatusOpened) return;
  channel->setRenderPicture(picture);
}

std::shared_ptr<const QXRGBAImage> QXChannel::renderImage() const {
  // Taken once, so the whole image comes from a single frame even if a newer one is stored
  // meanwhile.
  QXRenderFramePtr frame = getRenderFrameDesc();
  if (!frame) return nullptr;
  return renderImageFromFrame(*frame);
}

// A null call means stop. A move needs an open stream and sets ptzMoving_; a stop is sent when
// that flag was set or the stream is open. If the stream fails while a button is held, the release
// finds the flag set and still sends the stop; a second release finds it cleared and returns.
void QXChannel::ptzMove(PtzCall call, int speed) {
  auto d = device();
  if (!d || !d->isOpened()) return;
  const bool stop = call == nullptr;
  if (stop) {
    // The release of a button whose move went out always stops, even when
    // the stream closed or failed while it was held.
    if (!ptzMoving_.exchange(false) && previewStatus() != QXChannelStreamStatusOpened) return;
  } else {
    if (previewStatus() != QXChannelStreamStatusOpened) return;
    ptzMoving_.store(true);
  }
  std::shared_ptr<QXChannel> self = weak_from_this().lock();
  const int ch = index();
  // Moves and stops share the device's queue, so a stop cannot overtake the move before it. The
  // device, and the channel if it is shared, are kept alive until the request has run.
  d->deviceRequestQueue().async([d, self, ch, call, speed] {
    if (call == nullptr)
      d->surveillance().ptzStop(ch);
    else
      (d->surveillance().*call)(ch, static_cast<uint32_t>(speed));
  });
}

// The 0 is not used: a stop passes only the channel number on.
void QXChannel::ptzStop() { ptzMove(nullptr, 0); }
void QXChannel::ptzLeft(int speed) { ptzMove(&SurveillanceDevice::ptzLeft, speed); }
void QXChannel::ptzRight(int speed) { ptzMove(&SurveillanceDevice::ptzRight, speed); }
void QXChannel::ptzUp(int speed) { ptzMove(&SurveillanceDevice::ptzUp, speed); }
void QXChannel::ptzDown(int speed) { ptzMove(&SurveillanceDevice::ptzDown, speed); }
void QXChannel::ptzUpLeft(int speed) { ptzMove(&SurveillanceDevice::ptzUpLeft, speed); }
void QXChannel::ptzDownLeft(int speed) { ptzMove(&SurveillanceDevice::ptzDownLeft, speed); }
void QXChannel::ptzUpRight(int speed) { ptzMove(&SurveillanceDevice::ptzUpRight, speed); }
void QXChannel::ptzDownRight(int speed) { ptzMove(&SurveillanceDevice::ptzDownRight, speed); }
void QXChannel::ptzIrisClose(int speed) { ptzMove(&SurveillanceDevice::ptzIrisClose, speed); }
void QXChannel::ptzIrisOpen(int speed) { ptzMove(&SurveillanceDevice::ptzIrisOpen, speed); }
void QXChannel::ptzZoomOut(int speed) { ptzMove(&SurveillanceDevice::ptzZoomOut, speed); }
void QXChannel::ptzZoomIn(int speed) { ptzMove(&SurveillanceDevice::ptzZoomIn, speed); }
void QXChannel::ptzFocusFar(int speed) { ptzMove(&SurveillanceDevice::ptzFocusFar, speed); }
void QXChannel::ptzFocusNear(int speed) { ptzMove(&SurveillanceDevice::ptzFocusNear, speed); }
void QXChannel::ptzScanStart(int speed) { ptzMove(&SurveillanceDevice::ptzScanStart, speed); }

void QXChannel::refreshChannelCachedMessages() {
  dropCachedRecords();
}

void QXChannel::handleSettingEvent(const DEVICE_STATUS_DESC& event) { emit settingEventArrived(event.cmd, event.result); }

// decode() insists on Class, DeviceId and Index as written here; the other two fall back to false
// and 0 when absent.
QJsonObject QXChannel::encode() const {
  QJsonObject o;
  o["Class"] = "QXChannel";
  o["DeviceId"] = deviceId();
  o["Index"] = index();
  o["UsedInLive"] = usedInLive();
  o["LiveStreamType"] = streamType();
  return o;
}

std::shared_ptr<QXChannel> QXChannel::decode(const QJsonObject& o) {
  if (o.value("Class").toString() != "QXChannel" || !o.value("DeviceId").isString() ||
      !o.value("Index").isDouble())
    return nullptr;
  const double index = o.value("Index").toDouble();
  // The range is checked first, so int() only sees values that fit. An index of 2.5 becomes 2,
  // differs from the original and is refused.
  if (index < 0 || index >= QX_MAX_CHANNELS || index != int(index)) return nullptr;
  auto c = std::make_shared<QXChannel>();
  c->setDeviceId(o.value("DeviceId").toString());
  c->setIndex(int(index));
  c->setUsedInLive(o.value("UsedInLive").toBool(false));
  c->setStreamType(o.value("LiveStreamType").toInt(0));
  return c;
}
