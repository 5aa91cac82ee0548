/*
 * Passes view requests to drawer_ and ties that drawer's GL objects to the widget's context.
 * Requests change drawer state and queue a repaint; paintGL draws later.
 */
#include "OpenDisplayWidget.h"

#include <QOpenGLContext>

#include "OpenDisplay.h"

OpenDisplayWidget::OpenDisplayWidget(QWidget* parent) : QOpenGLWidget(parent) {
  setFormat(OpenDisplay::surfaceFormat());
}

OpenDisplayWidget::~OpenDisplayWidget() {
  releaseGL();
  // The base destructor destroys the context after drawer_ is gone; a connection still in place
  // would then call releaseGL on it.
  QObject::disconnect(contextGone_);
}

void OpenDisplayWidget::displayYUV420ForChannel(QXChannel* channel) {
  drawer_.display(channel);
  update();
}

void OpenDisplayWidget::clear() {
  drawer_.clear();
  update();
}

void OpenDisplayWidget::initializeGL() {
  // A new context (first show, or a move to another window) may build the
  // shader again.
  QObject::disconnect(contextGone_);
  contextGone_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &OpenDisplayWidget::releaseGL);
  drawer_.contextChanged();
}

void OpenDisplayWidget::releaseGL() {
  if (!drawer_.holdsGL()) {
    drawer_.contextChanged();
    return;
  }
  if (context() != nullptr) makeCurrent();
  drawer_.releaseGL();
  if (context() != nullptr) doneCurrent();
}

void OpenDisplayWidget::paintGL() { drawer_.paint(); }
