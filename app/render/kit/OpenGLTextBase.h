#pragma once
// Text drawn over a GL scene: laid out into a bitmap, optionally inside a
// filled and stroked (plain or rounded) box, handed to a texture mediator
// and drawn as a quad in view pixels with the origin at the top left. The
// bitmap and texture are rebuilt only after something changed.
//
// Owned and called on the GUI thread with the view's GL context current.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "CGBitmap.h"
#include "OpenGLGeometry.h"

class OpenGLTextureMediator;

class OpenGLTextBase {
 public:
  // No colour given: white text; no box colour or border colour: no box
  // and no border (black if they are turned on later). No bounds: 512 x 512.
  OpenGLTextBase(const QString& text, const QFont& font, std::optional<QColor> textColor = std::nullopt,
                 std::optional<QColor> boxColor = std::nullopt, std::optional<QColor> borderColor = std::nullopt,
                 std::optional<OpenGLRect> bounds = std::nullopt);
  virtual ~OpenGLTextBase();
  OpenGLTextBase(const OpenGLTextBase&) = delete;
  OpenGLTextBase& operator=(const OpenGLTextBase&) = delete;

  void setTextColor(const QColor& c);
  void setBoxColor(const QColor& c);
  void setBorderColor(const QColor& c);  // does not turn the border on
  QColor textColor() const { return textColor_; }
  QColor boxColor() const { return boxColor_; }
  QColor borderColor() const { return borderColor_; }
  void setUsage(int usage) { usage_ = usage; }
  int usage() const { return usage_; }
  void setAntialias(bool on);
  bool antialias() const { return antialias_; }
  void setString(const QString& text);
  void setString(const QString& text, const QFont& font);
  QString string() const { return text_; }
  void setBorderMargins(const OpenGLSize& margins);
  OpenGLSize borderMargins() const { return margins_; }
  void setCornerRadius(double radius);
  void useStaticBorder(const OpenGLSize& size);
  void useDynamicBorder();
  bool borderIsStatic() const { return static_; }
  OpenGLSize borderFrame() const { return {frame_.width, frame_.height}; }
  void viewSetBounds(const OpenGLRect& bounds);
  OpenGLRect viewBounds() const { return bounds_; }

  void drawString(const OpenGLPoint& p);

  // The rebuild steps, open for tests and subclasses.
  bool updateContext();
  void updateBorderSize();
  bool needsUpdate() const { return needsUpdate_; }
  double cornerRadiusInUse() const { return radiusInUse_; }
  // Inset box of the last rebuild, and its five corner points.
  QRectF boxRect() const { return boxRect_; }
  const QPointF* boxPoints() const { return boxPoints_; }
  const CGBitmap* bitmap() const { return bitmap_.get(); }
  QImage image() const { return CGBitmapCreateImage(bitmap_.get()); }
  const OpenGLTextureMediator* mediator() const { return mediator_.get(); }

 protected:
  void setNeedsUpdate() { needsUpdate_ = true; }

 private:
  OpenGLSize drawingSize() const;
  void recalcDynamicFrame();
  bool acquireImage();
  void acquireBorder();
  bool updateImage();
  void updateTexture(const OpenGLPoint& p);

  OpenGLRect bounds_{0, 0, 512, 512};
  float scale_[3] = {1, 1, 1};
  float translation_[3] = {0, 0, 0};
  bool static_ = false;
  bool border_ = false;
  double radius_ = 4;
  double lineWidth_ = 2;
  double radiusInUse_ = 0;
  OpenGLSize margins_{5, 2};
  OpenGLRect frame_{};
  QColor borderColor_{0, 0, 0};
  QRectF boxRect_;
  QPointF boxPoints_[5];
  QColor boxColor_{0, 0, 0};
  bool antialias_ = true;
  CGBitmapRef bitmap_;
  QString text_;
  QFont font_;
  QColor textColor_{255, 255, 255};
  bool needsUpdate_ = true;
  int usage_ = 34238;
  std::unique_ptr<OpenGLTextureMediator> mediator_;
};
