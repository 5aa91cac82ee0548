#pragma once
// One cell of the live-view grid: the bound channel's live video, a bar with
// its title and state, stop, snapshot and record buttons and a motion icon;
// "Drag channel here" while empty. It follows its channel by itself (status
// changes, motion, new pictures through the redraw contract, at most one
// redraw waiting) and hands clicks, buttons and its menu to its delegate.
//
// Thread use: GUI thread only; the channel's picture and motion signals
// come from media and event threads and are moved to the GUI thread.
#include <QColor>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>

#include "QXDevice.h"

class ChannelRenderObserver;
class OpenDisplay;
class PreviewPlayerCell;

class PreviewPlayerCellDelegate {
 public:
  virtual ~PreviewPlayerCellDelegate() = default;
  virtual std::unique_ptr<QMenu> menuForPreviewPlayerCell(PreviewPlayerCell*) { return nullptr; }
  virtual std::optional<QColor> previewPlayerCellSelectionBorderColor() { return std::nullopt; }
  virtual void previewPlayerCellTaped(PreviewPlayerCell*) {}
  virtual void previewPlayerCellDoubleClicked(PreviewPlayerCell*) {}
  virtual void previewPlayerCellStopButtonClicked(PreviewPlayerCell*) {}
  virtual void previewPlayerCellRecordButtonClicked(PreviewPlayerCell*) {}
  virtual void previewPlayerCellCaptureButtonClicked(PreviewPlayerCell*) {}
};

class PreviewPlayerCell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBarHeight = 25;

  explicit PreviewPlayerCell(int index, QWidget* parent = nullptr);
  ~PreviewPlayerCell() override;

  void setChannel(const QXChannelPtr& channel);
  const QXChannelPtr& channel() const { return channel_; }
  bool available() const { return bool(channel_); }
  int index() const { return index_; }

  void setDelegate(PreviewPlayerCellDelegate* d) { delegate_ = d; }
  void updateCellStauts();
  void setIsSelected(bool selected);
  bool isSelected() const { return isSelected_; }
  void refreshSelectionBorder();
  // A drag over the cell: the highlight colour until the next refresh.
  void setHighlightBorder(const QColor& color);
  QColor borderColor() const { return border_; }
  void setShowRecordStatus(bool recording);
  bool showsRecordStatus() const { return recordShown_; }

  // The button actions, as a click sends them.
  void btnStopClicked();
  void btnRecordClicked();
  void btnCaptureClicked();

  // What the cell shows, for the page and its tests.
  OpenDisplay* contentView() const { return display_; }
  QString statusText() const;
  QString tipText() const;
  bool barVisible() const;
  bool motionVisible() const;
  QToolButton* stopButton() const { return btnStop_; }
  QToolButton* snapButton() const { return btnSnap_; }
  QToolButton* recordButton() const { return btnRecord_; }
  const ChannelRenderObserver& renderObserver() const { return *observer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void assembleContentView();
  void layoutSubviews();
  void showMotion();

  int index_;
  bool isSelected_ = false;
  bool recordShown_ = false;
  QColor border_ = Qt::transparent;
  PreviewPlayerCellDelegate* delegate_ = nullptr;
  QXChannelPtr channel_;
  QList<QMetaObject::Connection> connections_;

  QLabel* statusLabel_ = nullptr;
  OpenDisplay* display_ = nullptr;
  QWidget* controlBarView_ = nullptr;
  QLabel* controlBarTipLabel_ = nullptr;
  QToolButton* btnStop_ = nullptr;
  QToolButton* btnSnap_ = nullptr;
  QToolButton* btnRecord_ = nullptr;
  QLabel* motionImage_ = nullptr;
  QWidget* borderOverlay_ = nullptr;
  std::unique_ptr<ChannelRenderObserver> observer_;
};
