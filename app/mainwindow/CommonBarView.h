// A bar (the main window's head bar, the live view's player bar) painted
// with its background picture repeated side by side along its bottom edge,
// unscaled; the last copy is cut at the right edge.
//
// Thread use: GUI thread.
#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QWidget>

class CommonBarView : public QWidget {
  Q_OBJECT
 public:
  explicit CommonBarView(QWidget* parent = nullptr);

  void setBackgroundImage(const QPixmap& image);
  QPixmap backgroundImage() const { return backgroundImage_; }
  QSizeF imageSize() const { return imageSize_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap backgroundImage_;
  QSizeF imageSize_;
};
