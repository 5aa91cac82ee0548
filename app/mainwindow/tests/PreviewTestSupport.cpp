/*
 * Builds reference pictures with ffmpeg, streams them from simulated recorders to devices in the
 * shared manager, and measures how far a shown picture is from the reference. makeBars() keeps the
 * encoded stream and ffmpeg's own RGB of it side by side, so SimRecorder can send the one while
 * pixelError() and meanError() compare with the other. PreviewFixture::SetUp() has to come before
 * a device is added, since addSimDevice() puts it into the manager that SetUp() empties. Closing
 * is asynchronous, so teardown drains the request queues before it goes on.
 */
#include "PreviewTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>

#include <cstdlib>

#include "Device/QalvexDevice.h"
#include "DeviceListCellView.h"
#include "DeviceWindowsTestSupport.h"
#include "QXDeviceManager.h"
#include "device/QalvexComponentFactory.h"
#include "simulator/SessionDeviceSide.h"

namespace previewtest {

namespace {

}  // namespace

// The tool name goes into the command unquoted and so must be a plain shell word; the arguments
// may hold spaces or shell signs.
int runTool(const QString& tool, const QStringList& args, bool quietErrors) {
  // std::system spawns without forking the whole process (the thread
  // sanitizer misreads a fork of a process with running threads).
  std::string cmd = tool.toStdString();
  for (const QString& a : args) {
    std::string q = a.toStdString();
    std::string escaped;
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'. A "$0" in an sh script likewise reaches the
    // inner shell unexpanded.
    for (char ch : q) escaped += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    cmd += " '" + escaped + "'";
  }
  // With no input to read, a tool cannot wait on the terminal. Quiet drops error output only;
  // standard output stays.
  cmd += quietErrors ? " </dev/null 2>/dev/null" : " </dev/null 2>&1";
  return std::system(cmd.c_str());
}

namespace {

bool run(const QStringList& args) {
  return runTool(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args,
                 false) == 0;
}

// Encodes two seconds of bars, decodes the first frame to planes, then turns those into RGB. Any
// failed step gives null. The results are read into memory because the folder goes when this
// returns.
std::unique_ptr<BarsClip> makeBars(uint32_t w, uint32_t h, bool fullRange = false) {
  QTemporaryDir dir;
  if (!dir.isValid()) return nullptr;
  const QString v = dir.filePath("v.h264"), yuv = dir.filePath("v.yuv"), rgb = dir.filePath("v.rgb");
  const QString size = QStringLiteral("%1x%2").arg(w).arg(h);
  const QString range = fullRange ? QStringLiteral("full") : QStringLiteral("tv");
  if (!run({"-f", "lavfi", "-i", "smptebars=size=" + size + ":rate=25", "-t", "2", "-vf", "scale=out_range=" + range,
            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x264-params",
            fullRange ? QStringLiteral("fullrange=on") : QStringLiteral("fullrange=off"), "-g", "1", "-qp", "18", "-bf",
            "0", "-bsf:v", "h264_mp4toannexb", "-f", "h264", v})) {
    return nullptr;
  }
  // A full-range stream decodes as yuvj420p; asking for yuv420p would squeeze it.
  if (!run({"-i", v, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", fullRange ? "yuvj420p" : "yuv420p", yuv})) {
    return nullptr;
  }
  // The stream must say what it is, or the test proves nothing.
  if (fullRange && runTool("sh", {"-c", "ffprobe -v error -show_entries stream=color_range -of csv=p=0 \"$0\" | grep -qx pc", v}) != 0) {
    return nullptr;
  }
  // Raw planes carry no header, so size, format and range are given again. The layout is the same
  // for both ranges; in_range alone tells them apart.
  if (!run({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", yuv, "-frames:v", "1", "-vf",
            QStringLiteral("scale=in_range=%1:in_color_matrix=bt601,format=rgb24").arg(range), "-f", "rawvideo", rgb})) {
    return nullptr;
  }
  auto clip = std::make_unique<BarsClip>();
  clip->width = w;
  clip->height = h;
  clip->fullRange = fullRange;
  clip->live = qxsim::makeLiveClip(qxsim::readFileBytes(v.toStdString()), {}, w, h, 25, 0);
  clip->i420 = qxsim::readFileBytes(yuv.toStdString());
  clip->rgb = qxsim::readFileBytes(rgb.toStdString());
  clip->h264 = qxsim::readFileBytes(v.toStdString());
  // pixelError() and meanError() index rgb without checking its length, so it must be exact: 320 x
  // 240 x 3 = 230400 bytes.
  if (clip->rgb.size() != size_t(w) * h * 3) return nullptr;
  return clip;
}

}  // namespace

qxsim::LiveClip BarsClip::withSound(uint32_t sampleRate) const {
  QTemporaryDir dir;
  const std::string a = dir.filePath("a.aac").toStdString();
  if (!qxsim::makeAacClip(a, sampleRate, 1, 2.0)) return {};
  return qxsim::makeLiveClip(h264, qxsim::readFileBytes(a), width, height, 25, sampleRate);
}

// A failed attempt is remembered as null and not retried. The full-range clip is made on the first
// request for it; the pointers stay owned here.
const BarsClip* barsClip(bool fullRange) {
  static std::unique_ptr<BarsClip> tv = makeBars(320, 240, false);
  if (!fullRange) return tv.get();
  static std::unique_ptr<BarsClip> full = makeBars(320, 240, true);
  return full.get();
}

// The handlers are in place before start(), so the first client already meets them. A failed start
// is recorded with EXPECT because a constructor cannot use ASSERT.
SimRecorder::SimRecorder(int channels, const qxsim::LiveClip& clip) {
  login.channels = channels;
  login.anyCredentials = true;
  qxsim::serveLogin(sim, login);
  qxsim::answerHeartbeats(sim);
  qxsim::SimLiveOptions o;
  o.loop = !clip.frames.empty();  // an empty clip would spin
  live = std::make_unique<qxsim::LiveStreamDeviceSide>(sim, clip, o);
  ptz = std::make_unique<qxsim::AlarmPtzDeviceSide>(sim);
  sim.onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
  EXPECT_EQ(sim.start(), 0);
}

SimRecorder::~SimRecorder() {
  // The devices leave first, so no stream waits on a client that went away.
  closeDevices(devices_);
  live->stopAll();
  sim.stop();
}

QXDevicePtr SimRecorder::addDevice(const QString& name) {
  return addSimDevice(name, sim, login, devices_);
}

QXDevicePtr addSimDevice(const QString& name, const qxsim::DeviceSimulator& sim, const qxsim::SimLoginDevice& login,
                         std::vector<QXDevicePtr>& devices) {
  auto d = QXDevice::create();
  d->setName(name);
  d->setConnectType(0);
  d->setHost("127.0.0.1");
  d->setPort(QString::fromStdString(sim.portText()));
  d->setUser(QString::fromStdString(login.user));
  d->setPass(QString::fromStdString(login.password));
  QXDeviceManager::shared().addDevice(d);
  devices.push_back(d);
  return d;
}

void closeDevices(const std::vector<QXDevicePtr>& devices) {
  for (const auto& d : devices) {
    // The empty block is queued behind the close, so its return means the close has run.
    d->closeAsync();
    d->deviceRequestQueue().sync([] {});
  }
}

bool logIn(const QXDevicePtr& device) {
  device->openAsync();
  // Status 3 ends the wait early as a failure; 2 alone counts as logged in.
  return waitUntil([&] { return device->deviceStatus() == 2 || device->deviceStatus() == 3; }, 15s) &&
         device->deviceStatus() == 2;
}

DeviceListDeviceCellView* loggedInRow(const QWidget& page, const QString& title) {
  for (auto* r : page.findChildren<DeviceListDeviceCellView*>())
    if (r->isVisible() && r->title() == title && r->stateString() == "Login successed") return r;
  return nullptr;
}

void PreviewFixture::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  windowtest::useEmptyDeviceManager(dir_.path());
}

void PreviewFixture::TearDown() {
  QXDeviceManager& m = QXDeviceManager::shared();
  // Devices are closed and drained before any is deleted, and events still pending are handled
  // here rather than in the next test.
  for (const auto& d : m.allDevices()) {
    d->closeAsync();
    d->deviceRequestQueue().sync([] {});
  }
  for (const auto& d : m.allDevices()) m.deleteDeviceWithIdentify(d->identify());
  m.waitForSecretRequests();
  m.removeAllDevices();
  QCoreApplication::processEvents();
  QalvexComponentFactory::resetCreators();
}

// Gives the largest of the three colour differences. rx and ry must be at least 0 and below 1. For
// a 320 x 240 clip, 0.36 and 0.3 give column 115, row 72, byte (72 x 320 + 115) x 3 = 69465.
int pixelError(const QImage& image, double rx, double ry, const BarsClip& clip) {
  const int x = int(rx * image.width()), y = int(ry * image.height());
  const QRgb p = image.pixel(x, y);
  const size_t sx = size_t(rx * clip.width), sy = size_t(ry * clip.height);
  const uint8_t* r = clip.rgb.data() + (sy * clip.width + sx) * 3;
  const int e = std::max({std::abs(qRed(p) - r[0]), std::abs(qGreen(p) - r[1]), std::abs(qBlue(p) - r[2])});
  return e;
}

double meanError(const QImage& image, const BarsClip& clip) {
  // 255 is the largest error possible, so a missing picture fails a comparison with any lower
  // bound.
  if (image.isNull() || clip.width == 0 || clip.height == 0) return 255;
  const QImage scaled = image.scaled(int(clip.width), int(clip.height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB888);
  uint64_t sum = 0;
  for (uint32_t y = 0; y < clip.height; ++y) {
    // QImage may pad its rows while the clip's RGB is packed, so the two row starts are worked out
    // separately.
    const uint8_t* line = scaled.constScanLine(int(y));
    const uint8_t* ref = clip.rgb.data() + size_t(y) * clip.width * 3;
    for (size_t i = 0; i < size_t(clip.width) * 3; ++i) sum += uint64_t(std::abs(int(line[i]) - int(ref[i])));
  }
  return double(sum) / (double(clip.width) * clip.height * 3);
}

}  // namespace previewtest
