/*
 * Runs the real configuration window against a simulated device and checks pages by what the
 * device logged and what the user would see. SetUp shortens the deadlines and creates the window;
 * startDevice must come before openWindow, which needs the logged-in device. Waiting is done by
 * pumping the event loop until a condition holds, and checks that something was not sent first
 * call caughtUp, which passes a marker request through to the device. runPageRoundTrip joins these
 * helpers into one scenario that each page fills with its own callbacks.
 */
#include "ConfigPageFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <optional>

#include "MainQueue.h"
#include "QXRemoteConfigContext.h"
#include "simulator/EncodingDeviceSide.h"

namespace configtest {

namespace {

// The model's request deadlines, kTimeScale times sooner.
class ScaledRemoteConfigTimer : public QXRemoteConfigTimer {
 public:
  explicit ScaledRemoteConfigTimer(std::shared_ptr<QXRemoteConfigTimer> real) : real_(std::move(real)) {}
  void schedule(std::chrono::milliseconds delay, std::function<void()> poll) override {
    real_->schedule(delay / kTimeScale, std::move(poll));
  }

 private:
  std::shared_ptr<QXRemoteConfigTimer> real_;
};

}  // namespace

qxsim::SimLoginDevice recorderLogin(int channels) {
  qxsim::SimLoginDevice l;
  l.channels = channels;
  return l;
}

qxsim::SimLoginDevice cameraLogin() {
  qxsim::SimLoginDevice l;
  l.channels = 1;
  l.deviceType = 2;
  l.alarmInputs = 0;
  l.alarmOutputs = 0;
  l.disks = 0;
  l.sdCard = true;
  l.ptz = false;
  return l;
}

// Positions beyond the end of the shorter input count as different: lengths 4 and 6 with an equal
// start give 4 and 5.
std::vector<size_t> differingBytes(const Bytes& a, const Bytes& b) {
  std::vector<size_t> at;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) at.push_back(i);
  }
  return at;
}

void ConfigPageFixture::SetUp() {
  DeviceManagerFixture::SetUp();
  // Clearing the override first makes sure the real timer gets wrapped. Wrapping a scaled timer
  // again would divide each delay twice.
  QXRemoteConfigTimer::setCurrent(nullptr);
  QXRemoteConfigTimer::setCurrent(std::make_shared<ScaledRemoteConfigTimer>(QXRemoteConfigTimer::current()));
  // Pages keep deadlines of their own beside the model's timer, so both have to be scaled by the
  // same factor.
  RemoteConfigItemViewController::setDeadlineMapForTesting(
      [](std::chrono::milliseconds deadline) { return deadline / kTimeScale; });
  window_ = std::make_unique<ConfigureWindowController>();
}

// The window is closed and destroyed while the device object still exists, with the event loop
// pumped between the steps so that queued work can finish. The null checks matter because a test
// may end before startDevice has created anything.
void ConfigPageFixture::TearDown() {
  if (window_ && window_->isVisible()) window_->close();
  windowtest::pumpEvents();
  if (device_) windowtest::closeDevice(device_);
  window_.reset();
  windowtest::pumpEvents();
  device_.reset();
  DeviceManagerFixture::TearDown();
  if (sim_) sim_->sim.stop();
  sides_.clear();
  sim_.reset();
  channelSide_.reset();
  RemoteConfigItemViewController::setDeadlineMapForTesting(nullptr);
  QXRemoteConfigTimer::setCurrent(nullptr);
}

void ConfigPageFixture::startDevice(qxsim::SimLoginDevice login) {
  sim_ = std::make_unique<windowtest::SimDevice>(std::move(login));
  channelSide_ = std::make_unique<qxsim::ChannelSettingsDeviceSide>(sim_->sim, qxsim::encodingSettings());
  device_ = windowtest::loggedInDevice(*sim_, QStringLiteral("Config test device"));
  // A failed ASSERT leaves only this method, not the calling test. openWindow therefore checks the
  // device again.
  ASSERT_TRUE(device_) << "the simulated device did not log in";
}

void ConfigPageFixture::openWindow() {
  ASSERT_TRUE(device_);
  window_->openWithDevice(device_);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
}

bool ConfigPageFixture::clickPage(const QString& title) {
  QTreeWidget* outline = window_->outlineView();
  QTreeWidgetItem* item = window_->outlineItemForTitle(title);
  if (!item) return false;
  // The click uses viewport coordinates, so the item has to be scrolled into view before its
  // rectangle is taken.
  outline->scrollToItem(item);
  const QRect rect = outline->visualItemRect(item);
  QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, rect.center());
  windowtest::pumpEvents();
  return window_->configBoxTitle() == title;
}

// Returns copies of all logged messages with this id since the device started, so callers compare
// with an earlier count or expect a running total.
std::vector<qxsim::SimMessage> ConfigPageFixture::received(uint32_t msgId) const {
  std::vector<qxsim::SimMessage> out;
  for (const qxsim::SimMessage& m : sim_->sim.messages()) {
    if (m.header.msgId == msgId) out.push_back(m);
  }
  return out;
}

// Returns as soon as at least count messages are there. A test that needs an exact number must
// check the size itself afterwards.
bool ConfigPageFixture::waitForReceived(uint32_t msgId, size_t count, std::chrono::milliseconds timeout) const {
  return windowtest::pumpUntil([&] { return received(msgId).size() >= count; }, timeout);
}

void ConfigPageFixture::answerNextWithError(uint32_t msgId, uint32_t status) {
  qxsim::SimReply reply;
  reply.status = status;
  sim_->sim.scriptReply(msgId, reply);
}

void ConfigPageFixture::silenceNext(uint32_t msgId) {
  qxsim::SimReply reply;
  reply.silent = true;
  sim_->sim.scriptReply(msgId, reply);
}

