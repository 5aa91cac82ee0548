/*
 * Adds a position and a checked font to the text drawing of OpenGLTextBase. create resolves the
 * font through fontFor, fills in missing colours and constructs the object, or returns null.
 * Because the constructor always passes a border colour on, the base draws the box and border.
 */
#include "OpenGLText.h"

#include <QFontDatabase>

OpenGLText::OpenGLText(const QString& text, const QFont& font, const QColor& textColor, const QColor& boxColor,
                       const QColor& borderColor, const OpenGLPoint& coordinates, const OpenGLRect& bounds)
    : OpenGLTextBase(text, font, textColor, boxColor, borderColor, bounds), coordinates_(coordinates) {}

std::optional<QFont> OpenGLText::fontFor(const std::optional<QString>& fontName, double fontSize) {
  const QString family = fontName.value_or(QStringLiteral("Helvetica"));
  // Only a name given by the caller is looked up; the default family goes unchecked, so the font
  // system may substitute it.
  if (fontName && !QFontDatabase::families().contains(family, Qt::CaseInsensitive)) return std::nullopt;
  // Written as a negation so that NaN is refused along with zero and negative sizes.
  if (!(fontSize > 0)) return std::nullopt;
  QFont font(family);
  font.setPointSizeF(fontSize);
  return font;
}

std::unique_ptr<OpenGLText> OpenGLText::create(const QString& text, const std::optional<QString>& fontName,
                                               double fontSize, std::optional<QColor> textColor,
                                               std::optional<QColor> boxColor, std::optional<QColor> borderColor,
                                               const OpenGLPoint& coordinates, const OpenGLRect& bounds) {
  const std::optional<QFont> font = fontFor(fontName, fontSize);
  if (!font) return nullptr;
  // The constructor is protected, so make_unique cannot reach it.
  return std::unique_ptr<OpenGLText>(new OpenGLText(text, *font, textColor.value_or(QColor(255, 255, 255)),
                                                    boxColor.value_or(QColor(85, 85, 85)),
                                                    borderColor.value_or(QColor(170, 170, 170)), coordinates,
                                                    bounds));
}
