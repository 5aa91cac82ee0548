// The device's work object with a capturing sender in place of the SDK and
// the contexts' manual timer: a read ended by the device's answer, a read
// the device never answers ending as read timeout, writes the device or the
// SDK refuses ending as write failed, a requester gone before its answer
// (no signal, its hook never run), a read superseded by a newer one, and
// a read cancel.
#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "ModelTestSupport.h"
#include "QXDevice.h"
#include "QXDeviceEventRouter.h"
#include "QXDeviceSettingsTable.h"

namespace {

using namespace std::chrono_literals;
using modeltest::pumpMainQueue;
using modeltest::pumpUntil;

struct Finished {
  quint64 id;
  int row, channel, status;
};

class DeviceWorkTest : public modeltest::ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    QXRemoteConfigTimer::setCurrent(timer);
    QXDeviceWork::setDeadlineMapForTesting([this](std::chrono::milliseconds asked) {
      std::lock_guard<std::mutex> lock(mutex);
      deadlines.push_back(asked);
      return deadlineUsed;
    });
    device = QXDevice::create();
    device->setConfigSenderForTesting([this](bool set, CONFIG_PARAM& p) {
      std::lock_guard<std::mutex> lock(mutex);
      sent.push_back({set, p.cmd});
      return accept ? 0 : -1;
    });
    QObject::connect(&device->work(), &QXDeviceWork::finished, &device->work(),
                     [this](quint64 id, int row, int channel, int status) {
                       EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                       ends.push_back({id, row, channel, status});
                     });
  }
  void TearDown() override {
    device.reset();
    QXDeviceWork::setDeadlineMapForTesting(nullptr);
    QXRemoteConfigTimer::setCurrent(nullptr);
    ModelFixture::TearDown();
  }

  void answer(int32_t cmd, int32_t result, const void* data, uint64_t length) {
    deviceEventCallback(device.get(), modeltest::statusEvent(cmd, result, data, length));
  }
  size_t sentCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent.size();
  }
  // Runs what the device's queue holds, then the GUI thread's posts.
  void settle() {
    device->deviceRequestQueue().sync([] {});
    pumpMainQueue();
  }
  int endsOf(quint64 id) const {
    return int(std::count_if(ends.begin(), ends.end(), [id](const Finished& f) { return f.id == id; }));
  }
  std::vector<std::chrono::milliseconds> askedDeadlines() {
    std::lock_guard<std::mutex> lock(mutex);
    return deadlines;
  }

  std::shared_ptr<QXManualRemoteConfigTimer> timer = std::make_shared<QXManualRemoteConfigTimer>();
  QXDevicePtr device;
  std::mutex mutex;  // guards sent, accept, deadlines
  struct Sent {
    bool set;
    int32_t cmd;
  };
  std::vector<Sent> sent;
  bool accept = true;
  std::vector<std::chrono::milliseconds> deadlines;
  std::chrono::milliseconds deadlineUsed = 1h;
  std::vector<Finished> ends;  // GUI thread
};

TEST_F(DeviceWorkTest, ARowReadEndsOnceWithTheDevicesAnswer) {
  QXDeviceWork& work = device->work();
  const quint64 id = work.read(qxsettings::RowNtp, 0);
  ASSERT_TRUE(pumpUntil([&] { return work.waiting(nullptr) == 1; }));
  EXPECT_EQ(sentCount(), 1u);
  // The model's 6 s and a second of grace.
  EXPECT_EQ(askedDeadlines(), (std::vector<std::chrono::milliseconds>{7000ms}));
  tagQX_NTPPARA ntp{};
  std::strcpy(ntp.cServer, "time.example.org");
  answer(2043, 0, &ntp, sizeof ntp);
  ASSERT_TRUE(pumpUntil([&] { return endsOf(id) == 1; }));
  settle();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].row, qxsettings::RowNtp);
  EXPECT_EQ(ends[0].status, QXRemoteConfigStatusReadSuccess);
  ASSERT_NE(device->ntpCfg(), nullptr);
  EXPECT_STREQ(device->ntpCfg()->cServer, "time.example.org");
  EXPECT_EQ(work.waiting(nullptr), 0);
}

TEST_F(DeviceWorkTest, AReadTheDeviceNeverAnswersEndsAsReadTimeoutAtTheModelsTimeOut) {
  QXDeviceWork& work = device->work();
  const quint64 id = work.read(qxsettings::RowDdns, 0);
  ASSERT_TRUE(pumpUntil([&] { return work.waiting(nullptr) == 1; }));
  timer->advance(5900ms);
  settle();
  EXPECT_EQ(endsOf(id), 0);
  timer->advance(100ms);
  ASSERT_TRUE(pumpUntil([&] { return endsOf(id) == 1; }));
  EXPECT_EQ(ends.back().status, QXRemoteConfigStatusReadTimeout);

  // A request the model never ends at all: the deadline ends it, still busy.
  deadlineUsed = 20ms;
  QXDeviceWork::Request r;
  r.row = 2029;
  r.seconds = 6;
  r.send = [] { return true; };
  r.status = [] { return int(QXRemoteConfigStatusReading); };
  const quint64 stuck = work.request(std::move(r));
  ASSERT_TRUE(pumpUntil([&] { return endsOf(stuck) == 1; }));
  EXPECT_EQ(ends.back().status, QXRemoteConfigStatusReading);
}

