#pragma once
// The audio output queue on a PulseAudio server, through the simple API on a
// thread of its own that writes the queued buffers in order.
//
// "Played" means the server has taken the buffer: the stream's target
// latency is short (about 40 ms), so what the server still holds stays
// small. Samples are scaled by the gain as they are written.
//
// Threads: the write thread is started at open and joined by stop (or the
// destructor); it alone touches the server connection after open.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioOutputQueue.h"

struct pa_simple;

class PulseAudioOutputQueue final : public AudioOutputQueue {
 public:
  // Connects to the default server and sink (PULSE_SERVER / PULSE_SINK
  // choose others); nullptr when that fails, with the server's reason in
  // `error` when given.
  static std::unique_ptr<PulseAudioOutputQueue> open(const Format& format, OutputCallback callback,
                                                     std::string* error = nullptr);
  ~PulseAudioOutputQueue() override;

  bool enqueue(Buffer* buffer) override;
  bool start() override;
  bool reset() override;
  void stop() override;
  bool setVolume(float gain) override;
  bool getVolume(float* gain) const override;

 private:
  PulseAudioOutputQueue(pa_simple* stream, const Format& format, OutputCallback callback);
  void run();
  bool write(const Buffer& buffer, float gain);

  pa_simple* stream_;
  const Format format_;
  const OutputCallback callback_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Buffer*> queued_;
  std::vector<Buffer*> dropped_;  // taken off by reset, still to be reported
  bool started_ = false;
  bool stopping_ = false;
  float gain_ = 1.0f;

  std::vector<uint8_t> scaled_;  // write thread only
  std::thread thread_;
};
