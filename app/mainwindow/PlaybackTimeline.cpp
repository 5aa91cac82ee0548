/*
 * Draws the recordings of a time range, at first today, as horizontal tracks under a time axis,
 * and turns wheel and mouse input into zooming and seeking. The widget is as wide as the whole
 * range at the present timePerPoint_ (seconds per point) and sits in a scroll area, so x positions
 * are document positions and offset() gives the visible left edge. A zoom sets timePerPoint_, then
 * the mark gaps, then the document size, and scrolls last. Channels come from the data source at
 * each paint; seeks are reported to the delegate.
 */
#include "PlaybackTimeline.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QToolTip>

#include <cmath>

#include "QXRecordFile.h"

namespace {

// The slim grey scroller under the timeline.
const char* kScrollerStyle =
    "QScrollBar:horizontal { background: rgb(51,51,51); height: 15px; border-top: 1px solid black; margin: 0; }"
    "QScrollBar::handle:horizontal { background: rgb(153,153,153); border-radius: 4px; margin: 4px 0; min-width: 20px; }"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }";

QColor grey(double v, double alpha = 1.0) {
  QColor c = QColor::fromRgbF(float(v), float(v), float(v));
  c.setAlphaF(float(alpha));
  return c;
}

}  // namespace

// Built without a parent: setWidget below makes the timeline a child of scrollView_, which then
// owns it, and the parent argument goes to the scroll area.
PlaybackTimeline::PlaybackTimeline(QWidget* parent) : QWidget(nullptr) {
  setObjectName(QStringLiteral("PlaybackTimeline"));
  scrollView_ = new QScrollArea(parent);
  scrollView_->setObjectName(QStringLiteral("TimelineScrollView"));
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scrollView_->horizontalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollerStyle));
  scrollView_->horizontalScrollBar()->setAccessibleName(QStringLiteral("Scroll the timeline"));
  setAccessibleName(QStringLiteral("Timeline"));
  QPalette p = scrollView_->palette();
  p.setColor(QPalette::Window, grey(0.2));
  scrollView_->setPalette(p);
  scrollView_->setWidget(this);
  scrollView_->setWidgetResizable(false);
  scrollView_->installEventFilter(this);
  // The label column and the boxes follow the scroll position.
  connect(scrollView_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
  // Without tracking, moves arrive only while a button is held and the hover time would not follow
  // the pointer.
  setMouseTracking(true);
  const QDate today = QDate::currentDate();
  startDate_ = today.startOfDay();
  // The last second of the day, 23:59:59, so the range is 86399 seconds on a day of 24 hours.
  endDate_ = today.addDays(1).startOfDay().addSecs(-1);
  currentDate_ = QDateTime::currentDateTime();
  updateDocumentSize();
}

PlaybackTimeline::~PlaybackTimeline() {
  if (scrollView_) scrollView_->removeEventFilter(this);
}

// Does not resize the document, so set the start before the end, whose setter does.
void PlaybackTimeline::setStartDate(const QDateTime& d) { startDate_ = d; }
void PlaybackTimeline::setEndDate(const QDateTime& d) {
  endDate_ = d;
  updateDocumentSize();
}

double PlaybackTimeline::totalTimeInterval() const {
  if (!startDate_.isValid() || !endDate_.isValid()) return 0;
  return double(startDate_.secsTo(endDate_));
}

// A document position, label column included: at 60 seconds per point, 00:30 on a day that starts
// at 00:00 lies 1800 / 60 = 30 points right of the column.
double PlaybackTimeline::xForDate(const QDateTime& t) const {
  return double(startDate_.msecsTo(t)) / 1000.0 / timePerPoint_ + kLabelWidth;
}

// The inverse of xForDate, rounded to the millisecond. An x inside the label column of an
// unscrolled view gives a time before the start, so the mouse handlers check x first.
QDateTime PlaybackTimeline::dateForX(double x) const {
  return startDate_.addMSecs(qint64(std::llround((x - kLabelWidth) * timePerPoint_ * 1000.0)));
}

double PlaybackTimeline::offset() const { return scrollView_->horizontalScrollBar()->value(); }
double PlaybackTimeline::visibleWidth() const { return scrollView_->viewport()->width(); }

void PlaybackTimeline::updateDocumentSize() {
  const int w = int(std::ceil(totalTimeInterval() / timePerPoint_ + kLabelWidth));
  const int h = std::max(kScrollerWidth * 2, scrollView_->height() - kScrollerWidth);
  resize(w, h);
}

