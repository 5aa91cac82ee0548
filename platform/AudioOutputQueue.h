#pragma once
// An output queue of 16-bit PCM buffers: the sound card side of the PCM
// player. The owner allocates a few buffers, fills and enqueues them, and is
// told on the queue's own thread when each one has been played, so it can
// fill it again.
//
// Threads: any thread may call the operations except the destructor, which
// must not run on the queue's own thread (the output callback's). The
// callback is never called with a lock of the queue held, so it may call
// `start`, `reset` and `enqueue` itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AudioOutputQueue {
 public:
  // Linear PCM: signed 16-bit little-endian samples, interleaved, packed.
  struct Format {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
  };

  // Storage owned by the queue, valid until the queue is gone.
  struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    uint32_t capacity = 0;
    uint32_t byteSize = 0;  // bytes to play, set by the owner before enqueue
  };

  // "This buffer has been played"; runs on the queue's own thread.
  using OutputCallback = std::function<void(Buffer* played)>;
  using Creator = std::function<std::unique_ptr<AudioOutputQueue>(const Format&, OutputCallback)>;

  // A queue on the system's sound server (PulseAudio), stopped; nullptr when
  // the format is refused or the server cannot be reached.
  static std::unique_ptr<AudioOutputQueue> create(const Format& format, OutputCallback callback);
  // Tests put a fake sink in place of the sound server; an empty creator
  // brings the server back.
  static void setCreator(Creator creator);

  AudioOutputQueue() = default;
  AudioOutputQueue(const AudioOutputQueue&) = delete;
  AudioOutputQueue& operator=(const AudioOutputQueue&) = delete;
  // Implementations stop at once and dispose of every buffer.
  virtual ~AudioOutputQueue() = default;

  // nullptr when the storage cannot be had. Allocate every buffer before
  // the first enqueue, on the owner's thread.
  virtual Buffer* allocateBuffer(uint32_t bytes);
  // Queues a buffer of this queue for playing; false when it is not ours or
  // its byte size exceeds its capacity.
  virtual bool enqueue(Buffer* buffer) = 0;
  // Plays what is queued and what is queued later.
  virtual bool start() = 0;
  // Stops taking buffers until the next start. Buffers still queued are
  // given back through the callback as if played.
  virtual bool reset() = 0;
  // Stops at once: buffers not yet played are dropped and no callback runs
  // once this returns. The queue can only be destroyed afterwards.
  virtual void stop() = 0;
  // Gain applied to the samples, kept as given; played clamped to 0..1.
  virtual bool setVolume(float gain) = 0;
  virtual bool getVolume(float* gain) const = 0;

 protected:
  bool owns(const Buffer* buffer) const;

 private:
  std::vector<std::unique_ptr<Buffer>> buffers_;
};
