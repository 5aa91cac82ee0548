/*
 * Three text overlays that share one pattern: a static create that can fail with null, setters
 * that only store a flag or a format, and a labelDraw that does nothing while display is off.
 * Font, colours and position live in the base class; the bounds and frame rate labels also keep
 * their last formatted text and the values it came from.
 */
#pragma once
// Ready-made overlays: the view's size, the GL renderer, the frame rate.

#include <memory>

#include "OpenGLQuery.h"
#include "OpenGLText.h"
#include "PrefTimer.h"

// Unset members get their defaults in the create functions. A font that is named but not installed
// makes create return null instead of falling back.
struct OpenGLLabelStyle {
  std::optional<QString> fontName;
  // In points; zero, a negative size or NaN makes create return null.
  double fontSize = 12;
  std::optional<QColor> textColor;
  std::optional<QColor> boxColor;
  std::optional<QColor> borderColor;
};

// The format takes two longs: width and height.
class OpenGLViewBoundsLabel : public OpenGLText {
 public:
  static std::unique_ptr<OpenGLViewBoundsLabel> create(const std::optional<QString>& format,
                                                       const OpenGLLabelStyle& style,
                                                       const OpenGLPoint& coordinates, const OpenGLRect& bounds);
  void viewSetBounds(const OpenGLRect& bounds);
  // Stored only: the text follows at the next viewSetBounds.
  void labelSetFormatString(const QString& format) { format_ = format; }
  void labelSetNeedsDisplay(bool on) { needsDisplay_ = on; }
  void labelDraw() {
    if (needsDisplay_) drawText();
  }
  QString text() const { return text_; }

 private:
  using OpenGLText::OpenGLText;
  QString format_;
  QString text_;
  // The bounds cut to whole numbers, as last formatted into text_.
  long width_ = 0;
  long height_ = 0;
  bool needsDisplay_ = true;
};

// Needs a current GL context when made.
class OpenGLRendererLabel : public OpenGLText {
 public:
  static std::unique_ptr<OpenGLRendererLabel> create(const OpenGLLabelStyle& style, const OpenGLPoint& coordinates,
                                                     const OpenGLRect& bounds);
  void labelSetNeedsDisplay(bool on) { needsDisplay_ = on; }
  // Draws at (10, view height - 52).
  void labelDraw();

 private:
  using OpenGLText::OpenGLText;
  bool needsDisplay_ = true;
};

// The format takes one double: frames per second.
class OpenGLPrefTimerLabel : public OpenGLText {
 public:
  static std::unique_ptr<OpenGLPrefTimerLabel> create(const std::optional<QString>& format,
                                                      const OpenGLLabelStyle& style, const OpenGLPoint& coordinates,
                                                      const OpenGLRect& bounds, KitClock clock = kitSteadySeconds);
  void labelDraw();
  void labelUpdatePrefTimerString();
  void labelSetNeedsDisplay(bool on) { needsDisplay_ = on; }
  // Off freezes the number: labelDraw goes on drawing the last text and does not tick the timer.
  void labelSetNeedsUpdate(bool on) { needsUpdate_ = on; }
  // Takes effect when the rate next changes, or at once through labelUpdatePrefTimerString.
  void labelSetFormatString(const QString& format) { format_ = format; }
  QString text() const { return text_; }
  double lastRate() const { return rate_; }

 private:
  using OpenGLText::OpenGLText;
  bool needsDisplay_ = true;
  bool needsUpdate_ = true;
  // The rate labelDraw compares each new tick with to decide whether to format again.
  double rate_ = 0;
  QString format_;
  QString text_;
  // Filled in by create, not by the constructor, and labelDraw relies on it.
  std::unique_ptr<PrefTimer> timer_;
};
