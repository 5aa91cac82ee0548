// The media thread of one session and the state machine that governs it.
// The actions run on the caller's thread; the thread reads frames from the
// stream and hands them to the record path, then the render path.
//
// Threads: the owner's thread runs the actions and the listener changes; the
// media thread (from start to stop) reads, converts and calls the listeners
// with no lock of the handler held. A listener may therefore remove itself,
// mute, stop or close the session from inside its own callback. A removal made
// on another thread returns only once no callback of that listener runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <pthread.h>

#include "SurveillanceSDK.h"
#include "device/SdkListeners.h"
#include "media/MediaHandlerAction.h"
#include "media/MediaHandlerContext.h"
#include "oscl/Thread.h"

class MediaStream;
struct MEDIA_FRAME;

class MediaHandler : public oscl::Thread, public MediaHandlerAction, private MediaHandlerActionWithoutLogic {
 public:
  MediaHandler();
  // Joins a media thread still running; the owner normally closes first.
  ~MediaHandler() override;

  // Makes the state machine, current state Closed. 0.
  int32_t init();

  int32_t mediaHandlerOpen(MediaStream* stream, void* spec) override;
  int32_t mediaHandlerClose() override;
  int32_t mediaHandlerStart() override;
  int32_t mediaHandlerStop() override;
  int32_t mediaHandlerPause() override;
  int32_t mediaHandlerResume() override;

  virtual int32_t mute(bool mute);
  // Seeks the stream; both paths then wait for a key frame. The seek's result.
  virtual int32_t resync();

  int32_t addRenderListener(OnMediaRenderListener* listener);
  int32_t removeRenderListener();
  // Decoded pictures of the render path go to `callback` by reference rather
  // than as copies to the render listener (which keeps the sound); null goes
  // back to copies. Returns once the earlier callback is not running. 0.
  int32_t setPictureCallback(PictureCallbackFn callback, void* context);
  // Only while Started or Paused; the listener first receives a start marker.
  int32_t addRecordListener(OnMediaRecordListener* listener);
  // The listener last receives a stop marker.
  int32_t removeRecordListener();

  // Ends and joins a media thread still running, whatever the state; for
  // owners that delete a handler that was not closed. Derived destructors
  // call it before their members go.
  void shutdown();

  // 0 Opened, 1 Started, 2 Paused, 3 Closed (also before init).
  int32_t state() const;
  int32_t flush();
  // True while the media thread waits for a start, a resume or a listener,
  // reading nothing.
  bool isParked() const;

 protected:
  // Hooks around the steps; empty here. A non-zero result of mediaStreamDidOpen
  // fails the open, and the stream is closed again.
  virtual void mediaStreamWillOpen(MediaStream*, void*) {}
  virtual int32_t mediaStreamDidOpen(MediaStream*, void*) { return 0; }
  virtual void mediaStreamWillClose(MediaStream*) {}
  virtual void mediaStreamDidClose(MediaStream*) {}
  virtual void mediaStreamWillStart(MediaStream*) {}
  virtual void mediaStreamDidStart(MediaStream*) {}
  virtual void mediaStreamWillStop(MediaStream*) {}
  virtual void mediaStreamDidStop(MediaStream*) {}

  // Fill a zeroed desc from frame; 0 hands it to the listener.
  virtual int32_t convertMediaFrameToRenderFrame(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc) = 0;
  virtual int32_t convertMediaFrameToRecordFrame(MEDIA_FRAME* frame, MEDIA_FRAME_DESC* desc) = 0;
  // A video frame for the picture callback; 0 hands `picture` to it, and the
  // handler then releases the one reference it carries.
  virtual int32_t convertMediaFrameToRenderPicture(MEDIA_FRAME*, QX_PICTURE_DESC*) { return E_QX_ERR_NOT_AVAILABLE; }

  void run() override;
  void onStart() override;
  void onStop() override;

  MediaStream* stream() const { return stream_; }
  bool muted() const { return muted_.load(); }

  std::atomic<bool> decodingSuspended_{false};
  std::atomic<bool> recordWaitsForKey_{true};
  std::atomic<bool> renderWaitsForKey_{true};

 private:
  int32_t openWithoutLogic(MediaStream* stream, void* spec) override;
  int32_t closeWithoutLogic() override;
  int32_t startWithoutLogic() override;
  int32_t stopWithoutLogic() override;
  int32_t pauseWithoutLogic() override { return 0; }
  int32_t resumeWithoutLogic() override { return 0; }

  int32_t lockedAction(int32_t (MediaHandlerContext::*action)());
  // The actions run one at a time. False when called on the media thread
  // while a stop on another thread is joining it: that stop wins.
  bool enterAction();
  void leaveAction();
  bool onMediaThread() const;
  // Wakes the media thread from its pause or listener wait.
  void wakeMediaThread();
  // Waits on the state lock for at most ms, or less when the thread must end.
  void idleMs(int ms);
  void recordPath(MEDIA_FRAME* frame);
  void renderPath(MEDIA_FRAME* frame);

  std::atomic<bool> muted_{true};
  std::atomic<bool> keepRunning_{false};
  std::unique_ptr<MediaHandlerContext> context_;

  // The gate of the actions. A stop may join the media thread while it holds
  // the gate: the media thread never waits for it then (joining_).
  std::mutex actionMutex_;
  std::condition_variable actionCv_;
  bool actionBusy_ = false;
  bool joining_ = false;
  std::atomic<pthread_t> mediaThread_{};

  // The media thread's pause and listener waits.
  mutable std::mutex stateMutex_;
  std::condition_variable pauseCondition_;
  bool parked_ = false;
  // Each path's lock guards its listener and busy flag; the idle condition
  // tells a removal that the path's callback has returned.
  std::mutex recordMutex_;
  std::condition_variable recordIdle_;
  bool recordBusy_ = false;
  std::mutex renderMutex_;
  std::condition_variable renderIdle_;
  bool renderBusy_ = false;
  std::atomic<int> listeners_{0};

  MediaStream* stream_ = nullptr;
  OnMediaRecordListener* recordListener_ = nullptr;
  OnMediaRenderListener* renderListener_ = nullptr;
  PictureCallbackFn pictureCallback_ = nullptr;
  void* pictureContext_ = nullptr;
};
