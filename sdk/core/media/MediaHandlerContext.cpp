/*
 * Decides whether an action fits a media handler's present state, runs it, and moves on to the
 * state that follows. MediaHandlerContext passes each call to the state object that current_
 * points at. The base class MediaHandlerState holds the real transitions, which call the work
 * object and switch state through enterAfter; the four subclasses override just the actions that
 * do not fit and answer them through refuse. The context starts in Closed, and open must succeed
 * before start, and start before pause.
 */
#include "media/MediaHandlerContext.h"

#include "log/QxLog.h"

namespace {

constexpr const char* kModule = "Media Handler State";

// A refusal returns 0 when the handler is already in or past the state asked for, and -1 when an
// earlier step is missing.
constexpr const char* kAlreadyClosed = "player is already closed ...";
constexpr const char* kNotOpened = "player is has not opened ...";
constexpr const char* kAlreadyOpened = "player is already opened ...";
constexpr const char* kNotStarted = "player has not started ...";
constexpr const char* kAlreadyStarted = "player is already started ...";
constexpr const char* kAlreadyPaused = "player is already paused ...";

// Open is the one action not overridden here, so it is the only way out of Closed.
class ClosedState final : public MediaHandlerState {
 public:
  using MediaHandlerState::MediaHandlerState;
  MediaHandlerStateId id() const override { return MediaHandlerStateId::Closed; }
  int32_t mediaHandlerClose() override { return refuse("mediaHandlerClose", kAlreadyClosed, 0); }
  int32_t mediaHandlerStart() override { return refuse("mediaHandlerStart", kNotOpened, -1); }
  int32_t mediaHandlerStop() override { return refuse("mediaHandlerStop", kNotOpened, -1); }
  int32_t mediaHandlerPause() override { return refuse("mediaHandlerPause", kNotOpened, -1); }
  int32_t mediaHandlerResume() override { return refuse("mediaHandlerResume", kNotOpened, -1); }
};

// Close and start keep the inherited work; a second open returns 0 and ignores its stream and
// spec.
class OpenedState final : public MediaHandlerState {
 public:
  using MediaHandlerState::MediaHandlerState;
  MediaHandlerStateId id() const override { return MediaHandlerStateId::Opened; }
  int32_t mediaHandlerOpen(MediaStream*, void*) override { return refuse("mediaHandlerOpen", kAlreadyOpened, 0); }
  int32_t mediaHandlerStop() override { return refuse("mediaHandlerStop", kNotStarted, -1); }
  int32_t mediaHandlerPause() override { return refuse("mediaHandlerPause", kNotStarted, -1); }
  int32_t mediaHandlerResume() override { return refuse("mediaHandlerResume", kNotStarted, -1); }
};

class StartedState final : public MediaHandlerState {
 public:
  using MediaHandlerState::MediaHandlerState;
  MediaHandlerStateId id() const override { return MediaHandlerStateId::Started; }
  int32_t mediaHandlerOpen(MediaStream*, void*) override { return refuse("mediaHandlerOpen", kAlreadyOpened, 0); }
  int32_t mediaHandlerStart() override { return refuse("mediaHandlerStart", kAlreadyStarted, 0); }
  int32_t mediaHandlerResume() override { return refuse("mediaHandlerResume", kAlreadyStarted, 0); }
};

class PausedState final : public MediaHandlerState {
 public:
  using MediaHandlerState::MediaHandlerState;
  MediaHandlerStateId id() const override { return MediaHandlerStateId::Paused; }
  int32_t mediaHandlerOpen(MediaStream*, void*) override { return refuse("mediaHandlerOpen", kAlreadyOpened, 0); }
  // Returns 0 although the handler stays paused, so a caller that wants it running again must use
  // resume.
  int32_t mediaHandlerStart() override { return refuse("mediaHandlerStart", kAlreadyStarted, 0); }
  int32_t mediaHandlerPause() override { return refuse("mediaHandlerPause", kAlreadyPaused, 0); }
};

}  // namespace

int32_t MediaHandlerState::refuse(const char* action, const char* text, int32_t result) {
  qx::log(kModule, action, "%s", text);
  return result;
}

// The work has already run by now, as its result is the argument. Any non-zero result counts as
// failure, positive ones too: a start that returns 5 leaves Opened in place and hands 5 to the
// caller.
int32_t MediaHandlerState::enterAfter(int32_t stepResult, MediaHandlerStateId next) {
  if (stepResult == 0) context_->enter(next);
  return stepResult;
}

int32_t MediaHandlerState::mediaHandlerOpen(MediaStream* stream, void* spec) {
  return enterAfter(work_ ? work_->openWithoutLogic(stream, spec) : -1, MediaHandlerStateId::Opened);
}

// Runs from Opened, Started and Paused alike with no stop before it, so closeWithoutLogic must
// cope with a running handler.
int32_t MediaHandlerState::mediaHandlerClose() {
  return enterAfter(work_ ? work_->closeWithoutLogic() : -1, MediaHandlerStateId::Closed);
}

int32_t MediaHandlerState::mediaHandlerStart() {
  return enterAfter(work_ ? work_->startWithoutLogic() : -1, MediaHandlerStateId::Started);
}

// Lands in Opened, not Closed, so the handler can start again without a new open.
int32_t MediaHandlerState::mediaHandlerStop() {
  return enterAfter(work_ ? work_->stopWithoutLogic() : -1, MediaHandlerStateId::Opened);
}

int32_t MediaHandlerState::mediaHandlerPause() {
  return enterAfter(work_ ? work_->pauseWithoutLogic() : -1, MediaHandlerStateId::Paused);
}

int32_t MediaHandlerState::mediaHandlerResume() {
  return enterAfter(work_ ? work_->resumeWithoutLogic() : -1, MediaHandlerStateId::Started);
}

// The states keep plain pointers to this context and to work, which is not owned here. current_ is
// declared last in the class, so closed_ is already built when it is read.
MediaHandlerContext::MediaHandlerContext(MediaHandlerActionWithoutLogic* work)
    : opened_(std::make_unique<OpenedState>(this, work)),
      started_(std::make_unique<StartedState>(this, work)),
      paused_(std::make_unique<PausedState>(this, work)),
      closed_(std::make_unique<ClosedState>(this, work)),
      current_(closed_.get()) {}

MediaHandlerContext::~MediaHandlerContext() = default;

// Does not check the order of states; the state methods decide that. The old state object lives
// on, so its method that led here can still return normally.
void MediaHandlerContext::enter(MediaHandlerStateId id) {
  switch (id) {
    case MediaHandlerStateId::Opened: current_ = opened_.get(); break;
    case MediaHandlerStateId::Started: current_ = started_.get(); break;
    case MediaHandlerStateId::Paused: current_ = paused_.get(); break;
    case MediaHandlerStateId::Closed: current_ = closed_.get(); break;
  }
}

int32_t MediaHandlerContext::mediaHandlerOpen(MediaStream* stream, void* spec) {
  return current_.load()->mediaHandlerOpen(stream, spec);
}
int32_t MediaHandlerContext::mediaHandlerClose() { return current_.load()->mediaHandlerClose(); }
int32_t MediaHandlerContext::mediaHandlerStart() { return current_.load()->mediaHandlerStart(); }
int32_t MediaHandlerContext::mediaHandlerStop() { return current_.load()->mediaHandlerStop(); }
int32_t MediaHandlerContext::mediaHandlerPause() { return current_.load()->mediaHandlerPause(); }
int32_t MediaHandlerContext::mediaHandlerResume() { return current_.load()->mediaHandlerResume(); }