QColor PlaybackTimeline::colorForRecordType(int type) {
  switch (type) {
    case QXRecordTypeManual:
      return QColor(163, 201, 74);
    case QXRecordTypeAlarm:
      return QColor(244, 104, 66);
    default:
      return QColor(60, 191, 252);
  }
}

// The zoom-out limit, at which the range just fills the area beside the labels: 86399 seconds over
// 864 points is about 100 seconds per point.
std::optional<double> PlaybackTimeline::maxTimePerPoint() const {
  // A view no wider than the label column has no time area to fit the day in.
  const double area = visibleWidth() - kLabelWidth;
  if (area <= 0) return std::nullopt;
  return totalTimeInterval() / area;
}

// Picks gaps in points that stand for round times: 30 seconds per point gives hour marks 120 apart
// with half-hour ticks, 10 gives half-hour marks 180 apart with ten-minute ticks, 5 gives
// ten-minute marks 120 apart, and 2 gives five-minute marks 150 apart. hourThreshold is 20 from
// the wheel and 16 from a resize.
void PlaybackTimeline::chooseMarks(double tpp, double hourThreshold) {
  if (tpp > hourThreshold) {
    markGap_ = 3600 / tpp;
    subMarkGap_ = markGap_ / 2;
    markFormat_ = QStringLiteral("H");
  } else if (tpp > 8) {
    markGap_ = 1800 / tpp;
    subMarkGap_ = markGap_ / 3;
    markFormat_ = QStringLiteral("HH:mm");
  } else {
    markGap_ = (tpp > 4 ? 600 : 300) / tpp;
    subMarkGap_ = markGap_ / 5;
    markFormat_ = QStringLiteral("HH:mm:ss");
  }
}

void PlaybackTimeline::zoomBy(double deltaY, double mouseX) {
  mouseDate_.reset();
  const std::optional<double> ceiling = maxTimePerPoint();
  if (!ceiling) return;
  const double old = timePerPoint_;
  // A deltaY of 10 changes the scale by a quarter, say from 40 to 50 seconds per point. The outer
  // max wins, so the result is 2 or more even when the limit is lower.
  const double next = std::max(2.0, std::min(old + old * deltaY / 40.0, *ceiling));
  if (next == old) return;
  const double oldOffset = offset();
  timePerPoint_ = next;
  chooseMarks(next, 20);
  // Comes before the scroll: the scroll bar's range has to fit the new width, or setValue would
  // clamp to the old one.
  updateDocumentSize();
  // Keeps the time under the pointer in place: a time 500 points right of the labels moves to 400
  // when the scale goes from 40 to 50, so the offset drops by 100.
  const double newOffset = oldOffset + (old / next - 1) * (mouseX - kLabelWidth);
  scrollView_->horizontalScrollBar()->setValue(int(std::lround(newOffset)));
  update();
}

void PlaybackTimeline::windowWidthChanged(double oldWidth, double newWidth) {
  if (oldWidth <= 0 || std::fabs(newWidth - oldWidth) < 0.00001) return;
  const std::optional<double> ceiling = maxTimePerPoint();
  if (!ceiling) return;
  const double next = std::max(2.0, std::min(timePerPoint_ * newWidth / oldWidth, *ceiling));
  if (next == timePerPoint_) return;
  timePerPoint_ = next;
  chooseMarks(next, 16);
  updateDocumentSize();
}

bool PlaybackTimeline::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scrollView_ && event->type() == QEvent::Resize) {
    const auto* r = static_cast<QResizeEvent*>(event);
    const int w = r->size().width();
    // The first resize just records a width, as there is none to compare with.
    if (lastWindowWidth_ >= 0) windowWidthChanged(lastWindowWidth_, w);
    lastWindowWidth_ = w;
    updateDocumentSize();
  }
  return QWidget::eventFilter(watched, event);
}

