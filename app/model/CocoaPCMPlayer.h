#pragma once
// Plays the decoded sound of the selected channel: 16-bit PCM frames from the
// live and playback frame callbacks.
//
// There is at most one player in the process, made for one format (frame
// size, sample rate, channel count); a frame of another format replaces it.
// Frames are copied into operations and played from the player's own
// one-at-a-time operation queue, so the media thread never waits for the
// sound card: only the queue's worker waits for one of the three buffers.
//
// Threads: `feed` on the SDK's media threads; `clear` and the volume on the
// main thread; the worker runs the operations; the audio queue's own thread
// reports played buffers. Locks, in order: the class lock (current player,
// format, volume), then a player's lock (queuing and `clear`); a player's
// buffer mutex is never held while either is taken.
//
// Lifetime: a player is shared by the class and by the operation feeding it.
// A player that stops being current is shut down first (a `feed` waiting for
// a buffer gives up its frame, queued frames are dropped, the worker ends),
// and is freed when the last holder lets go.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "AudioOutputQueue.h"
#include "OperationQueue.h"

class CocoaPCMPlayer {
 public:
  // Longest frame a player takes: what the frame callbacks let through.
  static constexpr unsigned kMaxFrameBytes = 4096;
  static constexpr int kBufferCount = 3;

  // The format the current player was made for; stays after `clear`.
  struct Format {
    uint32_t frameSize = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 1;
  };

  // Queues one frame for playing; frames of 0 or more than 4096 bytes, and
  // frames no player can be made for, are dropped.
  static void feed(const char* pcm, unsigned length, double sampleRate, int channels);
  // The current player for this format, made (replacing the current one) if
  // needed; nullptr when none can be made. A frame size of 0 gives the
  // current player as it is.
  static std::shared_ptr<CocoaPCMPlayer> playerForFrameSize(unsigned frameSize, double sampleRate, int channels);
  static std::shared_ptr<CocoaPCMPlayer> currentPlayer();
  // The current player when the current format is this one: what a queued
  // frame plays on.
  static std::shared_ptr<CocoaPCMPlayer> currentPlayerForFormat(unsigned frameSize, double sampleRate, int channels);
  static Format currentFormat();
  // 0..99; larger values play at full volume. 100 until set.
  static void setVolume(unsigned volume);
  static unsigned getVolume();
  // Drops what is queued and releases the current player.
  static void clear();

  CocoaPCMPlayer(const CocoaPCMPlayer&) = delete;
  CocoaPCMPlayer& operator=(const CocoaPCMPlayer&) = delete;
  ~CocoaPCMPlayer();

  // Plays one frame of the player's frame size; waits while all three
  // buffers are queued. Returns at once on a player that is shutting down.
  void feed(const char* pcm);
  void setPlayerVolume(unsigned volume);
  // The queue's gain read back as 0..99 (0 when it cannot be read).
  unsigned playerVolume() const;
  // Cancels every operation waiting in the player's queue.
  void clearQueue();
  OperationQueue& handleQueue() { return *audioHandleQueue; }
  // True while a `feed` waits for one of the buffers to be played; the
  // second form waits until one does, or until the deadline.
  bool isWaitingForBuffer();
  bool waitUntilWaitingForBuffer(std::chrono::steady_clock::time_point deadline);
  uint32_t frameSize() const { return frameSize_; }

 private:
  struct ClassState;
  static ClassState& classState();

  struct BufferInfo {
    int writeIndex = 0;  // the buffer the next frame goes into
    int frameCount = 0;  // buffers enqueued and not yet played back
    bool shuttingDown = false;
    int waiting = 0;  // feeds waiting on `cond`
    std::mutex mutex;
    std::condition_variable cond;
  };

  explicit CocoaPCMPlayer(uint32_t frameSize);
  // Caller holds the class lock (the player records the current format).
  static std::shared_ptr<CocoaPCMPlayer> make(unsigned frameSize, double sampleRate, int channels);
  // Called once the player is no longer current, with no class lock held.
  void shutdown();
  void bufferPlayed();
  void applyGain(unsigned volume);

  const uint32_t frameSize_;
  std::mutex lock_;  // the player's lock
  std::unique_ptr<OperationQueue> audioHandleQueue;
  std::unique_ptr<AudioOutputQueue> audioQueue;
  std::array<AudioOutputQueue::Buffer*, kBufferCount> queueBuffer{};
  BufferInfo bufferInfo;
};
