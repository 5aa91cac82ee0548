// The open/close state machine with a delegate that records its calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "QXDeviceContext.h"

namespace {

using namespace modeltest;

// Drives QXDeviceContext with a delegate that records its calls and returns a chosen result, while
// a callback records each status entered. A table row takes a fresh machine to its starting
// status, makes one request and compares trail, calls and log. An open that returns 0 ends in
// status 2, -2 ends in 4, and the other results used here end in 3. The second test makes its
// requests from inside the delegate's calls.
class Delegate : public QXDeviceStateDelegate {
 public:
  int openWithoutLogic() override {
    calls.push_back("open");
    if (duringOpen) duringOpen();
    return result;
  }
  void closeWithoutLogic() override {
    calls.push_back("close");
    if (duringClose) duringClose();
  }
  int result = 0;
  std::vector<std::string> calls;
  std::function<void()> duringOpen, duringClose;
};

struct Machine {
  Delegate delegate;
  std::vector<int> trail;
  // Declared last because it is given the delegate's address and its callback writes to the trail;
  // both must exist first and outlive it.
  QXDeviceContext context{&delegate, [this](QXDeviceStatus s) { trail.push_back(s); }};
  // Brings the machine into a state by the public road.
  void reach(int status) {
    // A new context already has status 7.
    if (status == 7) return;
    delegate.result = status == 2 ? 0 : status == 4 ? -2 : -1;
    context.open();
    delegate.calls.clear();
    trail.clear();
  }
};

TEST(DeviceContext, TransitionTable) {
  struct Row {
    int from;
    bool open;  // else close
    int delegateResult;
    std::vector<int> trail;
    std::vector<std::string> calls;
    const char* log;
  };
  // Closing from 3 or 4 goes straight to 7 without calling the delegate. From 3 a new open is
  // tried, but 4 refuses it.
  const Row rows[] = {
      {7, true, 0, {1, 2}, {"open"}, nullptr},
      {7, true, -2, {1, 4}, {"open"}, nullptr},
      {7, true, -3, {1, 3}, {"open"}, nullptr},
      {7, false, 0, {}, {}, "device is already closed"},
      {2, true, 0, {}, {}, "device is already opened. cancel login"},
      {2, false, 0, {6, 7}, {"close"}, nullptr},
      {3, true, 0, {1, 2}, {"open"}, nullptr},
      {3, false, 0, {7}, {}, nullptr},
      {4, true, 0, {}, {}, "device password error, cancel login."},
      {4, false, 0, {7}, {}, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.from << (r.open ? " open" : " close"));
    Machine m;
    m.reach(r.from);
    ASSERT_EQ(m.context.status(), r.from);
    m.delegate.result = r.delegateResult;
    CapturedLog log;
    r.open ? m.context.open() : m.context.close();
    EXPECT_EQ(m.trail, r.trail);
    EXPECT_EQ(m.delegate.calls, r.calls);
    if (r.log) {
      EXPECT_NE(log.text().find(r.log), std::string::npos) << log.text();
    }
  }
}

TEST(DeviceContext, OpeningAndClosingIgnoreBothRequests) {
  Machine m;
  m.delegate.duringOpen = [&] {
    EXPECT_EQ(m.context.status(), QXDeviceStatusOpening);
    m.context.open();
    m.context.close();
  };
  m.context.open();
  EXPECT_EQ(m.trail, (std::vector<int>{1, 2}));
  m.delegate.duringClose = [&] {
    EXPECT_EQ(m.context.status(), QXDeviceStatusClosing);
    m.context.open();
    m.context.close();
  };
  m.context.close();
  EXPECT_EQ(m.trail, (std::vector<int>{1, 2, 6, 7}));
  EXPECT_EQ(m.delegate.calls, (std::vector<std::string>{"open", "close"}));
}

}  // namespace
