/*
 * Lays video cells out in pages on one wide child widget and shows a page by sliding that widget
 * sideways. The data source gives the cell count and the cells per page; reloadData turns them
 * into cells and updateCellsLayout places them. The selected cell decides which page a new layout
 * shows, so page changes and selection have to move together. Clicks, keys and dropped channels
 * are passed to the delegate, with the selection updated here.
 */
#include "PreviewPlayer.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <algorithm>
#include <cmath>

PreviewPlayer::PreviewPlayer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("previewPlayer"));
  setFocusPolicy(Qt::StrongFocus);
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("previewPlayerContent"));
  content_->setAutoFillBackground(true);
  QPalette pal = content_->palette();
  pal.setColor(QPalette::Window, Qt::black);
  content_->setPalette(pal);
  content_->setGeometry(rect());
  setAcceptDrops(true);
}

PreviewPlayer::~PreviewPlayer() {
  // The cells are children of content_, which is deleted only by the base class after this part of
  // the object is gone, so they must stop pointing here first.
  for (PreviewPlayerCell* c : cells_) c->setDelegate(nullptr);
}

int64_t PreviewPlayer::numberOfCells() const {
  return dataSource_ ? dataSource_->numberOfCellsInPreviewPlayer(const_cast<PreviewPlayer*>(this)) : 1;
}

int64_t PreviewPlayer::cellsPerPage() const {
  return dataSource_ ? dataSource_->numberOfCellsPerPageInPreviewPlayer(const_cast<PreviewPlayer*>(this)) : 1;
}

int64_t PreviewPlayer::numberOfPages() const {
  const int64_t per = std::max<int64_t>(1, cellsPerPage());
  // Rounds up: 10 cells at 4 per page give (10 + 3) / 4 = 3 pages. No cells give 0 pages, and
  // scrollToPage then refuses every number.
  return (numberOfCells() + per - 1) / per;
}

PreviewPlayerCell* PreviewPlayer::cellAtIndex(int64_t index) const {
  if (index < 0 || index >= int64_t(cells_.size())) return nullptr;
  return cells_[size_t(index)];
}

void PreviewPlayer::reloadData() {
  if (!dataSource_) return;
  const int64_t old = int64_t(cells_.size());
  const int64_t n = std::max<int64_t>(0, numberOfCells());
  // The selection moves to the first cell while the old one still exists, so the delegate is not
  // told about a cell already removed.
  if (selectedIndex() >= n && !cells_.empty()) setSelectedCell(cells_.front());
  while (int64_t(cells_.size()) > n) {
    PreviewPlayerCell* c = cells_.back();
    cells_.pop_back();
    // Reached when the count drops to zero and even the first cell goes.
    if (c == selected_) selected_ = nullptr;
    c->setChannel(nullptr);
    c->setDelegate(nullptr);
    c->hide();
    // Deletion waits for the event loop, so the cell is hidden and cut off from its channel and
    // delegate beforehand.
    c->deleteLater();
  }
  for (int64_t i = old; i < n; ++i) {
    auto* c = new PreviewPlayerCell(int(i), content_);
    c->setDelegate(this);
    c->show();
    cells_.push_back(c);
  }
  if (!selected_ && !cells_.empty()) setSelectedCell(cells_.front());
  // The border colour depends on the cells per page, which may have changed even if the selected
  // cell has not.
  if (selected_) selected_->refreshSelectionBorder();
  updateCellsLayout();
  for (PreviewPlayerCell* c : cells_) c->updateCellStauts();
}

// x is the distance from the left edge of the first page; content_ moves the other way to bring it
// into view.
void PreviewPlayer::moveContent(int x) { content_->move(-x, 0); }

