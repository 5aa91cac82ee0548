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
  if (channel_ != channel) {
    channel_ = channel;
    shown_.reset();
  }
  isCleared_ = false;
  update();
}

void OpenDisplay::clear() {
  isCleared_ = true;
  shown_.reset();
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
  // The next shader has none of its pictures.
  shown_.reset();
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
  // The media thread never writes a held frame.
  QXRenderFramePtr frame = channel_->getRenderFrameDesc();
  if (!frame || frame->width == 0 || frame->height == 0 || !frame->hasPicture()) return;
  if (frame->width > uint32_t(INT32_MAX) || frame->height > uint32_t(INT32_MAX)) return;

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

  // The picture drawn last is kept (and so never rewritten): the same one
  // again, as on a resize or an expose, needs no upload.
  if (frame.get() != shown_.get()) {
    const QXImageSize size{int32_t(frame->width), int32_t(frame->height)};
    const uint8_t* const planes[3] = {frame->plane(0), frame->plane(1), frame->plane(2)};
    const int32_t strides[3] = {frame->stride(0), frame->stride(1), frame->stride(2)};
    if (!opengl_shader->uploadPlanes(&size, planes, strides)) return;
    shown_ = std::move(frame);
    ++framesUploaded_;
  }
  opengl_shader->drawPlanes(shown_->fullRange);
  ++framesDrawn_;
}
