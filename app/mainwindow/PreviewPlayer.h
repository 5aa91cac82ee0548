#pragma once
// The paged grid of the live view: any number of cells, one page of 1, 4, 9
// or 16 at a time in an exact integer layout, pages side by side; one
// selected cell; page turns; drops of channels dragged from the device
// list. How many cells there are comes from the data source; what a click,
// button or drop does is the delegate's.
//
// Thread use: GUI thread only.
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "ChannelDropPayload.h"
#include "PreviewPlayerCell.h"

class PreviewPlayer;

class PreviewPlayerDataSource {
 public:
  virtual ~PreviewPlayerDataSource() = default;
  virtual int64_t numberOfCellsInPreviewPlayer(PreviewPlayer* player) = 0;
  virtual int64_t numberOfCellsPerPageInPreviewPlayer(PreviewPlayer* player) = 0;
  virtual std::unique_ptr<QMenu> previewPlayerMenuForCellAtIndex(PreviewPlayer*, int64_t) { return nullptr; }
};

class PreviewPlayerDelegate {
 public:
  virtual ~PreviewPlayerDelegate() = default;
  virtual void previewPlayerDisplayCellsChanged(PreviewPlayer*) {}
  virtual void previewPlayerCellDoubleClicked(PreviewPlayer*, PreviewPlayerCell*) {}
  virtual void previewPlayerWillSelectCell(PreviewPlayer*, PreviewPlayerCell*) {}
  virtual void previewPlayerDidSelectCell(PreviewPlayer*, PreviewPlayerCell*) {}
  virtual void previewPlayerStartButtonClickedAtCell(PreviewPlayer*, PreviewPlayerCell*) {}
  virtual void previewPlayerStopButtonClickedAtCell(PreviewPlayer*, PreviewPlayerCell*) {}
  virtual void previewPlayerRecordButtonClickedAtCell(PreviewPlayer*, PreviewPlayerCell*) {}
  virtual void previewPlayerCaptureButtonClickedAtCell(PreviewPlayer*, PreviewPlayerCell*) {}
  virtual void previewPlayerKeyDown(PreviewPlayer*, QKeyEvent*) {}
  virtual void previewPlayerDidDropChannels(PreviewPlayer*, const std::vector<ChannelDropPayload::Reference>&,
                                            PreviewPlayerCell*) {}
};

class PreviewPlayer : public QWidget, public PreviewPlayerCellDelegate {
  Q_OBJECT
 public:
  static constexpr int kCellGap = 1;
  static constexpr int64_t kNoDragTarget = std::numeric_limits<int64_t>::max();

  explicit PreviewPlayer(QWidget* parent = nullptr);
  ~PreviewPlayer() override;

  void setDataSource(PreviewPlayerDataSource* d) { dataSource_ = d; }
  void setDelegate(PreviewPlayerDelegate* d) { delegate_ = d; }

  void reloadData();
  void updateCellsLayout();
  void scrollToPage(int64_t page);
  void setSelectedCell(PreviewPlayerCell* cell);
  // Only when the cell is on the page shown.
  void selectCell(PreviewPlayerCell* cell);
  PreviewPlayerCell* cellAtIndex(int64_t index) const;
  const std::vector<PreviewPlayerCell*>& allPreviewCells() const { return cells_; }
  int64_t cellsCount() const { return int64_t(cells_.size()); }
  void refreshStatus();
  std::vector<PreviewPlayerCell*> displayingPreviewCells() const;

  PreviewPlayerCell* selectedCell() const { return selected_; }
  int64_t selectedIndex() const { return selected_ ? selected_->index() : -1; }
  int64_t currentPageIndex() const { return currentPageIndex_; }
  int64_t numberOfCells() const;
  int64_t cellsPerPage() const;
  int64_t numberOfPages() const;
  int cellWidth() const { return cellWidth_; }
  int cellHeight() const { return cellHeight_; }
  int64_t dragTargetCellIndex() const { return dragTarget_; }
  QWidget* contentView() const { return content_; }

  // The cell under a point of the grid (the drag rule: gaps and spare
  // points not counted).
  int64_t dragTargetAt(const QPointF& pos) const;

  // PreviewPlayerCellDelegate
  std::unique_ptr<QMenu> menuForPreviewPlayerCell(PreviewPlayerCell* cell) override;
  std::optional<QColor> previewPlayerCellSelectionBorderColor() override;
  void previewPlayerCellTaped(PreviewPlayerCell* cell) override;
  void previewPlayerCellDoubleClicked(PreviewPlayerCell* cell) override;
  void previewPlayerCellStopButtonClicked(PreviewPlayerCell* cell) override;
  void previewPlayerCellRecordButtonClicked(PreviewPlayerCell* cell) override;
  void previewPlayerCellCaptureButtonClicked(PreviewPlayerCell* cell) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void refreshAllBorders();
  void moveContent(int x);

  PreviewPlayerDataSource* dataSource_ = nullptr;
  PreviewPlayerDelegate* delegate_ = nullptr;
  QWidget* content_ = nullptr;
  std::vector<PreviewPlayerCell*> cells_;
  QPointer<PreviewPlayerCell> selected_;
  int64_t currentPageIndex_ = 0;
  int numberOfRow_ = 1, numberOfColumn_ = 1;
  int cellWidth_ = 0, cellHeight_ = 0;
  int64_t dragTarget_ = kNoDragTarget;
};
