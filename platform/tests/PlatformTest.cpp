#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include "DispatchQueue.h"
#include "Gb18030.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "HeldSecretStore.h"
#include "SecretStore.h"
#include "SecretStoreQueue.h"
#include "Settings.h"
#include "TimerSource.h"

namespace {

TEST(DispatchQueue, RunsInOrderOnItsOwnThreadAndSyncWaits) {
  DispatchQueue q("deviceRequestQueue");
  std::vector<int> order;
  std::thread::id seen;
  for (int i = 0; i < 100; ++i) q.async([&, i] { order.push_back(i); });
  q.sync([&] {
    seen = std::this_thread::get_id();
    EXPECT_TRUE(q.isCurrent());
    q.sync([&] { order.push_back(100); });  // on itself: runs at once, no deadlock
  });
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_NE(seen, std::this_thread::get_id());
  EXPECT_FALSE(q.isCurrent());
}

TEST(DispatchQueue, DestructionRunsWhatIsQueued) {
  std::atomic<int> ran{0};
  {
    DispatchQueue q("q");
    for (int i = 0; i < 50; ++i) q.async([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

// A queue that its own work destroys (a device whose last owner was its
// queue's work) cannot join itself: its thread ends on its own and the
// program's exit joins it.
TEST(DispatchQueue, AQueueDestroyedByItsOwnWorkIsJoinedLater) {
  DispatchQueue::joinOrphans();
  std::atomic<int> ran{0};
  std::mutex m;
  std::condition_variable cv;
  bool deleted = false;
  bool open = false;
  auto* q = new DispatchQueue("self");
  // Held until this thread is done with the queue object.
  q->async([&] {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return open; });
  });
  q->async([&, q] {
    q->async([&ran] { ++ran; });  // queued before the end: still runs
    delete q;
    std::lock_guard<std::mutex> l(m);
    deleted = true;
    cv.notify_all();
  });
  {
    std::lock_guard<std::mutex> l(m);
    open = true;
  }
  cv.notify_all();
  {
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return deleted; }));
  }
  EXPECT_EQ(DispatchQueue::joinOrphans(), 1u);  // returns once the thread ended
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(DispatchQueue::joinOrphans(), 0u);
}

// The tid of the calling thread, and whether the process still has it.
pid_t threadId() { return pid_t(::syscall(SYS_gettid)); }
bool threadAlive(pid_t tid) { return ::access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) == 0; }

// A queue has a thread only while it has work or had some within its idle
// time: the thread ends once idle, and new work starts another that runs
// it after everything queued before, one item at a time.
TEST(DispatchQueue, AnIdleQueuesThreadEndsAndNewWorkStartsAnotherInOrder) {
  DispatchQueue q("idle", std::chrono::milliseconds(30));
  EXPECT_FALSE(q.hasThread());
  pid_t first = 0;
  q.sync([&] { first = threadId(); });
  ASSERT_TRUE(q.waitUntilNoThread(std::chrono::seconds(10)));
  DispatchQueue::joinOrphans();  // the departed thread is joined now
  // Its task leaves the process right after the join returns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (threadAlive(first) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(threadAlive(first));

  std::vector<int> order;
  std::vector<pid_t> tids;
  for (int i = 0; i < 50; ++i) q.async([&, i] {
    order.push_back(i);
    tids.push_back(threadId());
  });
  q.sync([] {});
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_NE(tids.front(), first);
  EXPECT_TRUE(std::all_of(tids.begin(), tids.end(), [&](pid_t t) { return t == tids.front(); }));
}

// Work that comes just as the thread gives up (no idle time at all) is
// never lost, reordered or run beside other work of the queue.
TEST(DispatchQueue, WorkMeetingTheIdleEndKeepsItsOrderAndRunsAlone) {
  DispatchQueue q("churn", std::chrono::milliseconds(0));
  constexpr int kEach = 2000;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> seen[2];
  auto produce = [&](int p) {
    for (int i = 0; i < kEach; ++i) {
      q.async([&, p, i] {
        if (inside.fetch_add(1) != 0) overlapped = true;
        seen[p].push_back(i);
        inside.fetch_sub(1);
      });
      if (i % 16 == 0) std::this_thread::yield();  // lets the thread run dry now and then
    }
  };
  std::thread a(produce, 0), b(produce, 1);
  a.join();
  b.join();
  q.sync([] {});
  EXPECT_FALSE(overlapped.load());
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), size_t(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(s[size_t(i)], i);
  }
  ASSERT_TRUE(q.waitUntilNoThread(std::chrono::seconds(10)));
  DispatchQueue::joinOrphans();
}

