#include "PulseAudioOutputQueue.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cstring>

namespace {

// Short enough that "taken by the server" is close to "played", long enough
// for the server to keep the sink fed between our writes.
constexpr uint32_t kTargetLatencyMs = 40;

}  // namespace

std::unique_ptr<PulseAudioOutputQueue> PulseAudioOutputQueue::open(const Format& format, OutputCallback callback,
                                                                   std::string* error) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = format.sampleRate;
  spec.channels = static_cast<uint8_t>(std::min<uint32_t>(format.channels, 255));
  if (format.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
    if (error) *error = "format not playable";
    return nullptr;
  }
  const uint32_t frameBytes = 2 * spec.channels;
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyMs * 1000, &spec));
  // Start as soon as anything is there: the last frame of a burst must not
  // wait in the server for more data to come.
  attr.prebuf = frameBytes;
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);

  int err = 0;
  pa_simple* stream =
      pa_simple_new(nullptr, "Tessarin", PA_STREAM_PLAYBACK, nullptr, "Device sound", &spec, nullptr, &attr, &err);
  if (!stream) {
    if (error) *error = pa_strerror(err);
    return nullptr;
  }
  return std::unique_ptr<PulseAudioOutputQueue>(new PulseAudioOutputQueue(stream, format, std::move(callback)));
}

PulseAudioOutputQueue::PulseAudioOutputQueue(pa_simple* stream, const Format& format, OutputCallback callback)
    : stream_(stream), format_(format), callback_(std::move(callback)) {
  thread_ = std::thread([this] { run(); });
}

PulseAudioOutputQueue::~PulseAudioOutputQueue() {
  stop();
  pa_simple_free(stream_);
}

bool PulseAudioOutputQueue::enqueue(Buffer* buffer) {
  if (!buffer || !owns(buffer) || buffer->byteSize > buffer->capacity) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  queued_.push_back(buffer);
  wake_.notify_all();
  return true;
}

bool PulseAudioOutputQueue::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  started_ = true;
  wake_.notify_all();
  return true;
}

bool PulseAudioOutputQueue::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  started_ = false;
  // Reported by the write thread: the caller may hold the lock its own
  // callback takes.
  dropped_.insert(dropped_.end(), queued_.begin(), queued_.end());
  queued_.clear();
  wake_.notify_all();
  return true;
}

void PulseAudioOutputQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queued_.clear();
    dropped_.clear();
    wake_.notify_all();
  }
  if (thread_.joinable()) {
    thread_.join();
    // What the server still holds belongs to a stopped queue.
    int err = 0;
    pa_simple_flush(stream_, &err);
  }
}

bool PulseAudioOutputQueue::setVolume(float gain) {
  std::lock_guard<std::mutex> lock(mutex_);
  gain_ = gain;
  return true;
}

bool PulseAudioOutputQueue::getVolume(float* gain) const {
  if (!gain) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  *gain = gain_;
  return true;
}

void PulseAudioOutputQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !dropped_.empty() || (started_ && !queued_.empty()); });
    if (stopping_) return;
    if (!dropped_.empty()) {
      std::vector<Buffer*> dropped;
      dropped.swap(dropped_);
      lock.unlock();
      for (Buffer* b : dropped) callback_(b);
      lock.lock();
      continue;
    }
    Buffer* buffer = queued_.front();
    queued_.pop_front();
    const float gain = gain_;
    lock.unlock();
    // A failed write (the server went away) still gives the buffer back: the
    // owner must not wait for it forever.
    write(*buffer, gain);
    lock.lock();
    if (stopping_) return;
    lock.unlock();
    callback_(buffer);
    lock.lock();
  }
}

bool PulseAudioOutputQueue::write(const Buffer& buffer, float gain) {
  const uint32_t bytes = buffer.byteSize - buffer.byteSize % (2 * format_.channels);
  if (bytes == 0) return true;
  const void* data = buffer.data.get();
  gain = std::clamp(gain, 0.0f, 1.0f);
  if (gain < 1.0f) {
    if (scaled_.size() < bytes) scaled_.resize(bytes);
    const uint8_t* in = buffer.data.get();
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      const auto s = static_cast<int16_t>(static_cast<uint16_t>(in[i] | (in[i + 1] << 8)));
      const auto v = static_cast<uint16_t>(static_cast<int16_t>(static_cast<float>(s) * gain));
      scaled_[i] = static_cast<uint8_t>(v & 0xff);
      scaled_[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    data = scaled_.data();
  }
  int err = 0;
  return pa_simple_write(stream_, data, bytes, &err) == 0;
}
