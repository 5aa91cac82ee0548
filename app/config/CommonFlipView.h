// A view whose origin is its top-left corner, y growing downwards. Qt's
// widgets already are; the view exists so layouts that ask for it have it.
#pragma once

#include <QWidget>

class CommonFlipView : public QWidget {
 public:
  using QWidget::QWidget;
  bool isFlipped() const { return true; }
};