TEST(DispatchPool, RunsEverything) {
  std::atomic<int> ran{0};
  {
    DispatchPool pool(3);
    for (int i = 0; i < 30; ++i) pool.async([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 30);
}

// The program's exit stops the pool: what is queued still runs (also work
// that queued work adds), no thread is left, and a later start works again.
TEST(DispatchPool, StopRunsWhatIsQueuedJoinsAndStartsAgainOnNewWork) {
  DispatchPool pool(2);
  EXPECT_EQ(pool.threadCount(), 0u);
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) {
    pool.async([&] {
      ++ran;
      pool.async([&] { ++ran; });
    });
  }
  pool.stop();
  EXPECT_EQ(ran.load(), 40);
  EXPECT_EQ(pool.threadCount(), 0u);
  pool.stop();  // again: nothing to do

  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  pool.async([&] {
    std::lock_guard<std::mutex> l(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> l(m);
  EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return done; }));
  l.unlock();
  pool.stop();
  EXPECT_EQ(pool.threadCount(), 0u);
}

TEST(ManualTimerSource, FiresDueTimersInOrderAndStopsWithTheHandle) {
  ManualTimerSource clock;
  std::vector<std::string> fired;
  auto every15 = clock.start(15, true, [&] { fired.push_back("tick"); });
  auto once = clock.start(1, false, [&] { fired.push_back("once"); });
  clock.advance(14.9);
  EXPECT_EQ(fired, (std::vector<std::string>{"once"}));
  clock.advance(0.1);
  clock.advance(30);
  EXPECT_EQ(fired, (std::vector<std::string>{"once", "tick", "tick", "tick"}));
  every15.reset();
  clock.advance(100);
  EXPECT_EQ(fired.size(), 4u);
  EXPECT_EQ(clock.activeTimers(), 0u);
}

TEST(NotificationCenter, DeliversByNameAndSenderAndNotAfterRemoval) {
  NotificationCenter c;
  int a = 0, b = 0, any = 0;
  int senderA = 0, senderB = 0;
  auto ta = c.addObserver("N", &senderA, [&](const Notification& n) {
    ++a;
    EXPECT_EQ(n.userInfo.value("key.device").toInt(), 7);
  });
  c.addObserver("N", &senderB, [&](const Notification&) { ++b; });
  c.addObserver("N", nullptr, [&](const Notification&) { ++any; });
  c.addObserver("Other", nullptr, [&](const Notification&) { ADD_FAILURE(); });
  c.post("N", &senderA, {{"key.device", 7}});
  c.removeObserver(ta);
  c.post("N", &senderA, {{"key.device", 7}});
  c.post("N", &senderB);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(any, 3);
}

TEST(NotificationCenter, AnObserverMayRemoveAnotherDuringDelivery) {
  NotificationCenter c;
  int second = 0;
  NotificationCenter::Token t2 = 0;
  c.addObserver("N", nullptr, [&](const Notification&) { c.removeObserver(t2); });
  t2 = c.addObserver("N", nullptr, [&](const Notification&) { ++second; });
  c.post("N");
  c.post("N");
  EXPECT_EQ(second, 0);
}

// A window removes its observer and is gone, while device threads post: once
// removeObserver returns, no call of the observer runs anywhere and its
// function (with what it holds) is gone, so the object it points at may go.
TEST(NotificationCenter, RemovalWaitsForCallsOnOtherThreadsSoTheObserverMayGo) {
  NotificationCenter c;
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int i = 0; i < 4; ++i)
    posters.emplace_back([&] {
      while (!stop) c.post("N");
    });
  struct Window {
    std::atomic<int> inCall{0};
    std::mutex mutex;  // between the calls; the remover writes without it
    int seen = 0;
  };
  for (int round = 0; round < 300; ++round) {
    auto window = std::make_unique<Window>();
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldWatch = held;
    Window* w = window.get();
    const auto token = c.addObserver("N", nullptr, [w, held = std::move(held)](const Notification&) {
      ++w->inCall;
      {
        std::lock_guard<std::mutex> l(w->mutex);
        ++w->seen;
      }
      --w->inCall;
    });
    std::this_thread::yield();
    c.removeObserver(token);
    EXPECT_EQ(w->inCall.load(), 0);
    EXPECT_TRUE(heldWatch.expired());
    w->seen = -1;
    window.reset();
  }
  stop = true;
  for (auto& t : posters) t.join();
}

// An observer that removes itself inside its call, on a device thread and on
// this one, while another thread calls it too: nothing waits for itself.
TEST(NotificationCenter, AnObserverRemovingItselfDoesNotWaitForItself) {
  NotificationCenter c;
  for (bool onOtherThread : {false, true}) {
    std::atomic<NotificationCenter::Token> token{0};
    std::atomic<int> calls{0};
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldWatch = held;
    token = c.addObserver("N", nullptr, [&, held = std::move(held)](const Notification&) {
      ++calls;
      c.removeObserver(token);
    });
    std::thread other([&] { c.post("N"); });
    if (onOtherThread) {
      other.join();
      c.post("N");
    } else {
      c.post("N");
      other.join();
    }
    EXPECT_GE(calls.load(), 1);
    EXPECT_LE(calls.load(), 2);
    EXPECT_TRUE(heldWatch.expired());  // dropped by the last call to end
    const int before = calls;
    c.post("N");
    EXPECT_EQ(calls.load(), before);
  }
}

