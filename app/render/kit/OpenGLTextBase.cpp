/*
 * Paints a string, with an optional box and border, into a bitmap and draws that as a texture in
 * view pixels. Setters only change state and set needsUpdate_; drawString does the measuring,
 * painting and uploading when the flag is set, and otherwise draws the texture it already has. In
 * dynamic mode a frame of 0 by 0 means not yet measured, while a static frame keeps the caller's
 * size. Drawing needs a current context with the fixed-function pipeline.
 */
#include "OpenGLTextBase.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GLCompat.h"
#include "OpenGLTextureMediator.h"
#include "TangentArc.h"

namespace {

// Lines of the text laid out without a width limit; newlines break lines.
struct Laid {
  std::unique_ptr<QTextLayout> layout;
  double width = 0;
  double height = 0;
};

Laid layOut(const QString& text, const QFont& font) {
  Laid out;
  QString lines = text;
  // QTextLayout breaks lines at the Unicode line separator, not at '\n'.
  lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
  out.layout = std::make_unique<QTextLayout>(lines, font);
  out.layout->beginLayout();
  double y = 0;
  for (;;) {
    QTextLine line = out.layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(1e7);  // no wrapping: only newlines break lines
    line.setPosition(QPointF(0, y));
    // Each line starts where the one above ends, so y finishes as the total height.
    y += line.height();
    out.width = std::max(out.width, line.naturalTextWidth());
  }
  out.layout->endLayout();
  out.height = y;
  return out;
}

}  // namespace

OpenGLTextBase::OpenGLTextBase(const QString& text, const QFont& font, std::optional<QColor> textColor,
                               std::optional<QColor> boxColor, std::optional<QColor> borderColor,
                               std::optional<OpenGLRect> bounds)
    : text_(text), font_(font) {
  if (bounds) bounds_ = *bounds;
  if (textColor) textColor_ = *textColor;
  if (boxColor) boxColor_ = *boxColor;
  if (borderColor) borderColor_ = *borderColor;
  // A border colour given here turns on both box and border; setBorderColor changes the colour but
  // leaves this flag alone.
  border_ = borderColor.has_value();
}

// Defined here, where OpenGLTextureMediator is a complete type, as deleting it through a
// unique_ptr requires.
OpenGLTextBase::~OpenGLTextBase() = default;

void OpenGLTextBase::setTextColor(const QColor& c) {
  textColor_ = c;
  needsUpdate_ = true;
}

void OpenGLTextBase::setBoxColor(const QColor& c) {
  boxColor_ = c;
  needsUpdate_ = true;
}

void OpenGLTextBase::setBorderColor(const QColor& c) {
  borderColor_ = c;
  needsUpdate_ = true;
}

void OpenGLTextBase::setAntialias(bool on) {
  antialias_ = on;
  needsUpdate_ = true;
}

void OpenGLTextBase::setString(const QString& text) {
  text_ = text;
  recalcDynamicFrame();
  needsUpdate_ = true;
}

void OpenGLTextBase::setString(const QString& text, const QFont& font) {
  font_ = font;
  setString(text);
}

void OpenGLTextBase::setBorderMargins(const OpenGLSize& margins) {
  margins_ = margins;
  recalcDynamicFrame();
  needsUpdate_ = true;
}

void OpenGLTextBase::setCornerRadius(double radius) {
  radius_ = radius;
  needsUpdate_ = true;
}

// While static_ is set, recalcDynamicFrame and updateBorderSize return early, so new text or
// margins leave this size alone.
void OpenGLTextBase::useStaticBorder(const OpenGLSize& size) {
  frame_.width = size.width;
  frame_.height = size.height;
  static_ = true;
  needsUpdate_ = true;
}

void OpenGLTextBase::useDynamicBorder() {
  if (!static_) return;
  static_ = false;
  recalcDynamicFrame();
  needsUpdate_ = true;
}

void OpenGLTextBase::viewSetBounds(const OpenGLRect& b) {
  // Unchanged bounds keep the texture. A real change must set needsUpdate_, since drawString
  // recomputes its scale and translation only then.
  if (b.x == bounds_.x && b.y == bounds_.y && b.width == bounds_.width && b.height == bounds_.height) return;
  bounds_ = b;
  needsUpdate_ = true;
}

OpenGLSize OpenGLTextBase::drawingSize() const {
  const Laid laid = layOut(text_, font_);
  return {laid.width, laid.height};
}

// Zero marks the size as stale. Measuring waits for the next rebuild, so several setters in a row
// cost one measurement.
void OpenGLTextBase::recalcDynamicFrame() {
  if (static_) return;
  frame_.width = 0;
  frame_.height = 0;
}

void OpenGLTextBase::updateBorderSize() {
  if (static_ || frame_.width != 0 || frame_.height != 0) return;
  const OpenGLSize s = drawingSize();
  // A 100 x 15 text with margins of 4 and 2 gives a 108 x 19 frame.
  frame_.width = s.width + 2 * margins_.width;
  frame_.height = s.height + 2 * margins_.height;
}

