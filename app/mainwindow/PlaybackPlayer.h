/*
 * Declares the grid widget and the interface through which it reports to a delegate.
 * PlaybackPlayer is itself the delegate of its cells: what a cell reports either changes the
 * player's own state, as a tap or a double click does, or goes on to PlaybackPlayerDelegate with
 * the player added as first argument. Selection, full screen and the drag target are the state
 * shared between the mouse, drag and layout code.
 */
#pragma once
// The 2 x 2 playback grid: four cells with a 1-point gap, one selected, the
// selected cell alone over the whole grid in full screen, and channel drops
// from the device list (the grid's payload type) handed to the delegate.
//
// Thread use: GUI thread only.
#include <QWidget>

#include <array>
#include <limits>
#include <vector>

#include "ChannelDropPayload.h"
#include "PlaybackPlayerCell.h"

class PlaybackPlayer;

// Each callback has a default that does nothing or returns null, so an implementer overrides just
// what it needs.
class PlaybackPlayerDelegate {
 public:
  virtual ~PlaybackPlayerDelegate() = default;
  virtual void playbackPlayerWillSelectCell(PlaybackPlayer*, PlaybackPlayerCell*) {}
  virtual void playbackPlayerDidSelectCell(PlaybackPlayer*, PlaybackPlayerCell*) {}
  virtual void playbackPlayerDownloadButtonClickedAtCell(PlaybackPlayer*, PlaybackPlayerCell*) {}
  virtual void playbackPlayerCaptureButtonClickedAtCell(PlaybackPlayer*, PlaybackPlayerCell*) {}
  virtual void playbackPlayerCloseButtonClickedAtCell(PlaybackPlayer*, PlaybackPlayerCell*) {}
  virtual void playbackPlayerDidDropChannels(PlaybackPlayer*, const std::vector<ChannelDropPayload::Reference>&,
                                             PlaybackPlayerCell*) {}
  virtual std::unique_ptr<QMenu> playbackPlayerMenuForCell(PlaybackPlayer*, PlaybackPlayerCell*) { return nullptr; }
};

class PlaybackPlayer : public QWidget, public PlaybackPlayerCellDelegate {
  Q_OBJECT
 public:
  static constexpr int kCellGap = 1;
  static constexpr int kCellsCount = 4;
  // Far above any cell index, so the range checks in dragMoveEvent and dropEvent turn it away.
  static constexpr int kNoTarget = std::numeric_limits<int>::max();

  explicit PlaybackPlayer(QWidget* parent = nullptr);
  ~PlaybackPlayer() override;

  // Not owned: a delegate that goes away before the player has to be replaced with null first.
  void setDelegate(PlaybackPlayerDelegate* d) { delegate_ = d; }
  void updateCellsLayout();
  void enterFullScreen();
  void exitFullScreen();
  bool isFullScreen() const { return fullScreen_; }
  void setSelectedCell(PlaybackPlayerCell* cell);
  PlaybackPlayerCell* selectedCell() const { return selected_; }
  // Gives -1 with nothing selected; in full screen this is also the drop target, and a drop on -1
  // is ignored.
  int selectedIndex() const { return selected_ ? selected_->index() : -1; }
  const std::vector<PlaybackPlayerCell*>& allCells() const { return cells_; }
  PlaybackPlayerCell* cellAtIndex(int i) const { return i >= 0 && i < int(cells_.size()) ? cells_[size_t(i)] : nullptr; }
  int dragTargetCellIndex() const { return dragTarget_; }
  // The cell a drop at p points at: the nearest one, spare pixels and gaps included.
  int targetCellAt(const QPoint& p) const;

  // PlaybackPlayerCellDelegate
  std::optional<QColor> playbackPlayerCellSelectionBorderColor() override;
  void playbackPlayerCellTaped(PlaybackPlayerCell* cell) override;
  void playbackPlayerCellDoubleClicked(PlaybackPlayerCell* cell) override;
  void playbackPlayerCellDownloadButtonClicked(PlaybackPlayerCell* cell) override;
  void playbackPlayerCellCaptureButtonClicked(PlaybackPlayerCell* cell) override;
  void playbackPlayerCellCloseButtonClicked(PlaybackPlayerCell* cell) override;
  std::unique_ptr<QMenu> menuForPlaybackPlayerCell(PlaybackPlayerCell* cell) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void refreshBorders();

  PlaybackPlayerDelegate* delegate_ = nullptr;
  QWidget* contentView_ = nullptr;
  // Owned by contentView_ as child widgets; the index in the vector is 2 * row + column, with row
  // 0 on top.
  std::vector<PlaybackPlayerCell*> cells_;
  PlaybackPlayerCell* selected_ = nullptr;
  bool fullScreen_ = false;
  int dragTarget_ = kNoTarget;
  // Cell size without the spare pixel, kept for targetCellAt.
  int cellWidth_ = 0, cellHeight_ = 0;
};
