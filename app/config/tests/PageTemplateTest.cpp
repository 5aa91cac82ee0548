// The settings page template through a fake page: refusals, the deadline
// with its one-second grace, the model's word that a request ended, an
// unedited save, a superseded read, a copy whose second target fails, and a
// page that waits without waking.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ConfigViewWithCopyToController.h"
#include "ConfigureWindowController.h"
#include "DeviceWindowsTestSupport.h"

namespace {

using namespace std::chrono_literals;
using windowtest::pumpUntil;

// The deadlines the pages ask for, recorded and replaced by `use`.
class RecordedDeadlines {
 public:
  // Records what the page asked for but hands back `use`, so a test can let a deadline pass in
  // milliseconds or keep it from passing at all. The map is static and captures this object, so
  // only one instance can be in effect at a time.
  explicit RecordedDeadlines(std::chrono::milliseconds use) {
    RemoteConfigItemViewController::setDeadlineMapForTesting([this, use](std::chrono::milliseconds asked) {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_.push_back(asked);
      return use;
    });
  }
  // Clearing the map keeps later requests from calling into a destroyed object, and later tests
  // from inheriting its deadline.
  ~RecordedDeadlines() { RemoteConfigItemViewController::setDeadlineMapForTesting(nullptr); }
  std::vector<std::chrono::milliseconds> asked() {
    // Returns a copy made under the lock, so the caller can compare it while further requests are
    // recorded.
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::chrono::milliseconds> asked_;
};

TEST(PageDeadlines, TheGraceIsOneSecondOverTheModelsTimeout) {
  // Zero and negative timeouts get no grace: they stay at 0, which means no waiting. Positive ones
  // gain a second, such as 6 giving 7.
  EXPECT_EQ(RemoteConfigItemViewController::pollSecondsFor(0), 0);
  EXPECT_EQ(RemoteConfigItemViewController::pollSecondsFor(-1), 0);
  EXPECT_EQ(RemoteConfigItemViewController::pollSecondsFor(6), 7);
  EXPECT_EQ(RemoteConfigItemViewController::pollSecondsFor(50), 51);
}

// A page whose setting is a script: the model's answers to the request and
// the statuses the poller sees.
class FakePage : public ConfigViewWithCopyToController {
 public:
  explicit FakePage(ConfigureWindowController* window) : ConfigViewWithCopyToController(window) {
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    setSaveButton(save);
    auto* message = new QLabel(this);
    message->hide();
    setAlertMessage(message);
  }
  // The requests call virtual hooks that use this class's mutex and script. They have to end here,
  // before those members are destroyed and calls stop reaching the overrides.
  ~FakePage() override { endRequests(); }

  // Status by index; asks counted.
  int remoteConfigStatusWithCmd(int, int index) override {
    ++asks;
    // The script runs with the mutex held, so a statusOf function must not call log() or
    // callsSoFar(): the mutex isn't recursive and would deadlock. Without a script the status is
    // 0.
    std::lock_guard<std::mutex> lock(mutex);
    return statusOf ? statusOf(index) : 0;
  }
  void willRemoteReadWithCmd(int, int index) override { log("will-read " + std::to_string(index)); }
  bool remoteReadWithCmd(int, int index) override {
    log("read " + std::to_string(index));
    return acceptRequests;
  }
  void didRemoteReadWithCmd(int, int index) override { log("did-read " + std::to_string(index)); }
  // A copy writes to its targets even when nothing was edited, whereas a plain save needs an edit.
  bool needRemoteWriteWithCmd(int, int) override { return copyToCount() > 0 || edited; }
  void willRemoteWriteWithCmd(int, int) override {
    // In a copy this hook leaves the page state alone. A plain save marks the page as saving and
    // locks it here, and finishWrite releases it again.
    if (copyToCount() > 0) return;
    setIsSaving(true);
    setEnableView(false);
  }
  bool remoteWriteWithCmd(int, int index) override {
    log("write " + std::to_string(index));
    return acceptRequests;
  }
  void didRemoteWriteWithCmd(int cmd, int index) override {
    log("did-write " + std::to_string(index));
    // Asks for the status once more to judge the outcome, so each finished write adds one to asks
    // on top of any look taken while waiting.
    finishWrite(index, remoteConfigStatusWithCmd(cmd, index));
  }
  void setEnableView(bool enabled) override { saveButton()->setEnabled(enabled); }
  void copyToChannnels(const std::vector<int>& indexes) override {
    prepareCopy();
    // The limit of 4 admits targets 0 to 3. 6 and 2030 are the timeout and command that the tests
    // also use for a plain save.
    startCopyWrites(indexes, 4, 6, 2030);
  }

