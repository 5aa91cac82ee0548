/*
 * Keeps one device login and, on top of it, the PTZ, configuration, RFS and download sessions and
 * the live, playback and local record sessions of each channel, all through the sdk* handle API.
 * open turns the login event, which arrives on another thread, into a blocking result by waiting
 * on a condition variable that onDeviceStatus signals. The later sessions carry the device handle
 * in their specs, so open comes first and close releases them before the device. A session pointer
 * doubles as its open flag: null means closed.
 */
#include "device/SurveillanceDevice.h"

#include <chrono>
#include <cstring>

#include "device/SdkListeners.h"
#include "log/QxLog.h"
#include "oscl/Thread.h"
#include "util/ByteOrder.h"

namespace {

const char* kTag = "SurveillanceDevice";

// Offset of iChannelNum in the device information at the head of the login result.
constexpr size_t kDeviceInfoChannelNumOffset = 44;

// Copies at most cap - 1 bytes and always ends the text: with cap 4, "abcdef" becomes "abc". A
// null source gives an empty string. cap must be at least 1, because cap - 1 would wrap at 0.
// Bytes behind the terminator are not touched, so callers zero the record first.
void copyText(char* dst, size_t cap, const char* src) {
  if (!src) src = "";
  size_t n = strnlen(src, cap - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

constexpr int32_t kCmdGetIsp = 2013;
constexpr int32_t kCmdSetIsp = 2014;
// The image record of command 2014: i64 channel, then i64 bright, contrast,
// saturation and hue; the advanced part stays off (all zero).
constexpr int32_t kIspRecordSize = 408;

}  // namespace

SurveillanceDevice::SurveillanceDevice() = default;
SurveillanceDevice::~SurveillanceDevice() = default;

// Blocks until the login event has been handled or the wait of loginPolls_ times loginIntervalMs_
// milliseconds is over. Returns 0 only when logged in; a refusal and a time-out have their own
// codes. On an object that is already open it returns 0 and ignores the new arguments.
int SurveillanceDevice::open(uint32_t reserved, const char* host, const char* port, const char* user,
                             const char* password, int32_t useP2P, DeviceStatusCallbackFn callback,
                             void* context) {
  if (device_) return 0;
  // One listener per object: a new open replaces the one a failed open left.
  statusListener_ = std::make_unique<CocoaOnDeviceStatusListener>(callback, context);

  DEVICE_OPEN_PARAM param;
  std::memset(&param, 0, sizeof param);
  copyText(param.host, sizeof param.host, host);
  copyText(param.port, sizeof param.port, port);
  copyText(param.user, sizeof param.user, user);
  copyText(param.password, sizeof param.password, password);
  // Only the value 1 turns P2P on; 2, for example, is stored as 0.
  param.useP2P = useP2P == 1 ? 1 : 0;
  param.reserved = reserved;
  param.statusCallback = &SurveillanceDevice::deviceStatusProc;
  // The session calls back through this pointer, so the object must stay alive and in place until
  // the device is closed.
  param.statusContext = this;

  // State and flag are reset before sdkDeviceOpen because the login event may arrive while that
  // call is still running; a reset after it could wipe out the answer.
  loginState_ = kWaiting;
  {
    std::lock_guard<std::mutex> lock(loginMutex_);
    loginHandled_ = false;
  }
  DeviceSession* handle = sdkDeviceOpen(&param);
  // sdkDeviceOpen must have taken its own copy of the password by the time it returns, since the
  // text is cleared here.
  std::memset(param.password, 0, sizeof param.password);
  if (!handle) return E_QX_ERR_FAILED;

  int32_t state;
  {
    // The scheduler thread ends the wait as soon as the login event is in.
    std::unique_lock<std::mutex> lock(loginMutex_);
    // The cast makes the product 64 bits wide: 100000 polls of 100000 ms would not fit in 32. The
    // predicate covers an event that came before the wait as well as spurious wake-ups.
    loginChanged_.wait_for(lock, std::chrono::milliseconds(uint64_t(loginPolls_) * loginIntervalMs_),
                           [this] { return loginHandled_; });
    state = loginState_;
  }
  if (state == kLoggedIn) {
    device_ = handle;
    return 0;
  }
  // Every outcome but a login ends here with the session closed and device_ still null, so open
  // can be called again.
  sdkDeviceClose(handle);
  if (state == kRefused) return E_QX_ERR_LOGIN_REFUSED;
  // Decided by the state reached, so a failure that lands in the last poll
  // is still a failure rather than a time-out.
  if (state == kTimedOut || state == kWaiting) return E_QX_ERR_LOGIN_TIMEOUT;
  // Reached for kFailed, for example when the login result had the wrong size.
  return E_QX_ERR_FAILED;
}

// Releases whatever is open and skips the rest, so it may be called at any stage and more than
// once. Call it before destroying the object, as the defaulted destructor closes no session.
void SurveillanceDevice::close() {
  closePtz();
  closeConfig();
  closeRfs();
  // Covers every slot rather than maxChannels_, because liveOpen and localRecordOpen do not check
  // against the reported count.
  for (int ch = 0; ch < QX_MAX_CHANNELS; ++ch) {
    liveClose(ch);
    playbackClose(ch);
    localRecordClose(ch);
  }
  stopDownload();
  if (device_) {
    DeviceSession* d = device_;
    // Cleared first, so that a callback running during the close finds no device handle here.
    device_ = nullptr;
    sdkDeviceClose(d);
  }
  loginState_ = kIdle;
}

// Plain function for the C callback type; the context is the object pointer that open put into the
// parameters.
void SurveillanceDevice::deviceStatusProc(void* context, DEVICE_STATUS_DESC event) {
  if (context) static_cast<SurveillanceDevice*>(context)->onDeviceStatus(event);
}

// A login event passes through in a fixed order: state, application callback, then the flag that
// ends the wait in open. An application callback that itself waits for open to return would
// therefore hold it up for the whole wait. Other events are only handed on.
void SurveillanceDevice::onDeviceStatus(DEVICE_STATUS_DESC event) {
  if (event.cmd == QX_CMD_LOGIN) {
    if (event.result == QX_SESSION_OK) {
      // The size must match exactly, and it is checked before bytes 44 to 47 are read for the
      // channel count.
      if (event.data && event.length == QX_LOGIN_RESULT_SIZE) {
        int32_t channels = qx::getLE32s(static_cast<const uint8_t*>(event.data) + kDeviceInfoChannelNumOffset);
        if (channels < 0 || channels > QX_MAX_CHANNELS) {
          qx::log(kTag, __func__, "channel count %d outside 0..%d, limited", channels, QX_MAX_CHANNELS);
          // A count of -3 becomes 0, after which playbackOpen refuses every channel; one above
          // QX_MAX_CHANNELS is cut to it, which keeps the count within the session slots.
          channels = channels < 0 ? 0 : QX_MAX_CHANNELS;
        }
        // Stored before the state, so the count is already there when open sees kLoggedIn.
        maxChannels_ = channels;
        loginState_ = kLoggedIn;
      } else {
        qx::log(kTag, __func__, "login result of %llu bytes refused", static_cast<unsigned long long>(event.length));
        loginState_ = kFailed;
      }
    } else if (event.result == QX_SESSION_LOGIN_REFUSED) {
      loginState_ = kRefused;
    } else if (event.result == QX_SESSION_TIMEOUT) {
      loginState_ = kTimedOut;
    } else {
      loginState_ = kFailed;
    }
  }
  if (statusListener_) statusListener_->onDeviceStatus(event);
  if (event.cmd == QX_CMD_LOGIN) {
    // open returns once the application has had the login event as well.
    {
      // Changing the flag under the mutex keeps the waiter from missing the signal between its
      // check and going to sleep.
      std::lock_guard<std::mutex> lock(loginMutex_);
      loginHandled_ = true;
    }
    // Signalled after the lock is released, so the woken thread does not have to wait for it.
    loginChanged_.notify_all();
  }
}

// ---- sessions ----
int SurveillanceDevice::openPtz() {
  // A session that is already open counts as success.
  if (ptz_) return 0;
  PTZ_OPEN_SPEC spec{device_};
  ptz_ = sdkPtzOpen(&spec);
  // The caller sees only the general failure; the reason is in sdkGetLastError, read on the same
  // thread.
  return ptz_ ? 0 : E_QX_ERR_FAILED;
}

int SurveillanceDevice::openConfig() {
  // Has to succeed before configGet, configSet, the image settings and playbackSeek, which all
  // fail while config_ is null.
  if (config_) return 0;
  CONFIG_OPEN_SPEC spec{device_};
  config_ = sdkConfigOpen(&spec);
  return config_ ? 0 : E_QX_ERR_FAILED;
}

int SurveillanceDevice::openRfs() {
  if (rfs_) return 0;
  RFS_OPEN_SPEC spec{device_};
  rfs_ = sdkRfsOpen(&spec);
  return rfs_ ? 0 : E_QX_ERR_FAILED;
}

void SurveillanceDevice::closePtz() {
  if (!ptz_) return;
  sdkPtzClose(ptz_);
  ptz_ = nullptr;
}

void SurveillanceDevice::closeConfig() {
  if (!config_) return;
  sdkConfigClose(config_);
  config_ = nullptr;
}

void SurveillanceDevice::closeRfs() {
  if (!rfs_) return;
  sdkRfsClose(rfs_);
  rfs_ = nullptr;
}

// ---- live ----
int SurveillanceDevice::liveOpen(int32_t channel, uint32_t streamKind, MediaFrameCallbackFn callback, void* context) {
  // Checked ahead of every use of the channel as an index.
  if (!validChannel(channel)) return E_QX_ERR_FAILED;
  // A second open keeps the first stream kind and callback; close the channel to change them.
  if (live_[channel]) return 0;
  // The fourth request value is the pre-record setting, used only by localRecordOpen. The stream
  // stays idle until liveStart.
  STREAM_OPEN_SPEC spec{device_, {static_cast<uint32_t>(channel), streamKind, 0, 0}, callback, context};
  live_[channel] = sdkLiveOpen(&spec);
  return live_[channel] ? 0 : E_QX_ERR_FAILED;
}

int SurveillanceDevice::livePictures(int32_t channel, PictureCallbackFn callback, void* context) {
  if (!validChannel(channel) || !live_[channel]) return E_QX_ERR_FAILED;
  return sdkMediaSetPictureCallback(live_[channel], callback, context);
}

int SurveillanceDevice::liveStart(int32_t channel) {
  if (!validChannel(channel) || !live_[channel]) return E_QX_ERR_FAILED;
  return sdkLiveStart(live_[channel]);
}

int SurveillanceDevice::liveStop(int32_t channel) {
  if (!validChannel(channel) || !live_[channel]) return E_QX_ERR_FAILED;
  return sdkLiveStop(live_[channel]);
}

void SurveillanceDevice::liveClose(int32_t channel) {
  if (!validChannel(channel) || !live_[channel]) return;
  MediaSession* s = live_[channel];
  // The slot is emptied before the session goes, so isLiveOpened already answers false during the
  // close.
  live_[channel] = nullptr;
  sdkLiveClose(s);
}

bool SurveillanceDevice::isLiveOpened(int32_t channel) const { return validChannel(channel) && live_[channel]; }

int SurveillanceDevice::liveMute(int32_t channel, bool mute) {
  if (!validChannel(channel) || !live_[channel]) return E_QX_ERR_FAILED;
  return sdkLiveMute(live_[channel], mute ? 1 : 0);
}

int SurveillanceDevice::liveRecordStart(int32_t channel, MediaFrameCallbackFn callback, void* context) {
  if (!validChannel(channel) || !live_[channel]) return E_QX_ERR_FAILED;
  // A local is enough: the callee reads both fields during the call and does not keep the record.
  RECORD_LISTENER_SPEC listener{callback, context};
  return sdkLiveRecordStart(live_[channel], &listener);
}

int SurveillanceDevice::liveRecordStop(int32_t channel) {
  if (!validChannel(channel) || !live_[channel]) return E_QX_ERR_FAILED;
  return sdkLiveRecordStop(live_[channel]);
}

// ---- local record ----
int SurveillanceDevice::localRecordOpen(int32_t channel, uint32_t streamKind, uint32_t preRecord,
                                        MediaFrameCallbackFn callback, void* context) {
  if (!validChannel(channel)) return E_QX_ERR_FAILED;
  if (localRecord_[channel]) return 0;
  STREAM_OPEN_SPEC spec{device_, {static_cast<uint32_t>(channel), streamKind, 0, preRecord}, callback, context};
  // sdkLocalRecordOpen also starts the stream, which is why there is no start method for local
  // recording.
  localRecord_[channel] = sdkLocalRecordOpen(&spec);
  return localRecord_[channel] ? 0 : E_QX_ERR_FAILED;
}

void SurveillanceDevice::localRecordClose(int32_t channel) {
  if (!validChannel(channel) || !localRecord_[channel]) return;
  MediaSession* s = localRecord_[channel];
  localRecord_[channel] = nullptr;
  sdkLocalRecordClose(s);
}

bool SurveillanceDevice::isLocalRecordOpened(int32_t channel) const {
  return validChannel(channel) && localRecord_[channel];
}

// ---- playback ----
int SurveillanceDevice::playbackOpen(int32_t channel, const char* fileName, bool useSubStream,
                                     const char* cacheFilePath, MediaFrameCallbackFn callback, void* context) {
  // Channels run 0..count-1: the count itself is not a channel.
  if (channel < 0 || channel >= maxChannels_ || !validChannel(channel)) return E_QX_ERR_FAILED;
  // Unlike liveOpen this is a failure, so a caller asking for another file is not told that it was
  // opened.
  if (playback_[channel]) return E_QX_ERR_FAILED;
  PLAYBACK_OPEN_SPEC spec;
  std::memset(&spec, 0, sizeof spec);
  spec.device = device_;
  spec.request.channel = static_cast<uint32_t>(channel);
  copyText(spec.request.fileName, sizeof spec.request.fileName, fileName);
  spec.request.useSubStream = useSubStream ? 1 : 0;
  spec.isPlayback = 1;
  // Passed as a pointer, while fileName is copied and cut to its field; the string must stay valid
  // at least during the open.
  spec.cacheFilePath = cacheFilePath;
  spec.callback = callback;
  spec.context = context;
  playback_[channel] = sdkPlaybackOpen(&spec);
  return playback_[channel] ? 0 : E_QX_ERR_FAILED;
}

int SurveillanceDevice::playbackStart(int32_t channel) {
  if (!validChannel(channel) || !playback_[channel]) return E_QX_ERR_FAILED;
  return sdkPlaybackStart(playback_[channel]);
}

void SurveillanceDevice::playbackPause(int32_t channel) {
  // Nothing is returned, so a failed pause shows only in the last error; playbackStop behaves the
  // same.
  if (validChannel(channel) && playback_[channel]) sdkPlaybackPause(playback_[channel]);
}

void SurveillanceDevice::playbackStop(int32_t channel) {
  if (validChannel(channel) && playback_[channel]) sdkPlaybackStop(playback_[channel]);
}

void SurveillanceDevice::playbackClose(int32_t channel) {
  if (!validChannel(channel) || !playback_[channel]) return;
  sdkPlaybackClose(playback_[channel]);
  playback_[channel] = nullptr;
}

bool SurveillanceDevice::isPlaybackOpened(int32_t channel) const {
  return validChannel(channel) && playback_[channel];
}

int SurveillanceDevice::playbackRecordStart(int32_t channel, MediaFrameCallbackFn callback, void* context) {
  if (!validChannel(channel) || !playback_[channel]) return E_QX_ERR_FAILED;
  RECORD_LISTENER_SPEC listener{callback, context};
  return sdkPlaybackRecordStart(playback_[channel], &listener);
}

int SurveillanceDevice::playbackRecordStop(int32_t channel) {
  if (!validChannel(channel) || !playback_[channel]) return E_QX_ERR_FAILED;
  return sdkPlaybackRecordStop(playback_[channel]);
}

int SurveillanceDevice::playbackMute(int32_t channel, bool mute) {
  if (!validChannel(channel) || !playback_[channel]) return E_QX_ERR_FAILED;
  return sdkPlaybackMute(playback_[channel], mute ? 1 : 0);
}

// Sends one seek command to the device and then moves each open playback session. It needs
// openConfig first. A false result can come after some channels have already moved.
bool SurveillanceDevice::playbackSeek(const tagQX_TIME* time) {
  if (!time) return false;
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof(CONFIG_PARAM));
  // The command is sent once for the device, not per channel.
  param->channel = -1;
  param->cmd = QX_CMD_PLAYBACK_SEEK;
  std::memcpy(param->data, time, sizeof(tagQX_TIME));
  param->length = sizeof(tagQX_TIME);
  // The device goes first: if it refuses, no session is moved.
  if (configSet(param.get()) != 0) return false;
  for (int ch = 0; ch < QX_MAX_CHANNELS; ++ch) {
    if (playback_[ch] && sdkPlaybackSeek(playback_[ch], time) < 0) return false;
  }
  return true;
}

// ---- PTZ ----
int SurveillanceDevice::ptzMove(int32_t channel, uint32_t command, uint32_t speed) {
  // The common path of all the PTZ calls below; each fails until openPtz has succeeded.
  if (!ptz_ || !validChannel(channel)) return E_QX_ERR_FAILED;
  PTZ_CONTROL_PARAM p{static_cast<uint32_t>(channel), command, speed, 0, 0};
  return sdkPtzControl(ptz_, &p);
}

int SurveillanceDevice::ptzStop(int32_t ch) { return ptzMove(ch, PTZ_CMD_STOP, 0); }
int SurveillanceDevice::ptzUp(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_UP, s); }
int SurveillanceDevice::ptzDown(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_DOWN, s); }
int SurveillanceDevice::ptzLeft(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_LEFT, s); }
int SurveillanceDevice::ptzRight(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_RIGHT, s); }
// The diagonal commands name the horizontal direction first, so up-left is PTZ_CMD_LEFT_UP.
int SurveillanceDevice::ptzUpLeft(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_LEFT_UP, s); }
int SurveillanceDevice::ptzUpRight(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_RIGHT_UP, s); }
int SurveillanceDevice::ptzDownLeft(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_LEFT_DOWN, s); }
int SurveillanceDevice::ptzDownRight(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_RIGHT_DOWN, s); }
int SurveillanceDevice::ptzZoomIn(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_ZOOM_IN, s); }
int SurveillanceDevice::ptzZoomOut(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_ZOOM_OUT, s); }
int SurveillanceDevice::ptzFocusFar(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_FOCUS_FAR, s); }
int SurveillanceDevice::ptzFocusNear(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_FOCUS_NEAR, s); }
int SurveillanceDevice::ptzIrisOpen(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_IRIS_OPEN, s); }
int SurveillanceDevice::ptzIrisClose(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_IRIS_CLOSE, s); }
int SurveillanceDevice::ptzScanStart(int32_t ch, uint32_t s) { return ptzMove(ch, PTZ_CMD_SCAN_START, s); }

