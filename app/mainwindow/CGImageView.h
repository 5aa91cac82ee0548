#pragma once
// A view that draws one image stretched over its bounds, on a background
// colour. The image may be set from any thread while the view draws.
//
// Thread use: setCGImage from any thread; the rest on the GUI thread.
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <mutex>
#include <optional>

class CGImageView : public QWidget {
  Q_OBJECT
 public:
  explicit CGImageView(QWidget* parent = nullptr) : QWidget(parent) {}

  // Keeps the image (a null image: none) and asks for a repaint.
  void setCGImage(const QImage& image);
  QImage image() const;
  std::optional<QColor> backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<QColor> c) { background_ = c; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  mutable std::mutex lock_;  // guards image_
  QImage image_;
  std::optional<QColor> background_;
  const QPointer<CGImageView> self_{this};  // made here, copied by setCGImage on any thread
};
