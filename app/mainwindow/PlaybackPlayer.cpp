/*
 * Lays out the four playback cells and routes what happens in them to the player's delegate.
 * updateCellsLayout creates the cells on its first run, in the constructor, and from then on
 * places them on each resize and each full-screen change. Cells report to the player, which
 * handles selection and full screen itself and passes button clicks and menu requests on. A drag
 * keeps its target in dragTarget_, which dragMoveEvent sets and dropEvent reads and resets.
 */
#include "PlaybackPlayer.h"

#include <QDragEnterEvent>
#include <QMimeData>

PlaybackPlayer::PlaybackPlayer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PlaybackPlayer"));
  contentView_ = new QWidget(this);
  contentView_->setAutoFillBackground(true);
  QPalette p = contentView_->palette();
  p.setColor(QPalette::Window, Qt::black);
  contentView_->setPalette(p);
  setAcceptDrops(true);
  updateCellsLayout();
}

// The cells are children of contentView_ and are deleted after this body by the QWidget
// destructor; with their delegate cleared they can't call into a half-destroyed player.
PlaybackPlayer::~PlaybackPlayer() {
  delegate_ = nullptr;
  for (auto* c : cells_) c->setDelegate(nullptr);
}

void PlaybackPlayer::resizeEvent(QResizeEvent*) { updateCellsLayout(); }

void PlaybackPlayer::updateCellsLayout() {
  if (cells_.size() != size_t(kCellsCount)) {
    for (auto* c : cells_) delete c;
    cells_.clear();
    for (int i = 0; i < kCellsCount; ++i) {
      auto* c = new PlaybackPlayerCell(i, contentView_);
      c->setDelegate(this);
      cells_.push_back(c);
    }
    // The member is set directly, so the delegate hears nothing of this first selection.
    selected_ = cells_[0];
    selected_->setIsSelected(true);
  }
  const int W = width(), H = height();
  cellWidth_ = (W - kCellGap) / 2;
  cellHeight_ = (H - kCellGap) / 2;
  contentView_->setGeometry(rect());
  // Halving can leave one spare pixel each way: at 800 x 600 the cells are 399 x 299, and the left
  // column becomes 400 wide and the bottom row 300 high. The right column then starts at 401 and
  // ends at 800.
  const int spareW = W - (2 * cellWidth_ + kCellGap), spareH = H - (2 * cellHeight_ + kCellGap);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      PlaybackPlayerCell* cell = cells_[size_t(2 * r + c)];
      // Rows counted from the bottom get the spare rows first.
      const int k = 1 - r;
      const int x = c * (cellWidth_ + kCellGap) + std::min(c, spareW);
      const int w = c < spareW ? cellWidth_ + 1 : cellWidth_;
      const int yUp = k * (cellHeight_ + kCellGap) + std::min(k, spareH);
      const int h = k < spareH ? cellHeight_ + 1 : cellHeight_;
      cell->setGeometry(x, H - yUp - h, w, h);
      cell->show();
    }
  }
  // Runs after the normal placing, which showed all the cells, so leaving full screen needs just
  // another layout pass.
  if (fullScreen_ && selected_) {
    for (auto* c : cells_) c->setVisible(c == selected_);
    selected_->setGeometry(rect());
  }
}

void PlaybackPlayer::enterFullScreen() {
  if (fullScreen_) return;
  fullScreen_ = true;
  updateCellsLayout();
  // The border colour given to cells depends on fullScreen_, so the refresh follows the flag.
  if (selected_) selected_->refreshSelectionBorder();
}

void PlaybackPlayer::exitFullScreen() {
  if (!fullScreen_) return;
  fullScreen_ = false;
  updateCellsLayout();
  if (selected_) selected_->refreshSelectionBorder();
}

