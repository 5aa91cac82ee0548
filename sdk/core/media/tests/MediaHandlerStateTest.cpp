// The state x action table of the handler's state machine.
#include <gtest/gtest.h>

#include <string>

#include "media/MediaHandlerContext.h"
#include "sdk/core/media/tests/MediaFakes.h"

using namespace mediatest;

namespace {

using S = MediaHandlerStateId;

// Checks MediaHandlerContext against a table with one row for each pair of state and action, 4 x 6
// = 24 rows. For each row a new context is put into the starting state, apply turns the Act into a
// call, and RecordingWork takes the place of the real work and notes the step that ran. The first
// test compares result, next state, step and log line. The second repeats the accepted rows with
// steps that fail, then tries a context that has no work object.
enum class Act { Open, Close, Start, Stop, Pause, Resume };

// The names also serve as the function field of the expected log line, so they must equal what the
// context logs.
const char* actionName(Act a) {
  switch (a) {
    case Act::Open: return "mediaHandlerOpen";
    case Act::Close: return "mediaHandlerClose";
    case Act::Start: return "mediaHandlerStart";
    case Act::Stop: return "mediaHandlerStop";
    case Act::Pause: return "mediaHandlerPause";
    case Act::Resume: return "mediaHandlerResume";
  }
  return "";
}

// Records which step ran; every step answers stepResult.
struct RecordingWork final : MediaHandlerActionWithoutLogic {
  // Holds the latest step only; empty means that no step ran, which is what a refused action must
  // show.
  std::string ran;
  int32_t stepResult = 0;
  int32_t openWithoutLogic(MediaStream*, void*) override { return step("open"); }
  int32_t closeWithoutLogic() override { return step("close"); }
  int32_t startWithoutLogic() override { return step("start"); }
  int32_t stopWithoutLogic() override { return step("stop"); }
  int32_t pauseWithoutLogic() override { return step("pause"); }
  int32_t resumeWithoutLogic() override { return step("resume"); }
  int32_t step(const char* name) {
    ran = name;
    return stepResult;
  }
};

// Null arguments are enough for the open, because RecordingWork ignores both.
int32_t apply(MediaHandlerContext& c, Act a) {
  switch (a) {
    case Act::Open: return c.mediaHandlerOpen(nullptr, nullptr);
    case Act::Close: return c.mediaHandlerClose();
    case Act::Start: return c.mediaHandlerStart();
    case Act::Stop: return c.mediaHandlerStop();
    case Act::Pause: return c.mediaHandlerPause();
    case Act::Resume: return c.mediaHandlerResume();
  }
  // No row expects 99, so an action without a case fails the comparison.
  return 99;
}

// Exactly one of step and refusal is set in each row, and a refused row has to equal to from. A
// new row must keep to this, because the tests use step to pick accepted rows and refusal to pick
// the log check.
struct Row {
  S from;
  Act action;
  const char* step;     // the step that runs, or null when refused
  S to;
  int32_t result;
  const char* refusal;  // log text of a refusal
};

// These texts are compared character for character with the log, so they change only together with
// the logged messages.
constexpr const char* kClosed = "player is already closed ...";
constexpr const char* kNotOpened = "player is has not opened ...";
constexpr const char* kOpened = "player is already opened ...";
constexpr const char* kNotStarted = "player has not started ...";
constexpr const char* kStarted = "player is already started ...";
constexpr const char* kPaused = "player is already paused ...";

// A refusal gives 0 when the wanted state already holds and -1 when an earlier action is missing:
// Close from Closed is 0, Stop from Opened is -1. Start from Paused counts as already started, so
// it gives 0 and stays Paused; only Resume leads back to Started.
const Row kTable[] = {
    {S::Closed, Act::Open, "open", S::Opened, 0, nullptr},
    {S::Closed, Act::Close, nullptr, S::Closed, 0, kClosed},
    {S::Closed, Act::Start, nullptr, S::Closed, -1, kNotOpened},
    {S::Closed, Act::Stop, nullptr, S::Closed, -1, kNotOpened},
    {S::Closed, Act::Pause, nullptr, S::Closed, -1, kNotOpened},
    {S::Closed, Act::Resume, nullptr, S::Closed, -1, kNotOpened},
    {S::Opened, Act::Open, nullptr, S::Opened, 0, kOpened},
    {S::Opened, Act::Close, "close", S::Closed, 0, nullptr},
    {S::Opened, Act::Start, "start", S::Started, 0, nullptr},
    {S::Opened, Act::Stop, nullptr, S::Opened, -1, kNotStarted},
    {S::Opened, Act::Pause, nullptr, S::Opened, -1, kNotStarted},
    {S::Opened, Act::Resume, nullptr, S::Opened, -1, kNotStarted},
    {S::Started, Act::Open, nullptr, S::Started, 0, kOpened},
    {S::Started, Act::Close, "close", S::Closed, 0, nullptr},
    {S::Started, Act::Start, nullptr, S::Started, 0, kStarted},
    {S::Started, Act::Stop, "stop", S::Opened, 0, nullptr},
    {S::Started, Act::Pause, "pause", S::Paused, 0, nullptr},
    {S::Started, Act::Resume, nullptr, S::Started, 0, kStarted},
    {S::Paused, Act::Open, nullptr, S::Paused, 0, kOpened},
    {S::Paused, Act::Close, "close", S::Closed, 0, nullptr},
    {S::Paused, Act::Start, nullptr, S::Paused, 0, kStarted},
    {S::Paused, Act::Stop, "stop", S::Opened, 0, nullptr},
    {S::Paused, Act::Pause, nullptr, S::Paused, 0, kPaused},
    {S::Paused, Act::Resume, "resume", S::Started, 0, nullptr},
};

TEST(MediaHandlerState, TableOfStatesAndActions) {
  LogCapture log;
  for (const Row& row : kTable) {
    SCOPED_TRACE(std::string("from ") + std::to_string(int(row.from)) + " " + actionName(row.action));
    RecordingWork work;
    MediaHandlerContext context(&work);
    EXPECT_EQ(context.stateId(), S::Closed);
    // Jumps straight to the starting state, so a row does not depend on other actions working.
    context.enter(row.from);
    // Drops whatever the setup logged, so the line count below belongs to the action alone.
    log.clear();
    EXPECT_EQ(apply(context, row.action), row.result);
    EXPECT_EQ(context.stateId(), row.to);
    EXPECT_EQ(work.ran, row.step ? row.step : "");
    if (row.refusal) {
      // Must be an ASSERT, since the next line indexes the first entry and would read past an
      // empty vector.
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_EQ(log.lines()[0], logLine("Media Handler State", actionName(row.action), row.refusal));
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

// A step that fails returns its result and leaves the state where it was;
// a start whose stream did not start must not count as Started.
TEST(MediaHandlerState, FailedStepKeepsTheState) {
  for (const Row& row : kTable) {
    // Refused rows run no step, so stepResult could not come back from them.
    if (row.step == nullptr) continue;
    SCOPED_TRACE(std::string("from ") + std::to_string(int(row.from)) + " " + actionName(row.action));
    RecordingWork work;
    // The table holds only 0 and -1 as results, so a returned -7 can only have come from the step.
    work.stepResult = -7;
    MediaHandlerContext context(&work);
    context.enter(row.from);
    EXPECT_EQ(apply(context, row.action), -7);
    EXPECT_EQ(context.stateId(), row.from);
  }
  // Without the handler's work every step counts as failed.
  MediaHandlerContext orphan(nullptr);
  // Open from Closed is an accepted action in the table, so the -1 here comes from the null work
  // object and not from a refusal.
  EXPECT_EQ(orphan.mediaHandlerOpen(nullptr, nullptr), -1);
  EXPECT_EQ(orphan.stateId(), S::Closed);
}

}  // namespace
