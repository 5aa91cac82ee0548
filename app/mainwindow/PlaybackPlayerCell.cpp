#include "PlaybackPlayerCell.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ChannelRenderObserver.h"
#include "OpenDisplay.h"
#include "PreviewImages.h"

namespace {

class BorderOverlay : public QWidget {
 public:
  explicit BorderOverlay(PlaybackPlayerCell* cell) : QWidget(cell), cell_(cell) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor c = cell_->borderColor();
    if (c.alpha() == 0) return;
    QPainter g(this);
    g.setPen(QPen(c, 2));
    g.drawRect(QRectF(1, 1, width() - 2, height() - 2));
  }

 private:
  PlaybackPlayerCell* cell_;
};

QToolButton* barButton(QWidget* bar, const QString& image, const QString& pressed, const QString& name) {
  auto* b = new QToolButton(bar);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setIcon(PreviewImages::icon(image));
  b->setIconSize(QSize(21, 21));
  b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  QObject::connect(b, &QToolButton::pressed, b, [b, pressed] { b->setIcon(PreviewImages::icon(pressed)); });
  QObject::connect(b, &QToolButton::released, b, [b, image] { b->setIcon(PreviewImages::icon(image)); });
  return b;
}

}  // namespace

PlaybackPlayerCell::PlaybackPlayerCell(int index, QWidget* parent) : QWidget(parent), index_(index) {
  setObjectName(QStringLiteral("PlaybackPlayerCell%1").arg(index));
  resize(200, 200);
  statusLabel_ = new QLabel(QStringLiteral("Drag channel here"), this);
  QFont bold = statusLabel_->font();
  bold.setBold(true);
  bold.setPointSize(12);
  statusLabel_->setFont(bold);
  statusLabel_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));

  display_ = new OpenDisplay(this);
  observer_ = std::make_unique<ChannelRenderObserver>(display_);

  controlView_ = new QWidget(this);
  controlView_->setObjectName(QStringLiteral("controlView"));
  controlView_->setAutoFillBackground(true);
  QPalette pal = controlView_->palette();
  pal.setColor(QPalette::Window, QColor(52, 56, 62));
  controlView_->setPalette(pal);
  controlView_->hide();
  tipLabel_ = new QLabel(controlView_);
  QFont small = tipLabel_->font();
  small.setPointSize(11);
  tipLabel_->setFont(small);
  tipLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  btnClose_ = barButton(controlView_, QStringLiteral("preview_cell_bar_close.png"),
                        QStringLiteral("preview_cell_bar_close_sel.png"), QStringLiteral("btnClose"));
  btnSnap_ = barButton(controlView_, QStringLiteral("preview_cell_bar_snap.png"),
                       QStringLiteral("preview_cell_bar_snap_sel.png"), QStringLiteral("btnSnap"));
  btnDownload_ = barButton(controlView_, QStringLiteral("playback_cell_bar_download.png"),
                           QStringLiteral("playback_cell_bar_download_sel.png"), QStringLiteral("btnDownload"));
  connect(btnClose_, &QToolButton::clicked, this, &PlaybackPlayerCell::btnCloseClicked);
  connect(btnSnap_, &QToolButton::clicked, this, &PlaybackPlayerCell::btnCaptureClicked);
  connect(btnDownload_, &QToolButton::clicked, this, &PlaybackPlayerCell::btnDownloadClicked);
  borderOverlay_ = new BorderOverlay(this);
  layoutSubviews();
}

PlaybackPlayerCell::~PlaybackPlayerCell() {
  delegate_ = nullptr;
  setChannel(nullptr);
}

void PlaybackPlayerCell::layoutSubviews() {
  const int w = width(), h = height();
  statusLabel_->setGeometry(5, 5, std::max(0, w - 10), 20);
  display_->setGeometry(0, kBarHeight, w, std::max(0, h - kBarHeight));
  controlView_->setGeometry(0, 0, w, kBarHeight);
  tipLabel_->setGeometry(5, 5, std::max(0, w - 90), 15);
  btnClose_->setGeometry(w - 30, 0, 25, 25);
  btnSnap_->setGeometry(w - 60, 0, 25, 25);
  btnDownload_->setGeometry(w - 90, 0, 25, 25);
  borderOverlay_->setGeometry(0, 0, w, h);
  borderOverlay_->raise();
}

