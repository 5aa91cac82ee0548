// The settings page template: the pollers' counts over a fake status source
// with a fake 10 ms wait (no real time passes), and the template's road
// through a fake page: refusals, the one-second grace, an unedited save, a
// superseded read, and a copy whose second target fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "ConfigViewWithCopyToController.h"
#include "ConfigureWindowController.h"
#include "DeviceWindowsTestSupport.h"

namespace {

using namespace std::chrono_literals;
using windowtest::pumpUntil;

// The pollers' waits, counted instead of slept.
class FakeWait {
 public:
  FakeWait() {
    RemoteConfigItemViewController::setPollWaitForTesting([this](std::chrono::milliseconds step) {
      waited_ += step.count();
      if (onWait) onWait();
    });
  }
  ~FakeWait() { RemoteConfigItemViewController::setPollWaitForTesting(nullptr); }
  int64_t waitedMs() const { return waited_.load(); }
  std::function<void()> onWait;  // set before any poller runs

 private:
  std::atomic<int64_t> waited_{0};
};

TEST(PagePollers, ReadAsksAtMostOneHundredTimesTPlusOne) {
  struct Case {
    const char* name;
    int seconds;
    int answerAfter;  // the ask (1 = first) from which the status is no longer 1; 0: never
    int asks;
    int64_t waitedMs;
  } cases[] = {
      {"T = 0 asks once", 0, 0, 1, 0},
      {"negative T asks once", -3, 0, 1, 0},
      {"stuck at 1 for T = 1", 1, 0, 101, 1000},
      {"stuck at 1 for T = 3", 3, 0, 301, 3000},
      {"read at once", 6, 1, 1, 0},
      {"answer on the fifth ask", 6, 5, 5, 40},
  };
  for (const Case& c : cases) {
    FakeWait wait;
    int asks = 0;
    const int last = RemoteConfigItemViewController::pollRead(
        c.seconds,
        [&] {
          ++asks;
          return c.answerAfter != 0 && asks >= c.answerAfter ? 2 : 1;
        },
        [] { return false; });
    EXPECT_EQ(asks, c.asks) << c.name;
    EXPECT_EQ(wait.waitedMs(), c.waitedMs) << c.name;
    EXPECT_EQ(last, c.answerAfter != 0 ? 2 : 1) << c.name;
  }
}

TEST(PagePollers, ReadLeavesAfterTheWaitThatSawTheCancel) {
  FakeWait wait;
  int asks = 0;
  RemoteConfigItemViewController::pollRead(
      6, [&] { return ++asks, 1; }, [&] { return asks >= 3; });
  EXPECT_EQ(asks, 3);
  EXPECT_EQ(wait.waitedMs(), 30);
}

TEST(PagePollers, WriteAsksOnceThenAfterEachWait) {
  struct Case {
    const char* name;
    int seconds;
    int answerAfter;
    int asks;
    int64_t waitedMs;
  } cases[] = {
      {"T = 0 asks once", 0, 0, 1, 0},
      {"written before the first ask", 6, 1, 1, 0},
      {"stuck at 5 for T = 2", 2, 0, 201, 2000},
      {"answer on the third ask", 6, 3, 3, 20},
  };
  for (const Case& c : cases) {
    FakeWait wait;
    int asks = 0;
    const int last = RemoteConfigItemViewController::pollWrite(c.seconds, [&] {
      ++asks;
      return c.answerAfter != 0 && asks >= c.answerAfter ? 6 : 5;
    });
    EXPECT_EQ(asks, c.asks) << c.name;
    EXPECT_EQ(wait.waitedMs(), c.waitedMs) << c.name;
    EXPECT_EQ(last, c.answerAfter != 0 ? 6 : 5) << c.name;
  }
}

TEST(PagePollers, TheGraceIsOneSecondOverTheModelsTimeout) {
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
  ~FakePage() override { endRequests(); }

  // Status by index; asks counted.
  int remoteConfigStatusWithCmd(int, int index) override {
    ++asks;
    std::lock_guard<std::mutex> lock(mutex);
    return statusOf ? statusOf(index) : 0;
  }
  void willRemoteReadWithCmd(int, int index) override { log("will-read " + std::to_string(index)); }
  bool remoteReadWithCmd(int, int index) override {
    log("read " + std::to_string(index));
    return acceptRequests;
  }
  void didRemoteReadWithCmd(int, int index) override { log("did-read " + std::to_string(index)); }
  bool needRemoteWriteWithCmd(int, int) override { return copyToCount() > 0 || edited; }
  void willRemoteWriteWithCmd(int, int) override {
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
    finishWrite(index, remoteConfigStatusWithCmd(cmd, index));
  }
  void setEnableView(bool enabled) override { saveButton()->setEnabled(enabled); }
  void copyToChannnels(const std::vector<int>& indexes) override {
    prepareCopy();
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
    const auto all = callsSoFar();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

  std::mutex mutex;
  std::function<int(int)> statusOf;  // guarded by mutex
  std::vector<std::string> calls;    // guarded by mutex
  std::atomic<int> asks{0};
  std::atomic<bool> acceptRequests{true};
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
    page.reset();
    window.reset();
    device.reset();
    DeviceManagerFixture::TearDown();
  }
  void setStatus(std::function<int(int)> f) {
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

TEST_F(PageTemplateTest, AReadPollsWithTheGraceAndCompletesOnce) {
  FakeWait wait;
  setStatus([](int) { return 1; });  // the model never ends the read
  page->remoteReadWithWaitTimeout(2, 2029, 1);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-read 1"); }));
  // 2 s and the second of grace: 100 x 3 + 1 asks, 3 s of waits.
  EXPECT_EQ(page->asks.load(), 301);
  EXPECT_EQ(wait.waitedMs(), 3000);
  EXPECT_EQ(page->callsSoFar(), (std::vector<std::string>{"will-read 1", "read 1", "did-read 1"}));

  page->asks = 0;
  page->remoteReadWithWaitTimeout(0, 2029, 2);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-read 2"); }));
  EXPECT_EQ(page->asks.load(), 1);
}

TEST_F(PageTemplateTest, ARefusedRequestEndsAtOnceWithoutPolling) {
  FakeWait wait;
  setStatus([](int) { return 3; });
  page->acceptRequests = false;
  page->remoteReadWithWaitTimeout(6, 2029, 0);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-read 0"); }));
  page->edited = true;
  page->remoteWriteWithWaitTimeout(6, 2030, 0);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-write 0"); }));
  EXPECT_EQ(page->asks.load(), 1);  // the did-write hook's own
  EXPECT_EQ(wait.waitedMs(), 0);
  EXPECT_EQ(page->alertMessage()->text(), "Save failed.");
  EXPECT_TRUE(page->saveButton()->isEnabled());
  EXPECT_FALSE(page->isSaving());
}

TEST_F(PageTemplateTest, AnUneditedSaveSendsNothingAndSaysNothing) {
  page->edited = false;
  page->remoteWriteWithWaitTimeout(6, 2030, 0);
  windowtest::pumpEvents();
  device->deviceRequestQueue().sync([] {});
  windowtest::pumpEvents();
  EXPECT_TRUE(page->callsSoFar().empty());
  EXPECT_TRUE(page->alertMessage()->isHidden());
  EXPECT_TRUE(page->saveButton()->isEnabled());
}

TEST_F(PageTemplateTest, ASupersededReadNeverReachesThePage) {
  FakeWait wait;
  wait.onWait = [] { std::this_thread::sleep_for(1ms); };  // channel 0's read lasts 0.7 s
  // Channel 0's read runs until the pulse cancels it; channel 1 reads at once.
  setStatus([](int index) { return index == 0 ? 1 : 2; });
  page->remoteReadWithWaitTimeout(6, 2029, 0);
  ASSERT_TRUE(pumpUntil([&] { return page->asks.load() > 5; }));
  page->pulseReadCancel();
  page->remoteReadWithWaitTimeout(6, 2029, 1);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-read 1"); }));
  windowtest::pumpEvents();
  EXPECT_EQ(count("did-read 0"), 0);
  EXPECT_EQ(count("did-read 1"), 1);
  // The cancelled poller left long before its 7 s.
  EXPECT_LT(wait.waitedMs(), 7000);
}

TEST_F(PageTemplateTest, ACopyListsItsFailedTargetsAndEndsAfterTheLast) {
  FakeWait wait;
  // Target 1 (the second) fails; target 2's write is held until released.
  std::atomic<bool> releaseThird{false};
  std::mutex held;
  std::condition_variable released;
  wait.onWait = [&] {
    std::unique_lock<std::mutex> lock(held);
    released.wait_for(lock, 10s, [&] { return releaseThird.load(); });
  };
  setStatus([&](int index) {
    if (index == 1) return 7;
    if (index == 2 && !releaseThird.load()) return 5;
    return 6;
  });
  page->copyToChannnels({0, 1, 2, 9, -1});
  EXPECT_EQ(page->copyToCount(), 3);  // 9 and -1 are no targets
  EXPECT_TRUE(page->isSaving());
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-write 1") && page->called("did-write 0"); }));
  EXPECT_EQ(page->alertMessage()->text(), "Copy to channel:02 failed.");
  EXPECT_FALSE(page->alertMessage()->isHidden());
  EXPECT_FALSE(page->saveButton()->isEnabled());
  EXPECT_TRUE(page->isSaving());
  {
    std::lock_guard<std::mutex> lock(held);
    releaseThird = true;
  }
  released.notify_all();
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-write 2"); }));
  EXPECT_EQ(page->copyToCount(), 0);
  EXPECT_FALSE(page->isSaving());
  EXPECT_TRUE(page->saveButton()->isEnabled());
  EXPECT_EQ(page->alertMessage()->text(), "Copy to channel:02 failed.");

  // Only targets out of range: nothing starts, the page is usable at once.
  page->copyToChannnels({4, 7});
  EXPECT_EQ(page->copyToCount(), 0);
  EXPECT_FALSE(page->isSaving());
  EXPECT_TRUE(page->saveButton()->isEnabled());
  EXPECT_TRUE(page->alertMessage()->isHidden());
}

TEST_F(PageTemplateTest, WithoutADeviceEveryRequestIsRefused) {
  window->setDevice(nullptr);
  page->remoteReadWithWaitTimeout(6, 2029, 0);
  page->edited = true;
  page->remoteWriteWithWaitTimeout(6, 2030, 0);
  ASSERT_TRUE(pumpUntil([&] { return page->called("did-read 0") && page->called("did-write 0"); }));
  EXPECT_FALSE(page->called("read 0"));
  EXPECT_FALSE(page->called("write 0"));
  EXPECT_EQ(page->alertMessage()->text(), "Save failed.");
}

}  // namespace
