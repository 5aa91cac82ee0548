#pragma once
// What both video views share: the bound channel, whether the view is
// covered, the YUV420 shader with the picture in its textures, and the
// counts. Draws into whichever GL context the view made current.
//
// GUI thread only. A picture is read from the channel when the view draws,
// and held while it is in the shader's textures.

#include <QPointer>
#include <cstdint>
#include <memory>

#include "QXChannel.h"

class QXOpenGLShader;

class ChannelVideoDrawer {
 public:
  ChannelVideoDrawer();
  // The view releases the GL objects first, with their context current.
  ~ChannelVideoDrawer();

  ChannelVideoDrawer(const ChannelVideoDrawer&) = delete;
  ChannelVideoDrawer& operator=(const ChannelVideoDrawer&) = delete;

  // Binds the channel when it is another one and uncovers the view; the
  // view redraws.
  void display(QXChannel* channel);
  // Covers the view until the next display.
  void clear();

  QXChannel* channel() const { return channel_; }
  bool isCleared() const { return isCleared_; }
  uint64_t displayRequests() const { return displayRequests_; }
  uint64_t framesDrawn() const { return framesDrawn_; }
  uint64_t framesUploaded() const { return framesUploaded_; }

  // The bound channel's newest picture over the whole viewport of the
  // current context.
  void draw();
  // The view's whole frame: the cleared (transparent black) background,
  // then draw().
  void paint();
  // Whether GL objects of the current context are held.
  bool holdsGL() const { return bool(shader_); }
  // Deletes the shader; its context must be current. A new context may
  // build it again, also after a failed build.
  void releaseGL();
  // The next draw is in a new context: a shader that failed is tried again.
  void contextChanged() { shaderFailed_ = false; }

 private:
  QPointer<QXChannel> channel_;
  bool isCleared_ = false;
  std::unique_ptr<QXOpenGLShader> shader_;
  bool shaderFailed_ = false;
  uint64_t displayRequests_ = 0;
  uint64_t framesDrawn_ = 0;
  uint64_t framesUploaded_ = 0;
  // The picture in the shader's textures, held so it stays that picture.
  QXRenderFramePtr shown_;
};
