#include "CocoaPCMPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QXAudioOperation.h"

// The class's process-wide state, behind the class lock.
struct CocoaPCMPlayer::ClassState {
  std::mutex lock;
  std::shared_ptr<CocoaPCMPlayer> current;
  CocoaPCMPlayer::Format format;
  float volume = 100.0f;

  ~ClassState();
};

CocoaPCMPlayer::ClassState& CocoaPCMPlayer::classState() {
  static ClassState state;
  return state;
}

namespace {

// A rate that truncates to a usable u32; anything else cannot be played.
bool usableRate(double sampleRate) { return std::isfinite(sampleRate) && sampleRate >= 1.0 && sampleRate < 4294967296.0; }

}  // namespace

// ---- class operations ----

void CocoaPCMPlayer::feed(const char* pcm, unsigned length, double sampleRate, int channels) {
  if (!pcm || length == 0 || length > kMaxFrameBytes) return;
  std::shared_ptr<CocoaPCMPlayer> player = playerForFrameSize(length, sampleRate, channels);
  if (!player) return;
  // The operation carries the format the player was chosen for, so that it
  // is skipped if another frame changes the format before it runs.
  auto op = std::make_unique<QXAudioOperation>(pcm, length, std::trunc(sampleRate), channels);
  std::lock_guard<std::mutex> lock(player->lock_);
  player->audioHandleQueue->addOperation(std::move(op));
}

std::shared_ptr<CocoaPCMPlayer> CocoaPCMPlayer::playerForFrameSize(unsigned frameSize, double sampleRate,
                                                                   int channels) {
  if (frameSize == 0) return currentPlayer();
  if (!usableRate(sampleRate) || channels <= 0) return nullptr;
  ClassState& s = classState();
  std::shared_ptr<CocoaPCMPlayer> replaced;
  std::shared_ptr<CocoaPCMPlayer> player;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    const bool sameFormat = s.format.frameSize == frameSize &&
                            s.format.sampleRate == static_cast<uint32_t>(sampleRate) &&
                            s.format.channels == static_cast<uint32_t>(channels);
    if (sameFormat && s.current) return s.current;
    replaced = std::move(s.current);
    // The new player records the format, even when it cannot be made.
    s.current = make(frameSize, sampleRate, channels);
    player = s.current;
  }
  // Out of the class lock: its worker may be about to take it.
  if (replaced) replaced->shutdown();
  return player;
}

std::shared_ptr<CocoaPCMPlayer> CocoaPCMPlayer::currentPlayer() {
  ClassState& s = classState();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.current;
}

CocoaPCMPlayer::Format CocoaPCMPlayer::currentFormat() {
  ClassState& s = classState();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.format;
}

std::shared_ptr<CocoaPCMPlayer> CocoaPCMPlayer::currentPlayerForFormat(unsigned frameSize, double sampleRate,
                                                                       int channels) {
  ClassState& s = classState();
  std::lock_guard<std::mutex> lock(s.lock);
  if (frameSize != s.format.frameSize || sampleRate != static_cast<double>(s.format.sampleRate) ||
      channels != static_cast<int>(s.format.channels))
    return nullptr;
  return s.current;
}

void CocoaPCMPlayer::setVolume(unsigned volume) {
  ClassState& s = classState();
  std::shared_ptr<CocoaPCMPlayer> player;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    player = s.current;
    if (!player) s.volume = static_cast<float>(volume);
  }
  if (player) player->setPlayerVolume(volume);
}

unsigned CocoaPCMPlayer::getVolume() {
  ClassState& s = classState();
  std::shared_ptr<CocoaPCMPlayer> player;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    player = s.current;
    if (!player) return static_cast<unsigned>(s.volume);
  }
  return player->playerVolume();
}

void CocoaPCMPlayer::clear() {
  ClassState& s = classState();
  std::shared_ptr<CocoaPCMPlayer> player;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    player = std::move(s.current);
    if (player) {
      std::lock_guard<std::mutex> playerLock(player->lock_);
      player->clearQueue();
    }
  }
  if (player) player->shutdown();
}

CocoaPCMPlayer::ClassState::~ClassState() {
  std::shared_ptr<CocoaPCMPlayer> player;
  {
    std::lock_guard<std::mutex> l(lock);
    player = std::move(current);
  }
  if (player) player->shutdown();
}

// ---- a player ----

CocoaPCMPlayer::CocoaPCMPlayer(uint32_t frameSize) : frameSize_(frameSize) {}