void PlaybackTimeline::paintEvent(QPaintEvent* event) {
  QPainter g(this);
  const QRect dirty = event->rect();
  const double off = offset();
  const double left = off + kLabelWidth, right = off + visibleWidth();
  const double W = width(), H = height();
  const int n = dataSource_ ? dataSource_->numberOfTracksOfPlaybackTimeline(this) : 4;
  const double h = n > 0 ? (H - kHeaderHeight) / n : 0;

  g.fillRect(dirty, grey(0.2));
  g.fillRect(QRectF(left, kHeaderHeight, W, H), grey(0.35));

  for (int i = 0; i < n && dataSource_; ++i) {
    const QXChannelPtr c = dataSource_->bindingChannelOfPlaybackTimeline(this, i);
    if (!c) continue;
    for (const QXRecordFilePtr& f : c->recordFilesNeed()) {
      const QDateTime s = f->startDate().date(), e = f->endDate().date();
      if (!s.isValid() || !e.isValid()) continue;
      double x0 = xForDate(s);
      // The width comes from the duration; the end date is only checked for validity.
      double w = double(f->duration()) / timePerPoint_;
      if (x0 + w < left) continue;
      // A block that began left of the visible time area is cut there, its width reduced by the
      // same amount.
      if (x0 < left) {
        w -= left - x0;
        x0 = left;
      }
      if (x0 > dirty.right() + 1 || x0 + w < dirty.left()) continue;
      g.fillRect(QRectF(x0, i * h + 25, w, h - 5), colorForRecordType(f->type()));
    }
  }

  g.setPen(QPen(Qt::black, 1));
  g.drawLine(QPointF(left, 0), QPointF(left, H));
  QFont small = font();
  small.setPixelSize(10);
  g.setFont(small);
  // Hour marks: only those in the visible and dirty part.
  const double firstMark = markGap_ > 0 ? std::max(0.0, std::floor((std::max(left, double(dirty.left())) - 80 - 30) / markGap_)) : 0;
  for (double k = firstMark; markGap_ > 0; ++k) {
    const double x = kLabelWidth + k * markGap_;
    // A mark's text reaches 25 points to each side, so marks up to 30 past the dirty area are
    // still drawn.
    if (x >= right || x > dirty.right() + 30) break;
    if (k == 0 || x < left) continue;
    const double xr = std::round(x);
    g.setPen(QPen(Qt::black, 1));
    g.drawLine(QPointF(xr, kHeaderHeight), QPointF(xr, H));
    // Rounds to the nearest ten seconds, so a computed 1799.6 reads as 1800 and not as one second
    // less.
    const qint64 s = (qint64((x - kLabelWidth) * timePerPoint_ + 5) / 10) * 10;
    g.setPen(grey(0.6));
    g.drawText(QRectF(x - 25, 5, 50, 10), Qt::AlignCenter, startDate_.addSecs(s).toString(markFormat_));
  }
  g.setPen(QPen(Qt::black, 1));
  for (int i = 0; i <= n; ++i) {
    const double y = std::round(kHeaderHeight + i * h);
    g.drawLine(QPointF(std::max(0, dirty.left()), y), QPointF(std::min(W, double(dirty.right() + 1)), y));
  }
  if (subMarkGap_ > 0) {
    const double first = std::max(0.0, std::floor((dirty.left() - kLabelWidth) / subMarkGap_));
    for (double k = first;; ++k) {
      const double x = kLabelWidth + k * subMarkGap_;
      if (x >= W || x > dirty.right() + 1) break;
      g.drawLine(QPointF(x, 17), QPointF(x, 20));
    }
  }

  // The label column covers whatever scrolled under it.
  g.fillRect(QRectF(off, 0, kLabelWidth, H), grey(0.2));
  g.setPen(QPen(Qt::black, 1));
  g.drawLine(QPointF(left, 0), QPointF(left, H));
  QFont bold = small;
  bold.setBold(true);
  g.setFont(bold);
  g.setPen(Qt::green);
  g.drawText(QRectF(off + 4, 5, 72, 10), Qt::AlignCenter, currentDate_.toString(QStringLiteral("MM-dd-yyyy")));
  g.setFont(small);
  g.setPen(grey(0.6));
  for (int i = 0; i < n; ++i) {
    const QRectF r = QRectF(off, kHeaderHeight + i * h, kLabelWidth, h).adjusted(10, (h - 15) / 2, -10, -(h - 15) / 2);
    g.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, trackLabel(i));
  }
  g.setFont(bold);
  drawTimeBox(g, currentDate_, Qt::green, left, right);
  if (mouseDate_) drawTimeBox(g, *mouseDate_, Qt::yellow, left, right);
}

void PlaybackTimeline::drawTimeBox(QPainter& g, const QDateTime& t, const QColor& color, double left, double right) {
  const double xc = xForDate(t);
  if (!(left < xc && xc < right)) return;
  // In the right half of the view the box goes to the left of its line, so it stays in sight: with
  // left 100 and right 500, a line at 350 has its box from 300 to 350.
  const double bx = xc - left > (right - left) / 2 ? xc - 50 : xc;
  QColor fill = color;
  fill.setAlphaF(0.2f);
  g.fillRect(QRectF(bx, 3, 50, 14), fill);
  g.setPen(QPen(color, 1));
  g.drawLine(QPointF(xc, 0), QPointF(xc, height()));
  g.drawText(QRectF(bx, 4, 50, 13), Qt::AlignCenter, t.toString(QStringLiteral("HH:mm:ss")));
}

