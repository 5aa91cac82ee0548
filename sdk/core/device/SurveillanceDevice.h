// The C-callable object through which the application reaches one device.
// Every operation runs on the caller's thread (the device's serial queue) and
// returns 0 for success and -1 for failure unless said otherwise.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "SurveillanceSDK.h"

class CocoaOnDeviceStatusListener;

class SurveillanceDevice {
 public:
  SurveillanceDevice();
  // Closes nothing: the owner calls close() first.
  virtual ~SurveillanceDevice();
  SurveillanceDevice(const SurveillanceDevice&) = delete;
  SurveillanceDevice& operator=(const SurveillanceDevice&) = delete;

  // 0 logged in, -1 failed, -2 login refused, -3 login timed out.
  int open(uint32_t reserved, const char* host, const char* port, const char* user, const char* password,
           int32_t useP2P, DeviceStatusCallbackFn callback, void* context);
  void close();
  bool isOpened() const { return device_ != nullptr; }
  int32_t getMaxChannels() const { return maxChannels_; }

  int openPtz();
  int openConfig();
  int openRfs();
  void closePtz();
  void closeConfig();
  void closeRfs();

  int liveOpen(int32_t channel, uint32_t streamKind, MediaFrameCallbackFn callback, void* context);
  // Decoded pictures of the channel's live stream by reference (null: as
  // copies to the frame callback again).
  int livePictures(int32_t channel, PictureCallbackFn callback, void* context);
  int liveStart(int32_t channel);
  int liveStop(int32_t channel);
  void liveClose(int32_t channel);
  bool isLiveOpened(int32_t channel) const;
  int liveMute(int32_t channel, bool mute);
  int liveRecordStart(int32_t channel, MediaFrameCallbackFn callback, void* context);
  int liveRecordStop(int32_t channel);

  int localRecordOpen(int32_t channel, uint32_t streamKind, uint32_t preRecord, MediaFrameCallbackFn callback,
                      void* context);
  void localRecordClose(int32_t channel);
  bool isLocalRecordOpened(int32_t channel) const;

  int playbackOpen(int32_t channel, const char* fileName, bool useSubStream, const char* cacheFilePath,
                   MediaFrameCallbackFn callback, void* context);
  int playbackStart(int32_t channel);
  void playbackPause(int32_t channel);
  void playbackStop(int32_t channel);
  void playbackClose(int32_t channel);
  bool isPlaybackOpened(int32_t channel) const;
  int playbackRecordStart(int32_t channel, MediaFrameCallbackFn callback, void* context);
  int playbackRecordStop(int32_t channel);
  int playbackMute(int32_t channel, bool mute);
  bool playbackSeek(const tagQX_TIME* time);

  int ptzStop(int32_t channel);
  int ptzUp(int32_t channel, uint32_t speed);
  int ptzDown(int32_t channel, uint32_t speed);
  int ptzLeft(int32_t channel, uint32_t speed);
  int ptzRight(int32_t channel, uint32_t speed);
  int ptzUpLeft(int32_t channel, uint32_t speed);
  int ptzUpRight(int32_t channel, uint32_t speed);
  int ptzDownLeft(int32_t channel, uint32_t speed);
  int ptzDownRight(int32_t channel, uint32_t speed);
  int ptzZoomIn(int32_t channel, uint32_t speed);
  int ptzZoomOut(int32_t channel, uint32_t speed);
  int ptzFocusFar(int32_t channel, uint32_t speed);
  int ptzFocusNear(int32_t channel, uint32_t speed);
  int ptzIrisOpen(int32_t channel, uint32_t speed);
  int ptzIrisClose(int32_t channel, uint32_t speed);
  int ptzScanStart(int32_t channel, uint32_t speed);

  int configGet(CONFIG_PARAM* param);
  int configSet(CONFIG_PARAM* param);
  int getIspCfg(int32_t channel);
  int setIspCfg(int32_t channel, uint32_t bright, uint32_t contrast, uint32_t saturation, uint32_t hue);
  int rfsSearch(void* request);

  int startDownload(const char* remoteFileName, const char* localPath, uint32_t fileType,
                    MediaFrameCallbackFn callback, void* context);
  void stopDownload();
  bool isDownloading() const { return download_ != nullptr; }

  // Placed in the open record with the object as context.
  static void deviceStatusProc(void* context, DEVICE_STATUS_DESC event);
  void onDeviceStatus(DEVICE_STATUS_DESC event);

  // The login wait: at most polls x intervalMs (1000 x 10 ms), ended by the
  // login event. Tests shorten it.
  void setLoginWait(uint32_t polls, uint32_t intervalMs) {
    loginPolls_ = polls;
    loginIntervalMs_ = intervalMs;
  }
  int32_t loginState() const { return loginState_; }

  enum LoginState { kIdle = 0, kWaiting = 1, kLoggedIn = 2, kRefused = 3, kFailed = 4, kTimedOut = 5 };

 private:
  static bool validChannel(int32_t channel) { return channel >= 0 && channel < QX_MAX_CHANNELS; }
  int ptzMove(int32_t channel, uint32_t command, uint32_t speed);

  std::atomic<int32_t> maxChannels_{-1};
  std::atomic<int32_t> loginState_{kIdle};
  std::mutex loginMutex_;  // with loginChanged_: open's wait for the login event
  std::condition_variable loginChanged_;
  bool loginHandled_ = false;  // the login event was taken in and forwarded
  std::unique_ptr<CocoaOnDeviceStatusListener> statusListener_;
  DeviceSession* device_ = nullptr;
  PTZSession* ptz_ = nullptr;
  ConfigSession* config_ = nullptr;
  MediaSession* live_[QX_MAX_CHANNELS] = {};
  RFSSession* rfs_ = nullptr;
  MediaSession* playback_[QX_MAX_CHANNELS] = {};
  MediaSession* localRecord_[QX_MAX_CHANNELS] = {};
  DownloadSession* download_ = nullptr;
  uint32_t loginPolls_ = 1000;
  uint32_t loginIntervalMs_ = 10;
};
