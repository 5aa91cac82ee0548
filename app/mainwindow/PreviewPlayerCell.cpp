#include "PreviewPlayerCell.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ChannelRenderObserver.h"
#include "LiveRecordControl.h"
#include "OpenDisplay.h"
#include "PreviewImages.h"
#include "QXDevice.h"

namespace {

// Paints the cell's border over the video (children paint over their parent).
class BorderOverlay : public QWidget {
 public:
  explicit BorderOverlay(PreviewPlayerCell* cell) : QWidget(cell), cell_(cell) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor c = cell_->borderColor();
    if (c.alpha() == 0) return;
    QPainter g(this);
    g.setPen(QPen(c, 2));
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRectF(1, 1, width() - 2, height() - 2));
  }

 private:
  PreviewPlayerCell* cell_;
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

PreviewPlayerCell::PreviewPlayerCell(int index, QWidget* parent) : QWidget(parent), index_(index) {
  setObjectName(QStringLiteral("PreviewPlayerCell%1").arg(index));
  resize(200, 200);
  assembleContentView();
}

PreviewPlayerCell::~PreviewPlayerCell() {
  delegate_ = nullptr;
  setChannel(nullptr);
}

void PreviewPlayerCell::assembleContentView() {
  statusLabel_ = new QLabel(QStringLiteral("Drag channel here"), this);
  QFont bold = statusLabel_->font();
  bold.setBold(true);
  bold.setPointSize(12);
  statusLabel_->setFont(bold);
  statusLabel_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));

  display_ = new OpenDisplay(this);
  observer_ = std::make_unique<ChannelRenderObserver>(display_);

  controlBarView_ = new QWidget(this);
  controlBarView_->setObjectName(QStringLiteral("controlBarView"));
  controlBarView_->setAutoFillBackground(true);
  QPalette pal = controlBarView_->palette();
  pal.setColor(QPalette::Window, QColor(52, 56, 62));
  controlBarView_->setPalette(pal);
  controlBarView_->hide();

  controlBarTipLabel_ = new QLabel(QStringLiteral("Drag channel here"), controlBarView_);
  QFont small = controlBarTipLabel_->font();
  small.setPointSize(11);
  controlBarTipLabel_->setFont(small);
  controlBarTipLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

  btnStop_ = barButton(controlBarView_, QStringLiteral("preview_cell_bar_close.png"),
                       QStringLiteral("preview_cell_bar_close_sel.png"), QStringLiteral("btnStop"));
  btnSnap_ = barButton(controlBarView_, QStringLiteral("preview_cell_bar_snap.png"),
                       QStringLiteral("preview_cell_bar_snap_sel.png"), QStringLiteral("btnSnap"));
  btnRecord_ = barButton(controlBarView_, QStringLiteral("preview_cell_bar_record.png"),
                         QStringLiteral("preview_cell_bar_record_sel.png"), QStringLiteral("btnRecord"));
  connect(btnStop_, &QToolButton::clicked, this, &PreviewPlayerCell::btnStopClicked);
  connect(btnSnap_, &QToolButton::clicked, this, &PreviewPlayerCell::btnCaptureClicked);
  connect(btnRecord_, &QToolButton::clicked, this, &PreviewPlayerCell::btnRecordClicked);
  motionImage_ = new QLabel(controlBarView_);
  motionImage_->setPixmap(PreviewImages::pixmap(QStringLiteral("preview_cell_bar_md.png")).scaled(21, 21));
  motionImage_->hide();

  borderOverlay_ = new BorderOverlay(this);
  layoutSubviews();
}

void PreviewPlayerCell::layoutSubviews() {
  const int w = width(), h = height();
  // The bar runs along the top edge; the video fills the rest.
  statusLabel_->setGeometry(5, 5, std::max(0, w - 10), 20);
  display_->setGeometry(0, kBarHeight, w, std::max(0, h - kBarHeight));
  controlBarView_->setGeometry(0, 0, w, kBarHeight);
  controlBarTipLabel_->setGeometry(5, 5, std::max(0, w - 95), 15);
  btnStop_->setGeometry(w - 30, 0, 25, 25);
  btnSnap_->setGeometry(w - 60, 0, 25, 25);
  btnRecord_->setGeometry(w - 90, 0, 25, 25);
  motionImage_->setGeometry(w - 120, 2, 21, 21);
  motionImage_->raise();
  borderOverlay_->setGeometry(0, 0, w, h);
  borderOverlay_->raise();
}

void PreviewPlayerCell::resizeEvent(QResizeEvent*) { layoutSubviews(); }

void PreviewPlayerCell::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.fillRect(rect(), Qt::white);
}

