#pragma once
// One cell of the live-view grid: the bound channel's live video, a bar with
// its title and state, stop, snapshot and record buttons and a motion icon;
// "Drag channel here" while empty. It follows its channel by itself (status
// changes, motion, new pictures through the redraw contract, at most one
// redraw waiting) and hands clicks, buttons and its menu to its delegate.
//
// Thread use: GUI thread only; the channel's picture and motion signals
// come from media and event threads and are moved to the GUI thread.
#include "ChannelPlayerCell.h"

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

class PreviewPlayerCell : public ChannelPlayerCell {
  Q_OBJECT
 public:
  explicit PreviewPlayerCell(int index, QWidget* parent = nullptr);
  ~PreviewPlayerCell() override;

  void setChannel(const QXChannelPtr& channel);
  void setDelegate(PreviewPlayerCellDelegate* d) { delegate_ = d; }
  void updateCellStauts();
  void setShowRecordStatus(bool recording);
  bool showsRecordStatus() const { return recordShown_; }

  // The button actions, as a click sends them.
  void btnStopClicked();
  void btnRecordClicked();
  void btnCaptureClicked();

  bool motionVisible() const;
  QToolButton* stopButton() const { return btnStop_; }
  QToolButton* snapButton() const { return btnSnap_; }
  QToolButton* recordButton() const { return btnRecord_; }

 private:
  void layoutBarExtras(int width) override;
  void showMotion();
  bool hasDelegate() const override { return delegate_ != nullptr; }
  std::optional<QColor> delegateSelectionBorderColor() override;
  void delegateTapped() override;
  void delegateDoubleClicked() override;
  std::unique_ptr<QMenu> delegateMenu() override;

  bool recordShown_ = false;
  PreviewPlayerCellDelegate* delegate_ = nullptr;
  QToolButton* btnStop_ = nullptr;
  QToolButton* btnSnap_ = nullptr;
  QToolButton* btnRecord_ = nullptr;
  QLabel* motionImage_ = nullptr;
};
