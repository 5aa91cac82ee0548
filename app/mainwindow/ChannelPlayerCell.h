#pragma once
// What a live-view cell and a playback cell share: "Drag channel here"
// while empty, the channel's video, a bar along the top edge with the
// channel's title and state and buttons set from the right, the selection
// or drag border around the video, and taps, double clicks and the menu
// handed to the subclass's delegate.
//
// The video view is made with the cell's first picture, so an idle grid
// holds no GL surfaces. It is a native window, which nothing of the cell can
// paint over: it sits below the bar and inside the border.
//
// Thread use: GUI thread only; pictures come from media threads and are
// moved to the GUI thread by the render observer.
#include <QColor>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "ElidedLabel.h"
#include "QXDevice.h"

class ChannelRenderObserver;
class OpenDisplay;

class ChannelPlayerCell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBarHeight = 25;
  // The selection or drag border, kept clear of the video.
  static constexpr int kBorderWidth = 2;

  ~ChannelPlayerCell() override;

  const QXChannelPtr& channel() const { return channel_; }
  bool available() const { return bool(channel_); }
  int index() const { return index_; }

  void setIsSelected(bool selected);
  bool isSelected() const { return isSelected_; }
  void refreshSelectionBorder();
  // A drag over the cell: the highlight colour until the next refresh.
  void setHighlightBorder(const QColor& color);
  QColor borderColor() const { return border_; }

  // What the cell shows, for the page and its tests; the video view is null
  // until the first picture comes, and hidden while there is none.
  OpenDisplay* contentView() const { return display_; }
  QString statusText() const;
  // Pictures drawn in the cell; 0 before its first.
  uint64_t framesDrawn() const;
  QString tipText() const;
  bool barVisible() const;
  const ChannelRenderObserver& renderObserver() const { return *observer_; }

 protected:
  // The tip ends tipRightMargin pixels short of the right edge, clear of
  // the buttons.
  ChannelPlayerCell(int index, const QString& cellName, const QString& barName, int tipRightMargin,
                    QWidget* parent);

  // The next bar button, right to left; it shows `pressed` while held.
  // Icon-only: tip is its tooltip and accessible name.
  QToolButton* addBarButton(const QString& image, const QString& pressed, const QString& name, const QString& tip);
  // Drops the old channel's connections and picture and takes the new one;
  // a redraw already queued for the old channel finds the observer unbound.
  void rebind(const QXChannelPtr& channel);
  // The empty cell: no bar, no picture, "Drag channel here".
  void showEmpty();
  // No picture: the video view is hidden until the next one comes.
  void clearVideo();
  // The device's name, with the channel for a recorder.
  QString channelTitle() const;
  void layoutSubviews();
  // Below the bar: the video's black background.
  QRect videoRect() const;
  // The video view: the background but the border.
  QRect displayRect() const;
  // Places what a subclass adds to the bar besides the buttons.
  virtual void layoutBarExtras(int /*width*/) {}

  virtual bool hasDelegate() const = 0;
  // Called only while hasDelegate().
  virtual std::optional<QColor> delegateSelectionBorderColor() = 0;
  virtual void delegateTapped() = 0;
  virtual void delegateDoubleClicked() = 0;
  virtual std::unique_ptr<QMenu> delegateMenu() = 0;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

  QXChannelPtr channel_;
  QList<QMetaObject::Connection> connections_;
  OpenDisplay* display_ = nullptr;
  std::unique_ptr<ChannelRenderObserver> observer_;
  QWidget* bar_ = nullptr;
  ElidedLabel* tipLabel_ = nullptr;  // the title; a long one ends in an ellipsis

 private:
  // The redraw of a new picture: makes the video view first if needed.
  void showPicture(QXChannel* channel);

  int index_;
  int tipRightMargin_;
  bool isSelected_ = false;
  QColor border_ = Qt::transparent;
  QLabel* statusLabel_ = nullptr;
  std::vector<QToolButton*> barButtons_;
  QWidget* borderOverlay_ = nullptr;
};
