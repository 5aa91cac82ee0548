// Writer core: turns H.264 access units and raw AAC frames into the
// init segment and one fragment per group of pictures, each fragment put out
// one group late (its moof at the next key frame, then a sample per frame).
#pragma once

#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Mp4Layout.h"
#include "qx_mp4.h"

namespace qx::mp4 {

class Mp4Writer {
 public:
  struct Config {
    uint32_t mode = QX_FLAG_WR_COPY;  // 2, 8 or 10
    bool hasAudio = false;
    uint32_t aacProfile = 1;
    uint32_t samplingFrequencyIndex = 4;
    uint32_t channels = 2;
  };

  // Video entries per fragment and audio entries per fragment; a group of
  // pictures longer than this is cut into several fragments.
  static constexpr size_t kMaxVideoPerFragment = 256;
  static constexpr size_t kMaxAudioPerFragment = 512;
  static constexpr size_t kMaxParamSetSize = 4096;

  // fd is not owned (-1 in callback mode); info receives width, height,
  // first time stamp and duration as they become known.
  Mp4Writer(const Config& config, int fd, qx_mp4_info* info);
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  void setCallback(qx_mp4_callback callback, const qx_mp4_callback_block& block);
  // Off: fragments are never flushed to storage (benches compare the writing
  // alone with a writer that does not sync either).
  void setStorageSync(bool on) { storageSync_ = on; }

  // An annex-B access unit; 0 or -1.
  int writeVideo(const uint8_t* data, size_t size, uint32_t timestampMs);
  // A raw AAC frame; dropped (0) until the init segment is out.
  int writeAudio(const uint8_t* data, size_t size, uint32_t timestampMs);
  // Puts out everything still held; 0, or -1 when any output failed.
  int finish();

  bool failed() const { return failed_; }
  bool initWritten() const { return initWritten_; }
  uint64_t bytesOut() const { return pos_; }

 private:
  struct Nal {
    uint32_t offset;  // in the unit, just past the start code
    uint32_t length;
    uint8_t prefix[4];  // the length as stored, kept here until it is out
  };
  struct VideoEntry {
    const uint8_t* data = nullptr;  // the caller's unit (caller-buffer modes)
    bool own = false;               // copy mode: the stored sample is in the fragment's bytes
    size_t ownAt = 0;
    uint32_t storedSize = 0;  // length prefixes included
    uint32_t durationMs = 0;  // until the next frame; 0 while that is unknown
    uint64_t decodeMs = 0;    // since the first IDR picture
    int64_t shownMs = 0;      // the frame's own time, since the first IDR picture
    int32_t offsetMs = 0;     // presentation minus decode time (B-frames only)
    bool sync = false;
    std::vector<Nal> nals;  // caller-buffer modes: where the NAL units are
  };
  struct AudioEntry {
    const uint8_t* data = nullptr;
    bool own = false;
    size_t ownAt = 0;
    uint32_t size = 0;
  };
  struct Fragment {
    std::vector<VideoEntry> video;
    std::vector<AudioEntry> audio;
    // Copy mode: the stored samples, one after the other. Kept across
    // fragments, so a recording allocates once per group size it meets,
    // not once per frame; entries hold offsets, as it may move when it grows.
    std::unique_ptr<uint8_t[]> bytes;
    size_t bytesCapacity = 0, bytesUsed = 0;
    // Room for n more bytes at bytes.get() + the returned offset; false
    // when there is no memory.
    bool take(size_t n, size_t* at);
    size_t videoWritten = 0;
    size_t audioWritten = 0;
    bool moofWritten = false;
    bool reordered = false;  // holds a B slice: frames come out of presentation order
    void clear();
  };

  int takeParameterSet(int type, const uint8_t* nal, size_t size);
  int onPicture(const uint8_t* unit, size_t size, uint32_t ts, bool idr);
  int writeInitSegment();
  void rotate();
  int addVideo(Fragment& f, const uint8_t* unit, size_t size, bool sync, int64_t shownMs);
  void settlePending(uint32_t durationMs);
  void settleReordered(Fragment& f);
  void writeMoof(Fragment& f);
  int writeSamples(Fragment& f);
  void finishFragment(Fragment& f);
  void patchDurations(const Fragment& f);
  void syncToStorage(std::chrono::steady_clock::time_point now);

  // Queues bytes for the file (handed to the callback at once in callback
  // mode); the bytes must stay valid until flushQueue.
  int emit(const void* p, size_t n);
  int flushQueue();
  int toCallback(const uint8_t* p, size_t n);
  void fail();

  Fragment& putOut() { return tables_[counter_ % 2]; }
  Fragment& collecting() { return tables_[(counter_ + 1) % 2]; }
  bool copies() const { return config_.mode == QX_FLAG_WR_COPY; }
  bool callbackMode() const { return config_.mode == QX_FLAG_WR_BUF; }

  Config config_;
  int fd_;
  qx_mp4_info* info_;
  qx_mp4_callback callback_ = nullptr;
  qx_mp4_callback_block block_{};

  std::vector<uint8_t> sps_, pps_;
  bool initWritten_ = false;
  bool failed_ = false;
  uint32_t firstIdrMs_ = 0;
  uint32_t prevMs_ = 0;
  uint64_t nextDecodeMs_ = 0;      // where the next video sample starts
  uint32_t lastGapMs_ = 0;         // the last frame interval seen
  VideoEntry* pending_ = nullptr;  // newest sample, waiting for the next frame's time
  // While a group is put out for the IDR picture that follows it: that
  // picture's time.
  std::optional<int64_t> nextShownMs_;
  bool finishing_ = false;  // the last groups are put out at close
  uint32_t counter_ = 0;
  Fragment tables_[2];
  InitSegmentOffsets offsets_;
  uint64_t pos_ = 0;        // bytes put out so far (queued ones included)
  uint64_t committed_ = 0;  // end of the last complete fragment
  std::vector<uint8_t> header_;
  std::vector<MoofVideoSample> moofVideo_;
  std::vector<uint32_t> moofAudio_;
  std::chrono::steady_clock::time_point lastSync_{};
  bool syncPending_ = false;
  bool storageSync_ = true;
  std::vector<iovec> queue_;  // bytes accounted in pos_ but not yet in the file
  size_t queued_ = 0;
};

}  // namespace qx::mp4
