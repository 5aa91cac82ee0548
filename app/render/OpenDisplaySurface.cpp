#include "OpenDisplaySurface.h"

#include <QPlatformSurfaceEvent>

#include "OpenDisplay.h"

OpenDisplaySurface::OpenDisplaySurface(std::function<void()> draw, std::function<void()> redraw,
                                       std::function<void()> gone)
    : draw_(std::move(draw)), redraw_(std::move(redraw)), gone_(std::move(gone)) {
  setSurfaceType(QSurface::OpenGLSurface);
  QSurfaceFormat format = OpenDisplay::surfaceFormat();
  // An opaque window of the parent's depth: the X server's grab of the
  // top-level then holds its pictures. Swaps never wait for a vertical
  // blank: a cell's picture is shown as it comes.
  format.setAlphaBufferSize(0);
  format.setSwapInterval(0);
  setFormat(format);
  // Without a title of its own the window would be named after the
  // program, as its main window is.
  setTitle(QStringLiteral("Video"));
  setFlag(Qt::WindowTransparentForInput);
  setFlag(Qt::WindowDoesNotAcceptFocus);
}

void OpenDisplaySurface::detach() {
  draw_ = {};
  redraw_ = {};
  gone_ = {};
}

void OpenDisplaySurface::exposeEvent(QExposeEvent*) {
  if (isExposed() && draw_) draw_();
}

void OpenDisplaySurface::resizeEvent(QResizeEvent*) {
  if (isExposed() && redraw_) redraw_();
}

bool OpenDisplaySurface::event(QEvent* event) {
  if (event->type() == QEvent::PlatformSurface &&
      static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
      gone_) {
    gone_();
  }
  return QWindow::event(event);
}
