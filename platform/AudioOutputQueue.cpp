/*
 * Chooses how an output queue is made and keeps the buffers of each one. create() calls the
 * installed creator, or opens a PulseAudio queue when none is set. The base class stores what
 * allocateBuffer hands out, and owns() looks a pointer up there.
 */
#include "AudioOutputQueue.h"

#include <mutex>
#include <new>

#include "PulseAudioOutputQueue.h"

namespace {

std::mutex creatorMutex;
AudioOutputQueue::Creator& creator() {
  static AudioOutputQueue::Creator c;
  return c;
}

}  // namespace

std::unique_ptr<AudioOutputQueue> AudioOutputQueue::create(const Format& format, OutputCallback callback) {
  Creator c;
  {
    std::lock_guard<std::mutex> lock(creatorMutex);
    // Copied so that the creator runs without the lock and may call setCreator itself.
    c = creator();
  }
  if (c) return c(format, std::move(callback));
  return PulseAudioOutputQueue::open(format, std::move(callback));
}

void AudioOutputQueue::setCreator(Creator c) {
  std::lock_guard<std::mutex> lock(creatorMutex);
  creator() = std::move(c);
}

AudioOutputQueue::Buffer* AudioOutputQueue::allocateBuffer(uint32_t bytes) {
  if (bytes == 0) return nullptr;
  auto b = std::make_unique<Buffer>();
  b->data.reset(new (std::nothrow) uint8_t[bytes]());
  if (!b->data) return nullptr;
  b->capacity = bytes;
  // Held by unique_ptr, so a Buffer keeps its address when the vector grows and pointers given out
  // earlier stay valid.
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

bool AudioOutputQueue::owns(const Buffer* buffer) const {
  for (const auto& b : buffers_)
    if (b.get() == buffer) return true;
  return false;
}
