#include "ChannelVideoDrawer.h"

#include "GLCompat.h"
#include "QXOpenGLShader.h"
#include "RenderLog.h"

ChannelVideoDrawer::ChannelVideoDrawer() = default;

ChannelVideoDrawer::~ChannelVideoDrawer() = default;

void ChannelVideoDrawer::display(QXChannel* channel) {
  ++displayRequests_;
  if (channel_ != channel) {
    channel_ = channel;
    shown_.reset();
  }
  isCleared_ = false;
}

void ChannelVideoDrawer::clear() {
  isCleared_ = true;
  shown_.reset();
}

void ChannelVideoDrawer::paint() {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  draw();
  glPopMatrix();
}

void ChannelVideoDrawer::releaseGL() {
  shader_.reset();
  // The next shader has none of its pictures.
  shown_.reset();
  shaderFailed_ = false;
}

void ChannelVideoDrawer::draw() {
  if (isCleared_ || !channel_) return;
  // The media thread never writes a held frame.
  QXRenderFramePtr frame = channel_->getRenderFrameDesc();
  if (!frame || frame->width == 0 || frame->height == 0 || !frame->hasPicture()) return;
  if (frame->width > uint32_t(INT32_MAX) || frame->height > uint32_t(INT32_MAX)) return;

  if (!shader_ && !shaderFailed_) {
    shader_ = std::make_unique<QXOpenGLShader>();
    if (!shader_->isUsable()) {
      // Tried once per context: a program that failed here fails again.
      QX_RENDER_LOG(">> ERROR: Video Cell - The YUV420 shader did not build; the view shows its background");
      shader_.reset();
      shaderFailed_ = true;
    }
  }
  if (!shader_) return;

  // The picture drawn last is kept (and so never rewritten): the same one
  // again, as on a resize or an expose, needs no upload.
  if (frame.get() != shown_.get()) {
    const QXImageSize size{int32_t(frame->width), int32_t(frame->height)};
    const uint8_t* const planes[3] = {frame->plane(0), frame->plane(1), frame->plane(2)};
    const int32_t strides[3] = {frame->stride(0), frame->stride(1), frame->stride(2)};
    if (!shader_->uploadPlanes(&size, planes, strides)) return;
    shown_ = std::move(frame);
    ++framesUploaded_;
  }
  shader_->drawPlanes(shown_->fullRange);
  ++framesDrawn_;
}
