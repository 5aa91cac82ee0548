// The six actions of a media handler, and the unconditional work behind each
// that the handler's states run when an action fits the state.
#pragma once

#include <cstdint>

class MediaStream;

class MediaHandlerAction {
 public:
  virtual ~MediaHandlerAction() = default;
  virtual int32_t mediaHandlerOpen(MediaStream* stream, void* spec) = 0;
  virtual int32_t mediaHandlerClose() = 0;
  virtual int32_t mediaHandlerStart() = 0;
  virtual int32_t mediaHandlerStop() = 0;
  virtual int32_t mediaHandlerPause() = 0;
  virtual int32_t mediaHandlerResume() = 0;
};

class MediaHandlerActionWithoutLogic {
 public:
  virtual ~MediaHandlerActionWithoutLogic() = default;
  virtual int32_t openWithoutLogic(MediaStream* stream, void* spec) = 0;
  virtual int32_t closeWithoutLogic() = 0;
  virtual int32_t startWithoutLogic() = 0;
  virtual int32_t stopWithoutLogic() = 0;
  virtual int32_t pauseWithoutLogic() = 0;
  virtual int32_t resumeWithoutLogic() = 0;
};
