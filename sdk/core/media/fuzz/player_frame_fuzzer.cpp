// Frames with device-chosen type, time stamp and bytes through the player's
// render and record conversions (decoders, pacing arithmetic, record fields).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/MediaClock.h"
#include "media/MediaFrame.h"
#include "media/Player.h"
#include "util/ByteOrder.h"

namespace {

// Time moves 7 ms per reading and sleeping returns at once, so pacing code sees a running clock
// without slowing the fuzzer.
class NoSleepClock final : public MediaClock {
 public:
  int64_t nowMs() override { return now_ += 7; }
  void sleepMs(int64_t) override {}

 private:
  int64_t now_ = 0;
};

class FuzzPlayer final : public Player {
 public:
  explicit FuzzPlayer(MediaClock* clock) : Player(clock) {
    ready = mediaStreamDidOpen(nullptr, nullptr) == 0;
    mute(false);
  }
  ~FuzzPlayer() override { mediaStreamDidClose(nullptr); }
  using Player::convertMediaFrameToRecordFrame;
  using Player::convertMediaFrameToRenderFrame;
  using Player::convertMediaFrameToRenderPicture;
  bool ready = false;
};

// Sixteen entries, so the first input byte picks one by its low four bits: 0x16 selects entry 6,
// type 7.
const uint64_t kTypes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 64, 128, 512, 1024};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NoSleepClock clock;
  static FuzzPlayer player(&clock);
  // Ten bytes are the header: type, eight of time stamp, one of AAC fields. An input of exactly
  // ten gives an empty payload.
  if (!player.ready || size < 10 || size > (1u << 20)) return 0;
  static std::vector<uint8_t> storage;
  // Fill the vector before taking its data pointer, since assign may reallocate.
  storage.assign(data + 10, data + size);
  uint8_t* buffer = storage.data();
  uint64_t capacity = storage.size();

  MEDIA_FRAME frame;
  std::memset(&frame, 0, sizeof frame);
  frame.type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  frame.timestamp = qx::getLE64(data + 1);
  // One byte feeds both fields: 0x1B gives rate index 11 and profile 1.
  frame.aacSampleRateIndex = data[9] & 0x0F;
  frame.aacProfile = data[9] >> 4;
  frame.length = storage.size();
  frame.data = &buffer;
  frame.capacity = &capacity;

  MEDIA_FRAME_DESC desc;
  std::memset(&desc, 0, sizeof desc);
  player.convertMediaFrameToRecordFrame(&frame, &desc);
  // Cleared again so that nothing the record conversion wrote can pass for render output.
  std::memset(&desc, 0, sizeof desc);
  if (player.convertMediaFrameToRenderFrame(&frame, &desc) == 0 && desc.length > 0 && desc.data == nullptr) {
    __builtin_trap();
  }
  // The by-reference path: a picture it gives has planes that cover it.
  QX_PICTURE_DESC picture{};
  if (player.convertMediaFrameToRenderPicture(&frame, &picture) == 0) {
    if (picture.picture == nullptr || picture.width == 0 || picture.height == 0) __builtin_trap();
    for (int i = 0; i < 3; ++i) {
      const uint32_t cols = i == 0 ? picture.width : picture.width / 2, rows = i == 0 ? picture.height : picture.height / 2;
      if (picture.planes[i] == nullptr || uint32_t(picture.strides[i]) < cols) __builtin_trap();
      if (rows > 0 && cols > 0) {
        // The plane's final visible byte: 320x240 with stride 384 puts it at 239 * 384 + 319 =
        // 92095.
        const uint8_t* last = picture.planes[i] + size_t(rows - 1) * size_t(picture.strides[i]) + (cols - 1);
        volatile uint8_t touch = *last;
        (void)touch;
      }
    }
    // Gives back the reference the conversion handed over; without this each picture would leak.
    sdkPictureRelease(picture.picture);
  }
  return 0;
}
