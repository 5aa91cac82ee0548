#include "QXChannel.h"

QXChannel::QXChannel(QObject* parent) : QObject(parent) {}

QXChannel::~QXChannel() = default;

void QXChannel::setRenderFrameDesc(const MEDIA_FRAME_DESC* frame) {
  if (frame == nullptr || !frames_.store(*frame)) return;
  setRenderTime(static_cast<float>(static_cast<uint64_t>(frame->timestamp) / 1000.0));
}

QXRenderFramePtr QXChannel::getRenderFrameDesc() const { return frames_.newest(); }

void QXChannel::releaseRenderFrame() { frames_.release(); }

void QXChannel::setRenderTime(float seconds) {
  renderTime_.store(seconds, std::memory_order_relaxed);
  emit renderTimeChanged(seconds);
}
