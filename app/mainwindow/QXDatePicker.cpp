/*
 * Draws a month page and turns clicks into a new selected day or a shift of the page. The month
 * shown is not stored: it is the month of currentDate_ moved by yearOffset_ and monthOffset_, and
 * both painting and picking derive their days from it through firstDrawnDay. Arrows change an
 * offset, while picking a day or today sets currentDate_ and zeroes both offsets. The state is
 * settled before the delegate is told.
 */
#include "QXDatePicker.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kBlue(60, 191, 252);

QPolygonF triangle(QPointF a, QPointF b, QPointF c) { return QPolygonF({a, b, c}); }

}  // namespace

QXDatePicker::QXDatePicker(QWidget* parent) : QWidget(parent), currentDate_(QDate::currentDate()) {
  setObjectName(QStringLiteral("QXDatePicker"));
  setMinimumSize(196, 168);
}

QDate QXDatePicker::firstOfDisplayedMonth() const {
  // Day 1 carries month 13 to January and month 0 to December.
  return QDate(currentDate_.year(), currentDate_.month(), 1).addYears(yearOffset_).addMonths(monthOffset_);
}

int QXDatePicker::columnOf(const QDate& d) const {
  const int first = int(locale_.firstDayOfWeek());
  // Qt counts Monday as 1 and Sunday as 7. With weeks starting on Sunday a Wednesday gives (3 - 7
  // + 7) % 7 = 3; the added 7 keeps the dividend from going negative.
  return (d.dayOfWeek() - first + 7) % 7;
}

// The first of the month always falls in the first row, and six rows hold even the longest case, 6
// leading days plus 31.
QDate QXDatePicker::firstDrawnDay() const {
  const QDate f = firstOfDisplayedMonth();
  // Calendar days, so daylight-saving days count as one.
  return f.addDays(-columnOf(f));
}

QRectF QXDatePicker::dayCellRect(int column, int row) const {
  const double W = width(), H = height();
  // Seven rows share the space below the header, the first for the weekday names, hence row + 1.
  // paintEvent and mousePressEvent repeat these sizes and must match them.
  const double hh = H / 7, cw = W / 7, ch = (H - hh) / 7;
  return QRectF(column * cw, hh + (row + 1) * ch, cw, ch);
}

void QXDatePicker::paintEvent(QPaintEvent* event) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  const double W = width(), H = height();
  const double hh = H / 7, cw = W / 7, ch = (H - hh) / 7, yc = hh / 2;
  g.fillRect(event->rect(), palette().color(QPalette::Window));
  g.setPen(Qt::NoPen);
  g.setBrush(QColor::fromRgbF(0.3f, 0.3f, 0.3f));
  g.drawPolygon(triangle({5, yc}, {15, yc - 5}, {15, yc + 5}));
  g.drawPolygon(triangle({W / 2 - 15, yc}, {W / 2 - 25, yc - 5}, {W / 2 - 25, yc + 5}));
  g.drawPolygon(triangle({W / 2 + 15, yc}, {W / 2 + 25, yc - 5}, {W / 2 + 25, yc + 5}));
  g.drawPolygon(triangle({W - 5, yc}, {W - 15, yc - 5}, {W - 15, yc + 5}));
  g.drawEllipse(QRectF(W / 2 - 4, yc - 4, 8, 8));

  const QDate F = firstOfDisplayedMonth();
  QFont header = font();
  header.setPointSize(14);
  g.setFont(header);
  g.setPen(kBlue);
  g.drawText(QRectF(15, 0, W / 2 - 40, hh), Qt::AlignCenter, locale_.standaloneMonthName(F.month(), QLocale::ShortFormat));
  g.drawText(QRectF(W / 2 + 25, 0, W / 2 - 40, hh), Qt::AlignCenter, QString::number(F.year()));

  QFont week = font();
  week.setPointSize(12);
  week.setBold(true);
  g.setFont(week);
  g.setPen(Qt::black);
  for (int i = 0; i < 7; ++i) {
    // With a Sunday start, 7, i = 0 gives 7 and i = 1 gives 1, Monday.
    const int dow = (int(locale_.firstDayOfWeek()) - 1 + i) % 7 + 1;
    // Two letters stand for the narrowest weekday form.
    const QString name = locale_.standaloneDayName(dow, QLocale::ShortFormat).left(2).toUpper();
    g.drawText(QRectF(i * cw, hh, cw, ch), Qt::AlignCenter, name);
  }

  QFont day = font();
  day.setPointSize(12);
  g.setFont(day);
  const QDate S = firstDrawnDay();
  for (int i = 0; i < 42; ++i) {
    const QDate d = S.addDays(i);
    const QRectF cell = dayCellRect(i % 7, i / 7);
    const bool selected = d == currentDate_;
    if (selected) {
      QPainterPath path;
      path.addRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
      g.fillPath(path, kBlue);
    }
    // A delegate's colour wins even on the selected day and on days of other months.
    std::optional<QColor> colour = delegate_ ? delegate_->dateFontAttributesForDay(d) : std::nullopt;
    if (!colour) {
      if (d.month() != F.month()) {
        colour = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
      } else {
        colour = selected ? QColor(Qt::white) : QColor(Qt::black);
      }
    }
    g.setPen(*colour);
    g.drawText(cell, Qt::AlignCenter, QString::number(d.day()));
  }
}

void QXDatePicker::mousePressEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  const double W = width(), H = height();
  const double hh = H / 7, cw = W / 7, ch = (H - hh) / 7;
  if (p.y() < hh) {
    // The 10 by 10 boxes cover the drawn arrows and dot; moving a shape in paintEvent means moving
    // its box.
    const double ty = hh / 2 - 5;
    auto hit = [&](double x) { return QRectF(x, ty, 10, 10).contains(p); };
    if (hit(5)) {
      --monthOffset_;
    } else if (hit(W / 2 - 25)) {
      ++monthOffset_;
    } else if (hit(W / 2 + 15)) {
      --yearOffset_;
      update();
      if (delegate_) delegate_->datePickerDisplayYearChanged(this);
      return;
    } else if (hit(W - 15)) {
      ++yearOffset_;
      update();
      if (delegate_) delegate_->datePickerDisplayYearChanged(this);
      return;
    } else if (hit(W / 2 - 5)) {
      currentDate_ = today_();
      yearOffset_ = monthOffset_ = 0;
      update();
      if (delegate_) delegate_->datePickerCurrentDateChangedTo(this, currentDate_);
      return;
    } else {
      return;
    }
    update();
    if (delegate_) delegate_->datePickerDisplayMonthChanged(this);
    return;
  }
  if (p.y() < hh + ch) return;
  const int column = std::clamp(int(p.x() / cw), 0, 6);
  const int row = std::clamp(int((p.y() - hh - ch) / ch), 0, 5);
  // The day is worked out before the offsets are zeroed, as dayAt needs them; left in place, they
  // would shift the page away from the picked day.
  currentDate_ = dayAt(column, row);
  yearOffset_ = monthOffset_ = 0;
  update();
  if (delegate_) delegate_->datePickerCurrentDateChangedTo(this, currentDate_);
}
