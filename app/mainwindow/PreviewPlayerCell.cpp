/*
 * Keeps one live-view cell in step with its channel. Binding a channel shows its present state
 * once, then attaches the picture observer and the status and motion signals that keep the cell
 * current. Each status change runs the same refresh, which works out the title text and the record
 * mark from the channel itself rather than from what the cell showed before. Clicks, taps and menu
 * requests change nothing here: they go out through delegate_, and the delegate decides what
 * happens.
 */
#include "PreviewPlayerCell.h"

#include "ChannelRenderObserver.h"
#include "LiveRecordControl.h"
#include "MainQueue.h"
#include "OpenDisplay.h"
#include "PreviewImages.h"

namespace {

// Any type outside these three gives an empty string, so an opened channel then reads as its title
// and " - " with nothing after it.
QString streamName(int type) {
  switch (type) {
    case QXLiveStreamTypeFluent:
      return QStringLiteral("Fluent");
    case QXLiveStreamTypeBalanced:
      return QStringLiteral("Balanced");
    case QXLiveStreamTypeClear:
      return QStringLiteral("Clear");
    default:
      return QString();
  }
}

}  // namespace

PreviewPlayerCell::PreviewPlayerCell(int index, QWidget* parent)
    : ChannelPlayerCell(index, QStringLiteral("PreviewPlayerCell%1").arg(index), QStringLiteral("controlBarView"),
                        95, parent) {
  tipLabel_->setText(QStringLiteral("Drag channel here"));
  btnStop_ = addBarButton(QStringLiteral("preview_cell_bar_close.png"),
                          QStringLiteral("preview_cell_bar_close_sel.png"), QStringLiteral("btnStop"),
                          QStringLiteral("Stop"));
  btnSnap_ = addBarButton(QStringLiteral("preview_cell_bar_snap.png"), QStringLiteral("preview_cell_bar_snap_sel.png"),
                          QStringLiteral("btnSnap"), QStringLiteral("Snapshot"));
  btnRecord_ = addBarButton(QStringLiteral("preview_cell_bar_record.png"),
                            QStringLiteral("preview_cell_bar_record_sel.png"), QStringLiteral("btnRecord"),
                            QStringLiteral("Record"));
  connect(btnStop_, &QToolButton::clicked, this, &PreviewPlayerCell::btnStopClicked);
  connect(btnSnap_, &QToolButton::clicked, this, &PreviewPlayerCell::btnCaptureClicked);
  connect(btnRecord_, &QToolButton::clicked, this, &PreviewPlayerCell::btnRecordClicked);
  motionImage_ = new QLabel(bar_);
  motionImage_->setPixmap(PreviewImages::pixmap(QStringLiteral("preview_cell_bar_md.png")).scaled(21, 21));
  motionImage_->hide();
  // Runs last because layoutBarExtras uses motionImage_ without a check, so the label must exist
  // before the bar is laid out.
  layoutSubviews();
}

// The delegate is dropped first so that unbinding cannot call out to it. Unbinding happens here
// because the labels and buttons it updates still exist; QWidget deletes its children only in its
// own destructor, later.
PreviewPlayerCell::~PreviewPlayerCell() {
  delegate_ = nullptr;
  setChannel(nullptr);
}

// Places the icon from the right edge, so it moves with the bar's width: at 400 wide it starts at
// x 280.
void PreviewPlayerCell::layoutBarExtras(int w) {
  motionImage_->setGeometry(w - 120, 2, 21, 21);
  motionImage_->raise();
}

void PreviewPlayerCell::setChannel(const QXChannelPtr& channel) {
  // Binding the same channel again changes nothing. Null gets past this test even when the cell is
  // already empty, so the empty look is applied again.
  if (channel_ && channel_ == channel) return;
  rebind(channel);
  // The signals report only later changes, so the state the channel has now must be shown by hand.
  updateCellStauts();
  if (!channel_) return;
  observer_->bind(channel_.get(), ChannelRenderObserver::Stream::Preview);
  QXChannel* bound = channel_.get();
  // The status carried by the signal is ignored, because the refresh reads the channel again.
  connections_ << connect(bound, &QXChannel::previewStatusChanged, this, [this](int) { updateCellStauts(); });
  // Motion changes come on the device's event thread.
  connections_ << MainQueue::relay(bound, &QXChannel::isMotionChanged, this, [this](bool) { showMotion(); });
}

