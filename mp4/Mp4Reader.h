// Reader of MP4 files: walks the boxes once at open, keeps at most one video
// and one audio track with their sample tables (or fragment lists), and then
// hands out frames in decoding order, interleaved by time.
//
// Everything read from the file is untrusted: every size, count and offset is
// checked against the box it came from and against the file's length before
// use. One reader must be used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

namespace qx::mp4 {

struct ReaderState;

// Results of read(): a frame's length (> 0), or one of these.
enum : int {
  kReadEnd = 0,          // end of the stream
  kReadError = -1,       // bad argument, broken sample or failed read
  kReadTooSmall = -3,    // the buffer cannot hold the frame; nothing consumed
};

// Frame types handed out by read().
enum : int {
  kFrameKey = 0,    // H.264 key frame, annex-B, SPS and PPS in front
  kFrameVideo = 1,  // other H.264 frame, annex-B
  kFrameAudio = 2,  // one AAC frame with a 7-byte ADTS header in front
};

// What open learned about the file (the reader side of the library's info record).
struct ReaderInfo {
  uint32_t width = 0;            // from the video sample entry
  uint32_t height = 0;
  uint32_t timescale = 0;        // of the first kept track
  uint32_t frameRate = 0;        // video frames per second, rounded (0 when unknown)
  uint32_t firstTimestampMs = 0; // where the opening seek landed
  uint32_t durationMs = 0;       // of the first kept track
  uint32_t hasAudio = 0;         // 1 unless exactly one track is kept
  uint32_t aacProfile = 0;       // audio object type minus 1
  uint32_t samplingFrequencyIndex = 0;
  uint32_t channels = 0;
  uint32_t trackCount = 0;       // 0..2
};

class Mp4Reader {
 public:
  Mp4Reader();
  ~Mp4Reader();
  Mp4Reader(const Mp4Reader&) = delete;
  Mp4Reader& operator=(const Mp4Reader&) = delete;

  // Walks the file behind fd (not owned; must stay open while the reader is
  // used). infoOnly stops the walk at the first top-level moof or mdat.
  // Returns 0, or -1 when the file cannot be parsed at all.
  int init(int fd, bool infoOnly);

  // Places every track at the first key frame at or after timeMs (video
  // first; the other track follows to where the video landed). Returns 0, or
  // -1 when no track is kept. A track that cannot be placed reads as ended.
  int seekMs(uint32_t timeMs);

  // Next frame in decoding order, video and audio interleaved by time.
  // Returns its length, kReadEnd, kReadTooSmall (cursor unchanged) or kReadError.
  int read(int* frameType, uint8_t* buffer, int bufferSize, uint32_t* timestampMs);

  const ReaderInfo& info() const;

  // Time the last seek landed on, in ms.
  uint32_t startTimeMs() const;

  // For tests and tools: counts of what the walk kept.
  bool fragmented() const;
  uint64_t fragmentCount(int track) const;
  uint64_t sampleCount(int track) const;
  int trackKind(int track) const;   // 9 video, 8 audio, 0 none
  int trackCodec(int track) const;  // 7 AVC, 10 AAC, 2 MP3, 6 Nellymoser, 11 Speex

 private:
  std::unique_ptr<ReaderState> s_;
};

}  // namespace qx::mp4
