// Test media for the live-stream device side: H.264 Annex-B access units and
// AAC ADTS frames cut from clips that ffmpeg made at run time, wrapped in the
// device's stream tags. Written apart from the SDK's own stream reader so the
// tests compare two implementations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxsim {

using ClipBytes = std::vector<uint8_t>;

struct ClipFrame {
  bool audio = false;
  bool key = false;   // video: the access unit holds an IDR picture
  uint64_t timestamp = 0;  // video: microseconds from the first frame
  ClipBytes bytes;
  // AAC only, from the ADTS header.
  uint8_t aacProfile = 0;  // the header's 2-bit profile
  uint8_t aacSampleRateIndex = 0;
};

// Access units of an Annex-B stream (a new unit starts at an access unit
// delimiter, a parameter set or SEI after a picture, or a first slice).
std::vector<ClipBytes> splitAnnexB(const ClipBytes& stream, std::vector<bool>* keys = nullptr);
// ADTS frames of an AAC stream; stops at the first broken header.
std::vector<ClipFrame> splitAdts(const ClipBytes& stream);

struct LiveClip {
  uint32_t width = 0, height = 0, frameRate = 25;
  std::vector<ClipFrame> frames;  // in sending order: video and audio interleaved by time
};

// Interleaves video (at frameRate) and audio (1024 samples a frame at sampleRate).
LiveClip makeLiveClip(const ClipBytes& h264, const ClipBytes& aac, uint32_t width, uint32_t height,
                      uint32_t frameRate, uint32_t sampleRate);

// Stream tags: key frames carry 8 extra bytes {.., resolution code, line
// standard, audio byte, ..}; the audio byte marks AAC with its index and profile.
ClipBytes tagVideo(const ClipFrame& frame, uint8_t resolutionCode, uint8_t lineStandard, uint8_t audioByte);
ClipBytes tagAudio(const ClipFrame& frame, bool aac);
// The audio byte for a clip's AAC track (0 without audio).
uint8_t audioByteFor(const LiveClip& clip);
// The resolution code of a size (0 when it has none).
uint8_t resolutionCodeFor(uint32_t width, uint32_t height);
// The whole clip as one tagged stream.
ClipBytes tagClip(const LiveClip& clip);

// Runs ffmpeg (found on PATH) to make test media in dir; false when it failed.
bool ffmpegAvailable();
// extraArgs go before the output (for example a noise filter and a bit rate for camera-like sizes).
bool makeH264Clip(const std::string& path, uint32_t width, uint32_t height, uint32_t frameRate, double seconds,
                  int gop = 25, const std::string& extraArgs = "");
bool makeAacClip(const std::string& path, uint32_t sampleRate, uint32_t channels, double seconds);
ClipBytes readFileBytes(const std::string& path);

// What a shell command printed on its standard output.
std::string runCommand(const std::string& command);
// The digests ffmpeg gives the pictures of a media file, in order; tests
// compare what the client wrote or drew with what the simulator served.
std::vector<std::string> videoFrameMd5(const std::string& path);

}  // namespace qxsim
