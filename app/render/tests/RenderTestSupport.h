#pragma once
// Shared pieces of the rendering tests: a GL context of our own, pictures
// made by ffmpeg with ffmpeg's own RGB conversion beside them, a channel the
// test can open, and log capture.

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QXChannel.h"

// A channel whose stream statuses the test sets.
class TestChannel : public QXChannel {
 public:
  using QXChannel::QXChannel;
  void setPreview(int status) { previewStatus_.store(status); }
  void setPlayback(int status) { playbackStatus_.store(status); }
  int renderObservers() const { return receivers(SIGNAL(renderTimeChanged(float))); }
};

// An I420 picture as the model holds it: Y, then U and V of (w/2) x (h/2).
struct I420Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;
  // The range the picture is handed over in (and its reference made for).
  bool fullRange = false;
  // ffmpeg's RGB of the same picture, rows top first, 3 bytes a pixel.
  std::vector<uint8_t> rgb;
  // Feeds the channel (on the calling thread) with this picture.
  void feed(QXChannel& channel, int64_t timestampMs = 40) const;
};

// Saves a read-back as <name>.png into $TESSARIN_SCREENSHOTS, when set, for
// a person to look at.
void saveScreenshot(const QImage& image, const QString& name);

// Runs ffmpeg; false (with the reason in `error`) when it fails.
bool runFfmpeg(const QStringList& arguments, QString* error = nullptr);

// Frame `index` of a lavfi source ("smptebars", "testsrc2", ...) at w x h,
// made as yuv420p by ffmpeg in TV or full range, repacked to the model's
// layout; the reference is ffmpeg's conversion of ffmpeg's own frame for
// that range.
I420Picture makePicture(const QString& source, uint32_t width, uint32_t height, int index = 0,
                        bool fullRange = false);
// A flat picture (no ffmpeg): every Y, U and V byte given, in full range so
// the bytes are the levels drawn.
I420Picture flatPicture(uint32_t width, uint32_t height, uint8_t y, uint8_t u, uint8_t v);
// The reference conversion of an I420 file made elsewhere (yuv420p, ffmpeg
// layout) in the given range, through ffmpeg.
std::vector<uint8_t> ffmpegRgb(const QString& yuvPath, uint32_t width, uint32_t height, bool fullRange = false);

// Per-channel differences of an image (its top-left w x h) against RGB24.
struct Difference {
  double mean = 0;     // mean absolute error over all samples, in levels
  int max = 0;         // largest sample error
  double over8 = 0;    // share of samples off by more than 8 levels
  double within2 = 0;  // share of samples within 2 levels
  bool sizeOk = false;
};
Difference compare(const QImage& image, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height);

// A compatibility-profile context with an FBO bound, current on this thread.
class GLFixtureContext {
 public:
  explicit GLFixtureContext(int width = 64, int height = 64);
  ~GLFixtureContext();
  bool ok() const { return ok_; }
  QOpenGLFramebufferObject& fbo() { return *fbo_; }

 private:
  QOffscreenSurface surface_;
  QOpenGLContext context_;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
  bool ok_ = false;
};

// Collects log lines while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // The message part of each line (after the module and function columns).
  std::vector<std::string> messages() const;
  bool contains(const std::string& message) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Sources of one shader pair written to a folder that becomes the resource
// root while the object lives.
class ShaderSources {
 public:
  ShaderSources(const char* name, const char* vertex, const char* fragment);
  ~ShaderSources();
  static const char* goodVertex();
  static const char* goodFragment();

 private:
  QTemporaryDir dir_;
  QString savedRoot_;
};
