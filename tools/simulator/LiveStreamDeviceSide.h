// Device side of live preview: answers a preview start (message 3, both
// generations) with the stream description (format version, width, height,
// frame rate), then sends the clip's frames in the device's stream tags as
// messages of that id, paced at the clip's frame rate, until the preview stop
// (message 4) for that handle arrives or the connection ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "simulator/DeviceSimulator.h"
#include "simulator/StreamClip.h"

namespace qxsim {

struct SimLiveOptions {
  uint32_t version = 1002;
  // 1: real time; larger: that many times faster; 0: as fast as the socket takes it.
  double speed = 1.0;
  bool loop = false;           // start the clip again at its end (time stamps go on)
  size_t maxMessageBody = 32768;
  // Non-zero: message bodies and socket writes are cut at points drawn from this seed.
  uint32_t splitSeed = 0;
  uint32_t startStatus = 200;
  // Time between the answer and the first frame, so the client can ready its buffers.
  uint32_t firstFrameDelayMs = 0;  // another status refuses the preview
  // Bytes sent in a stream message before the first frame (garbage a device might send).
  Bytes leadingBytes;
};

// One preview start as the client asked for it.
struct SimLiveStart {
  int generation = 0;
  uint32_t channel = 0;
  // 0 main, 1 sub, 2 mobile, 4 extra stream; -1 when the request named none
  // this side knows.
  int kind = -1;
};

class LiveStreamDeviceSide {
 public:
  // Installs the start and stop handlers on sim.
  LiveStreamDeviceSide(DeviceSimulator& sim, LiveClip clip, SimLiveOptions options = {});
  ~LiveStreamDeviceSide();
  LiveStreamDeviceSide(const LiveStreamDeviceSide&) = delete;
  LiveStreamDeviceSide& operator=(const LiveStreamDeviceSide&) = delete;

  // Ends every stream and joins its thread; call before the simulator stops.
  void stopAll();
  // A clip of its own for one channel (its own sound, say); the others keep
  // the clip given at construction. Takes effect at the channel's next start.
  void setChannelClip(uint32_t channel, LiveClip clip);

  uint64_t starts() const { return starts_.load(); }
  uint64_t stops() const { return stops_.load(); }
  // Frames of the clip sent so far, over all streams.
  uint64_t framesSent() const { return framesSent_.load(); }
  // Pictures alone, over all streams.
  uint64_t videoFramesSent() const { return videoFramesSent_.load(); }
  size_t runningStreams() const;
  // Every preview start received, in order (refused ones included).
  std::vector<SimLiveStart> startRequests() const;
  // Monotonic times (ns) just before each frame's last message was sent, per stream handle, in order.
  std::vector<int64_t> sendTimes(uint32_t handle) const;
  void recordSendTimes(bool on) { recordTimes_.store(on); }

 private:
  // A clip with each frame already in its stream tag.
  struct Served {
    LiveClip clip;
    std::vector<Bytes> tagged;
  };
  static std::shared_ptr<const Served> prepare(LiveClip clip);
  struct Stream {
    std::shared_ptr<const Served> served;
    uint32_t handle = 0;
    uint32_t msgHandle = 0;
    std::shared_ptr<SimConnection> conn;
    std::atomic<bool> stop{false};
    std::thread thread;
  };
  void onStart(SimConnection& conn, const SimMessage& m);
  void onStop(const SimMessage& m);
  void serve(Stream* s);
  void endStream(uint32_t handle);

  DeviceSimulator& sim_;
  SimLiveOptions options_;
  std::shared_ptr<const Served> served_;                            // every channel's
  std::map<uint32_t, std::shared_ptr<const Served>> channelServed_;  // under mutex_

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable joined_;
  int joining_ = 0;  // streams being joined outside the lock
  std::map<uint32_t, std::unique_ptr<Stream>> streams_;
  std::map<uint32_t, std::vector<int64_t>> times_;
  std::vector<SimLiveStart> startRequests_;
  std::atomic<uint64_t> starts_{0}, stops_{0}, framesSent_{0}, videoFramesSent_{0};
  std::atomic<bool> recordTimes_{false};
};

}  // namespace qxsim