bool ConfigPageFixture::mainQueueRan() {
  // The flag is shared with the posted work because that work may still run after the wait has
  // timed out and this method has returned.
  auto ran = std::make_shared<bool>(false);
  MainQueue::post([ran] { *ran = true; });
  return windowtest::pumpUntil([&] { return *ran; });
}

// The alarm report start is the marker: it changes nothing the pages show,
// and the device's log names it by its message of either generation.
bool ConfigPageFixture::caughtUp() {
  if (!device_ || !mainQueueRan()) return false;
  auto markers = [this] {
    size_t n = 0;
    // The marker has the id 192 in generation 2 and 35 otherwise.
    for (const qxsim::SimMessage& m : sim_->sim.messages()) n += m.header.msgId == (m.generation == 2 ? 192u : 35u);
    return n;
  };
  const size_t before = markers();
  QObject receiver;
  auto sent = std::make_shared<std::optional<bool>>();
  QXDevice* d = device_.get();  // the queue runs its work before the device goes
  device_->requestAsync(&receiver, [d] { return d->remoteStartAlarmReport(); }, [sent](bool s) { *sent = s; });
  // The request must have returned, succeeded and appeared in the device's log, in that order; the
  // last pass through the main queue lets results posted meanwhile reach the page.
  return windowtest::pumpUntil([&] { return sent->has_value(); }) && **sent &&
         windowtest::pumpUntil([&] { return markers() > before; }) && mainQueueRan();
}

bool ConfigPageFixture::pageIdle(RemoteConfigItemViewController* page) {
  return page && caughtUp() && windowtest::pumpUntil([&] { return page->requestsWaiting() == 0; }) &&
         mainQueueRan();
}

QString ConfigPageFixture::shownMessage(RemoteConfigItemViewController* page) {
  QLabel* label = page ? page->alertMessage() : nullptr;
  // A hidden label can still hold old text, so it counts as no message.
  return label && !label->isHidden() ? label->text() : QString();
}

QString ConfigPageFixture::screenshot(const QString& name, QWidget* widget) {
  return windowtest::saveScreenshot(widget ? *widget : *window_, name);
}

void ConfigPageFixture::runPageRoundTrip(const PageRoundTrip& trip) {
  auto readDone = trip.readDone ? trip.readDone : [](RemoteConfigItemViewController* p) {
    return p->saveButton() && p->saveButton()->isEnabled();
  };
  auto save = trip.save ? trip.save : [](RemoteConfigItemViewController* p) {
    QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  };
  RemoteConfigItemViewController* page = window_->pageForTitle(trip.title);
  ASSERT_NE(page, nullptr) << trip.title.toStdString();

  // Shown values are the device's.
  const size_t readsBefore = received(trip.readId).size();
  ASSERT_TRUE(clickPage(trip.title)) << trip.title.toStdString();
  // The count was taken before the click, so a read from an earlier visit can't satisfy this wait.
  ASSERT_TRUE(waitForReceived(trip.readId, readsBefore + 1)) << "the page never read";
  ASSERT_TRUE(windowtest::pumpUntil([&] { return readDone(page); })) << "the read never filled the page";
  trip.checkShown(page);

  // Save without an edit sends nothing and says nothing.
  save(page);
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(trip.writeId).empty()) << "an unedited save wrote";
  EXPECT_EQ(shownMessage(page), QString());

  // One edited field: one write, only that field's bytes changed.
  const Bytes before = trip.deviceRecord();
  trip.editOneField(page);
  save(page);
  ASSERT_TRUE(waitForReceived(trip.writeId, 1)) << "the edit was not written";
  ASSERT_TRUE(windowtest::pumpUntil([&] { return readDone(page); }));
  ASSERT_TRUE(pageIdle(page));
  EXPECT_EQ(shownMessage(page), QString());
  ASSERT_EQ(received(trip.writeId).size(), 1u);
  trip.checkWrite(before, received(trip.writeId).front().body);

  // A value changed on the device shows when the page is shown again.
  trip.changeOnDevice();
  const size_t reads = received(trip.readId).size();
  bool away = false;
  // Takes the first listed page that isn't the tested one and that this device offers; leaving and
  // returning is what triggers the new read.
  for (const char* other : {"Log Search", "User Manage", "OSD"}) {
    if (trip.title != QLatin1String(other) && clickPage(QString::fromLatin1(other))) {
      away = true;
      break;
    }
  }
  ASSERT_TRUE(away) << "no other page to step away to";
  ASSERT_TRUE(clickPage(trip.title));
  ASSERT_TRUE(waitForReceived(trip.readId, reads + 1));
  ASSERT_TRUE(windowtest::pumpUntil([&] { return readDone(page); }));
  ASSERT_TRUE(pageIdle(page));
  trip.checkChanged(page);

  // An error answer and a silent device give the failure text.
  for (bool silent : {false, true}) {
    // The edit is repeated in both passes. A failed write leaves the device's record as it was, so
    // the page still differs from it and the second save sends again even if the edit changes
    // nothing on screen.
    const size_t writes = received(trip.writeId).size();
    if (silent) {
      silenceNext(trip.writeId);
    } else {
      answerNextWithError(trip.writeId, trip.errorStatus);
    }
    trip.editOneField(page);
    save(page);
    ASSERT_TRUE(waitForReceived(trip.writeId, writes + 1));
    // A silent device is noticed only when the deadline runs out, hence the longer limit.
    ASSERT_TRUE(windowtest::pumpUntil([&] { return shownMessage(page) == trip.failureText; }, 20s))
        << (silent ? "silent device: " : "error answer: ") << shownMessage(page).toStdString();
    ASSERT_TRUE(windowtest::pumpUntil([&] { return readDone(page); }));
  }
}

}  // namespace configtest
