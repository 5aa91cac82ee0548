#pragma once
// A view that draws a rectangular outline inside its bounds, for layouts
// that frame a part of a window. Line width 2 and no colour at creation.
//
// Thread use: GUI thread only.
#include <QColor>
#include <QWidget>

#include <optional>

class SelectionView : public QWidget {
  Q_OBJECT
 public:
  explicit SelectionView(QWidget* parent = nullptr);

  float lineWidth() const { return lineWidth_; }
  // Both store the value and repaint at once.
  void setLineWidth(float w);
  std::optional<QColor> lineColor() const { return lineColor_; }
  void setLineColor(std::optional<QColor> c);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float lineWidth_ = 2.0f;
  std::optional<QColor> lineColor_ = QColor(Qt::transparent);
};
