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

#define MP4TEST_NEED_FFMPEG()                                                                                        \
  do {                                                                                                               \
    if (!mp4test::haveTool("ffmpeg") || !mp4test::haveTool("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe not on PATH"; \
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
inline std::vector<uint8_t> makeH264(const ScratchDir& dir, const std::string& name, const std::string& size, int rate,
                                     double seconds, const std::string& extra) {
  std::string out = dir.file(name);
  char cmd[2048];
  std::snprintf(
      cmd, sizeof cmd,
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=%s:rate=%d -t %g -pix_fmt yuv420p -c:v libx264 %s "
      "-bsf:v h264_mp4toannexb -f h264 '%s'",
      size.c_str(), rate, seconds, extra.c_str(), out.c_str());
  RunResult r = run(cmd);
  if (r.status != 0) {
    ADD_FAILURE() << cmd << "\n" << r.out;
    return {};
  }
  return readFile(out);
}

// Encodes a sine tone into an ADTS AAC file and returns the bytes.
inline std::vector<uint8_t> makeAac(const ScratchDir& dir, const std::string& name, int rate, int channels,
                                    double seconds) {
  std::string out = dir.file(name);
  char cmd[2048];
  std::snprintf(cmd, sizeof cmd,
                "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=%d -t %g -ac %d -c:a aac "
                "-b:a 64k -f adts '%s'",
                rate, seconds, channels, out.c_str());
  RunResult r = run(cmd);
  if (r.status != 0) {
    ADD_FAILURE() << cmd << "\n" << r.out;
    return {};
  }
  return readFile(out);
}

struct AccessUnit {
  std::vector<uint8_t> bytes;  // annex-B, start codes included
  bool idr = false;
};

// Next start code at or after `from`: its offset (size when none) and length.
inline size_t nextStartCode(const std::vector<uint8_t>& b, size_t from, size_t* scLen) {
  for (size_t i = from; i + 2 < b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0) {
      size_t j = i + 2;
      while (j < b.size() && b[j] == 0) ++j;
      if (j < b.size() && b[j] == 1) {
        *scLen = j + 1 - i;
        return i;
      }
      i = j - 1;
    }
  }
  *scLen = 0;
  return b.size();
}

// Cuts an annex-B stream into access units: a new unit begins at a
// parameter set, SEI or delimiter after a picture, or at a slice whose
// first_mb_in_slice is 0.
inline std::vector<AccessUnit> splitAccessUnits(const std::vector<uint8_t>& es) {
  std::vector<AccessUnit> out;
  size_t sc = 0;
  size_t at = nextStartCode(es, 0, &sc);
  AccessUnit cur;
  bool curHasSlice = false;
  while (at < es.size()) {
    size_t nextSc = 0;
    size_t next = nextStartCode(es, at + sc, &nextSc);
    if (at + sc >= es.size()) break;
    int type = es[at + sc] & 0x1F;
    bool slice = type == 1 || type == 5;
    bool firstMb0 = slice && at + sc + 1 < es.size() && (es[at + sc + 1] & 0x80);
    if (curHasSlice && (!slice || firstMb0)) {
      out.push_back(std::move(cur));
      cur = AccessUnit{};
      curHasSlice = false;
    }
    cur.bytes.insert(cur.bytes.end(), es.begin() + long(at), es.begin() + long(next));
    if (slice) curHasSlice = true;
    if (type == 5) cur.idr = true;
    at = next;
    sc = nextSc;
  }
  if (curHasSlice) out.push_back(std::move(cur));
  return out;
}

// Raw AAC frames (ADTS headers removed) of an ADTS stream.
inline std::vector<std::vector<uint8_t>> adtsFrames(const std::vector<uint8_t>& aac) {
  std::vector<std::vector<uint8_t>> out;
  size_t off = 0;
  while (off + 7 <= aac.size()) {
    if (aac[off] != 0xFF || (aac[off + 1] & 0xF0) != 0xF0) break;
    size_t len = (size_t(aac[off + 3] & 3) << 11) | (size_t(aac[off + 4]) << 3) | (aac[off + 5] >> 5);
    size_t hdr = (aac[off + 1] & 1) ? 7 : 9;
    if (len < hdr || off + len > aac.size()) break;
    out.emplace_back(aac.begin() + long(off + hdr), aac.begin() + long(off + len));
    off += len;
  }
  return out;
}

// A box found by walking a file: where it starts, its size and type.
struct Box {
  size_t offset = 0;
  uint64_t size = 0;
  std::string type;
  size_t header = 8;
};

inline uint32_t be32(const std::vector<uint8_t>& b, size_t o) {
  return (uint32_t(b[o]) << 24) | (uint32_t(b[o + 1]) << 16) | (uint32_t(b[o + 2]) << 8) | b[o + 3];
}
inline uint64_t be64(const std::vector<uint8_t>& b, size_t o) { return (uint64_t(be32(b, o)) << 32) | be32(b, o + 4); }

// Children of the range [begin, end); stops at anything that does not fit.
inline std::vector<Box> boxes(const std::vector<uint8_t>& b, size_t begin, size_t end) {
  std::vector<Box> out;
  size_t o = begin;
  while (o + 8 <= end) {
    Box x;
    x.offset = o;
    x.size = be32(b, o);
    x.type.assign(reinterpret_cast<const char*>(&b[o + 4]), 4);
    if (x.size == 1 && o + 16 <= end) {
      x.size = be64(b, o + 8);
      x.header = 16;
    }
    if (x.size < x.header || o + x.size > end) break;
    out.push_back(x);
    o += size_t(x.size);
  }
  return out;
}

// First box along a path of types ("moov/trak/mdia/mdhd"), from the top.
inline bool findBox(const std::vector<uint8_t>& b, const std::string& path, Box* found, size_t begin = 0,
                    size_t end = size_t(-1)) {
  if (end == size_t(-1)) end = b.size();
  size_t slash = path.find('/');
  std::string head = path.substr(0, slash);
  for (const Box& x : boxes(b, begin, end)) {
    if (x.type != head) continue;
    if (slash == std::string::npos) {
      *found = x;
      return true;
    }
    size_t childBegin = x.offset + x.header;
    if (x.type == "stsd") childBegin += 8;
    if (x.type == "avc1") childBegin += 78;
    if (x.type == "mp4a") childBegin += 28;
    if (findBox(b, path.substr(slash + 1), found, childBegin, x.offset + size_t(x.size))) return true;
  }
  return false;
}

// Hash column of an ffmpeg framemd5 listing for one stream selector ("v", "a").
inline std::vector<std::string> frameHashes(const std::string& file, const std::string& stream,
                                            std::string* errors = nullptr) {
  RunResult r = run("{ ffmpeg -nostdin -v error -i '" + file + "' -map 0:" + stream + " -f framemd5 - 2>/dev/null; }");
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t nl = r.out.find('\n', pos);
    if (nl == std::string::npos) nl = r.out.size();
    std::string line = r.out.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t comma = line.rfind(',');
    if (comma != std::string::npos) out.push_back(line.substr(comma + 1));
  }
  if (errors) *errors = r.status == 0 ? "" : r.out;
  return out;
}

}  // namespace mp4test