bool OpenGLTextBase::acquireImage() {
  // On failure needsUpdate_ stays set, so the next draw tries again. A null string is refused; an
  // empty one is not.
  if (frame_.width < 1 || frame_.height < 1 || text_.isNull()) return false;
  bitmap_.reset();
  bitmap_ = CGBitmapCreate({frame_.width, frame_.height}, kCGBitmapAlphaPremultipliedFirst);
  if (!bitmap_) return false;
  CGBitmapSetAntialias(antialias_, bitmap_.get());
  return true;
}

void OpenGLTextBase::acquireBorder() {
  // The inset leaves room for the stroke, which is centred on the rectangle's edge: a 100 x 40
  // frame gives a 97 x 37 box.
  const QRectF r(1.5, 1.5, frame_.width - 3, frame_.height - 3);
  boxRect_ = r;
  if (!(r.width() > 0 && r.height() > 0)) return;
  QPainter& p = *bitmap_->painter;
  p.save();
  QPen pen(borderColor_);
  pen.setWidthF(lineWidth_);
  if (radius_ > 0) {
    // Half the shorter side is the most two corners can share: a 97 x 37 box limits the radius to
    // 18.5.
    radiusInUse_ = std::min(radius_, 0.5 * std::min(r.width(), r.height()));
    boxPoints_[0] = {r.left(), r.top()};
    boxPoints_[1] = {r.center().x(), r.bottom()};
    boxPoints_[2] = {r.left(), r.bottom()};
    boxPoints_[3] = {r.right(), r.bottom()};
    boxPoints_[4] = {r.right(), r.top()};
    // Starting in the middle of an edge keeps the start point clear of the corner arcs.
    QPainterPath path(boxPoints_[1]);
    addTangentArc(path, boxPoints_[2], boxPoints_[0], radiusInUse_);
    addTangentArc(path, boxPoints_[0], boxPoints_[4], radiusInUse_);
    addTangentArc(path, boxPoints_[4], boxPoints_[3], radiusInUse_);
    addTangentArc(path, boxPoints_[3], boxPoints_[2], radiusInUse_);
    path.closeSubpath();
    if (boxColor_.alpha() != 0) p.fillPath(path, boxColor_);
    if (borderColor_.alpha() != 0) p.strokePath(path, pen);
  } else {
    radiusInUse_ = 0;
    if (boxColor_.alpha() != 0) p.fillRect(r, boxColor_);
    if (borderColor_.alpha() != 0) {
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawRect(r);
    }
  }
  p.restore();
}

bool OpenGLTextBase::updateImage() {
  QPainter& p = *bitmap_->painter;
  const Laid laid = layOut(text_, font_);
  p.save();
  p.setPen(textColor_);
  // Offset by the margins that updateBorderSize added on each side; text larger than a static
  // frame is cut off at the bitmap's edge.
  laid.layout->draw(&p, QPointF(margins_.width, margins_.height));
  p.restore();
  return CGBitmapGetData(bitmap_.get()) != nullptr;
}

bool OpenGLTextBase::updateContext() {
  // Text layout needs the GUI application's font machinery.
  if (!needsUpdate_ || !qGuiApp) return false;
  updateBorderSize();
  if (!acquireImage()) return false;
  // The box goes first so that the text is painted over it.
  if (border_) acquireBorder();
  const bool ok = updateImage();
  needsUpdate_ = false;
  return ok;
}

void OpenGLTextBase::updateTexture(const OpenGLPoint& p) {
  // usage_ is handed over only when the mediator is made, at the first upload; later uploads reuse
  // that mediator.
  if (!mediator_) mediator_ = std::make_unique<OpenGLTextureMediator>(usage_);
  // Sized by the bitmap rather than by frame_, so the rectangle matches the pixels uploaded.
  const OpenGLRect frame{p.x, p.y, static_cast<double>(bitmap_->width), static_cast<double>(bitmap_->height)};
  mediator_->update(CGBitmapGetData(bitmap_.get()), bitmap_->size, &frame);
}

void OpenGLTextBase::drawString(const OpenGLPoint& p) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glColor4f(1, 1, 1, 1);
  // Saves the depth test, blend and texture state changed below, which glPopAttrib restores for
  // the caller.
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // premultiplied pixels

  // View pixels, origin top left and y down, onto the unit square.
  if (needsUpdate_) {
    // Must run before updateContext, which clears needsUpdate_. An 800 x 600 view gets scales
    // 0.0025 and -0.00333 and translations -400 and -300; the translation acts first, so (0, 0)
    // lands on (-1, 1) and (800, 600) on (1, -1).
    scale_[0] = static_cast<float>(2.0 / bounds_.width);
    scale_[1] = static_cast<float>(-2.0 / bounds_.height);
    scale_[2] = 1;
    translation_[0] = static_cast<float>(-0.5 * bounds_.width);
    translation_[1] = static_cast<float>(-0.5 * bounds_.height);
    translation_[2] = 0;
  }
  glScalef(scale_[0], scale_[1], scale_[2]);
  glTranslatef(translation_[0], translation_[1], translation_[2]);

  if (updateContext()) updateTexture(p);
  // Without a rebuild this draws the earlier texture; until a first upload there is no mediator
  // and nothing is drawn.
  if (mediator_) mediator_->draw();

  glPopAttrib();
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
}