// ---- configuration and search ----
int SurveillanceDevice::configGet(CONFIG_PARAM* param) {
  // This early return stores no last error, so sdkGetLastError still gives the code of an earlier
  // call.
  if (!config_) return E_QX_ERR_FAILED;
  return sdkConfigRead(config_, param);
}

int SurveillanceDevice::configSet(CONFIG_PARAM* param) {
  if (!config_) return E_QX_ERR_FAILED;
  return sdkConfigWrite(config_, param);
}

int SurveillanceDevice::getIspCfg(int32_t channel) {
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof(CONFIG_PARAM));
  param->channel = channel;
  param->cmd = kCmdGetIsp;
  // The record is freed on return; the caller gets only the result code.
  return configGet(param.get());
}

int SurveillanceDevice::setIspCfg(int32_t channel, uint32_t bright, uint32_t contrast, uint32_t saturation,
                                  uint32_t hue) {
  // 0 to 255 inclusive is accepted; a single 256 refuses the whole call before anything is sent.
  if (bright > 255 || contrast > 255 || saturation > 255 || hue > 255) return E_QX_ERR_FAILED;
  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof(CONFIG_PARAM));
  param->channel = channel;
  param->cmd = kCmdSetIsp;
  // Going through int64_t keeps the sign: channel -1 becomes eight 0xFF bytes instead of
  // 4294967295.
  const uint64_t values[5] = {static_cast<uint64_t>(static_cast<int64_t>(channel)), bright, contrast, saturation, hue};
  // Fills bytes 0 to 39, with bright at 8, contrast at 16, saturation at 24 and hue at 32.
  for (int i = 0; i < 5; ++i) qx::putLE64(param->data + 8 * i, values[i]);
  // The full record is sent, not just the 40 bytes written; the other 368 are zero from the
  // memset.
  param->length = kIspRecordSize;
  return configSet(param.get());
}

