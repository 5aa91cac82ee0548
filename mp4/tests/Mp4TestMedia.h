// Test-time media: clips made with the ffmpeg command in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mp4test {

inline bool haveTool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

#define MP4TEST_NEED_FFMPEG()                                                   \
  do {                                                                          \
    if (!mp4test::haveTool("ffmpeg") || !mp4test::haveTool("ffprobe"))          \
      GTEST_SKIP() << "ffmpeg/ffprobe not on PATH";                             \
  } while (0)

// A scratch folder removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qxmp4-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;
  std::string out;  // stdout and stderr together
};

inline RunResult run(const std::string& cmd) {
  RunResult r;
  std::string full = cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Encodes a testsrc clip into a raw annex-B H.264 file; extra goes before the
// output (encoder options). Returns the bytes, empty on failure.
inline std::vector<uint8_t> makeH264(const ScratchDir& dir, const std::string& name, const std::string& size,
                                     int rate, double seconds, const std::string& extra) {
  std::string out = dir.file(name);
  char cmd[2048];
  std::snprintf(cmd, sizeof cmd,
                "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=%s:rate=%d -t %g -c:v libx264 %s "
                "-bsf:v h264_mp4toannexb -f h264 '%s'",
                size.c_str(), rate, seconds, extra.c_str(), out.c_str());
  RunResult r = run(cmd);
  if (r.status != 0) {
    ADD_FAILURE() << cmd << "\n" << r.out;
    return {};
  }
  return readFile(out);
}

}  // namespace mp4test
