// Helpers for tests and benchmarks that make media with the ffmpeg command at
// run time and cut it into the frames a device stream would deliver.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mediatest {

using Bytes = std::vector<uint8_t>;

inline bool haveFfmpeg() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string all(path);
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string candidate = all.substr(start, end - start) + "/ffmpeg";
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs "ffmpeg <args>" quietly; true on success.
inline bool ffmpeg(const std::string& args) {
  std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " </dev/null";
  return std::system(cmd.c_str()) == 0;
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/tessarin-media-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

struct AccessUnit {
  Bytes data;
  bool key = false;  // holds an IDR slice
};

// Cuts an annex-B stream into access units: a new one begins at an access unit
// delimiter, at parameter sets or SEI after a slice, or at a slice whose
// first_mb_in_slice is 0 once the current unit has a slice.
inline std::vector<AccessUnit> splitAccessUnits(const Bytes& es) {
  std::vector<size_t> starts;  // offsets of start codes
  for (size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
      starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<AccessUnit> units;
  AccessUnit current;
  bool haveSlice = false;
  for (size_t n = 0; n < starts.size(); ++n) {
    size_t begin = starts[n];
    size_t end = n + 1 < starts.size() ? starts[n + 1] : es.size();
    size_t header = begin + (es[begin + 2] == 1 ? 3 : 4);
    if (header >= end) continue;
    int type = es[header] & 0x1F;
    bool vcl = type == 1 || type == 5;
    bool firstSlice = vcl && header + 1 < end && (es[header + 1] & 0x80) != 0;
    bool boundary = haveSlice && (type == 9 || type == 7 || type == 8 || type == 6 || firstSlice);
    if (boundary) {
      units.push_back(std::move(current));
      current = AccessUnit();
      haveSlice = false;
    }
    current.data.insert(current.data.end(), es.begin() + long(begin), es.begin() + long(end));
    if (vcl) haveSlice = true;
    if (type == 5) current.key = true;
  }
  if (!current.data.empty()) units.push_back(std::move(current));
  return units;
}

// Cuts an ADTS stream into frames by each header's frame length.
inline std::vector<Bytes> splitAdts(const Bytes& s) {
  std::vector<Bytes> frames;
  size_t pos = 0;
  while (pos + 7 <= s.size()) {
    if (s[pos] != 0xFF || (s[pos + 1] & 0xF0) != 0xF0) break;
    size_t len = (size_t(s[pos + 3] & 0x03) << 11) | (size_t(s[pos + 4]) << 3) | (s[pos + 5] >> 5);
    if (len < 7 || pos + len > s.size()) break;
    frames.emplace_back(s.begin() + long(pos), s.begin() + long(pos + len));
    pos += len;
  }
  return frames;
}

// An H.264 test clip in annex B; gop sets the key frame interval. The source
// "testsrc2" moves more and codes at a camera's bit rate.
inline bool makeH264(const std::string& path, int width, int height, int frames, const std::string& extra = "",
                     const std::string& preset = "veryfast", int gop = 12, const std::string& source = "testsrc") {
  char args[512];
  std::snprintf(args, sizeof args,
                "-f lavfi -i %s=size=%dx%d:rate=25 -frames:v %d -c:v libx264 -preset %s -g %d "
                "-pix_fmt yuv420p %s -f h264 '%s'",
                source.c_str(), width, height, frames, preset.c_str(), gop, extra.c_str(), path.c_str());
  return ffmpeg(args);
}

}  // namespace mediatest
