// The configuration window as a user meets it: a simulated device on
// 127.0.0.1 (a chosen type with its channels, alarm inputs and outputs), a
// real QXDevice logged in through the model, the window open on the test
// display and driven with Qt Test from the test's own event loop, and the
// messages the simulator received.
//
// Waits shrink by kTimeScale only: the pages' deadlines and the model's
// request deadlines both come kTimeScale times sooner, so a page's 6 s time-out
// passes in 1.2 s and a silent device is seen as the page sees it. Faster
// would let a loaded machine miss real answers.
//
// A page test of another setting adds its device side with addSide<T>(...)
// and runs runPageRoundTrip with its own description.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "ConfigureWindowController.h"
#include "DeviceWindowsTestSupport.h"
#include "RemoteConfigItemViewController.h"
#include "simulator/ChannelSettingsDeviceSide.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LoginDeviceSide.h"

namespace configtest {

using namespace std::chrono_literals;
using qxsim::Bytes;

inline constexpr int kTimeScale = 5;

// Device kinds of the tests: a 4-channel recorder with 4 inputs, 1 output,
// a disk and PTZ (the simulator's default), and a one-channel camera of
// type 2 with an SD card and no alarm ports.
qxsim::SimLoginDevice recorderLogin(int channels = 4);
qxsim::SimLoginDevice cameraLogin();

// The byte positions where two records differ (a longer one's tail counts).
std::vector<size_t> differingBytes(const Bytes& a, const Bytes& b);

// What a page's round trip needs to know of its setting.
struct PageRoundTrip {
  QString title;           // the outline title
  uint32_t readId = 0;     // the device's message ids (generation 1)
  uint32_t writeId = 0;
  // The simulator's current record (what a read answers with).
  std::function<Bytes()> deviceRecord;
  // The page holds a read value (default: its save button is enabled).
  std::function<bool(RemoteConfigItemViewController*)> readDone;
  // Shown values are the device's.
  std::function<void(RemoteConfigItemViewController*)> checkShown;
  // Changes one field through the controls, as a user does: always to the
  // same value, other than the device's before and after changeOnDevice.
  std::function<void(RemoteConfigItemViewController*)> editOneField;
  // The written body against the device's record before the edit: only the
  // edited field's bytes differ.
  std::function<void(const Bytes& before, const Bytes& written)> checkWrite;
  // Changes the value on the device, then checks the page shown again.
  std::function<void()> changeOnDevice;
  std::function<void(RemoteConfigItemViewController*)> checkChanged;
  // Presses Save (default: a click on the page's save button).
  std::function<void(RemoteConfigItemViewController*)> save;
  QString failureText = QStringLiteral("Save failed.");
  uint32_t errorStatus = 500;  // what the device answers a refused write with
};

class ConfigPageFixture : public windowtest::DeviceManagerFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The simulator with its login, the channel settings side and a device
  // of the model logged in to it.
  void startDevice(qxsim::SimLoginDevice login = recorderLogin());
  // A further device side on the simulator, kept until the test ends.
  template <typename Side, typename... Args>
  Side& addSide(Args&&... args) {
    auto side = std::make_shared<Side>(sim(), std::forward<Args>(args)...);
    sides_.push_back(side);
    return *side;
  }

  qxsim::DeviceSimulator& sim() { return sim_->sim; }
  qxsim::ChannelSettingsDeviceSide& channelSide() { return *channelSide_; }
  const QXDevicePtr& device() const { return device_; }
  ConfigureWindowController& window() { return *window_; }

  // Opens the window for the device (the modal show's steps without its
  // nested loop) and waits until it is on screen.
  void openWindow();
  // A click on the page's row in the outline; true when the page is shown.
  bool clickPage(const QString& title);
  template <typename Page>
  Page* page(const QString& title) {
    return qobject_cast<Page*>(window_->pageForTitle(title));
  }

  // Messages the simulator received with that id, oldest first.
  std::vector<qxsim::SimMessage> received(uint32_t msgId) const;
  // Waits for the count-th message of that id (1: the first).
  bool waitForReceived(uint32_t msgId, size_t count, std::chrono::milliseconds timeout = 5s) const;
  // The next message of that id is answered with an error, or never.
  void answerNextWithError(uint32_t msgId, uint32_t status = 500);
  void silenceNext(uint32_t msgId);

  // Waits until the GUI work posted before the call has run.
  static bool mainQueueRan();
  // Waits until every request queued on the device before the call has
  // reached the simulator, and the GUI work posted by then has run. A
  // device's requests leave in order on its queue: a marker queued behind
  // them that arrived proves they did. False when the device is not logged
  // in or the marker did not arrive in time.
  bool caughtUp();
  // caughtUp, then until none of the page's requests still waits for the
  // device and what their ends posted has run: the page has taken every
  // answer it asked for.
  bool pageIdle(RemoteConfigItemViewController* page);
  // The text the page shows in its message field ("" when hidden).
  static QString shownMessage(RemoteConfigItemViewController* page);
  // Saves a picture of the window (or a widget of it) and returns its path.
  QString screenshot(const QString& name, QWidget* widget = nullptr);

  // The round trip every settings page passes; see PageRoundTrip.
  void runPageRoundTrip(const PageRoundTrip& trip);

 private:
  std::unique_ptr<windowtest::SimDevice> sim_;
  std::unique_ptr<qxsim::ChannelSettingsDeviceSide> channelSide_;
  std::vector<std::shared_ptr<void>> sides_;
  QXDevicePtr device_;
  std::unique_ptr<ConfigureWindowController> window_;
};

}  // namespace configtest
