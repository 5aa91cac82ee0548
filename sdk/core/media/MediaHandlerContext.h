// The state machine of a media handler: Closed, Opened, Started and Paused.
// Each state either runs the action's unconditional work and moves on, or
// refuses the action with a log line and a fixed result.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "media/MediaHandlerAction.h"

enum class MediaHandlerStateId : int32_t { Opened = 0, Started = 1, Paused = 2, Closed = 3 };

class MediaHandlerContext;

class MediaHandlerState : public MediaHandlerAction {
 public:
  MediaHandlerState(MediaHandlerContext* context, MediaHandlerActionWithoutLogic* work)
      : context_(context), work_(work) {}
  virtual MediaHandlerStateId id() const = 0;

  // The transitions every state starts from. A step that fails leaves the
  // state as it was, so a failed start is not taken for a running handler.
  int32_t mediaHandlerOpen(MediaStream* stream, void* spec) override;
  int32_t mediaHandlerClose() override;
  int32_t mediaHandlerStart() override;
  int32_t mediaHandlerStop() override;
  int32_t mediaHandlerPause() override;
  int32_t mediaHandlerResume() override;

 protected:
  static int32_t refuse(const char* action, const char* text, int32_t result);

 private:
  int32_t enterAfter(int32_t stepResult, MediaHandlerStateId next);

  MediaHandlerContext* context_;
  MediaHandlerActionWithoutLogic* work_;
};

class MediaHandlerContext final : public MediaHandlerAction {
 public:
  // work may be null: every step then counts as failed (-1).
  explicit MediaHandlerContext(MediaHandlerActionWithoutLogic* work);
  ~MediaHandlerContext() override;

  int32_t mediaHandlerOpen(MediaStream* stream, void* spec) override;
  int32_t mediaHandlerClose() override;
  int32_t mediaHandlerStart() override;
  int32_t mediaHandlerStop() override;
  int32_t mediaHandlerPause() override;
  int32_t mediaHandlerResume() override;

  // Safe from any thread: the media thread reads it for its pause check.
  MediaHandlerStateId stateId() const { return current_.load()->id(); }
  void enter(MediaHandlerStateId id);

 private:
  std::unique_ptr<MediaHandlerState> opened_, started_, paused_, closed_;
  std::atomic<MediaHandlerState*> current_;
};