int SurveillanceDevice::rfsSearch(void* request) {
  if (!request || !rfs_) return E_QX_ERR_FAILED;
  return sdkRfsSearch(rfs_, request);
}

// ---- download ----
int SurveillanceDevice::startDownload(const char* remoteFileName, const char* localPath, uint32_t fileType,
                                      MediaFrameCallbackFn callback, void* context) {
  // One download at a time. Starting another first needs stopDownload, which clears download_.
  if (download_) return E_QX_ERR_FAILED;
  auto param = std::make_unique<DOWNLOAD_OPEN_PARAM>();
  std::memset(param.get(), 0, sizeof(DOWNLOAD_OPEN_PARAM));
  param->device = device_;
  param->request.channel = -1;
  // A name too long for its field is cut, not refused.
  copyText(param->request.remoteFileName, sizeof param->request.remoteFileName, remoteFileName);
  copyText(param->request.localPath, sizeof param->request.localPath, localPath);
  param->fileType = fileType;
  param->recordCallback = callback;
  param->recordContext = context;
  // param is freed when this method returns, so the session has to copy what it needs during the
  // open.
  download_ = sdkDownloadOpen(param.get());
  return download_ ? 0 : E_QX_ERR_FAILED;
}

void SurveillanceDevice::stopDownload() {
  if (!download_) return;
  DownloadSession* d = download_;
  download_ = nullptr;
  sdkDownloadClose(d);
}
