/*
 * Supplies the render tests with pictures, reference colours and scoped fixtures. Pictures are
 * either flat planes built in memory or frames rendered by an ffmpeg process, which also converts
 * them to the RGB that a grabbed image is compared with. They reach a channel as one block of Y, U
 * and V planes with chroma sizes rounded down. The log and shader fixtures change process-wide
 * settings in their constructors and reset them in their destructors, so their lifetime bounds the
 * effect.
 */
#include "RenderTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstdlib>

#include "OpenGLShaderBase.h"
#include "log/QxLog.h"

// The length comes from the buffer, not from width and height, so a test can shorten the bytes and
// feed an incomplete picture.
void I420Picture::feed(QXChannel& channel, int64_t timestampMs) const {
  MEDIA_FRAME_DESC desc{};
  desc.type = MEDIA_FRAME_VIDEO;
  desc.length = uint32_t(bytes.size());
  desc.data = const_cast<uint8_t*>(bytes.data());
  desc.width = width;
  desc.height = height;
  desc.timestamp = timestampMs;
  desc.fullRange = fullRange ? 1 : 0;
  channel.setRenderFrameDesc(&desc);
}

// Does nothing unless the environment variable names a directory. A failed save is ignored, so it
// cannot fail a test.
void saveScreenshot(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("TESSARIN_SCREENSHOTS");
  if (!dir.isEmpty()) image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

bool runFfmpeg(const QStringList& arguments, QString* error) {
  QProcess p;
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + arguments);
  // A program that cannot be started also ends up here, since waitForFinished() then returns
  // false. The limit is 60 seconds.
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error) *error = QString::fromLocal8Bit(p.readAllStandardError());
    return false;
  }
  return true;
}

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ffmpeg's layout rounds chroma up; the model's rounds down.
std::vector<uint8_t> repack(const QByteArray& ff, uint32_t w, uint32_t h) {
  // For 641x361 ffmpeg's chroma planes are 321x181 and the model's 320x180, so the last chroma
  // column and row are dropped. At even sizes both layouts are the same.
  const uint32_t fcw = (w + 1) / 2, fch = (h + 1) / 2;
  const uint32_t cw = w / 2, ch = h / 2;
  std::vector<uint8_t> out(size_t(w) * h + 2 * size_t(cw) * ch);
  if (size_t(ff.size()) < size_t(w) * h + 2 * size_t(fcw) * fch) return {};
  const auto* src = reinterpret_cast<const uint8_t*>(ff.constData());
  std::copy(src, src + size_t(w) * h, out.begin());
  for (int plane = 0; plane < 2; ++plane) {
    const uint8_t* from = src + size_t(w) * h + size_t(plane) * fcw * fch;
    uint8_t* to = out.data() + size_t(w) * h + size_t(plane) * cw * ch;
    // Rows are copied one by one because the two strides differ at odd widths.
    for (uint32_t r = 0; r < ch; ++r) std::copy(from + size_t(r) * fcw, from + size_t(r) * fcw + cw, to + size_t(r) * cw);
  }
  return out;
}

}  // namespace

// The input must have ffmpeg's rounded-up chroma layout, not that of I420Picture::bytes. The
// result is written beside the input, and an empty vector means failure.
std::vector<uint8_t> ffmpegRgb(const QString& yuvPath, uint32_t width, uint32_t height, bool fullRange) {
  const QString out = yuvPath + QStringLiteral(".rgb");
  const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
  const QString scale = QStringLiteral("scale=in_range=%1:in_color_matrix=bt601,format=rgb24")
                            .arg(fullRange ? QStringLiteral("full") : QStringLiteral("tv"));
  if (!runFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", yuvPath, "-frames:v", "1", "-vf", scale,
                  "-f", "rawvideo", out})) {
    return {};
  }
  const QByteArray rgb = readAll(out);
  return std::vector<uint8_t>(rgb.begin(), rgb.end());
}

// Failure is reported through empty members: no bytes if ffmpeg could not render the frame, no rgb
// if a later step failed. Callers have to check both.
I420Picture makePicture(const QString& source, uint32_t width, uint32_t height, int index, bool fullRange) {
  I420Picture picture;
  picture.fullRange = fullRange;
  QTemporaryDir dir;
  const QString yuv = dir.filePath(QStringLiteral("frame.yuv"));
  // Sources round odd sizes to even ones: make the next even size and scale.
  const QString lavfi =
      QStringLiteral("%1=size=%2x%3:rate=25").arg(source).arg(width + (width & 1)).arg(height + (height & 1));
  // Frames before the index are skipped and the first one left is taken. For 641x361 the source is
  // made at 642x362 and scaled down here.
  const QString filters = QStringLiteral("select=gte(n\\,%1),scale=%2:%3:out_range=%4")
                              .arg(index)
                              .arg(width)
                              .arg(height)
                              .arg(fullRange ? QStringLiteral("full") : QStringLiteral("tv"));
  QString error;
  if (!runFfmpeg({"-f", "lavfi", "-i", lavfi, "-vf", filters, "-frames:v", "1",
                  "-pix_fmt", "yuv420p", "-f", "rawvideo", yuv},
                 &error)) {
    return picture;
  }
  picture.width = width;
  picture.height = height;
  QByteArray ff = readAll(yuv);
  picture.bytes = repack(ff, width, height);
  if (width / 2 == 0 || height / 2 == 0) {
    // The model keeps no chroma for a picture one pixel wide or high; the
    // reference is then ffmpeg's conversion without colour difference.
    ff.fill(char(128));  // no colour difference in either range
    // The bytes hold luma alone here, so only the front of the buffer is overwritten. A 1x1
    // picture becomes Y, 128, 128.
    std::copy(picture.bytes.begin(), picture.bytes.end(), ff.begin());
    // The file is closed at the end of this block, which flushes it before ffmpeg reads it below.
    QFile f(yuv);
    if (!f.open(QIODevice::WriteOnly) || f.write(ff) != ff.size()) return picture;
  }
  picture.rgb = ffmpegRgb(yuv, width, height, fullRange);
  return picture;
}