// Reads the channel bound now instead of the signal's value, so a relayed call that arrives late
// cannot show an earlier channel's motion, and with no channel the icon hides.
void PreviewPlayerCell::showMotion() {
  motionImage_->setVisible(channel_ && channel_->hasCamera() && channel_->isMotion());
}

void PreviewPlayerCell::updateCellStauts() {
  if (!channel_) {
    setShowRecordStatus(false);
    showEmpty();
    return;
  }
  setShowRecordStatus(LiveRecordControl::isLiveRecording(*channel_));
  bar_->show();
  const QString title = channelTitle();
  // Without a camera the preview status is never looked at, so the text stays "no camera" whatever
  // the status is.
  if (!channel_->hasCamera()) {
    tipLabel_->setText(QStringLiteral("%1 - no camera").arg(title));
    return;
  }
  showMotion();
  switch (channel_->previewStatus()) {
    case QXChannelStreamStatusNone:
    case QXChannelStreamStatusClosed:
      tipLabel_->setText(QStringLiteral("%1 - closed").arg(title));
      // Overrides the mark set from isLiveRecording above: a closed preview shows no recording.
      // The opening and failed states leave both the mark and the picture alone.
      setShowRecordStatus(false);
      clearVideo();
      break;
    case QXChannelStreamStatusOpening:
      tipLabel_->setText(QStringLiteral("%1 - open...").arg(title));
      break;
    case QXChannelStreamStatusOpened:
      tipLabel_->setText(QStringLiteral("%1 - %2").arg(title, streamName(channel_->streamType())));
      break;
    case QXChannelStreamStatusOpenFailed:
      tipLabel_->setText(QStringLiteral("%1 - open fail...").arg(title));
      break;
    default:
      break;
  }
}

// Changes only the flag and the icon; it neither starts nor stops a recording.
void PreviewPlayerCell::setShowRecordStatus(bool recording) {
  recordShown_ = recording;
  btnRecord_->setIcon(PreviewImages::icon(recording ? QStringLiteral("preview_cell_bar_record_stay.png")
                                                    : QStringLiteral("preview_cell_bar_record.png")));
}

void PreviewPlayerCell::btnStopClicked() {
  // Needs a channel but no particular status, so a preview that is still opening or has failed can
  // be stopped too.
  if (channel_ && delegate_) delegate_->previewPlayerCellStopButtonClicked(this);
}

void PreviewPlayerCell::btnRecordClicked() {
  // Recording, like the snapshot below, needs an opened stream; in any other state the click is
  // dropped silently.
  if (channel_ && channel_->previewStatus() == QXChannelStreamStatusOpened && delegate_) {
    delegate_->previewPlayerCellRecordButtonClicked(this);
  }
}

void PreviewPlayerCell::btnCaptureClicked() {
  if (channel_ && channel_->previewStatus() == QXChannelStreamStatusOpened && delegate_) {
    delegate_->previewPlayerCellCaptureButtonClicked(this);
  }
}

// isHidden tells whether the icon itself was hidden, so the answer stays right while the cell's
// window is not on screen; isVisible would be false then.
bool PreviewPlayerCell::motionVisible() const { return !motionImage_->isHidden(); }

// This and the three forwards below use delegate_ unchecked, so a caller must first have had true
// from hasDelegate().
std::optional<QColor> PreviewPlayerCell::delegateSelectionBorderColor() {
  return delegate_->previewPlayerCellSelectionBorderColor();
}
void PreviewPlayerCell::delegateTapped() { delegate_->previewPlayerCellTaped(this); }
void PreviewPlayerCell::delegateDoubleClicked() { delegate_->previewPlayerCellDoubleClicked(this); }
std::unique_ptr<QMenu> PreviewPlayerCell::delegateMenu() { return delegate_->menuForPreviewPlayerCell(this); }
