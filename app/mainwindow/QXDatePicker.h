#pragma once
// A drawn month calendar: arrows for the previous and next month and year,
// a dot that returns to today, 42 day cells from the locale's first weekday,
// the selected day on a blue rounded cell. The delegate may give a day its
// own colour and hears of a picked day and of a browsed month or year.
//
// Thread use: GUI thread only.
#include <QColor>
#include <QDate>
#include <QLocale>
#include <QWidget>

#include <functional>
#include <optional>

class QXDatePicker;

class QXDatePickerDelegate {
 public:
  virtual ~QXDatePickerDelegate() = default;
  virtual void datePickerCurrentDateChangedTo(QXDatePicker*, const QDate&) {}
  virtual void datePickerDisplayMonthChanged(QXDatePicker*) {}
  virtual void datePickerDisplayYearChanged(QXDatePicker*) {}
  // The colour of a day's text, or none for the default look.
  virtual std::optional<QColor> dateFontAttributesForDay(const QDate&) { return std::nullopt; }
};

class QXDatePicker : public QWidget {
  Q_OBJECT
 public:
  explicit QXDatePicker(QWidget* parent = nullptr);

  void setDelegate(QXDatePickerDelegate* d) { delegate_ = d; }
  QDate currentDate() const { return currentDate_; }
  // Keeps the offsets, as the owner setting the day expects.
  void setCurrentDate(const QDate& d) { currentDate_ = d; update(); }
  int yearOffset() const { return yearOffset_; }
  int monthOffset() const { return monthOffset_; }
  int displayYear() const { return firstOfDisplayedMonth().year(); }
  int displayMonth() const { return firstOfDisplayedMonth().month(); }
  // Tests fix the locale (first weekday, names) and today.
  void setPickerLocale(const QLocale& l) { locale_ = l; update(); }
  void setToday(std::function<QDate()> f) { today_ = std::move(f); }

  QDate firstOfDisplayedMonth() const;
  // The first of the 42 drawn days.
  QDate firstDrawnDay() const;
  // The day of a cell (column, row of day rows), as a click there picks it.
  QDate dayAt(int column, int row) const { return firstDrawnDay().addDays(column + 7 * row); }
  // The column of a day in the locale's week.
  int columnOf(const QDate& d) const;
  QRectF dayCellRect(int column, int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QXDatePickerDelegate* delegate_ = nullptr;
  QDate currentDate_;
  int yearOffset_ = 0, monthOffset_ = 0;
  QLocale locale_;
  std::function<QDate()> today_ = [] { return QDate::currentDate(); };
};