  void log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(line);
  }
  std::vector<std::string> callsSoFar() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  bool called(const std::string& line) {
    // Searches a snapshot, so the mutex isn't held during the comparison and hooks can keep
    // logging.
    const auto all = callsSoFar();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  std::mutex mutex;
  std::function<int(int)> statusOf;  // guarded by mutex
  std::vector<std::string> calls;    // guarded by mutex
  std::atomic<int> asks{0};
  std::atomic<bool> acceptRequests{true};
  // Neither atomic nor guarded: the tests set it before they start the write that reads it.
  bool edited = false;
};

class PageTemplateTest : public windowtest::DeviceManagerFixture {
 protected:
  void SetUp() override {
    DeviceManagerFixture::SetUp();
    window = std::make_unique<ConfigureWindowController>();
    device = QXDevice::create();
    window->setDevice(device);
    page = std::make_unique<FakePage>(window.get());
  }
  void TearDown() override {
    // The page goes first because it was built on a raw pointer to the window. The window then
    // goes before the test lets go of its device.
    page.reset();
    window.reset();
    device.reset();
    DeviceManagerFixture::TearDown();
  }
  void setStatus(std::function<int(int)> f) {
    // A request under way may be asking for the status, so the script is swapped under the same
    // mutex that guards its calls.
    std::lock_guard<std::mutex> lock(page->mutex);
    page->statusOf = std::move(f);
  }
  int count(const std::string& line) {
    const auto all = page->callsSoFar();
    return int(std::count(all.begin(), all.end(), line));
  }