void PlaybackPlayerCell::resizeEvent(QResizeEvent*) { layoutSubviews(); }

void PlaybackPlayerCell::paintEvent(QPaintEvent* event) {
  QPainter g(this);
  g.fillRect(event->rect(), Qt::white);
}

void PlaybackPlayerCell::setChannel(const QXChannelPtr& channel) {
  if (channel_ == channel) return;
  QObject::disconnect(statusConnection_);
  // A redraw already queued for the old channel finds the observer unbound.
  observer_->unbind();
  display_->clear();
  channel_ = channel;
  searchFailed_ = false;
  if (channel_) {
    observer_->bind(channel_.get(), ChannelRenderObserver::Stream::Playback);
    statusConnection_ =
        connect(channel_.get(), &QXChannel::playbackStatusChanged, this, [this](int) { updateCellStauts(); });
  }
  updateCellStauts();
}

void PlaybackPlayerCell::updateCellStauts() {
  if (!channel_) {
    controlView_->hide();
    display_->clear();
    tipLabel_->clear();
    statusLabel_->setText(QStringLiteral("Drag channel here"));
    return;
  }
  const QXDevicePtr device = channel_->device();
  const QString name = device ? device->name() : QString();
  const QString title = device && device->isIPC()
                            ? name
                            : QString::asprintf("%s CH%02d", name.toUtf8().constData(), channel_->index() + 1);
  controlView_->show();
  switch (channel_->playbackStatus()) {
    case QXChannelStreamStatusNone:
    case QXChannelStreamStatusClosed:
      display_->clear();
      tipLabel_->setText(searchFailed_ ? QStringLiteral("%1 - search fail...").arg(title) : title);
      break;
    case QXChannelStreamStatusOpening:
      display_->clear();
      tipLabel_->setText(QStringLiteral("%1 - open...").arg(title));
      break;
    case QXChannelStreamStatusOpened:
      tipLabel_->setText(title);
      break;
    case QXChannelStreamStatusOpenFailed:
      display_->clear();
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

void PlaybackPlayerCell::setIsSelected(bool selected) {
  isSelected_ = selected;
  refreshSelectionBorder();
}

void PlaybackPlayerCell::refreshSelectionBorder() {
  std::optional<QColor> c;
  if (isSelected_ && delegate_) c = delegate_->playbackPlayerCellSelectionBorderColor();
  border_ = c.value_or(QColor(Qt::transparent));
  borderOverlay_->update();
}

void PlaybackPlayerCell::setHighlightBorder(const QColor& color) {
  border_ = color;
  borderOverlay_->update();
}

void PlaybackPlayerCell::btnDownloadClicked() {
  if (channel_ && delegate_) delegate_->playbackPlayerCellDownloadButtonClicked(this);
}

void PlaybackPlayerCell::btnCaptureClicked() {
  if (channel_ && delegate_) delegate_->playbackPlayerCellCaptureButtonClicked(this);
}

// Passed on even without a channel: the delegate decides.
void PlaybackPlayerCell::btnCloseClicked() {
  if (delegate_) delegate_->playbackPlayerCellCloseButtonClicked(this);
}

void PlaybackPlayerCell::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && delegate_) delegate_->playbackPlayerCellTaped(this);
}

void PlaybackPlayerCell::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && delegate_) delegate_->playbackPlayerCellDoubleClicked(this);
}

void PlaybackPlayerCell::contextMenuEvent(QContextMenuEvent* event) {
  if (!delegate_) {
    QWidget::contextMenuEvent(event);
    return;
  }
  std::unique_ptr<QMenu> menu = delegate_->menuForPlaybackPlayerCell(this);
  if (menu) menu->exec(event->globalPos());
}

QString PlaybackPlayerCell::statusText() const { return statusLabel_->text(); }
QString PlaybackPlayerCell::tipText() const { return tipLabel_->text(); }
bool PlaybackPlayerCell::barVisible() const { return !controlView_->isHidden(); }