std::shared_ptr<CocoaPCMPlayer> CocoaPCMPlayer::make(unsigned frameSize, double sampleRate, int channels) {
  ClassState& s = classState();
  std::shared_ptr<CocoaPCMPlayer> player(new CocoaPCMPlayer(frameSize));
  player->audioHandleQueue = std::make_unique<OperationQueue>();
  s.format.frameSize = frameSize;
  s.format.sampleRate = static_cast<uint32_t>(sampleRate);
  s.format.channels = static_cast<uint32_t>(channels);

  AudioOutputQueue::Format format;
  format.sampleRate = s.format.sampleRate;
  format.channels = s.format.channels;
  CocoaPCMPlayer* self = player.get();
  // The audio queue is stopped before the player goes, so `self` outlives
  // every callback.
  player->audioQueue = AudioOutputQueue::create(format, [self](AudioOutputQueue::Buffer*) { self->bufferPlayed(); });
  if (!player->audioQueue) return nullptr;
  for (auto& buffer : player->queueBuffer) {
    buffer = player->audioQueue->allocateBuffer(frameSize);
    // The queue goes with the player, and its buffers with it.
    if (!buffer) return nullptr;
    buffer->byteSize = frameSize;
  }
  player->applyGain(static_cast<unsigned>(s.volume));
  return player;
}

CocoaPCMPlayer::~CocoaPCMPlayer() {
  // No operation runs any more; a player that never became current has a
  // worker with nothing to do.
  if (audioHandleQueue) audioHandleQueue->stop();
  if (audioQueue) audioQueue->stop();
  audioQueue.reset();
  audioHandleQueue.reset();
}

void CocoaPCMPlayer::shutdown() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    clearQueue();
  }
  {
    std::lock_guard<std::mutex> lock(bufferInfo.mutex);
    bufferInfo.shuttingDown = true;
  }
  bufferInfo.cond.notify_all();
  // Waits for the running operation, whose `feed` has just been told to give
  // up its frame; afterwards no operation holds this player.
  audioHandleQueue->stop();
}

void CocoaPCMPlayer::feed(const char* pcm) {
  if (!pcm) return;
  std::unique_lock<std::mutex> lock(bufferInfo.mutex);
  if (bufferInfo.shuttingDown) return;
  if (bufferInfo.frameCount == 0) audioQueue->start();
  if (bufferInfo.frameCount == kBufferCount) {
    bufferInfo.waiting += 1;
    bufferInfo.cond.notify_all();  // for those watching for a blocked feed
    bufferInfo.cond.wait(lock, [&] { return bufferInfo.frameCount < kBufferCount || bufferInfo.shuttingDown; });
    bufferInfo.waiting -= 1;
  }
  if (bufferInfo.shuttingDown) return;
  AudioOutputQueue::Buffer* buffer = queueBuffer[bufferInfo.writeIndex];
  std::memcpy(buffer->data.get(), pcm, frameSize_);
  buffer->byteSize = frameSize_;
  // A buffer the queue refused never comes back, so it is not counted.
  if (!audioQueue->enqueue(buffer)) return;
  bufferInfo.writeIndex = (bufferInfo.writeIndex + 1) % kBufferCount;
  bufferInfo.frameCount += 1;
}

bool CocoaPCMPlayer::isWaitingForBuffer() {
  std::lock_guard<std::mutex> lock(bufferInfo.mutex);
  return bufferInfo.waiting > 0;
}

bool CocoaPCMPlayer::waitUntilWaitingForBuffer(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(bufferInfo.mutex);
  return bufferInfo.cond.wait_until(lock, deadline, [&] { return bufferInfo.waiting > 0; });
}

void CocoaPCMPlayer::bufferPlayed() {
  std::lock_guard<std::mutex> lock(bufferInfo.mutex);
  if (bufferInfo.frameCount > 0) bufferInfo.frameCount -= 1;
  bufferInfo.cond.notify_all();
  // Silence until the next frame starts the queue again.
  if (bufferInfo.frameCount == 0) audioQueue->reset();
}

void CocoaPCMPlayer::setPlayerVolume(unsigned volume) {
  {
    ClassState& s = classState();
    std::lock_guard<std::mutex> lock(s.lock);
    s.volume = static_cast<float>(volume);
  }
  applyGain(volume);
}

void CocoaPCMPlayer::applyGain(unsigned volume) {
  const float gain = std::clamp(static_cast<float>(volume) / 99.0f, 0.0f, 1.0f);
  audioQueue->setVolume(gain);
}

unsigned CocoaPCMPlayer::playerVolume() const {
  float gain = 0;
  if (!audioQueue->getVolume(&gain)) return 0;
  if (gain > 1.0f) return 99;
  // In double, as the gain was read back: 50 gives 49, 98 gives 97.
  return static_cast<unsigned>(static_cast<double>(std::max(gain, 0.0f)) * 99.0);
}

void CocoaPCMPlayer::clearQueue() { audioHandleQueue->cancelAllOperations(); }
