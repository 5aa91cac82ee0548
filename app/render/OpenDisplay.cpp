#include "OpenDisplay.h"

#include <QOpenGLContext>
#include <dlfcn.h>

#include "GLCompat.h"
#include "QXChannel.h"
#include "QXOpenGLShader.h"
#include "RenderLog.h"

QSurfaceFormat OpenDisplay::surfaceFormat() {
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  // Asking for 2.1 gets the newest compatibility context the driver has;
  // asking for 3.0 or 3.1 may get a core one. The shader needs GLSL 1.30.
  format.setVersion(2, 1);
  format.setAlphaBufferSize(8);
  return format;
}

void OpenDisplay::keepDriverLoaded() {
  for (const char* lib : {"libGLX_mesa.so.0", "swrast_dri.so", "libqxcb.so", "libqxcb-glx-integration.so",
                          "libLLVM-15.so.1", "libgallium_dri.so"}) {
    dlopen(lib, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

OpenDisplay::OpenDisplay(QWidget* parent) : QOpenGLWidget(parent) { setFormat(surfaceFormat()); }

OpenDisplay::OpenDisplay(const QRect& frame, QWidget* parent) : OpenDisplay(parent) { setGeometry(frame); }

OpenDisplay::~OpenDisplay() {
  releaseGL();
  QObject::disconnect(contextGone_);
}

void OpenDisplay::displayYUV420ForChannel(QXChannel* channel) {
  ++displayRequests_;
  if (channel_ != channel) channel_ = channel;
  isCleared_ = false;
  update();
}

void OpenDisplay::clear() {
  isCleared_ = true;
  update();
}

void OpenDisplay::initializeGL() {
  // A new context (first show, or a move to another window) may build the
  // shader again.
  QObject::disconnect(contextGone_);
  contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &OpenDisplay::releaseGL);
  shaderFailed_ = false;
}

void OpenDisplay::releaseGL() {
  if (!opengl_shader) {
    shaderFailed_ = false;
    return;
  }
  if (context() != nullptr) makeCurrent();
  opengl_shader.reset();
  shaderFailed_ = false;
  if (context() != nullptr) doneCurrent();
}

void OpenDisplay::paintGL() {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  drawVideo();
  glPopMatrix();
}

void OpenDisplay::drawVideo() {
  if (isCleared_ || !channel_) return;
  // Held until the draw returns: the media thread never writes a held frame.
  const QXRenderFramePtr frame = channel_->getRenderFrameDesc();
  if (!frame || frame->width == 0 || frame->height == 0 || !frame->data) return;
  if (frame->width > uint32_t(INT32_MAX) || frame->height > uint32_t(INT32_MAX)) return;
  if (uint64_t(frame->length) < QXOpenGLShader::frameBytes(frame->width, frame->height)) return;

  if (!opengl_shader && !shaderFailed_) {
    opengl_shader = std::make_unique<QXOpenGLShader>();
    if (!opengl_shader->isUsable()) {
      // Tried once per context: a program that failed here fails again.
      QX_RENDER_LOG(">> ERROR: Video Cell - The YUV420 shader did not build; the view shows its background");
      opengl_shader.reset();
      shaderFailed_ = true;
    }
  }
  if (!opengl_shader) return;

  const QXImageSize size{int32_t(frame->width), int32_t(frame->height)};
  opengl_shader->shaderExecuteWithImageSize(&size, frame->data.get(), frame->fullRange);
  ++framesDrawn_;
}
