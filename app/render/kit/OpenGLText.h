#pragma once
// Text at a position in view pixels (top left origin) in a named font, in a
// box with a border: dark grey box, light grey border and white text unless
// colours are given.

#include <memory>
#include <optional>

#include "OpenGLTextBase.h"

class OpenGLText : public OpenGLTextBase {
 public:
  // Null when no font family of that name is installed (the font system
  // would quietly substitute another). No name: "Helvetica".
  static std::unique_ptr<OpenGLText> create(const QString& text, const std::optional<QString>& fontName,
                                            double fontSize, std::optional<QColor> textColor,
                                            std::optional<QColor> boxColor, std::optional<QColor> borderColor,
                                            const OpenGLPoint& coordinates, const OpenGLRect& bounds);

  void setText(const QString& text) { setString(text); }
  void moveTo(const OpenGLPoint& p) { coordinates_ = p; }
  OpenGLPoint coordinates() const { return coordinates_; }
  void drawText() { drawString(coordinates_); }

 protected:
  OpenGLText(const QString& text, const QFont& font, const QColor& textColor, const QColor& boxColor,
             const QColor& borderColor, const OpenGLPoint& coordinates, const OpenGLRect& bounds);
  static std::optional<QFont> fontFor(const std::optional<QString>& fontName, double fontSize);

 private:
  OpenGLPoint coordinates_;
};
