// Arbitrary device messages of both generations through the device object's
// routing, with stream, playback and download state picked by the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Device/QalvexDevice.h"
#include "Session/fuzz/FuzzOfflineLink.h"

namespace {

// Routes arbitrary messages through a device object whose sinks merely read the bytes they are
// given. The bits of the first byte set up the stream, playback and download state, the second
// byte picks the channel, and the rest is the whole message, header included. The device lives on
// between inputs, so these fields are set anew before each dispatch.
volatile uint8_t gSink = 0;

// Reads every byte handed over, so that the sanitizers see each read.
void touch(const uint8_t* d, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; d && i < n; ++i) x ^= d[i];
  gSink = x;
}

using qxfuzz::OfflineLink;

class NullLive : public QalvexLiveSink {
 public:
  void setStreamInfo(int, int, int) override {}
  void assembleFrame(const uint8_t* d, size_t n, int) override { touch(d, n); }
  int retainedBytes(const uint8_t** a, size_t* an, const uint8_t** b, size_t* bn) override {
    // Static, because the caller reads the bytes through the returned pointer after this method
    // has ended.
    static const uint8_t kept[8] = {};
    *a = kept;
    *an = sizeof kept;
    *b = nullptr;
    *bn = 0;
    return 1;
  }
};

class NullFile : public QalvexFileSink {
 public:
  void setStreamInfo(int, int, int, int) override {}
  int streamWriteFrame(const uint8_t* d, size_t n) override {
    touch(d, n);
    return 0;
  }
};

class NullFactory : public QalvexSinkFactory {
 public:
  std::unique_ptr<QalvexLiveSink> makeLive(int, LiveSide) override { return std::make_unique<NullLive>(); }
  std::unique_ptr<QalvexFileSink> makePlayback(int) override { return std::make_unique<NullFile>(); }
  std::unique_ptr<QalvexFileSink> makeDownload() override { return std::make_unique<NullFile>(); }
};

void onEvent(void*, DEVICE_STATUS_DESC ev) {
  touch(static_cast<const uint8_t*>(ev.data), size_t(ev.length));
}

QalvexDevice& device() {
  static NullFactory factory;
  static QalvexDevice* d = [] {
    auto* dev = new QalvexDevice(std::make_unique<OfflineLink>());
    dev->sessionQueue().setRunningForTest(true);
    // Must come before sessionDidLogin, since the delegates are made when the login reports the
    // channels.
    dev->setSinkFactory(&factory);
    dev->setStatusCallback(&onEvent, nullptr);
    dev->sessionDidLogin(32);
    return dev;
  }();
  return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  QalvexDevice& dev = device();
  const uint8_t mode = data[0];
  // The mask gives 0 to 31, matching the 32 channels reported at login.
  const uint8_t ch = data[1] & 31;
  dev.sessionQueue().QXSessionSetNetVersion((mode & 1) ? 2 : 1);
  for (int kind = 0; kind < 3; ++kind) {
    STREAM_STATE& st = dev.streamState(ch, kind);
    // The third slot stands for stream kind 4, so channel 5 gets the handle 0x405 there, against
    // 0x005 and 0x105 in the first two.
    st.handle = (mode & 2) ? (uint32_t(kind == 2 ? 4 : kind) << 8) | ch : 0xFFFFFFFFu;
    st.opened = (mode >> 2) & 1;
    st.liveUser = 1;
    st.recordUser = (mode >> 3) & 1;
    st.preRecord = (mode >> 4) & 1;
  }
  auto& dl = dev.download();
  dl.downloading = (mode >> 5) & 1;
  dl.started = (mode >> 6) & 1;
  dl.handle = ch;
  // A total of 64 is small enough for a single message to reach or pass; 0 leaves the total
  // unknown.
  dl.total = (mode >> 7) ? 64 : 0;
  dl.received = 0;
  dev.currentPlaybackId = 200;
  // Bit 0x40 also sets the started flag above, so a started download is paired with playback id 1
  // and the other case with 200, equal to currentPlaybackId.
  dev.channelPlaybackId[ch] = (mode & 0x40) ? 1 : 200;
  dev.seekUnsupported = false;

  dev.dispatchMessage(data + 2, size - 2);

  // Empty the pool so that every input starts from the same state.
  for (int i = 0; i < QXSessionQueue::kSlotCount; ++i) dev.sessionQueue().QXSessionPop(i);
  return 0;
}
