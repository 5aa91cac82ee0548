/*
 * Turns raw H.264 and AAC byte streams into a clip of timed frames and writes those frames out as
 * device stream tags. An Annex-B stream is cut into NAL units, grouped into one unit per picture
 * and stamped by position, while ADTS frames are slotted between the pictures by their computed
 * start times. Tagging then walks the finished frame list in order. The remaining functions run
 * ffmpeg through the shell to create test media and to digest pictures; no state is kept between
 * calls.
 */
#include "simulator/StreamClip.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace qxsim {

namespace {

// Positions of the NAL units (after their start codes) and their ends.
struct Nal {
  size_t begin, end;
};

std::vector<Nal> nalUnits(const ClipBytes& s) {
  std::vector<size_t> starts;  // start-code positions
  std::vector<size_t> bodies;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      // A zero just before 00 00 01 belongs to a four-byte start code, so the previous NAL must
      // end ahead of it. For 00 00 00 01 67 the match is at i = 1, the start code at 0 and the
      // body at 4.
      const size_t sc = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
      starts.push_back(sc);
      bodies.push_back(i + 3);
      i += 2;
    }
  }
  std::vector<Nal> out;
  for (size_t k = 0; k < bodies.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    out.push_back({bodies[k], end});
  }
  return out;
}

void putLE16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void putLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<ClipBytes> splitAnnexB(const ClipBytes& stream, std::vector<bool>* keys) {
  std::vector<ClipBytes> units;
  if (keys) keys->clear();
  const std::vector<Nal> nals = nalUnits(stream);
  size_t unitStart = 0;
  bool havePicture = false, key = false, open = false;
  // Does nothing while no unit is open, so the first delimiter of a stream yields no empty unit.
  // Units and key flags are pushed together, which keeps both lists the same length.
  auto close = [&](size_t at) {
    if (!open) return;
    units.emplace_back(stream.begin() + long(unitStart), stream.begin() + long(at));
    if (keys) keys->push_back(key);
    open = false;
    havePicture = key = false;
  };
  for (const Nal& n : nals) {
    // Skips a start code with nothing after it; reading its type byte could run past the stream.
    if (n.begin >= n.end) continue;
    const uint8_t type = stream[n.begin] & 0x1F;
    const size_t sc = (n.begin >= 4 && stream[n.begin - 4] == 0) ? n.begin - 4 : n.begin - 3;
    const bool vcl = type >= 1 && type <= 5;
    // The slice header opens with first_mb_in_slice in Exp-Golomb code, where 0 is the single bit
    // 1. A set top bit therefore means the slice begins a picture; further slices of that picture
    // stay in the unit.
    const bool firstSlice = vcl && n.begin + 1 < n.end && (stream[n.begin + 1] & 0x80) != 0;
    // Parameter sets and SEI split only after a picture, so they travel with the picture they
    // precede: types 7, 8, 5, 1 give the units {7, 8, 5} and {1}.
    const bool startsUnit = type == 9 || ((type == 6 || type == 7 || type == 8) && havePicture) ||
                            (firstSlice && havePicture);
    if (startsUnit) close(sc);
    if (!open) {
      open = true;
      unitStart = sc;
    }
    if (vcl) havePicture = true;
    if (type == 5) key = true;
  }
  close(stream.size());
  return units;
}

std::vector<ClipFrame> splitAdts(const ClipBytes& s) {
  std::vector<ClipFrame> out;
  size_t i = 0;
  while (i + 7 <= s.size()) {
    if (s[i] != 0xFF || (s[i + 1] & 0xF0) != 0xF0) break;
    // The 13-bit frame length spans three bytes and includes the header: low bits 0, then 0x2E and
    // 0x60, give 368 + 3 = 371.
    const size_t len = (size_t(s[i + 3] & 3) << 11) | (size_t(s[i + 4]) << 3) | (s[i + 5] >> 5);
    // A length below 7 cannot hold the header, and 0 would loop forever. A frame cut off by the
    // end of the data is dropped.
    if (len < 7 || i + len > s.size()) break;
    ClipFrame f;
    f.audio = true;
    f.aacProfile = uint8_t(s[i + 2] >> 6);
    f.aacSampleRateIndex = uint8_t((s[i + 2] >> 2) & 0xF);
    f.bytes.assign(s.begin() + long(i), s.begin() + long(i + len));
    out.push_back(std::move(f));
    i += len;
  }
  return out;
}

LiveClip makeLiveClip(const ClipBytes& h264, const ClipBytes& aac, uint32_t width, uint32_t height,
                      uint32_t frameRate, uint32_t sampleRate) {
  LiveClip clip;
  clip.width = width;
  clip.height = height;
  clip.frameRate = frameRate ? frameRate : 25;
  std::vector<bool> keys;
  const std::vector<ClipBytes> units = splitAnnexB(h264, &keys);
  std::vector<ClipFrame> audio = aac.empty() ? std::vector<ClipFrame>{} : splitAdts(aac);
  size_t a = 0;
  for (size_t v = 0; v < units.size(); ++v) {
    ClipFrame f;
    f.key = keys[v];
    // Computed from the index, so rounding never accumulates: at 30 pictures a second the stamps
    // are 0, 33333, 66666, 100000.
    f.timestamp = uint64_t(v) * 1000000u / clip.frameRate;
    f.bytes = units[v];
    clip.frames.push_back(std::move(f));
    // Audio frames whose start falls before the next picture.
    const uint64_t nextUs = uint64_t(v + 1) * 1000000u / clip.frameRate;
    // At 25 pictures a second and 48000 Hz, audio starts at 0, 21333 and 42666 us, so two frames
    // follow picture 0 and the third waits for picture 1. A zero sampleRate is tested before the
    // division and leaves the clip silent; audio beyond the last picture's interval is left out.
    while (a < audio.size() && sampleRate && uint64_t(a) * 1024u * 1000000u / sampleRate < nextUs)
      clip.frames.push_back(audio[a++]);
  }
  return clip;
}

