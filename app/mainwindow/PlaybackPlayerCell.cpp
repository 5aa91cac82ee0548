/*
 * Binds a cell to a channel and turns the channel's playback status into the text and picture the
 * cell shows. setChannel attaches the render observer and listens for status changes; each status
 * change, and each change of the search mark, ends in updateCellStauts, which works out the
 * display afresh from channel_ and searchFailed_. Button clicks are handed to the delegate.
 */
#include "PlaybackPlayerCell.h"

#include "ChannelRenderObserver.h"
#include "OpenDisplay.h"

PlaybackPlayerCell::PlaybackPlayerCell(int index, QWidget* parent)
    : ChannelPlayerCell(index, QStringLiteral("PlaybackPlayerCell%1").arg(index), QStringLiteral("controlView"),
                        90, parent) {
  btnClose_ = addBarButton(QStringLiteral("preview_cell_bar_close.png"),
                           QStringLiteral("preview_cell_bar_close_sel.png"), QStringLiteral("btnClose"),
                           QStringLiteral("Close"));
  btnSnap_ = addBarButton(QStringLiteral("preview_cell_bar_snap.png"), QStringLiteral("preview_cell_bar_snap_sel.png"),
                          QStringLiteral("btnSnap"), QStringLiteral("Snapshot"));
  btnDownload_ = addBarButton(QStringLiteral("playback_cell_bar_download.png"),
                              QStringLiteral("playback_cell_bar_download_sel.png"), QStringLiteral("btnDownload"),
                              QStringLiteral("Download"));
  connect(btnClose_, &QToolButton::clicked, this, &PlaybackPlayerCell::btnCloseClicked);
  connect(btnSnap_, &QToolButton::clicked, this, &PlaybackPlayerCell::btnCaptureClicked);
  connect(btnDownload_, &QToolButton::clicked, this, &PlaybackPlayerCell::btnDownloadClicked);
  layoutSubviews();
}

PlaybackPlayerCell::~PlaybackPlayerCell() {
  // Cleared first, so that releasing the channel can't call back into the delegate.
  delegate_ = nullptr;
  setChannel(nullptr);
}

void PlaybackPlayerCell::setChannel(const QXChannelPtr& channel) {
  // Binding the same channel again changes nothing and also keeps the search mark.
  if (channel_ == channel) return;
  rebind(channel);
  searchFailed_ = false;
  if (channel_) {
    observer_->bind(channel_.get(), ChannelRenderObserver::Stream::Playback);
    connections_ << connect(channel_.get(), &QXChannel::playbackStatusChanged, this,
                            [this](int) { updateCellStauts(); });
  }
  // The signal tells of later changes only, so the present status is read here.
  updateCellStauts();
}

void PlaybackPlayerCell::updateCellStauts() {
  if (!channel_) {
    showEmpty();
    return;
  }
  const QString title = channelTitle();
  bar_->show();
  switch (channel_->playbackStatus()) {
    case QXChannelStreamStatusNone:
    case QXChannelStreamStatusClosed:
      clearVideo();
      // The search mark shows in these idle states alone; set while a stream is opening or open,
      // it is kept and appears once the stream closes.
      tipLabel_->setText(searchFailed_ ? QStringLiteral("%1 - search fail...").arg(title) : title);
      break;
    case QXChannelStreamStatusOpening:
      clearVideo();
      tipLabel_->setText(QStringLiteral("%1 - open...").arg(title));
      break;
    case QXChannelStreamStatusOpened:
      // No clearVideo here: the picture being drawn has to stay.
      tipLabel_->setText(title);
      break;
    case QXChannelStreamStatusOpenFailed:
      clearVideo();
      tipLabel_->setText(QStringLiteral("%1 - open fail...").arg(title));
      break;
    default:
      break;
  }
}

void PlaybackPlayerCell::setSearchFailed(bool failed) {
  if (searchFailed_ == failed) return;
  searchFailed_ = failed;
  updateCellStauts();
}

void PlaybackPlayerCell::btnDownloadClicked() {
  // Without a channel there is nothing to download, so the click is dropped.
  if (channel_ && delegate_) delegate_->playbackPlayerCellDownloadButtonClicked(this);
}

void PlaybackPlayerCell::btnCaptureClicked() {
  if (channel_ && delegate_) delegate_->playbackPlayerCellCaptureButtonClicked(this);
}

// Passed on even without a channel: the delegate decides.
void PlaybackPlayerCell::btnCloseClicked() {
  if (delegate_) delegate_->playbackPlayerCellCloseButtonClicked(this);
}

// This and the three calls below use delegate_ unchecked: hasDelegate() has to be true before they
// are called.
std::optional<QColor> PlaybackPlayerCell::delegateSelectionBorderColor() {
  return delegate_->playbackPlayerCellSelectionBorderColor();
}
void PlaybackPlayerCell::delegateTapped() { delegate_->playbackPlayerCellTaped(this); }
void PlaybackPlayerCell::delegateDoubleClicked() { delegate_->playbackPlayerCellDoubleClicked(this); }
std::unique_ptr<QMenu> PlaybackPlayerCell::delegateMenu() { return delegate_->menuForPlaybackPlayerCell(this); }
