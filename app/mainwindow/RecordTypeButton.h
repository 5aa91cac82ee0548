#pragma once
// A record-type filter button of the playback page: filled with its type's
// colour (the timeline's bar colours), framed, with a check mark while on.
//
// Thread use: GUI thread only.
#include <QAbstractButton>

class RecordTypeButton : public QAbstractButton {
  Q_OBJECT
 public:
  enum Type { Alarm = 0, Timing = 1, Manual = 2 };
  explicit RecordTypeButton(QWidget* parent = nullptr);

  bool switchState() const { return switchState_; }
  void setSwitchState(bool on);
  int type() const { return type_; }
  void setType(int t);
  QColor typeColor() const;
  // The filter bit of the type: alarm 4, timing 1, manual 2.
  int maskBit() const;
  QSize sizeHint() const override { return QSize(60, 20); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool switchState_ = false;
  int type_ = Alarm;
};