// The picture is marked full range, so with chroma at 128 the luma value is the grey level shown.
// It has no reference rgb.
I420Picture flatPicture(uint32_t width, uint32_t height, uint8_t y, uint8_t u, uint8_t v) {
  I420Picture p;
  p.width = width;
  p.height = height;
  p.fullRange = true;
  // For 16x16 this gives 256 luma and 64 chroma bytes, so U starts at 256 and V at 320. A side of
  // one pixel leaves no chroma.
  const size_t luma = size_t(width) * height, chroma = size_t(width / 2) * (height / 2);
  p.bytes.assign(luma + 2 * chroma, y);
  std::fill(p.bytes.begin() + long(luma), p.bytes.begin() + long(luma + chroma), u);
  std::fill(p.bytes.begin() + long(luma + chroma), p.bytes.end(), v);
  return p;
}

// Compares the top left width x height area, channel by channel rather than pixel by pixel. The
// figures mean something only when sizeOk is set.
Difference compare(const QImage& image, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
  Difference d;
  if (uint32_t(image.width()) < width || uint32_t(image.height()) < height || rgb.size() < size_t(width) * height * 3) {
    return d;
  }
  d.sizeOk = true;
  // RGB888 has the byte order of ffmpeg's rgb24, but QImage pads its lines to four bytes (1923 to
  // 1924 at width 641), so each line is fetched by itself.
  const QImage img = image.convertToFormat(QImage::Format_RGB888);
  uint64_t sum = 0, over = 0, close = 0;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* line = img.constScanLine(int(y));
    const uint8_t* ref = rgb.data() + size_t(y) * width * 3;
    for (uint32_t x = 0; x < width * 3; ++x) {
      const int e = std::abs(int(line[x]) - int(ref[x]));
      sum += uint64_t(e);
      if (e > d.max) d.max = e;
      if (e > 8) ++over;
      if (e <= 2) ++close;
    }
  }
  const double n = double(width) * height * 3;
  d.mean = double(sum) / n;
  d.over8 = double(over) / n;
  d.within2 = double(close) / n;
  return d;
}

GLFixtureContext::GLFixtureContext(int width, int height) {
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  surface_.setFormat(format);
  surface_.create();
  context_.setFormat(format);
  // On failure there is no framebuffer and ok_ is not set here.
  if (!context_.create() || !context_.makeCurrent(&surface_)) return;
  fbo_ = std::make_unique<QOpenGLFramebufferObject>(width, height);
  ok_ = fbo_->bind();
}

GLFixtureContext::~GLFixtureContext() {
  if (fbo_) {
    // The framebuffer has to go while the context is still current; left to member destruction it
    // would outlive doneCurrent().
    fbo_->release();
    fbo_.reset();
  }
  context_.doneCurrent();
}

LogCapture::LogCapture() {
  // The sink holds this object's address until the destructor replaces it. The mutex covers a line
  // logged on one thread while another reads the messages.
  qx::setLogSink([this](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  });
}

// Installs an empty sink, not the previous one, so captures do not nest: the end of an inner one
// also ends the outer.
LogCapture::~LogCapture() { qx::setLogSink({}); }

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const std::string& line : lines_) {
    // "<module>\t[function]\tmessage"
    const size_t first = line.find('\t');
    // Only the first two tabs separate fields, so tabs inside the message survive. A line with
    // fewer than two is returned whole.
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    out.push_back(second == std::string::npos ? line : line.substr(second + 1));
  }
  return out;
}

// Matches a whole message, not a part of one.
bool LogCapture::contains(const std::string& message) const {
  for (const std::string& m : messages()) {
    if (m == message) return true;
  }
  return false;
}

ShaderSources::ShaderSources(const char* name, const char* vertex, const char* fragment)
    : savedRoot_(OpenGLShaderBase::resourceRoot()) {
  auto write = [this](const QString& file, const char* text) {
    // A null text writes no file, leaving that stage without a source under the new root.
    if (text == nullptr) return;
    QFile f(dir_.filePath(file));
    if (f.open(QIODevice::WriteOnly)) f.write(text);
  };
  write(QString::fromLatin1(name) + ".vs", vertex);
  write(QString::fromLatin1(name) + ".fs", fragment);
  // The root is switched only after both files are written. From here on other shaders are looked
  // up in this directory too.
  OpenGLShaderBase::setResourceRoot(dir_.path());
}

ShaderSources::~ShaderSources() { OpenGLShaderBase::setResourceRoot(savedRoot_); }

const char* ShaderSources::goodVertex() {
  // Static, so the returned pointer stays valid after the call. The path is fixed and ignores the
  // current resource root.
  static const QByteArray text = readAll(QStringLiteral(":/shaders/YUV420Shader.vs"));
  return text.constData();
}

const char* ShaderSources::goodFragment() {
  static const QByteArray text = readAll(QStringLiteral(":/shaders/YUV420Shader.fs"));
  return text.constData();
}
