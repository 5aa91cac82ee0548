/*
 * Builds three text overlays and keeps their wording current, leaving layout and texture work to
 * the OpenGLText base. Each create returns null when the font cannot be resolved; otherwise the
 * label already holds its first text. Later, new view bounds or a new frame rate format the text
 * again and pass it to setText, which marks the texture for rebuilding, while the renderer text
 * stays as queried at creation. Drawing needs a current GL context.
 */
#include "OpenGLLabels.h"

namespace {

// The format is read by printf rules, so it may consume at most two longs: "%ld x %ld" with 800
// and 600 gives "800 x 600".
QString boundsText(const QString& format, long w, long h) {
  return QString::asprintf(format.toUtf8().constData(), w, h);
}

}  // namespace

std::unique_ptr<OpenGLViewBoundsLabel> OpenGLViewBoundsLabel::create(const std::optional<QString>& format,
                                                                     const OpenGLLabelStyle& style,
                                                                     const OpenGLPoint& coordinates,
                                                                     const OpenGLRect& bounds) {
  const std::optional<QFont> font = fontFor(style.fontName, style.fontSize);
  if (!font) return nullptr;
  const QString fmt = format.value_or(QStringLiteral("Bounds: %ld x %ld"));
  // The cast drops the fraction: a width of 799.6 shows as 799.
  const long w = static_cast<long>(bounds.width);
  const long h = static_cast<long>(bounds.height);
  const QString text = boundsText(fmt, w, h);
  // The inherited constructors are protected, so make_unique could not call them.
  std::unique_ptr<OpenGLViewBoundsLabel> label(new OpenGLViewBoundsLabel(
      text, *font, style.textColor.value_or(QColor(255, 255, 255)), style.boxColor.value_or(QColor(85, 85, 85)),
      style.borderColor.value_or(QColor(170, 170, 170)), coordinates, bounds));
  label->setUsage(2);
  label->format_ = fmt;
  label->text_ = text;
  label->width_ = w;
  label->height_ = h;
  return label;
}

// Sets the text even when the bounds are unchanged, so each call leads to a rebuild at the next
// draw. The base call is still needed: it stores the size that the mapping to view pixels is
// computed from.
void OpenGLViewBoundsLabel::viewSetBounds(const OpenGLRect& bounds) {
  width_ = static_cast<long>(bounds.width);
  height_ = static_cast<long>(bounds.height);
  text_ = boundsText(format_, width_, height_);
  setText(text_);
  OpenGLText::viewSetBounds(bounds);
}

std::unique_ptr<OpenGLRendererLabel> OpenGLRendererLabel::create(const OpenGLLabelStyle& style,
                                                                 const OpenGLPoint& coordinates,
                                                                 const OpenGLRect& bounds) {
  // Empty placeholder that fromCurrentContext overwrites; without a context, or when GL gives no
  // strings, there is no label.
  OpenGLQuery query("", "", "");
  if (!OpenGLQuery::fromCurrentContext(&query)) return nullptr;
  const std::optional<QFont> font = fontFor(style.fontName, style.fontSize);
  if (!font) return nullptr;
  std::unique_ptr<OpenGLRendererLabel> label(new OpenGLRendererLabel(
      QString::fromStdString(query.info()), *font, style.textColor.value_or(QColor(255, 255, 255)),
      style.boxColor.value_or(QColor(85, 85, 85)), style.borderColor.value_or(QColor(170, 170, 170)), coordinates,
      bounds));
  label->OpenGLText::viewSetBounds(bounds);
  label->drawText();
  return label;
}

void OpenGLRendererLabel::labelDraw() {
  if (!needsDisplay_) return;
  // Counted from the top edge: in a view 600 high the target is (10, 548).
  const OpenGLPoint at{10, viewBounds().height - 52};
  if (coordinates().x != at.x || coordinates().y != at.y) moveTo(at);
  drawText();
}

std::unique_ptr<OpenGLPrefTimerLabel> OpenGLPrefTimerLabel::create(const std::optional<QString>& format,
                                                                   const OpenGLLabelStyle& style,
                                                                   const OpenGLPoint& coordinates,
                                                                   const OpenGLRect& bounds, KitClock clock) {
  const std::optional<QFont> font = fontFor(style.fontName, style.fontSize);
  if (!font) return nullptr;
  auto timer = std::make_unique<PrefTimer>(std::move(clock));
  const QString fmt = format.value_or(QStringLiteral("FPS: %5.2f"));
  // One tick is taken here so that rate_ and the first text agree; labelDraw compares later ticks
  // with this value.
  const double rate = timer->perfTick();
  const QString text = QString::asprintf(fmt.toUtf8().constData(), rate);
  std::unique_ptr<OpenGLPrefTimerLabel> label(new OpenGLPrefTimerLabel(
      text, *font, style.textColor.value_or(QColor(255, 255, 255)), style.boxColor.value_or(QColor(85, 85, 85)),
      style.borderColor.value_or(QColor(170, 170, 170)), coordinates, bounds));
  label->setUsage(4);
  label->timer_ = std::move(timer);
  label->format_ = fmt;
  label->text_ = text;
  label->rate_ = rate;
  return label;
}

// Formats the stored rate without ticking the timer, so it can also apply a newly set format
// string at once.
void OpenGLPrefTimerLabel::labelUpdatePrefTimerString() {
  text_ = QString::asprintf(format_.toUtf8().constData(), rate_);
  setText(text_);
}

void OpenGLPrefTimerLabel::labelDraw() {
  if (!needsDisplay_) return;
  if (needsUpdate_) {
    const double rate = timer_->perfTick();
    // An exact comparison: an unchanged rate skips the new layout and upload that setText would
    // cause.
    if (rate != rate_) {
      rate_ = rate;
      labelUpdatePrefTimerString();
    }
  }
  drawText();
}