TEST_F(DeviceWorkTest, RefusedWritesEndAsWriteFailed) {
  QXDeviceWork& work = device->work();
  tagQX_NTPPARA ntp{};
  ntp.iPort = 123;
  // The device says no.
  const quint64 refused = work.write(qxsettings::RowNtp, 0, &ntp, sizeof ntp);
  ASSERT_TRUE(pumpUntil([&] { return work.waiting(nullptr) == 1; }));
  EXPECT_EQ(askedDeadlines().back(), 31000ms);  // NTP's write time-out is 30 s
  answer(2044, -1, nullptr, 0);
  ASSERT_TRUE(pumpUntil([&] { return endsOf(refused) == 1; }));
  EXPECT_EQ(ends.back().status, QXRemoteConfigStatusWriteFailed);
  EXPECT_EQ(device->ntpCfg(), nullptr);

  // The SDK does not take it: ends at once, without a deadline.
  {
    std::lock_guard<std::mutex> lock(mutex);
    accept = false;
  }
  const size_t deadlinesBefore = askedDeadlines().size();
  const quint64 unsent = work.write(qxsettings::RowNtp, 0, &ntp, sizeof ntp);
  ASSERT_TRUE(pumpUntil([&] { return endsOf(unsent) == 1; }));
  EXPECT_EQ(ends.back().status, QXRemoteConfigStatusWriteFailed);
  EXPECT_EQ(askedDeadlines().size(), deadlinesBefore);

  // A record of another size never leaves.
  const size_t sentBefore = sentCount();
  const quint64 wrongSize = work.write(qxsettings::RowNtp, 0, &ntp, sizeof ntp - 1);
  ASSERT_TRUE(pumpUntil([&] { return endsOf(wrongSize) == 1; }));
  EXPECT_EQ(sentCount(), sentBefore);
}

// A page-like requester whose hook runs on the device's queue inside its
// gate, closed as it goes.
class Requester : public QObject {
 public:
  ~Requester() override { gate->close(); }
  std::shared_ptr<QXRequestGate> gate = std::make_shared<QXRequestGate>();
  std::atomic<int> hookRuns{0};
};

TEST_F(DeviceWorkTest, ARequestWhoseRequesterHasGoneIsDroppedWithoutTouchingIt) {
  QXDeviceWork& work = device->work();
  auto makeRequest = [](Requester* to) {
    QXDeviceWork::Request r;
    r.row = 2029;
    r.seconds = 6;
    r.send = [to] {
      ++to->hookRuns;
      return true;
    };
    r.status = [] { return int(QXRemoteConfigStatusReading); };
    r.requester = to;
    r.gate = to->gate;
    return r;
  };

  // Gone before its send ran: the queue is held until then.
  std::mutex holdMutex;
  std::condition_variable holdChanged;
  bool released = false;
  device->deviceRequestQueue().async([&] {
    std::unique_lock<std::mutex> lock(holdMutex);
    holdChanged.wait(lock, [&] { return released; });
  });
  auto early = std::make_unique<Requester>();
  const quint64 beforeSend = work.request(makeRequest(early.get()));
  early.reset();
  {
    std::lock_guard<std::mutex> lock(holdMutex);
    released = true;
  }
  holdChanged.notify_all();
  settle();

  // Gone while it waits for its end.
  auto late = std::make_unique<Requester>();
  const quint64 whileWaiting = work.request(makeRequest(late.get()));
  ASSERT_TRUE(pumpUntil([&] { return work.waiting(late.get()) == 1; }));
  EXPECT_EQ(late->hookRuns.load(), 1);
  const Requester* lateAddress = late.get();
  late.reset();
  EXPECT_EQ(work.waiting(lateAddress), 0);
  emit QXRemoteConfigEnds::shared().ended();
  settle();

  EXPECT_EQ(endsOf(beforeSend), 0);
  EXPECT_EQ(endsOf(whileWaiting), 0);
}

TEST_F(DeviceWorkTest, OnlyTheNewestReadOfASettingIsSaid) {
  QXDeviceWork& work = device->work();
  QObject page;
  std::atomic<int> status{int(QXRemoteConfigStatusReading)};
  // Waits until the read has been sent and waits for its end.
  auto sendAndWait = [&](QXDeviceWork::Request r) {
    const quint64 id = work.request(std::move(r));
    EXPECT_TRUE(pumpUntil([&] { return work.waiting(&page) == 1; }));
    return id;
  };
  auto readOf = [&](int channel) {
    QXDeviceWork::Request r;
    r.row = 2029;
    r.channel = channel;
    r.seconds = 6;
    r.send = [] { return true; };
    r.status = [&] { return status.load(); };
    r.requester = &page;
    return r;
  };
  const quint64 older = sendAndWait(readOf(0));
  const quint64 newer = sendAndWait(readOf(1));
  status = QXRemoteConfigStatusReadSuccess;
  emit QXRemoteConfigEnds::shared().ended();
  ASSERT_TRUE(pumpUntil([&] { return endsOf(newer) == 1; }));
  settle();
  EXPECT_EQ(endsOf(older), 0);
  EXPECT_EQ(ends.back().channel, 1);

  // A cancel ends the waiting read at once; a read started right after
  // takes its place, so the cancelled one is never said.
  status = QXRemoteConfigStatusReading;
  const quint64 cancelled = sendAndWait(readOf(2));
  work.cancelReads(&page);
  EXPECT_EQ(work.waiting(&page), 0);
  const quint64 next = sendAndWait(readOf(3));
  status = QXRemoteConfigStatusReadFailed;
  emit QXRemoteConfigEnds::shared().ended();
  ASSERT_TRUE(pumpUntil([&] { return endsOf(next) == 1; }));
  settle();
  EXPECT_EQ(endsOf(cancelled), 0);
  EXPECT_EQ(ends.back().status, QXRemoteConfigStatusReadFailed);
  EXPECT_EQ(ends.size(), 2u);
}

}  // namespace
