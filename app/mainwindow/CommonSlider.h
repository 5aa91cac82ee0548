#pragma once
// A horizontal slider drawn from three images (empty track, full track,
// knob): the sound volume of the live and playback views. Only the user's
// press and drag send the action (valueChanged): what the program sets, a
// range or a value, only moves the knob, so setting up the slider cannot
// change what it stands for. The value is continuous and not clamped by
// setValue.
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
  // Maximum f; the minimum drops to f when above it; the value drops to f
  // when above it. No action.
  void setMaxValue(float f);
  // Minimum f; the maximum rises to f when below it; the value rises to f
  // when below it. No action.
  void setMinValue(float f);
  // No action.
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