void PlaybackTimeline::wheelEvent(QWheelEvent* event) {
  const QPoint d = event->angleDelta();
  // 120 units of a wheel notch make 10 of the zoom's units; up zooms out.
  if (std::abs(d.x()) > std::abs(d.y())) {
    mouseDate_.reset();
    // The base handler ignores the event, so it goes on to the scroll area, which scrolls.
    QWidget::wheelEvent(event);
    return;
  }
  zoomBy(double(d.y()) / 12.0, event->position().x());
  event->accept();
}

void PlaybackTimeline::mousePressEvent(QMouseEvent* event) {
  const double x = event->position().x();
  if (event->button() != Qt::LeftButton || x < offset() + kLabelWidth) return;
  // The delegate hears of the seek twice, first with the old time and then with the new.
  if (delegate_) delegate_->playbackTimelineWillSeekedToDate(this, currentDate_);
  currentDate_ = dateForX(x);
  mouseDate_.reset();
  update();
  if (delegate_) delegate_->playbackTimelineDidSeekedToDate(this, currentDate_);
}

void PlaybackTimeline::mouseMoveEvent(QMouseEvent* event) {
  const double x = event->position().x();
  if (x >= offset() + kLabelWidth) {
    mouseDate_ = dateForX(x);
  } else {
    mouseDate_.reset();
  }
  update();
}

void PlaybackTimeline::leaveEvent(QEvent*) {
  mouseDate_.reset();
  update();
}

namespace {

// The track label's font and the width its text may take.
QFont trackLabelFont(const QFont& base) {
  QFont small = base;
  small.setPixelSize(10);
  return small;
}
// The same 10 that paintEvent trims from each side of the label; the two have to agree.
constexpr int kTrackLabelMargin = 10;

}  // namespace

// Channel numbers start at 1 here: index 0 on a device named A reads "A CH01". An IPC shows its
// name alone.
QString PlaybackTimeline::fullTrackLabel(int i) const {
  const QXChannelPtr c = dataSource_ ? dataSource_->bindingChannelOfPlaybackTimeline(const_cast<PlaybackTimeline*>(this), i) : nullptr;
  if (!c) return QStringLiteral("No Channel");
  const QXDevicePtr d = c->device();
  const QString name = d ? d->name() : QString();
  return d && d->isIPC() ? name : QString::asprintf("%s CH%02d", name.toUtf8().constData(), c->index() + 1);
}

QString PlaybackTimeline::trackLabel(int i) const {
  const QFontMetrics fm(trackLabelFont(font()));
  const int room = int(kLabelWidth) - 2 * kTrackLabelMargin;
  const QString full = fullTrackLabel(i);
  if (fm.horizontalAdvance(full) <= room) return full;
  // The channel tells the tracks of one recorder apart: only the name gives way.
  const QXChannelPtr c = dataSource_ ? dataSource_->bindingChannelOfPlaybackTimeline(const_cast<PlaybackTimeline*>(this), i) : nullptr;
  const QXDevicePtr d = c ? c->device() : nullptr;
  if (!d || d->isIPC()) return fm.elidedText(full, Qt::ElideRight, room);
  const QString channel = QString::asprintf(" CH%02d", c->index() + 1);
  // The room left for the name is what the channel part does not take, and never below zero.
  return fm.elidedText(d->name(), Qt::ElideRight, std::max(0, room - fm.horizontalAdvance(channel))) + channel;
}

bool PlaybackTimeline::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const double off = offset();
    const int n = dataSource_ ? dataSource_->numberOfTracksOfPlaybackTimeline(this) : 0;
    const double h = n > 0 ? (height() - kHeaderHeight) / n : 0;
    const QPointF p = help->pos();
    if (n > 0 && p.x() >= off && p.x() < off + kLabelWidth && p.y() >= kHeaderHeight) {
      // Capped at the last track, for a pointer on the bottom edge.
      const int i = std::min(n - 1, int((p.y() - kHeaderHeight) / h));
      // Only a shortened label gets a tooltip.
      if (trackLabel(i) != fullTrackLabel(i)) {
        QToolTip::showText(help->globalPos(), fullTrackLabel(i), this);
        return true;
      }
    }
    QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}
