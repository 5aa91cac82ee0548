// The GL prototypes first: the widget header pulls in GL without them.
#include "GLCompat.h"

#include "OpenGLShelterView.h"

#include <QMouseEvent>


OpenGLShelterView::OpenGLShelterView(QWidget* parent) : OpenDisplayWidget(parent) {
  // The size is fixed because the outline insets are computed from these constants and, unlike in
  // the motion grid, the editor is not told the view's size.
  setFixedSize(shelter::kEditWidth, shelter::kEditHeight);
  clear();
}

bool OpenGLShelterView::setShelter(const tagQX_COVER_CFG* record) {
  // Null keeps the areas already loaded.
  if (record == nullptr) return false;
  editor_.setShelter(*record);
  update();
  return true;
}

bool OpenGLShelterView::setEnable(bool enable) {
  editor_.setEnable(enable);
  return true;
}

bool OpenGLShelterView::deleteSelectedShelter() {
  // Returns true even when nothing was deleted; the editor's answer just decides about the
  // repaint.
  if (editor_.deleteSelectedShelter()) update();
  return true;
}

void OpenGLShelterView::paintGL() {
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  drawVideo();

  glUseProgram(0);
  glDisable(GL_TEXTURE_2D);
  const tagQX_COVER_CFG& shown = editor_.shelterDisplay();
  for (int i = 0; i < shelter::kSlots; ++i) {
    // Slots that cannot be drawn or have no rectangle are skipped, while i still matches the
    // editor's slot number for the selection test below.
    if (!shelter::slotDrawable(shown.area[i])) continue;
    const std::optional<shelter::NdcRect> r = shelter::slotNdc(shown.area[i]);
    if (!r) continue;
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex2d(r->x, r->y);
    glVertex2d(r->x + r->w, r->y);
    glVertex2d(r->x + r->w, r->y + r->h);
    glVertex2d(r->x, r->y + r->h);
    glEnd();

    const double width = i == editor_.selectedIndex() ? 2.0 : 0.5;
    // The view spans 2 units, so a width of 2 gives an inset of one pixel and 0.5 a quarter pixel.
    // A line centred there is as wide as twice its inset and stays within the rectangle.
    const double dx = width / shelter::kEditWidth, dy = width / shelter::kEditHeight;
    glLineWidth(GLfloat(width));
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINE_STRIP);
    glVertex2d(r->x + dx, r->y + dy);
    glVertex2d(r->x + r->w - dx, r->y + dy);
    glVertex2d(r->x + r->w - dx, r->y + r->h - dy);
    glVertex2d(r->x + dx, r->y + r->h - dy);
    // A line strip does not close itself, so the first corner is repeated.
    glVertex2d(r->x + dx, r->y + dy);
    glEnd();
  }
  // GL keeps colour and line width between frames, so they are put back for the next drawing.
  glColor3f(1.0f, 1.0f, 1.0f);
  glLineWidth(1.0f);
}

shelter::EditPoint OpenGLShelterView::editPoint(const QMouseEvent* event) const {
  const QPointF p = event->position();
  // Turns Qt's downward y into the upward y the editor works in.
  return {p.x(), double(height()) - p.y()};
}

void OpenGLShelterView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (editor_.mouseDown(editPoint(event))) update();
}

void OpenGLShelterView::mouseMoveEvent(QMouseEvent* event) {
  // Moves without the left button held do not reach the editor.
  if (!(event->buttons() & Qt::LeftButton)) return;
  if (editor_.mouseDragged(editPoint(event))) update();
}

void OpenGLShelterView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Repaints just when the editor reports a change.
  if (editor_.mouseUp(editPoint(event))) update();
}
