#include "TimeGridView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// n parts of a length with one-pixel gaps between them; the first
// remainder parts are one pixel wider.
int partSize(int total, int parts, int gaps, int index) {
  const int base = (total - gaps) / parts;
  const int rest = total - parts * base - gaps;
  return index < rest ? base + 1 : base;
}

const QStringList& hourLabels() {
  static const QStringList labels = [] {
    QStringList l;
    for (int h = 0; h < TimeGridView::kHours; ++h) l << QString::number(h);
    return l;
  }();
  return labels;
}

}  // namespace

TimeGridView::TimeGridView(QWidget* parent) : QWidget(parent) {
  setObjectName("timeGridView");
  std::memset(&timeTableCfg_, 0, sizeof timeTableCfg_);
  std::memset(&timeTableCfgDisplay_, 0, sizeof timeTableCfgDisplay_);
}

const QStringList& TimeGridView::weekdayLabels() {
  static const QStringList labels{"Sun.", "Mon.", "Tue.", "Wed.", "Thur.", "Fri.", "Sat."};
  return labels;
}

void TimeGridView::setDataSource(TimeGridDataSource* source) {
  dataSource_ = source;
  needUpdataData_ = true;
  update();
}

TimeGridView::Layout TimeGridView::layout() const {
  Layout l;
  const int w = width(), h = height();
  l.topHeight = static_cast<int>(std::trunc(0.125 * h));
  l.weekdayHeight = h - l.topHeight;
  l.gridViewWidth = w - kWeekdayWidth;
  l.gridViewHeight = l.weekdayHeight;
  l.topWidth = l.gridViewWidth;
  return l;
}

QRect TimeGridView::gridRect() const {
  const Layout l = layout();
  return QRect(kWeekdayWidth, l.topHeight, std::max(0, l.gridViewWidth), std::max(0, l.gridViewHeight));
}

// Row 0 lies at the top, under the hour band; rows and columns are one
// pixel apart.
QRect TimeGridView::cellRect(int day, int hour) const {
  const Layout l = layout();
  int x = kWeekdayWidth;
  for (int k = 0; k < hour; ++k) x += partSize(l.gridViewWidth, kHours, kHours - 1, k) + 1;
  int y = l.topHeight;
  for (int k = 0; k < day; ++k) y += partSize(l.gridViewHeight, kDays, kDays - 1, k) + 1;
  return QRect(x, y, std::max(0, partSize(l.gridViewWidth, kHours, kHours - 1, hour)),
               std::max(0, partSize(l.gridViewHeight, kDays, kDays - 1, day)));
}

// The arithmetic runs with the origin at the bottom left, as the schedule
// was first laid out: pixel row r from the top is row H - 1 - r from the
// bottom. A gap pixel belongs to the row below it and the column left of it.
bool TimeGridView::cellAt(QPointF point, bool clamp, int* day, int* hour) const {
  const Layout l = layout();
  const double x = std::floor(point.x());
  const double y = height() - 1 - std::floor(point.y());
  const bool inside = x >= kWeekdayWidth && x < kWeekdayWidth + l.gridViewWidth && y >= 0 && y < l.gridViewHeight;
  if (!inside && !clamp) return false;
  int row = kDays - 1;
  int boundary = l.gridViewHeight;
  for (int d = 0; d < kDays; ++d) {
    boundary -= partSize(l.gridViewHeight, kDays, kDays - 1, d) + 1;
    if (boundary < y) {
      row = d;
      break;
    }
  }
  int column = kHours - 1;
  int right = 0;
  for (int h = 0; h < kHours; ++h) {
    right += partSize(l.gridViewWidth, kHours, kHours - 1, h) + 1;
    if (right > x - kWeekdayWidth) {
      column = h;
      break;
    }
  }
  *day = row;
  *hour = column;
  return true;
}

bool TimeGridView::fetchTable() {
  if (!dataSource_) return false;
  std::optional<TimeGridTimeTable> table = dataSource_->timeTableCfgForTimeGridView(this);
  if (!table) return false;
  timeTableCfg_ = *table;
  timeTableCfgDisplay_ = *table;
  return true;
}

