// Shared pieces of the live view tests: a fresh device manager over a
// temporary folder, simulated recorders on 127.0.0.1 streaming a clip made
// by ffmpeg, and helpers to wait while the event loop runs.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WaitFor.h"
#include "QXDevice.h"
#include "simulator/AlarmPtzDeviceSide.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LiveStreamDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/StreamClip.h"

class DeviceListDeviceCellView;

namespace previewtest {

using namespace std::chrono_literals;

// Runs a tool with the arguments quoted; its exit status as std::system gives it.
int runTool(const QString& tool, const QStringList& args, bool quietErrors = false);

// Runs the event loop until pred holds or the time is up.
inline bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
  return testsupport::waitFor(pred, timeout);
}

// A still picture (colour bars) as an all-intra clip with a fixed quantiser,
// so every decoded frame is the same; ffmpeg's own decode of it beside it.
struct BarsClip {
  uint32_t width = 0, height = 0;
  bool fullRange = false;     // the stream says full range; TV range otherwise
  qxsim::LiveClip live;
  std::vector<uint8_t> i420;  // ffmpeg's decode of the first frame
  std::vector<uint8_t> rgb;   // its BT.601 RGB24 in the stream's range, rows top first
  qxsim::ClipBytes h264;
  // The same pictures with a sine tone at this sample rate (AAC, mono).
  qxsim::LiveClip withSound(uint32_t sampleRate) const;
};
// Made once per test program, in TV range or flagged full range; null when
// ffmpeg is missing.
const BarsClip* barsClip(bool fullRange = false);

// A simulated device: login, heartbeats, live streams and PTZ.
class SimRecorder {
 public:
  explicit SimRecorder(int channels, const qxsim::LiveClip& clip = {});
  ~SimRecorder();
  // On the heap: the main thread's stack is reused by the device queues'
  // synchronous calls right after a test.
  std::unique_ptr<qxsim::DeviceSimulator> simulator = std::make_unique<qxsim::DeviceSimulator>();
  qxsim::DeviceSimulator& sim = *simulator;
  qxsim::SimLoginDevice login;
  std::unique_ptr<qxsim::LiveStreamDeviceSide> live;
  std::unique_ptr<qxsim::AlarmPtzDeviceSide> ptz;
  // A model device pointing at this simulator, added to the manager.
  QXDevicePtr addDevice(const QString& name);

 private:
  std::vector<QXDevicePtr> devices_;
};

// Fresh manager state for each test.
class PreviewFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  QString folder() const { return dir_.path(); }
  QTemporaryDir dir_;
};

// Logs the device in on its queue and waits for it.
// A device logging in to sim as login says, added to the shared device
// manager and to devices.
QXDevicePtr addSimDevice(const QString& name, const qxsim::DeviceSimulator& sim, const qxsim::SimLoginDevice& login,
                         std::vector<QXDevicePtr>& devices);
// Closes each device and waits until its request queue has run dry.
void closeDevices(const std::vector<QXDevicePtr>& devices);

bool logIn(const QXDevicePtr& device);

// Mean and largest per-sample error of an image's pixel at (x, y) in
// relative coordinates against the clip's RGB at the same relative spot.
int pixelError(const QImage& image, double rx, double ry, const BarsClip& clip);
// Mean per-sample error of a whole image, scaled to the clip's size, against
// the clip's RGB.
double meanError(const QImage& image, const BarsClip& clip);

// The device list row on page titled title that shows its device logged
// in, or none.
DeviceListDeviceCellView* loggedInRow(const QWidget& page, const QString& title);

// Shows a live or playback page as the main window does: on screen, then
// told it appeared. False when the window was never exposed.
template <class Page>
bool showPage(Page& page) {
  page.show();
  if (!QTest::qWaitForWindowExposed(&page)) return false;
  page.viewWillAppear_10_9();
  page.viewDidAppear_10_9();
  return true;
}

}  // namespace previewtest
