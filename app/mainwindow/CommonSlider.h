#pragma once
// A horizontal slider drawn from three images (empty track, full track,
// knob): the sound volume of the live and playback views. Every setValue,
// also the program's own, sends the action (valueChanged); the value is
// continuous and not clamped by setValue.
//
// Thread use: GUI thread only.
#include <QPixmap>
#include <QWidget>

class CommonSlider : public QWidget {
  Q_OBJECT
 public:
  explicit CommonSlider(QWidget* parent = nullptr);

  float maxValue() const { return maxValue_; }
  float minValue() const { return minValue_; }
  float value() const { return value_; }
  // Maximum f; the minimum drops to f when above it; the value is set (and
  // the action sent) with the smaller of value and f.
  void setMaxValue(float f);
  // Minimum f; the maximum rises to f when below it; the value rises to f
  // when below it, silently.
  void setMinValue(float f);
  void setValue(float f);

  // The shared images, drawn in code on first use.
  static const QPixmap& imgEmpty();
  static const QPixmap& imgFull();
  static const QPixmap& imgNode();

 signals:
  void valueChanged(CommonSlider* slider);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void trackPointer(double x);

  float maxValue_ = 0, minValue_ = 0, value_ = 0;
};
