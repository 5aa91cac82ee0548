// Shared pieces of the playback and recording tests: the model's folders in
// a scratch tree, a clip made by ffmpeg with the digests of its pictures,
// and ffprobe/ffmpeg checks of the files the model writes.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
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

}  // namespace rectest
