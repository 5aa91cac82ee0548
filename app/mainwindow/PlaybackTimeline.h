#pragma once
// The 24-hour timeline under the playback grid: one track per playback
// cell with the found recordings as bars in their record-type colours,
// hour marks that follow the zoom, the current playing time (green) and
// the time under the mouse (yellow). A click sets the current time and
// tells the delegate; the vertical wheel zooms about the mouse, the
// horizontal wheel scrolls. It lives in its own QScrollArea (scrollView());
// the 80-point label column stays at the visible left edge, so only the
// exposed rectangle is painted even at 2 s per point (43,280 points wide).
//
// Thread use: GUI thread only.
#include <QDateTime>
#include <QScrollArea>
#include <QWidget>

#include <optional>

#include "QXDevice.h"

class PlaybackTimeline;

class PlaybackTimelineDataSource {
 public:
  virtual ~PlaybackTimelineDataSource() = default;
  virtual int numberOfTracksOfPlaybackTimeline(PlaybackTimeline*) = 0;
  virtual QXChannelPtr bindingChannelOfPlaybackTimeline(PlaybackTimeline*, int track) = 0;
};

class PlaybackTimelineDelegate {
 public:
  virtual ~PlaybackTimelineDelegate() = default;
  virtual void playbackTimelineWillSeekedToDate(PlaybackTimeline*, const QDateTime&) {}
  virtual void playbackTimelineDidSeekedToDate(PlaybackTimeline*, const QDateTime&) {}
};

class PlaybackTimeline : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kLabelWidth = 80;
  static constexpr double kHeaderHeight = 20;
  static constexpr int kScrollerWidth = 15;

  explicit PlaybackTimeline(QWidget* parent = nullptr);
  ~PlaybackTimeline() override;

  // The scroll area holding the timeline; put it in a layout.
  QScrollArea* scrollView() const { return scrollView_; }
  void setDataSource(PlaybackTimelineDataSource* d) { dataSource_ = d; }
  void setDelegate(PlaybackTimelineDelegate* d) { delegate_ = d; }

  QDateTime startDate() const { return startDate_; }
  QDateTime endDate() const { return endDate_; }
  QDateTime currentDate() const { return currentDate_; }
  std::optional<QDateTime> mouseDate() const { return mouseDate_; }
  void setStartDate(const QDateTime& d);
  void setEndDate(const QDateTime& d);
  void setCurrentDate(const QDateTime& d) { currentDate_ = d; }
  double timePerPoint() const { return timePerPoint_; }
  double markGap() const { return markGap_; }
  double subMarkGap() const { return subMarkGap_; }
  QString markFormat() const { return markFormat_; }
  double totalTimeInterval() const;

  // x of a time and the time of an x, in the timeline's own points.
  double xForDate(const QDateTime& t) const;
  QDateTime dateForX(double x) const;
  // The horizontal scroll offset and the visible width of the scroll view.
  double offset() const;
  double visibleWidth() const;
  // The zoom by a vertical wheel movement (40 units: 100 %) about x.
  void zoomBy(double deltaY, double mouseX);
  // The marks for a scale; threshold 20 for the wheel, 16 for a resize.
  void chooseMarks(double tpp, double hourThreshold);
  // The window around the timeline changed its width from old to new.
  void windowWidthChanged(double oldWidth, double newWidth);
  // The colour of a record type's bar.
  static QColor colorForRecordType(int type);
  void updateDocumentSize();
  // The label of track i as drawn: the device's name, cut to fit, and for
  // a recorder the channel ("CH%02d"), which is never cut; fullTrackLabel
  // is the same uncut (its tooltip).
  QString trackLabel(int i) const;
  QString fullTrackLabel(int i) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void drawTimeBox(QPainter& g, const QDateTime& t, const QColor& color, double left, double right);
  // The largest scale that still fits the whole day, or none when the view is too narrow to tell.
  std::optional<double> maxTimePerPoint() const;

  QScrollArea* scrollView_ = nullptr;
  PlaybackTimelineDataSource* dataSource_ = nullptr;
  PlaybackTimelineDelegate* delegate_ = nullptr;
  QDateTime startDate_, endDate_, currentDate_;
  std::optional<QDateTime> mouseDate_;
  double timePerPoint_ = 60, markGap_ = 60, subMarkGap_ = 30;
  QString markFormat_ = QStringLiteral("H");
  int lastWindowWidth_ = -1;
};
