#pragma once
// A view filled with a colour and optionally framed: the cover under the
// sections of a section view and background panels. Setting a colour does
// not repaint by itself.
//
// Thread use: GUI thread only.
#include <QColor>
#include <QWidget>

#include <optional>

class ColorView : public QWidget {
  Q_OBJECT
 public:
  explicit ColorView(QWidget* parent = nullptr) : QWidget(parent) {}

  std::optional<QColor> backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<QColor> c) { background_ = c; }
  std::optional<QColor> borderColor() const { return border_; }
  void setBorderColor(std::optional<QColor> c) { border_ = c; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> background_;
  std::optional<QColor> border_;
};