void PreviewPlayer::updateCellsLayout() {
  const int64_t per = cellsPerPage();
  int rows = 1, columns = 1;
  if (per == 16) {
    rows = columns = 4;
  } else if (per == 9) {
    rows = columns = 3;
  } else if (per == 4) {
    rows = columns = 2;
  }
  numberOfRow_ = rows;
  numberOfColumn_ = columns;
  const int g = kCellGap;
  const int W = width(), H = height();
  cellWidth_ = std::max(0, (W - (columns - 1) * g) / columns);
  cellHeight_ = std::max(0, (H - (rows - 1) * g) / rows);
  const int64_t pages = numberOfPages();
  // The cap keeps the 64-bit product within int.
  content_->resize(int(std::min<int64_t>(pages * W, 1 << 24)), H);
  const int64_t perPage = int64_t(rows) * columns;
  // The page comes from the selection, not from currentPageIndex_: at 4 per page, selected cell 6
  // shows page 1. With nothing selected it is page 0.
  const int64_t q = selectedIndex() >= 0 && per > 0 ? selectedIndex() / per : 0;
  moveContent(int(q * W));
  // Pixels left over by the division go one each to the first columns and the lowest rows, so the
  // grid fills the page exactly. With a width of 641, 4 columns and a gap of 1, cells are 159 wide
  // with 2 pixels over: columns 0 and 1 become 160 wide, and the columns start at 0, 161, 322 and
  // 482.
  const int extraX = W - columns * cellWidth_ - (columns - 1) * g;
  const int extraY = H - rows * cellHeight_ - (rows - 1) * g;
  for (PreviewPlayerCell* c : cells_) {
    const int64_t i = c->index();
    const int64_t p = i / perPage;
    const int r = int((i % perPage) / columns);
    const int col = int(i % columns);
    const int b = rows - 1 - r;  // the row counted from the bottom
    const int x = int(p * W + col * (cellWidth_ + g)) + std::min(col, extraX);
    const int w = col < extraX ? cellWidth_ + 1 : cellWidth_;
    const int yUp = b * (cellHeight_ + g) + std::min(b, extraY);
    const int h = b < extraY ? cellHeight_ + 1 : cellHeight_;
    // Qt's y grows downwards: flip within the page height.
    c->setGeometry(x, H - yUp - h, w, h);
  }
  currentPageIndex_ = q;
}

void PreviewPlayer::resizeEvent(QResizeEvent*) { updateCellsLayout(); }

void PreviewPlayer::scrollToPage(int64_t page) {
  if (page < 0 || page >= numberOfPages()) return;
  moveContent(int(page * width()));
  // Set before the selection changes, so a delegate asking for the displayed cells during the
  // callbacks gets the new page.
  currentPageIndex_ = page;
  // Selecting the page's first cell also makes the next layout, after a resize for example, stay
  // on this page.
  setSelectedCell(cellAtIndex(page * cellsPerPage()));
  if (delegate_) delegate_->previewPlayerDisplayCellsChanged(this);
}

void PreviewPlayer::setSelectedCell(PreviewPlayerCell* cell) {
  // Selecting the same cell again sends no callbacks. Otherwise the delegate hears of the change
  // twice: before it, with selected_ still the old cell, and after it. A null cell clears the
  // selection.
  if (cell == selected_) return;
  if (delegate_) delegate_->previewPlayerWillSelectCell(this, cell);
  if (selected_) selected_->setIsSelected(false);
  selected_ = cell;
  if (cell) cell->setIsSelected(true);
  if (delegate_) delegate_->previewPlayerDidSelectCell(this, cell);
}

std::vector<PreviewPlayerCell*> PreviewPlayer::displayingPreviewCells() const {
  std::vector<PreviewPlayerCell*> out;
  const int64_t per = cellsPerPage();
  for (PreviewPlayerCell* c : cells_) {
    // Page 1 at 4 per page covers indexes 4 to 7; a last page that is not full returns fewer
    // cells.
    if (c->index() >= currentPageIndex_ * per && c->index() < (currentPageIndex_ + 1) * per) out.push_back(c);
  }
  return out;
}

void PreviewPlayer::selectCell(PreviewPlayerCell* cell) {
  const auto shown = displayingPreviewCells();
  // A cell on another page is ignored, because selecting it would not scroll to it.
  if (std::find(shown.begin(), shown.end(), cell) != shown.end()) setSelectedCell(cell);
}

void PreviewPlayer::refreshStatus() {
  // Goes back to the first page without previewPlayerDisplayCellsChanged, unlike scrollToPage;
  // with no cells the selection becomes null.
  moveContent(0);
  currentPageIndex_ = 0;
  setSelectedCell(cellAtIndex(0));
}

void PreviewPlayer::keyPressEvent(QKeyEvent* event) {
  // The base class is not called, so the key event stays accepted unless the delegate ignores it.
  if (delegate_) delegate_->previewPlayerKeyDown(this, event);
}

std::unique_ptr<QMenu> PreviewPlayer::menuForPreviewPlayerCell(PreviewPlayerCell* cell) {
  if (!dataSource_) return nullptr;
  return dataSource_->previewPlayerMenuForCellAtIndex(this, cell->index());
}