  std::unique_ptr<ConfigureWindowController> window;
  QXDevicePtr device;
  std::unique_ptr<FakePage> page;
};

TEST_F(PageTemplateTest, AReadWaitsUntilItsDeadlineWithTheGraceAndCompletesOnce) {
  // Twenty milliseconds stand in for the real wait, while the recorder still keeps the length the
  // page asked for.
  RecordedDeadlines deadlines(20ms);
  setStatus([](int) { return 1; });  // the model never ends the read
  page->remoteReadWithWaitTimeout(2, 2029, 1);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-read 1"); }));
  // 2 s and the second of grace; the status is looked at once, after the send.
  EXPECT_EQ(deadlines.asked(), (std::vector<std::chrono::milliseconds>{3000ms}));
  // Running out of time ends the read without a second look at the status.
  EXPECT_EQ(page->asks.load(), 1);
  EXPECT_EQ(page->callsSoFar(), (std::vector<std::string>{"will-read 1", "read 1", "did-read 1"}));
  EXPECT_EQ(page->requestsWaiting(), 0);

  page->asks = 0;
  page->remoteReadWithWaitTimeout(0, 2029, 2);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-read 2"); }));
  EXPECT_EQ(page->asks.load(), 1);
  // The one entry is still the 3000 ms of the first read.
  EXPECT_EQ(deadlines.asked().size(), 1u);  // T = 0 looks once and does not wait
}

TEST_F(PageTemplateTest, TheModelsWordEndsAWaitOnlyOnceTheSettingIsNoLongerBusy) {
  // With an hour as the deadline, only the model's signal can end the wait within the test.
  RecordedDeadlines deadlines(1h);
  std::atomic<int> status{5};
  setStatus([&](int) { return status.load(); });
  page->edited = true;
  page->remoteWriteWithWaitTimeout(6, 2030, 0);
  // The request has to be waiting before the signal is sent, or the signal would find nothing to
  // check and the test would prove little.
  ASSERT_TRUE(pumpUntil([&] { return page->requestsWaiting() == 1; }));
  // Another setting ended: this one is still being written.
  emit QXRemoteConfigEnds::shared().ended();
  // Lets whatever the signal set off run first. The status is still 5, which counts as busy, so
  // the write must not have ended.
  windowtest::pumpEvents();
  EXPECT_FALSE(page->called("did-write 0"));
  // Changed before the signal, because the signal itself carries no result: it only makes the page
  // look at the status again.
  status = 7;  // the device refused it
  emit QXRemoteConfigEnds::shared().ended();
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-write 0"); }));
  EXPECT_EQ(page->alertMessage()->text(), "Save failed.");
  EXPECT_EQ(page->requestsWaiting(), 0);
  // Two signals were sent, but the write ends just once.
  EXPECT_EQ(count("did-write 0"), 1);
}

TEST_F(PageTemplateTest, AWaitingPageDoesNotWake) {
  RecordedDeadlines deadlines(1h);
  setStatus([](int) { return 1; });
  page->remoteReadWithWaitTimeout(6, 2029, 0);
  // The deadline timer must exist before the filters go on, since only timers found at that moment
  // are watched.
  ASSERT_TRUE(pumpUntil([&] { return page->requestsWaiting() == 1; }));
  // Timer events reaching the page while it waits, over a second of events.
  struct TimerCount : QObject {
    int timers = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Timer) ++timers;
      // Returning false lets the event through, so counting doesn't alter how the page behaves.
      return false;
    }
  } counter;
  // A QTimer receives its own timer events, so a filter on the page alone would miss those of its
  // child timers.
  for (QTimer* t : page->findChildren<QTimer*>()) t->installEventFilter(&counter);
  // The deadline now lives with the device's work.
  const auto deadlineTimers = device->work().findChildren<QTimer*>();
  // If no timer were found here, the zero count below could simply mean that the wrong object was
  // watched.
  EXPECT_EQ(deadlineTimers.size(), 1);
  for (QTimer* t : deadlineTimers) t->installEventFilter(&counter);
  device->work().installEventFilter(&counter);
  page->installEventFilter(&counter);
  const int asksBefore = page->asks.load();
  QElapsedTimer second;
  second.start();
  while (second.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // The hour-long deadline can't fire within this second, so a single timer event would mean that
  // the page is polling.
  EXPECT_EQ(counter.timers, 0);
  EXPECT_EQ(page->asks.load(), asksBefore);
  // The read is still waiting when the test ends. FakePage's destructor ends it in TearDown.
  EXPECT_FALSE(page->called("did-read 0"));
}

TEST_F(PageTemplateTest, ARefusedRequestEndsAtOnceWithoutWaiting) {
  RecordedDeadlines deadlines(1h);
  setStatus([](int) { return 3; });
  // Makes both request hooks return false, as a model does that won't take the request.
  page->acceptRequests = false;
  page->remoteReadWithWaitTimeout(6, 2029, 0);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-read 0"); }));
  page->edited = true;
  page->remoteWriteWithWaitTimeout(6, 2030, 0);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-write 0"); }));
  // A refused request gets no status look of its own. The read adds none, and the write adds the
  // one inside didRemoteWriteWithCmd.
  EXPECT_EQ(page->asks.load(), 1);  // the did-write hook's own
  EXPECT_TRUE(deadlines.asked().empty());
  EXPECT_EQ(page->alertMessage()->text(), "Save failed.");
  // willRemoteWriteWithCmd had disabled the button and set the saving flag, so a refusal must undo
  // both or the page would stay locked.
  EXPECT_TRUE(page->saveButton()->isEnabled());
  EXPECT_FALSE(page->isSaving());
}

TEST_F(PageTemplateTest, AnUneditedSaveSendsNothingAndSaysNothing) {
  page->edited = false;
  page->remoteWriteWithWaitTimeout(6, 2030, 0);
  windowtest::pumpEvents();
  // Proving that nothing happens takes a full pass: main thread events, then the device's request
  // queue, then whatever that queue sent back to the main thread.
  device->deviceRequestQueue().sync([] {});
  windowtest::pumpEvents();
  EXPECT_TRUE(page->callsSoFar().empty());
  EXPECT_TRUE(page->alertMessage()->isHidden());
  // willRemoteWriteWithCmd doesn't log, but it would have disabled this button. Still being
  // enabled shows that the save stopped before that hook.
  EXPECT_TRUE(page->saveButton()->isEnabled());
}

TEST_F(PageTemplateTest, ASupersededReadNeverReachesThePage) {
  RecordedDeadlines deadlines(1h);
  // Channel 0's read waits until the pulse cancels it; channel 1 reads at once.
  setStatus([](int index) { return index == 0 ? 1 : 2; });
  page->remoteReadWithWaitTimeout(6, 2029, 0);
  ASSERT_TRUE(pumpUntil([&] { return page->requestsWaiting() == 1; }));
  page->pulseReadCancel();
  // The cancel is a pulse, already over when the call returns. If it stayed set, the read of
  // channel 1 below would be cancelled too.
  EXPECT_FALSE(page->isReadCanceled());
  EXPECT_EQ(page->requestsWaiting(), 0);  // the cancelled read left at once
  page->remoteReadWithWaitTimeout(6, 2029, 1);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-read 1"); }));
  // Gives a late completion of channel 0 the chance to arrive before its absence is checked.
  windowtest::pumpEvents();
  EXPECT_EQ(count("did-read 0"), 0);
  EXPECT_EQ(count("did-read 1"), 1);
}

TEST_F(PageTemplateTest, ACopyListsItsFailedTargetsAndEndsAfterTheLast) {
  RecordedDeadlines deadlines(1h);
  // Target 1 (the second) fails; target 2's write is held until released.
  std::atomic<bool> releaseThird{false};
  setStatus([&](int index) {
    // 7 is a failure, 5 means still busy and 6 a success, so target 0 finishes, target 1 fails and
    // target 2 hangs until released.
    if (index == 1) return 7;
    if (index == 2 && !releaseThird.load()) return 5;
    return 6;
  });
  page->copyToChannnels({0, 1, 2, 9, -1});
  EXPECT_EQ(page->copyToCount(), 3);  // 9 and -1 are no targets
  EXPECT_TRUE(page->isSaving());
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-write 1") && page->called("did-write 0"); }));
  // The message counts channels from 1 with two digits, so index 1 reads "02". It appears while
  // target 2 is still being written.
  EXPECT_EQ(page->alertMessage()->text(), "Copy to channel:02 failed.");
  EXPECT_FALSE(page->alertMessage()->isHidden());
  // The page stays locked until the last target has ended, even though a failure is already known.
  EXPECT_FALSE(page->saveButton()->isEnabled());
  EXPECT_TRUE(page->isSaving());
  // Set before the signal, which makes the waiting write look at its status again. The other way
  // round it could still read 5 and go on waiting.
  releaseThird = true;
  emit QXRemoteConfigEnds::shared().ended();
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-write 2"); }));
  EXPECT_EQ(page->copyToCount(), 0);
  EXPECT_FALSE(page->isSaving());
  EXPECT_TRUE(page->saveButton()->isEnabled());
  // The success of the last target doesn't wipe out the earlier failure.
  EXPECT_EQ(page->alertMessage()->text(), "Copy to channel:02 failed.");

  // Only targets out of range: nothing starts, the page is usable at once.
  page->copyToChannnels({4, 7});
  EXPECT_EQ(page->copyToCount(), 0);
  EXPECT_FALSE(page->isSaving());
  EXPECT_TRUE(page->saveButton()->isEnabled());
  // Starting a new copy clears the previous failure text, even when no target is left to write to.
  EXPECT_TRUE(page->alertMessage()->isHidden());
}

TEST_F(PageTemplateTest, WithoutADeviceEveryRequestIsRefused) {
  window->setDevice(nullptr);
  page->remoteReadWithWaitTimeout(6, 2029, 0);
  page->edited = true;
  page->remoteWriteWithWaitTimeout(6, 2030, 0);
  // The closing hooks run although no request could be made. The page depends on them to become
  // usable again.
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-read 0") && page->called("did-write 0"); }));
  EXPECT_FALSE(page->called("read 0"));
  EXPECT_FALSE(page->called("write 0"));
  // No script is set in this test, so the status is 0, and that isn't taken for a success either.
  EXPECT_EQ(page->alertMessage()->text(), "Save failed.");
}

}  // namespace
