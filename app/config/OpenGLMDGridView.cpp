// The GL prototypes first: the widget header pulls in GL without them.
#include "GLCompat.h"

#include "OpenGLMDGridView.h"

#include <QMouseEvent>


OpenGLMDGridView::OpenGLMDGridView(QWidget* parent) : OpenDisplayWidget(parent) { clear(); }

bool OpenGLMDGridView::setMdScope(const MDScopeRecord* grid) {
  // Null leaves the current grid in place and asks for no repaint.
  if (grid == nullptr) return false;
  editor_.setMdScope(*grid);
  update();
  return true;
}

bool OpenGLMDGridView::setEnable(bool enable) {
  editor_.setEnable(enable);
  return true;
}

void OpenGLMDGridView::paintGL() {
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  drawVideo();

  const MDScopeRecord& grid = editor_.mdScopeDisplay();
  // Stands before the divisions by the grid and view sizes below.
  if (!mdgrid::validSize(grid) || width() <= 0 || height() <= 0) return;
  // The grid uses fixed-function drawing, so a shader or texture still active from the video would
  // spoil the plain white lines.
  glUseProgram(0);
  glDisable(GL_TEXTURE_2D);
  // Insets each outline into its own cell. In a view 400 wide a pixel is 2/400 = 0.005, so dx =
  // 0.00025 is a twentieth of a pixel.
  const double dx = 0.1 / width(), dy = 0.1 / height();
  const double cw = 2.0 / grid.iWidth, ch = 2.0 / grid.iHeight;
  glColor3f(1.0f, 1.0f, 1.0f);
  glLineWidth(0.1f);
  glBegin(GL_LINES);
  for (int r = 0; r < grid.iHeight; ++r) {
    for (int c = 0; c < grid.iWidth; ++c) {
      if (grid.bMotionScope[r][c] == 0) continue;
      const double x = 2.0 * c / grid.iWidth - 1.0;
      // Row 0 is at the top while GL's y grows upwards. With 4 rows, row 0 has its lower edge at 1
      // - 2/4 = 0.5 and reaches 1.
      const double y = 1.0 - 2.0 * (r + 1) / grid.iHeight;
      glVertex2d(x, y + dy);
      glVertex2d(x + cw, y + dy);
      glVertex2d(x + cw - dx, y);
      glVertex2d(x + cw - dx, y + ch);
      glVertex2d(x, y + ch - dy);
      glVertex2d(x + cw, y + ch - dy);
      glVertex2d(x + dx, y);
      glVertex2d(x + dx, y + ch);
    }
  }
  glEnd();
  glLineWidth(1.0f);
}

mdgrid::ViewPoint OpenGLMDGridView::viewPoint(const QMouseEvent* event) const {
  const QPointF p = event->position();
  // Qt counts y from the top, the editor from the bottom: in a view 300 high, 20 becomes 280.
  return {p.x(), double(height()) - p.y()};
}

void OpenGLMDGridView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (editor_.mouseDown(viewPoint(event), width(), height())) update();
}

void OpenGLMDGridView::mouseMoveEvent(QMouseEvent* event) {
  // A move event carries no single button, so the held buttons are tested instead.
  if (!(event->buttons() & Qt::LeftButton)) return;
  if (editor_.mouseDragged(viewPoint(event), width(), height())) update();
}

void OpenGLMDGridView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (editor_.mouseUp(viewPoint(event))) update();
}