std::optional<QColor> PreviewPlayer::previewPlayerCellSelectionBorderColor() {
  // A cell alone on its page needs no mark to tell it from others.
  if (cellsPerPage() == 1) return QColor(Qt::transparent);
  return QColor::fromRgbF(0, 0.5764705882352941f, 0.8745098039215686f);
}

void PreviewPlayer::previewPlayerCellTaped(PreviewPlayerCell* cell) {
  // Takes the keyboard focus so that later keys reach keyPressEvent here.
  setFocus(Qt::MouseFocusReason);
  if (cell != selected_) setSelectedCell(cell);
}

void PreviewPlayer::previewPlayerCellDoubleClicked(PreviewPlayerCell* cell) {
  if (delegate_) delegate_->previewPlayerCellDoubleClicked(this, cell);
}

void PreviewPlayer::previewPlayerCellStopButtonClicked(PreviewPlayerCell* cell) {
  if (delegate_) delegate_->previewPlayerStopButtonClickedAtCell(this, cell);
}

void PreviewPlayer::previewPlayerCellRecordButtonClicked(PreviewPlayerCell* cell) {
  if (delegate_) delegate_->previewPlayerRecordButtonClickedAtCell(this, cell);
}

void PreviewPlayer::previewPlayerCellCaptureButtonClicked(PreviewPlayerCell* cell) {
  if (delegate_) delegate_->previewPlayerCaptureButtonClickedAtCell(this, cell);
}

void PreviewPlayer::refreshAllBorders() {
  for (PreviewPlayerCell* c : cells_) c->refreshSelectionBorder();
}

int64_t PreviewPlayer::dragTargetAt(const QPointF& pos) const {
  // Guards the divisions below when the view is too small to hold cells.
  if (cellWidth_ <= 0 || cellHeight_ <= 0) return kNoDragTarget;
  // The grid's y from the top is BH - y of a y-up view.
  const int64_t row = int64_t(std::floor(pos.y())) / cellHeight_;
  const int64_t column = int64_t(std::floor(pos.x())) / cellWidth_;
  if (row < 0 || column < 0) return kNoDragTarget;
  // With 4 per page on page 1, row 1 and column 1 give 4 + 1 + 2 = 7. The result may lie past the
  // last cell, so callers check it against the count.
  return cellsPerPage() * currentPageIndex_ + column + int64_t(numberOfColumn_) * row;
}

void PreviewPlayer::dragEnterEvent(QDragEnterEvent* event) {
  // Only the format is checked here; the payload itself is decoded on each move and again at the
  // drop.
  if (event->mimeData()->hasFormat(ChannelDropPayload::kMimeType)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void PreviewPlayer::dragMoveEvent(QDragMoveEvent* event) {
  const auto refs = ChannelDropPayload::decode(event->mimeData());
  if (!refs) {
    event->ignore();
    return;
  }
  const int64_t target = dragTargetAt(event->position());
  // Borders are redone only when the target changes, not on every mouse move.
  if (target != dragTarget_) {
    dragTarget_ = target;
    refreshAllBorders();
    if (target != kNoDragTarget) {
      // One cell is marked for each dragged channel, from the target on: 3 channels over cell 7 of
      // 9 mark cells 7 and 8. A target past the last cell marks none.
      const int64_t end = std::min<int64_t>(target + int64_t(refs->size()), cellsCount());
      for (int64_t i = target; i < end; ++i) cells_[size_t(i)]->setHighlightBorder(Qt::yellow);
    }
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void PreviewPlayer::dragLeaveEvent(QDragLeaveEvent*) {
  dragTarget_ = kNoDragTarget;
  refreshAllBorders();
}

void PreviewPlayer::dropEvent(QDropEvent* event) {
  const auto refs = ChannelDropPayload::decode(event->mimeData());
  // The target is the cell under the drop (the last move's target).
  const int64_t t = dragTargetAt(event->position());
  if (!refs || t < 0 || t >= cellsCount()) {
    dragTarget_ = kNoDragTarget;
    refreshAllBorders();
    event->ignore();
    return;
  }
  PreviewPlayerCell* target = cells_[size_t(t)];
  // The drag state and borders are reset before the delegate is told, so its handler starts with
  // no drag under way.
  dragTarget_ = kNoDragTarget;
  refreshAllBorders();
  if (delegate_) delegate_->previewPlayerDidDropChannels(this, *refs, target);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}