void TimeGridView::paintEvent(QPaintEvent*) {
  if (!dataSource_) return;
  // A data source without a table or colours gets nothing drawn, not even labels.
  if (!dataSource_->colorForTypeValue(this, -1).has_value()) return;
  // Nor does one without a table, also while a drag shows the working one.
  if (needUpdataData_ ? !fetchTable() : !dataSource_->timeTableCfgForTimeGridView(this)) return;

  QPainter painter(this);
  const Layout l = layout();
  QFont font = painter.font();
  font.setPixelSize(11);
  painter.setFont(font);
  painter.setPen(Qt::black);

  int y = l.topHeight;
  for (int d = 0; d < kDays; ++d) {
    const int part = partSize(l.weekdayHeight, kDays, 0, d);
    painter.drawText(QRect(0, y, kWeekdayWidth, part), Qt::AlignCenter, weekdayLabels().at(d));
    y += part;
  }
  int x = width() - l.topWidth;
  for (int h = 0; h < kHours; ++h) {
    const int part = partSize(l.topWidth, kHours, 0, h);
    if (h % 6 == 0 || h == kHours - 1) {
      painter.drawText(QRect(x - part, 0, 3 * part, l.topHeight), Qt::AlignCenter, hourLabels().at(h));
    }
    x += part;
  }

  for (int d = 0; d < kDays; ++d) {
    for (int h = 0; h < kHours; ++h) {
      QColor color = dataSource_->colorForTypeValue(this, timeTableCfgDisplay_.iTimeTable[d][h]).value_or(QColor());
      painter.fillRect(cellRect(d, h), color.isValid() ? color : QColor(Qt::white));
    }
  }
}

bool TimeGridView::editingAllowed() {
  return dataSource_ && dataSource_->isEnabledForTimeGridView(this).value_or(false);
}

void TimeGridView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A table the data source loaded since the last drawing is what this edit
  // starts from; otherwise the release would report the old one back.
  if (needUpdataData_) fetchTable();
  needUpdataData_ = false;
  mouseDownPoint_ = event->position();
  int day = 0, hour = 0;
  if (cellAt(mouseDownPoint_, false, &day, &hour)) {
    canDrag_ = true;
    mouseDownI_ = day;
    mouseDownJ_ = hour;
  }
}

void TimeGridView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  needUpdataData_ = false;
  if (!canDrag_ || !editingAllowed()) return;
  // The paint value is asked once per painted cell; the first answer also
  // tells whether the data source gives one at all.
  std::optional<int64_t> first = dataSource_->selectedTypeForTimeGridView(this);
  if (!first) return;
  timeTableCfgDisplay_ = timeTableCfg_;
  int day = 0, hour = 0;
  cellAt(event->position(), true, &day, &hour);
  for (int d = std::min(day, mouseDownI_); d <= std::max(day, mouseDownI_); ++d) {
    for (int h = std::min(hour, mouseDownJ_); h <= std::max(hour, mouseDownJ_); ++h) {
      const int64_t value = first ? *first : dataSource_->selectedTypeForTimeGridView(this).value_or(0);
      first.reset();
      timeTableCfgDisplay_.iTimeTable[d][h] = static_cast<int32_t>(value);
    }
  }
  update();
}

void TimeGridView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  canDrag_ = false;
  if (editingAllowed()) {
    mouseUpPoint_ = event->position();
    int day = 0, hour = 0;
    if (mouseUpPoint_ == mouseDownPoint_ && cellAt(mouseUpPoint_, false, &day, &hour)) {
      int32_t& cell = timeTableCfgDisplay_.iTimeTable[mouseDownI_][mouseDownJ_];
      if (std::optional<int64_t> next = dataSource_->stepIntoNextTypeForCurrentType(this, cell)) {
        cell = static_cast<int32_t>(*next);
      }
    }
    if (std::memcmp(&timeTableCfgDisplay_, &timeTableCfg_, sizeof timeTableCfg_) != 0) {
      timeTableCfg_ = timeTableCfgDisplay_;
      if (delegate_) delegate_->timeGridViewChangedWithTimeTable(this, timeTableCfg_);
    }
  }
  needUpdataData_ = true;
  update();
}

TimeGridButton::TimeGridButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setCheckable(true);
  setMinimumSize(28, 22);
}

void TimeGridButton::setColor(const QColor& color) {
  color_ = color;
  update();
}

void TimeGridButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_.isValid() ? color_ : QColor(Qt::white));
  if (isChecked()) {
    painter.setPen(QPen(Qt::gray, 4));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
  if (!text().isEmpty()) {
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
}
