#pragma once
// One cell of the playback grid: the bound channel's playback picture, a bar
// with its title and state and the download, snapshot and close buttons;
// "Drag channel here" while empty. It draws only while the channel's
// playback is open (at most one redraw waiting) and hands clicks, buttons
// and its menu to its delegate.
//
// Thread use: GUI thread only; pictures come from media threads and are
// moved to the GUI thread by the render observer.
#include <QColor>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>

#include "QXDevice.h"

class ChannelRenderObserver;
class OpenDisplay;
class PlaybackPlayerCell;

class PlaybackPlayerCellDelegate {
 public:
  virtual ~PlaybackPlayerCellDelegate() = default;
  virtual std::optional<QColor> playbackPlayerCellSelectionBorderColor() { return std::nullopt; }
  virtual void playbackPlayerCellTaped(PlaybackPlayerCell*) {}
  virtual void playbackPlayerCellDoubleClicked(PlaybackPlayerCell*) {}
  virtual void playbackPlayerCellDownloadButtonClicked(PlaybackPlayerCell*) {}
  virtual void playbackPlayerCellCaptureButtonClicked(PlaybackPlayerCell*) {}
  virtual void playbackPlayerCellCloseButtonClicked(PlaybackPlayerCell*) {}
  virtual std::unique_ptr<QMenu> menuForPlaybackPlayerCell(PlaybackPlayerCell*) { return nullptr; }
};

class PlaybackPlayerCell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBarHeight = 25;

  explicit PlaybackPlayerCell(int index, QWidget* parent = nullptr);
  ~PlaybackPlayerCell() override;

  void setChannel(const QXChannelPtr& channel);
  const QXChannelPtr& channel() const { return channel_; }
  bool available() const { return bool(channel_); }
  int index() const { return index_; }
  void setDelegate(PlaybackPlayerCellDelegate* d) { delegate_ = d; }

  void updateCellStauts();
  // The device failed the last record search of the channel: the tip says
  // so while nothing plays. A new channel clears it.
  void setSearchFailed(bool failed);
  bool searchFailed() const { return searchFailed_; }
  void setIsSelected(bool selected);
  bool isSelected() const { return isSelected_; }
  void refreshSelectionBorder();
  void setHighlightBorder(const QColor& color);
  QColor borderColor() const { return border_; }

  void btnDownloadClicked();
  void btnCaptureClicked();
  void btnCloseClicked();

  OpenDisplay* contentView() const { return display_; }
  QString statusText() const;
  QString tipText() const;
  bool barVisible() const;
  QToolButton* closeButton() const { return btnClose_; }
  QToolButton* snapButton() const { return btnSnap_; }
  QToolButton* downloadButton() const { return btnDownload_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void layoutSubviews();

  int index_;
  bool isSelected_ = false;
  bool searchFailed_ = false;
  QColor border_ = Qt::transparent;
  PlaybackPlayerCellDelegate* delegate_ = nullptr;
  QXChannelPtr channel_;
  QMetaObject::Connection statusConnection_;

  QLabel* statusLabel_ = nullptr;
  OpenDisplay* display_ = nullptr;
  QWidget* controlView_ = nullptr;
  QLabel* tipLabel_ = nullptr;
  QToolButton* btnClose_ = nullptr;
  QToolButton* btnSnap_ = nullptr;
  QToolButton* btnDownload_ = nullptr;
  QWidget* borderOverlay_ = nullptr;
  std::unique_ptr<ChannelRenderObserver> observer_;
};