uint8_t resolutionCodeFor(uint32_t width, uint32_t height) {
  struct R {
    uint32_t w, h;
    uint8_t code;
  };
  static const R table[] = {{1920, 1080, 15}, {1280, 720, 6}, {320, 240, 26}, {640, 480, 28}, {640, 360, 21},
                            {1024, 768, 5},   {2560, 1440, 41}, {320, 176, 25}};
  for (const R& r : table)
    if (r.w == width && r.h == height) return r.code;
  return 0;
}

uint8_t audioByteFor(const LiveClip& clip) {
  // The first audio frame speaks for the whole clip. Index 3 with profile 1 gives 0x80 | 0x18 |
  // 0x02 = 0x9A.
  for (const ClipFrame& f : clip.frames)
    if (f.audio) return uint8_t(0x80 | (f.aacSampleRateIndex << 3) | (f.aacProfile << 1));
  return 0;
}

ClipBytes tagVideo(const ClipFrame& frame, uint8_t resolutionCode, uint8_t lineStandard, uint8_t audioByte) {
  const uint32_t extra = frame.key ? 8 : 0;
  ClipBytes out(24 + extra + frame.bytes.size(), 0);
  out[0] = '0';
  out[1] = frame.key ? '0' : '1';
  const char mark[] = "dcH264";
  for (int i = 0; i < 6; ++i) out[size_t(2 + i)] = uint8_t(mark[i]);
  // The size counts the picture bytes alone and the extra length is stored separately: a key frame
  // of 1000 bytes becomes a 1032-byte tag holding 1000 here and 8 at offset 12.
  putLE32(out.data() + 8, uint32_t(frame.bytes.size()));
  putLE16(out.data() + 12, extra);
  putLE64(out.data() + 16, frame.timestamp);
  if (extra) {
    out[24 + 4] = resolutionCode;
    out[24 + 5] = lineStandard;
    out[24 + 6] = audioByte;
  }
  std::copy(frame.bytes.begin(), frame.bytes.end(), out.begin() + 24 + extra);
  return out;
}

ClipBytes tagAudio(const ClipFrame& frame, bool aac) {
  ClipBytes out(8 + frame.bytes.size(), 0);
  out[0] = '0';
  out[1] = aac ? '5' : '1';
  out[2] = 'w';
  out[3] = 'b';
  // Sixteen bits suffice for ADTS frames, whose length field ends at 8191. The tag carries no time
  // stamp.
  putLE16(out.data() + 6, uint32_t(frame.bytes.size()));
  std::copy(frame.bytes.begin(), frame.bytes.end(), out.begin() + 8);
  return out;
}

ClipBytes tagClip(const LiveClip& clip) {
  ClipBytes out;
  const uint8_t code = resolutionCodeFor(clip.width, clip.height);
  const uint8_t audioByte = audioByteFor(clip);
  for (const ClipFrame& f : clip.frames) {
    const ClipBytes t = f.audio ? tagAudio(f, true) : tagVideo(f, code, 0, audioByte);
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

bool ffmpegAvailable() { return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0; }

bool makeH264Clip(const std::string& path, uint32_t width, uint32_t height, uint32_t frameRate, double seconds,
                  int gop, const std::string& extraArgs) {
  // No B-frames (-bf 0) keeps coded order equal to display order, which the index-based time
  // stamps of makeLiveClip rely on. The bitstream filter supplies the start codes splitAnnexB
  // searches for.
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(width) +
                          "x" + std::to_string(height) + ":rate=" + std::to_string(frameRate) + " -t " +
                          std::to_string(seconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " +
                          std::to_string(gop) + " -bf 0 " + extraArgs + " -bsf:v h264_mp4toannexb -f h264 '" + path + "'";
  return std::system(cmd.c_str()) == 0;
}

bool makeAacClip(const std::string& path, uint32_t sampleRate, uint32_t channels, double seconds) {
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=" +
                          std::to_string(sampleRate) + " -t " + std::to_string(seconds) + " -ac " +
                          std::to_string(channels) + " -c:a aac -f adts '" + path + "'";
  return std::system(cmd.c_str()) == 0;
}

ClipBytes readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ClipBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exit status is dropped, so a failing command looks like one that printed little or nothing.
std::string runCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::vector<std::string> videoFrameMd5(const std::string& path) {
  const std::string text = runCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:v -f framemd5 - 2>/dev/null");
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The digest is the last comma-separated field of a framemd5 line. An empty result can also
    // mean that ffmpeg failed.
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string md5 = line.substr(comma + 1);
    md5.erase(0, md5.find_first_not_of(' '));
    out.push_back(md5);
  }
  return out;
}

}  // namespace qxsim