TEST(Gb18030, DecodesWithinTheFieldAndRefusesInvalidBytes) {
  const char name[4] = {'\xb2', '\xe2', 'A', 'B'};  // no terminator inside the field
  auto text = Gb18030::toUtf8(name, 3);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "\xe6\xb5\x8b" "A");
  EXPECT_FALSE(Gb18030::toUtf8("\x81", 1));  // a lead byte alone
  auto back = Gb18030::fromUtf8(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::string(name, 3));
  EXPECT_FALSE(Gb18030::fromUtf8("\xff"));
}

TEST(MainQueue, PostsWithoutAnApplicationWaitForRunPending) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  int ran = 0;
  MainQueue::post([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(MainQueue::runPending(), 1);
  EXPECT_EQ(ran, 1);
}

TEST(MainQueue, PostsRunInOrderOnTheApplicationThread) {
  int argc = 1;
  char arg0[] = "platform_tests";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  std::vector<int> order;
  std::thread t([&] {
    for (int i = 0; i < 10; ++i) MainQueue::post([&, i] {
      EXPECT_TRUE(MainQueue::isMainThread());
      order.push_back(i);
    });
  });
  t.join();
  QCoreApplication::processEvents();
  ASSERT_EQ(order.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(order[i], i);
}

TEST(SecretStore, StoresLooksUpAndRemovesInTheSecretService) {
  LibsecretStore store;
  const std::string account = "platform-test-" + std::to_string(::getpid());
  ASSERT_TRUE(store.store(account, "p\xc3\xa4ss word")) << "is the keyring unlocked (scripts/with-services.sh)?";
  EXPECT_EQ(store.lookup(account).value_or("-"), "p\xc3\xa4ss word");
  ASSERT_TRUE(store.store(account, "second"));
  EXPECT_EQ(store.lookup(account).value_or("-"), "second");
  EXPECT_TRUE(store.remove(account));
  EXPECT_FALSE(store.lookup(account));
}

TEST(SecretStoreQueue, AsksOffTheCallersThreadInOrderAndAnswersOnTheGuiThread) {
  int argc = 1;
  char arg0[] = "platform_tests";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  auto held = std::make_shared<HeldSecretStore>();
  SecretStoreQueue queue("test secret queue");
  std::vector<std::string> answers;
  bool allOnGui = true;
  // Every request returns at once though the keyring answers nothing yet.
  queue.store(held, "cam", "first", [&](const SecretStoreResult& r) {
    allOnGui = allOnGui && MainQueue::isMainThread();
    answers.push_back(r.ok() ? "stored" : "refused");
  });
  queue.lookup(held, "cam", [&](const std::optional<std::string>& s) {
    allOnGui = allOnGui && MainQueue::isMainThread();
    answers.push_back(s.value_or("none"));
  });
  queue.store(nullptr, "cam", "second", [&](const SecretStoreResult& r) {
    answers.push_back(r.status == SecretStoreResult::Status::NoService ? "no service" : "?");
  });
  QCoreApplication::processEvents();
  EXPECT_TRUE(answers.empty());
  held->release();
  queue.wait();
  QCoreApplication::processEvents();
  EXPECT_EQ(answers, (std::vector<std::string>{"stored", "first", "no service"}));
  EXPECT_TRUE(allOnGui);
  ASSERT_EQ(held->threads.size(), 2u);
  EXPECT_NE(held->threads[0], std::this_thread::get_id());
  EXPECT_EQ(held->threads[0], held->threads[1]);

  // Closed (the exit): nothing more reaches the keyring.
  queue.close();
  queue.store(held, "cam", "late", [&](const SecretStoreResult&) { answers.push_back("late"); });
  queue.wait();
  QCoreApplication::processEvents();
  EXPECT_EQ(answers.size(), 3u);
  EXPECT_EQ(held->entries["cam"], "first");
}

TEST(Settings, RoundTripAndAnEmptyFactoryDefault) {
  Settings::remove(Settings::kFactoryDefaultPasswordKey);
  EXPECT_TRUE(Settings::factoryDefaultPassword().isEmpty());
  Settings::setValue("PlatformTestKey", 42);
  EXPECT_EQ(Settings::value("PlatformTestKey").toInt(), 42);
  EXPECT_TRUE(Settings::filePath().endsWith("Tessarin/Tessarin.ini")) << Settings::filePath().toStdString();
  Settings::remove("PlatformTestKey");
  EXPECT_FALSE(Settings::contains("PlatformTestKey"));
}

}  // namespace

namespace {

TEST(DispatchQueue, TheLastWorkItemMayDestroyItsOwnQueue) {
  auto q = std::make_shared<DispatchQueue>("q");
  std::weak_ptr<DispatchQueue> weak = q;
  std::mutex m;
  std::condition_variable cv;
  bool ran = false;
  q->async([q]() mutable {
    q.reset();  // not the last holder yet
  });
  DispatchQueue* raw = q.get();
  raw->async([keep = std::move(q), &m, &cv, &ran]() mutable {
    keep.reset();  // the last holder: the queue goes while its thread runs this
    std::lock_guard<std::mutex> lock(m);
    ran = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return ran; }));
  EXPECT_TRUE(weak.expired());
}

}  // namespace
