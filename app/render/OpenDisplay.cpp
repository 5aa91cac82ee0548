#include "OpenDisplay.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <dlfcn.h>

#include "GLCompat.h"
#include "OpenDisplaySurface.h"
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

OpenDisplay::OpenDisplay(QWidget* parent) : QWidget(parent) {
  auto surface = std::make_unique<OpenDisplaySurface>([this] { render(); }, [this] { scheduleRender(); },
                                                      [this] { releaseGL(); });
  surface_ = surface.get();
  // The container takes the surface.
  container_.reset(QWidget::createWindowContainer(surface.release(), this));
  // Drops go on to the grid under the view.
  container_->setAcceptDrops(false);
  container_->setFocusPolicy(Qt::NoFocus);
  container_->setGeometry(rect());
}

OpenDisplay::OpenDisplay(const QRect& frame, QWidget* parent) : OpenDisplay(parent) { setGeometry(frame); }

OpenDisplay::~OpenDisplay() {
  releaseGL();
  surface_->detach();
}

QWindow* OpenDisplay::videoSurface() const { return surface_; }

void OpenDisplay::displayYUV420ForChannel(QXChannel* channel) {
  drawer_.display(channel);
  scheduleRender();
}

void OpenDisplay::clear() {
  drawer_.clear();
  scheduleRender();
}

void OpenDisplay::scheduleRender() {
  if (renderQueued_) return;
  renderQueued_ = true;
  QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
}

bool OpenDisplay::makeCurrent() {
  if (surface_->handle() == nullptr) return false;
  QWidget* top = window();
  if (context_ && contextWindow_ != top) {
    // Moved to another window: a new context, as a GL widget would get.
    releaseGL();
    context_.reset();
  }
  if (!context_) {
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(surface_->requestedFormat());
    if (!context->create()) {
      QX_RENDER_LOG(">> ERROR: Video Cell - No GL context; the view shows nothing");
      return false;
    }
    context_ = std::move(context);
    contextWindow_ = top;
    drawer_.contextChanged();
  }
  return context_->makeCurrent(surface_);
}

void OpenDisplay::render() {
  renderQueued_ = false;
  if (!surface_->isExposed() || !makeCurrent()) return;
  const qreal ratio = surface_->devicePixelRatio();
  glViewport(0, 0, int(surface_->width() * ratio), int(surface_->height() * ratio));
  drawer_.paint();
  context_->swapBuffers(surface_);
}

QImage OpenDisplay::grabFramebuffer() {
  const QSize size = this->size() * devicePixelRatio();
  if (size.isEmpty() || !makeCurrent()) return {};
  QOpenGLFramebufferObject target(size);
  if (!target.isValid() || !target.bind()) return {};
  glViewport(0, 0, size.width(), size.height());
  drawer_.paint();
  QImage image = target.toImage();
  target.release();
  return image;
}

void OpenDisplay::releaseGL() {
  // The shader was made with the context current on the surface, and the
  // surface tells before it goes, so both are still there.
  if (drawer_.holdsGL() && !(context_ && surface_->handle() != nullptr && context_->makeCurrent(surface_))) {
    // Never delete these names in another view's context.
    if (QOpenGLContext* other = QOpenGLContext::currentContext()) other->doneCurrent();
  }
  drawer_.releaseGL();
  // The surface may go next: the context is left current on none.
  if (context_ && QOpenGLContext::currentContext() == context_.get()) context_->doneCurrent();
}

void OpenDisplay::resizeEvent(QResizeEvent*) { container_->setGeometry(rect()); }