void PreviewPlayerCell::setChannel(const QXChannelPtr& channel) {
  if (channel_ && channel_ == channel) return;
  for (const auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
  // A redraw already queued for the old channel finds the observer unbound
  // and draws nothing.
  observer_->unbind();
  display_->clear();
  channel_ = channel;
  updateCellStauts();
  if (!channel_) return;
  observer_->bind(channel_.get(), ChannelRenderObserver::Stream::Preview);
  QPointer<PreviewPlayerCell> self(this);
  QXChannel* bound = channel_.get();
  connections_ << connect(bound, &QXChannel::previewStatusChanged, this, [this](int) { updateCellStauts(); });
  // Motion changes come on the device's event thread.
  connections_ << connect(bound, &QXChannel::isMotionChanged, this, [this](bool) { showMotion(); },
                          Qt::QueuedConnection);
}

void PreviewPlayerCell::showMotion() {
  motionImage_->setVisible(channel_ && channel_->hasCamera() && channel_->isMotion());
}

void PreviewPlayerCell::updateCellStauts() {
  if (!channel_) {
    controlBarView_->hide();
    display_->clear();
    setShowRecordStatus(false);
    controlBarTipLabel_->clear();
    statusLabel_->setText(QStringLiteral("Drag channel here"));
    return;
  }
  setShowRecordStatus(LiveRecordControl::isLiveRecording(*channel_));
  controlBarView_->show();
  const QXDevicePtr device = channel_->device();
  const QString name = device ? device->name() : QString();
  const QString title = device && device->isIPC()
                            ? name
                            : QString::asprintf("%s CH%02d", name.toUtf8().constData(), channel_->index() + 1);
  if (!channel_->hasCamera()) {
    controlBarTipLabel_->setText(QStringLiteral("%1 - no camera").arg(title));
    return;
  }
  showMotion();
  switch (channel_->previewStatus()) {
    case QXChannelStreamStatusNone:
    case QXChannelStreamStatusClosed:
      controlBarTipLabel_->setText(QStringLiteral("%1 - closed").arg(title));
      setShowRecordStatus(false);
      display_->clear();
      break;
    case QXChannelStreamStatusOpening:
      controlBarTipLabel_->setText(QStringLiteral("%1 - open...").arg(title));
      break;
    case QXChannelStreamStatusOpened:
      controlBarTipLabel_->setText(QStringLiteral("%1 - %2").arg(title, streamName(channel_->streamType())));
      break;
    case QXChannelStreamStatusOpenFailed:
      controlBarTipLabel_->setText(QStringLiteral("%1 - open fail...").arg(title));
      break;
    default:
      break;
  }
}

void PreviewPlayerCell::setIsSelected(bool selected) {
  isSelected_ = selected;
  refreshSelectionBorder();
}

void PreviewPlayerCell::refreshSelectionBorder() {
  std::optional<QColor> c;
  if (isSelected_ && delegate_) c = delegate_->previewPlayerCellSelectionBorderColor();
  border_ = c.value_or(QColor(Qt::transparent));
  borderOverlay_->update();
}

void PreviewPlayerCell::setHighlightBorder(const QColor& color) {
  border_ = color;
  borderOverlay_->update();
}

void PreviewPlayerCell::setShowRecordStatus(bool recording) {
  recordShown_ = recording;
  btnRecord_->setIcon(PreviewImages::icon(recording ? QStringLiteral("preview_cell_bar_record_stay.png")
                                                    : QStringLiteral("preview_cell_bar_record.png")));
}

void PreviewPlayerCell::btnStopClicked() {
  if (channel_ && delegate_) delegate_->previewPlayerCellStopButtonClicked(this);
}

void PreviewPlayerCell::btnRecordClicked() {
  if (channel_ && channel_->previewStatus() == QXChannelStreamStatusOpened && delegate_) {
    delegate_->previewPlayerCellRecordButtonClicked(this);
  }
}

void PreviewPlayerCell::btnCaptureClicked() {
  if (channel_ && channel_->previewStatus() == QXChannelStreamStatusOpened && delegate_) {
    delegate_->previewPlayerCellCaptureButtonClicked(this);
  }
}

void PreviewPlayerCell::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && delegate_) delegate_->previewPlayerCellTaped(this);
}

void PreviewPlayerCell::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && delegate_) delegate_->previewPlayerCellDoubleClicked(this);
}

void PreviewPlayerCell::contextMenuEvent(QContextMenuEvent* event) {
  if (!delegate_) {
    QWidget::contextMenuEvent(event);
    return;
  }
  std::unique_ptr<QMenu> menu = delegate_->menuForPreviewPlayerCell(this);
  if (menu) menu->exec(event->globalPos());
}

QString PreviewPlayerCell::statusText() const { return statusLabel_->text(); }
QString PreviewPlayerCell::tipText() const { return controlBarTipLabel_->text(); }
bool PreviewPlayerCell::barVisible() const { return !controlBarView_->isHidden(); }
bool PreviewPlayerCell::motionVisible() const { return !motionImage_->isHidden(); }
