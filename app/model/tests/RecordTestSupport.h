// Shared pieces of the playback and recording tests: the model's folders in
// a scratch tree, a clip made by ffmpeg with the digests of its pictures,
// and ffprobe/ffmpeg checks of the files the model writes.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "QXModelServices.h"
#include "simulator/StreamClip.h"

namespace rectest {

// The record, download and temporary folders inside one scratch folder.
class FolderServices : public QXModelServices {
 public:
  explicit FolderServices(const QString& root)
      : record_(root + "/Record"), download_(root + "/Download"), temp_(root + "/TEMPFILES") {
    QDir().mkpath(record_);
    QDir().mkpath(download_);
    QDir().mkpath(temp_);
  }
  QString recordPath() const override { return record_; }
  QString recordFolderPathForToday() const override {
    return record_ + "/" + QDate::currentDate().toString("yyyyMMdd");
  }
  QString downloadPath() const override { return download_; }
  QString tempFilesFolderPath() const override { return temp_; }

  QString record_, download_, temp_;
};

// Installs FolderServices over a scratch folder for the scope.
struct ScopedFolders {
  QTemporaryDir dir;
  std::shared_ptr<FolderServices> services;
  ScopedFolders() : services(std::make_shared<FolderServices>(dir.path())) { QXModelServices::install(services); }
  ~ScopedFolders() { QXModelServices::install(nullptr); }
};

inline std::string run(const std::string& cmd) { return qxsim::runCommand(cmd); }

using qxsim::videoFrameMd5;

// ffprobe finds nothing wrong with the file.
inline bool probesClean(const std::string& path, std::string* errors = nullptr) {
  const std::string out = run("ffprobe -v error -i '" + path + "' 2>&1");
  if (errors) *errors = out;
  return out.empty() && access(path.c_str(), R_OK) == 0;
}

// A clip made with ffmpeg: H.264 320x240 at 25 fps with an AAC tone, in the
// device's frames, and the digests of its pictures.
struct Clip {
  std::string dir;
  qxsim::LiveClip live;
  std::string h264;
  std::vector<std::string> md5;
  ~Clip() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

inline std::unique_ptr<Clip> makeClip(double seconds, int gop = 10, uint32_t w = 320, uint32_t h = 240) {
  auto c = std::make_unique<Clip>();
  char dir[] = "/tmp/qxrecmodelXXXXXX";
  if (mkdtemp(dir) == nullptr) return nullptr;
  c->dir = dir;
  c->h264 = c->dir + "/v.h264";
  const std::string a = c->dir + "/a.aac";
  if (!qxsim::makeH264Clip(c->h264, w, h, 25, seconds, gop) || !qxsim::makeAacClip(a, 48000, 1, seconds))
    return nullptr;
  c->live = qxsim::makeLiveClip(qxsim::readFileBytes(c->h264), qxsim::readFileBytes(a), w, h, 25, 48000);
  c->md5 = videoFrameMd5(c->h264);
  return c;
}

// The same with B-frames (-bf 2): the pictures come in decode order, each
// stamped with its own presentation time as a camera stamps them (times
// from ffmpeg's packets of the same encode).
inline std::unique_ptr<Clip> makeBFrameClip(double seconds, bool sound = true, uint32_t w = 320, uint32_t h = 240) {
  auto c = std::make_unique<Clip>();
  char dir[] = "/tmp/qxrecmodelXXXXXX";
  if (mkdtemp(dir) == nullptr) return nullptr;
  c->dir = dir;
  c->h264 = c->dir + "/v.h264";
  const std::string mkv = c->dir + "/v.mkv", a = c->dir + "/a.aac";
  const std::string encode = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" +
                             std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -t " + std::to_string(seconds) +
                             " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf 2 '" + mkv + "'";
  const std::string annexB = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + mkv +
                             "' -c copy -bsf:v h264_mp4toannexb -f h264 '" + c->h264 + "'";
  if (std::system(encode.c_str()) != 0 || std::system(annexB.c_str()) != 0) return nullptr;
  if (sound && !qxsim::makeAacClip(a, 48000, 1, seconds)) return nullptr;
  c->live = qxsim::makeLiveClip(qxsim::readFileBytes(c->h264), sound ? qxsim::readFileBytes(a) : qxsim::ClipBytes{},
                                w, h, 25, 48000);
  std::istringstream times(run("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" + mkv +
                               "'"));
  for (auto& f : c->live.frames) {
    if (f.audio) continue;
    std::string t;
    if (!std::getline(times, t)) return nullptr;
    f.timestamp = uint64_t(std::llround(std::stod(t) * 1e6));
  }
  c->md5 = videoFrameMd5(c->h264);
  return c;
}

}  // namespace rectest
