// The editable week schedule: 7 days (Sunday on top) by 24 hours, one
// integer type value per cell. The grid knows nothing of what the values
// mean: its data source gives the table, the colour of each value, the
// value a drag paints and the value that follows another on a click; its
// delegate hears of every change. TimeGridButton is the colour button with
// which a page lets the user pick the value to paint.
//
// Thread use: GUI thread only.
#pragma once

#include <QColor>
#include <QPointF>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <optional>

// 7 rows (days, Sunday first) of 24 hours; 672 bytes, passed by value.
struct TimeGridTimeTable {
  int32_t iTimeTable[7][24];
};
static_assert(sizeof(TimeGridTimeTable) == 672, "the week table is 7 x 24 int32");

class TimeGridView;

// Every operation is optional: a data source that does not answer one
// returns nothing (the default), and the step that needs it is skipped.
class TimeGridDataSource {
 public:
  virtual ~TimeGridDataSource() = default;
  // Editing allowed (drags and releases).
  virtual std::optional<bool> isEnabledForTimeGridView(TimeGridView*) { return std::nullopt; }
  // The table the grid shows when it follows the data source.
  virtual std::optional<TimeGridTimeTable> timeTableCfgForTimeGridView(TimeGridView*) { return std::nullopt; }
  // The colour of a value; an invalid colour is drawn white.
  virtual std::optional<QColor> colorForTypeValue(TimeGridView*, int64_t) { return std::nullopt; }
  // The value a drag paints, asked once per painted cell.
  virtual std::optional<int64_t> selectedTypeForTimeGridView(TimeGridView*) { return std::nullopt; }
  // The value that follows on a click without movement.
  virtual std::optional<int64_t> stepIntoNextTypeForCurrentType(TimeGridView*, int64_t) { return std::nullopt; }
};

class TimeGridDelegate {
 public:
  virtual ~TimeGridDelegate() = default;
  // After every edit that changed the table.
  virtual void timeGridViewChangedWithTimeTable(TimeGridView*, TimeGridTimeTable) {}
};

class TimeGridView : public QWidget {
  Q_OBJECT
 public:
  explicit TimeGridView(QWidget* parent = nullptr);

  static constexpr int kDays = 7;
  static constexpr int kHours = 24;
  static constexpr int kWeekdayWidth = 40;

  // Neither is owned; the user of the grid outlives it or clears them.
  TimeGridDataSource* dataSource() const { return dataSource_; }
  void setDataSource(TimeGridDataSource* source);
  TimeGridDelegate* delegate() const { return delegate_; }
  void setDelegate(TimeGridDelegate* delegate) { delegate_ = delegate; }

  // The committed table and the one drawn (they differ while painting).
  const TimeGridTimeTable& timeTableCfg() const { return timeTableCfg_; }
  const TimeGridTimeTable& timeTableCfgDisplay() const { return timeTableCfgDisplay_; }

  // Layout, from the current size: the cell rectangle in widget
  // coordinates, and the cell under a widget point (-1 when the point is
  // outside the grid unless clamped to the nearest cell).
  QRect cellRect(int day, int hour) const;
  bool cellAt(QPointF point, bool clamp, int* day, int* hour) const;
  QRect gridRect() const;

  static const QStringList& weekdayLabels();

  QSize sizeHint() const override { return {520, 200}; }
  QSize minimumSizeHint() const override { return {kWeekdayWidth + 24 * 3, 60}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Layout {
    int topWidth = 0, topHeight = 0, weekdayWidth = kWeekdayWidth, weekdayHeight = 0;
    int gridViewWidth = 0, gridViewHeight = 0;
  };
  Layout layout() const;
  bool editingAllowed();
  // Takes the data source's table into both tables; false when it gives none.
  bool fetchTable();

  TimeGridTimeTable timeTableCfg_{};
  TimeGridTimeTable timeTableCfgDisplay_{};
  QPointF mouseDownPoint_{-1, -1}, mouseUpPoint_{-1, -1};
  int mouseDownI_ = 0, mouseDownJ_ = 0;
  TimeGridDataSource* dataSource_ = nullptr;
  TimeGridDelegate* delegate_ = nullptr;
  bool needUpdataData_ = true;
  bool canDrag_ = false;
};

// A button filled with its colour, outlined in gray while it is on.
class TimeGridButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TimeGridButton(const QString& text = {}, QWidget* parent = nullptr);

  QColor color() const { return color_; }
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_ = Qt::white;
};
