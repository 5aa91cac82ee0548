// A one-line label that never cuts its text in the middle of a letter: what
// does not fit ends in an ellipsis, and the whole text is its tooltip and
// its accessible text. text() stays the whole text.
//
// Thread use: GUI thread.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

  // The text as it is drawn at the present width.
  QString shownText() const;
  bool isElided() const { return shownText() != text(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
};
