#pragma once
// One video channel of a device: what the windows hold for a grid cell, a
// playback cell or a settings page.

#include <QObject>
#include <atomic>

#include "QXRenderFrame.h"

enum QXChannelStreamStatus {
  QXChannelStreamStatusNone = 0,
  QXChannelStreamStatusOpening = 1,
  QXChannelStreamStatusOpened = 2,
  QXChannelStreamStatusOpenFailed = 3,
  QXChannelStreamStatusClosed = 6,
};

class QXChannel : public QObject {
  Q_OBJECT
 public:
  explicit QXChannel(QObject* parent = nullptr);
  ~QXChannel() override;

  // Newest-frame copy. `setRenderFrameDesc` runs on a media thread,
  // `getRenderFrameDesc` on any thread (the cells call it on the GUI thread).
  void setRenderFrameDesc(const MEDIA_FRAME_DESC* frame);
  QXRenderFramePtr getRenderFrameDesc() const;
  // Live and playback close drop the copy; `renderTime` keeps its value.
  void releaseRenderFrame();

  float renderTime() const { return renderTime_.load(std::memory_order_relaxed); }
  void setRenderTime(float seconds);

  // Read without a lock from any thread.
  int previewStatus() const { return previewStatus_.load(); }
  int playbackStatus() const { return playbackStatus_.load(); }

 signals:
  // Emitted on the thread that set it (a media thread for pictures), also
  // when the value is unchanged. Observers connect directly and move their
  // drawing to the GUI thread themselves.
  void renderTimeChanged(float seconds);

 protected:
  std::atomic<int> previewStatus_{QXChannelStreamStatusNone};
  std::atomic<int> playbackStatus_{QXChannelStreamStatusNone};

 private:
  QXRenderFrameStore frames_;
  std::atomic<float> renderTime_{0.0f};
};