// During the first delegate call selectedCell() is still the old cell, during the second the new
// one. A null cell clears the selection.
void PlaybackPlayer::setSelectedCell(PlaybackPlayerCell* cell) {
  if (cell == selected_) return;
  if (delegate_) delegate_->playbackPlayerWillSelectCell(this, cell);
  if (selected_) selected_->setIsSelected(false);
  selected_ = cell;
  if (selected_) selected_->setIsSelected(true);
  if (delegate_) delegate_->playbackPlayerDidSelectCell(this, cell);
}

int PlaybackPlayer::targetCellAt(const QPoint& p) const {
  if (fullScreen_) return selectedIndex();
  if (cellWidth_ <= 0 || cellHeight_ <= 0) return kNoTarget;
  // Spare pixels and the right and bottom edges belong to the nearest cell.
  const int row = std::clamp(p.y() / cellHeight_, 0, 1);
  // At 800 wide, x = 799 gives 799 / 399 = 2, clamped to column 1.
  const int column = std::clamp(p.x() / cellWidth_, 0, 1);
  return 2 * row + column;
}

void PlaybackPlayer::refreshBorders() {
  for (auto* c : cells_) c->refreshSelectionBorder();
}

void PlaybackPlayer::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasFormat(QString::fromLatin1(ChannelDropPayload::kMimeType))) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void PlaybackPlayer::dragMoveEvent(QDragMoveEvent* event) {
  const auto refs = ChannelDropPayload::decode(event->mimeData());
  if (!refs) {
    event->ignore();
    return;
  }
  const int target = targetCellAt(event->position().toPoint());
  if (target != dragTarget_) {
    dragTarget_ = target;
    refreshBorders();
    if (target >= 0 && target < kCellsCount) {
      // One cell per channel, cut at the last cell: three channels on cell 2 light cells 2 and 3.
      const int last = std::min<int>(kCellsCount, target + int(refs->size())) - 1;
      for (int i = target; i <= last; ++i) cells_[size_t(i)]->setHighlightBorder(Qt::yellow);
    }
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void PlaybackPlayer::dragLeaveEvent(QDragLeaveEvent*) {
  dragTarget_ = kNoTarget;
  refreshBorders();
}

void PlaybackPlayer::dropEvent(QDropEvent* event) {
  const auto refs = ChannelDropPayload::decode(event->mimeData());
  const int target = dragTarget_;
  dragTarget_ = kNoTarget;
  refreshBorders();
  if (!refs || target < 0 || target >= kCellsCount) {
    event->ignore();
    return;
  }
  // The delegate gets the full list, even when it is longer than the row of cells left from the
  // target on.
  if (delegate_) delegate_->playbackPlayerDidDropChannels(this, *refs, cells_[size_t(target)]);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

std::optional<QColor> PlaybackPlayer::playbackPlayerCellSelectionBorderColor() {
  if (fullScreen_) return QColor(Qt::transparent);
  return QColor(0, 147, 223);
}

void PlaybackPlayer::playbackPlayerCellTaped(PlaybackPlayerCell* cell) {
  if (cell != selected_) setSelectedCell(cell);
}

void PlaybackPlayer::playbackPlayerCellDoubleClicked(PlaybackPlayerCell*) {
  if (fullScreen_) {
    exitFullScreen();
  } else {
    enterFullScreen();
  }
}

void PlaybackPlayer::playbackPlayerCellDownloadButtonClicked(PlaybackPlayerCell* cell) {
  if (delegate_) delegate_->playbackPlayerDownloadButtonClickedAtCell(this, cell);
}

void PlaybackPlayer::playbackPlayerCellCaptureButtonClicked(PlaybackPlayerCell* cell) {
  if (delegate_) delegate_->playbackPlayerCaptureButtonClickedAtCell(this, cell);
}

void PlaybackPlayer::playbackPlayerCellCloseButtonClicked(PlaybackPlayerCell* cell) {
  if (delegate_) delegate_->playbackPlayerCloseButtonClickedAtCell(this, cell);
}

std::unique_ptr<QMenu> PlaybackPlayer::menuForPlaybackPlayerCell(PlaybackPlayerCell* cell) {
  return delegate_ ? delegate_->playbackPlayerMenuForCell(this, cell) : nullptr;
}
