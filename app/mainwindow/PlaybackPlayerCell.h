#pragma once
// One cell of the playback grid: the bound channel's playback picture, a bar
// with its title and state and the download, snapshot and close buttons;
// "Drag channel here" while empty. It draws only while the channel's
// playback is open (at most one redraw waiting) and hands clicks, buttons
// and its menu to its delegate.
//
// Thread use: GUI thread only; pictures come from media threads and are
// moved to the GUI thread by the render observer.
#include "ChannelPlayerCell.h"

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

class PlaybackPlayerCell : public ChannelPlayerCell {
  Q_OBJECT
 public:
  explicit PlaybackPlayerCell(int index, QWidget* parent = nullptr);
  ~PlaybackPlayerCell() override;

  void setChannel(const QXChannelPtr& channel);
  void setDelegate(PlaybackPlayerCellDelegate* d) { delegate_ = d; }

  void updateCellStauts();
  // The device failed the last record search of the channel: the tip says
  // so while nothing plays. A new channel clears it.
  void setSearchFailed(bool failed);
  bool searchFailed() const { return searchFailed_; }

  void btnDownloadClicked();
  void btnCaptureClicked();
  void btnCloseClicked();

  QToolButton* closeButton() const { return btnClose_; }
  QToolButton* snapButton() const { return btnSnap_; }
  QToolButton* downloadButton() const { return btnDownload_; }

 private:
  bool hasDelegate() const override { return delegate_ != nullptr; }
  std::optional<QColor> delegateSelectionBorderColor() override;
  void delegateTapped() override;
  void delegateDoubleClicked() override;
  std::unique_ptr<QMenu> delegateMenu() override;

  bool searchFailed_ = false;
  PlaybackPlayerCellDelegate* delegate_ = nullptr;
  QToolButton* btnClose_ = nullptr;
  QToolButton* btnSnap_ = nullptr;
  QToolButton* btnDownload_ = nullptr;
};
