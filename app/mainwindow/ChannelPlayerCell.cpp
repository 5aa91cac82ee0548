/*
 * A grid cell that stacks a video view, a title bar with buttons, a status text and a border.
 * Pictures come from the observer through showPicture, which makes the video view at the first
 * one; rebind cuts the cell off from its old channel, and showEmpty puts back the empty look.
 * Selection and highlight share one border colour, painted by an overlay on top. Mouse and menu
 * input goes to the delegate calls only while there is a delegate.
 */
#include "ChannelPlayerCell.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ChannelRenderObserver.h"
#include "OpenDisplay.h"
#include "PreviewImages.h"

namespace {

// Paints the cell's border around the video (children paint over their
// parent; the video view is a native window, so it is kept clear of it).
class BorderOverlay : public QWidget {
 public:
  // The overlay covers the whole cell, so it must let mouse events through, or the cell and its
  // buttons would get no clicks. Without a system background the children beneath stay visible.
  explicit BorderOverlay(ChannelPlayerCell* cell) : QWidget(cell), cell_(cell) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor c = cell_->borderColor();
    if (c.alpha() == 0) return;
    QPainter g(this);
    g.setPen(QPen(c, ChannelPlayerCell::kBorderWidth));
    g.setBrush(Qt::NoBrush);
    // A pen is centred on its line, so the rectangle is inset by one pixel: in a cell 200 wide it
    // runs from x = 1 to x = 199.
    g.drawRect(QRectF(1, 1, width() - 2, height() - 2));
  }

 private:
  ChannelPlayerCell* cell_;
};

}  // namespace

ChannelPlayerCell::ChannelPlayerCell(int index, const QString& cellName, const QString& barName,
                                     int tipRightMargin, QWidget* parent)
    : QWidget(parent), index_(index), tipRightMargin_(tipRightMargin) {
  setObjectName(cellName);
  resize(200, 200);
  statusLabel_ = new QLabel(QStringLiteral("Drag channel here"), this);
  QFont bold = statusLabel_->font();
  bold.setBold(true);
  bold.setPointSize(12);
  statusLabel_->setFont(bold);
  statusLabel_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));

  observer_ = std::make_unique<ChannelRenderObserver>(this, [this](QXChannel* c) { showPicture(c); });

  bar_ = new QWidget(this);
  bar_->setObjectName(barName);
  bar_->setAutoFillBackground(true);
  QPalette pal = bar_->palette();
  pal.setColor(QPalette::Window, QColor(52, 56, 62));
  bar_->setPalette(pal);
  bar_->hide();

  tipLabel_ = new ElidedLabel(bar_);
  QFont small = tipLabel_->font();
  small.setPointSize(11);
  tipLabel_->setFont(small);
  tipLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

  borderOverlay_ = new BorderOverlay(this);
}

ChannelPlayerCell::~ChannelPlayerCell() = default;

// The order of the calls sets the place in the bar: layoutSubviews puts the first button
// rightmost. The button is the context of both connections, so they end with it.
QToolButton* ChannelPlayerCell::addBarButton(const QString& image, const QString& pressed, const QString& name,
                                             const QString& tip) {
  auto* b = new QToolButton(bar_);
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setIcon(PreviewImages::icon(image));
  b->setIconSize(QSize(21, 21));
  b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  QObject::connect(b, &QToolButton::pressed, b, [b, pressed] { b->setIcon(PreviewImages::icon(pressed)); });
  QObject::connect(b, &QToolButton::released, b, [b, image] { b->setIcon(PreviewImages::icon(image)); });
  barButtons_.push_back(b);
  return b;
}

void ChannelPlayerCell::layoutSubviews() {
  const int w = width(), h = height();
  // The bar runs along the top edge; the video fills the rest.
  statusLabel_->setGeometry(5, 5, std::max(0, w - 10), 20);
  if (display_) display_->setGeometry(displayRect());
  bar_->setGeometry(0, 0, w, kBarHeight);
  tipLabel_->setGeometry(5, 5, std::max(0, w - tipRightMargin_), 15);
  // Buttons are laid from the right edge in steps of 30, each 25 wide: in a cell 200 wide the
  // first starts at 170, the second at 140.
  for (size_t i = 0; i < barButtons_.size(); ++i) barButtons_[i]->setGeometry(w - 30 * int(i + 1), 0, 25, 25);
  layoutBarExtras(w);
  borderOverlay_->setGeometry(0, 0, w, h);
  borderOverlay_->raise();
}

QRect ChannelPlayerCell::videoRect() const { return QRect(0, kBarHeight, width(), std::max(0, height() - kBarHeight)); }

// The video is inset at the left, right and bottom to leave the border free; at the top the bar
// already separates them. A cell too small for the insets gives an empty rectangle instead of one
// with negative size.
QRect ChannelPlayerCell::displayRect() const {
  const QRect r = videoRect().adjusted(kBorderWidth, 0, -kBorderWidth, -kBorderWidth);
  return r.isValid() ? r : QRect(videoRect().topLeft(), QSize(0, 0));
}

void ChannelPlayerCell::showPicture(QXChannel* channel) {
  if (!display_) {
    display_ = new OpenDisplay(displayRect(), this);
    // Under the bar and the border, as the first child was.
    display_->lower();
  }
  // Needed for every picture: a child made after its parent is shown starts hidden, and clearVideo
  // hides the view between streams.
  display_->show();
  display_->displayYUV420ForChannel(channel);
}

void ChannelPlayerCell::clearVideo() {
  if (!display_) return;
  display_->clear();
  // Hidden, not deleted: the kept context and shader serve the next stream.
  display_->hide();
}

void ChannelPlayerCell::resizeEvent(QResizeEvent*) { layoutSubviews(); }

void ChannelPlayerCell::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.fillRect(rect(), Qt::white);
  // What the video view shows without a picture.
  g.fillRect(videoRect(), Qt::black);
}

// The old connections and the observer go before the video is cleared, so the old channel cannot
// draw into the cleared cell. The observer is not bound to the new channel here; that is left to
// the caller.
void ChannelPlayerCell::rebind(const QXChannelPtr& channel) {
  for (const auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
  observer_->unbind();
  clearVideo();
  channel_ = channel;
}

// Resets only what is seen. The channel and the observer's binding stay, so a further picture
// would bring the video back unless rebind has run.
void ChannelPlayerCell::showEmpty() {
  bar_->hide();
  clearVideo();
  tipLabel_->clear();
  statusLabel_->setText(QStringLiteral("Drag channel here"));
}

// An IPC device goes by its name alone; otherwise the channel number is added, counted from 1 with
// at least two digits: index 0 gives "CH01", index 11 "CH12". Without a channel the number is 00.
QString ChannelPlayerCell::channelTitle() const {
  const QXDevicePtr device = channel_ ? channel_->device() : nullptr;
  const QString name = device ? device->name() : QString();
  if (device && device->isIPC()) return name;
  return QString::asprintf("%s CH%02d", name.toUtf8().constData(), channel_ ? channel_->index() + 1 : 0);
}

void ChannelPlayerCell::setIsSelected(bool selected) {
  isSelected_ = selected;
  refreshSelectionBorder();
}

// Overwrites a highlight colour too, so calling this ends a highlight and restores the border that
// the selection calls for. Without a colour from the delegate the border is transparent and the
// overlay paints nothing.
void ChannelPlayerCell::refreshSelectionBorder() {
  std::optional<QColor> c;
  if (isSelected_ && hasDelegate()) c = delegateSelectionBorderColor();
  border_ = c.value_or(QColor(Qt::transparent));
  borderOverlay_->update();
}

// Leaves isSelected_ alone, so refreshSelectionBorder can find the right border again afterwards.
void ChannelPlayerCell::setHighlightBorder(const QColor& color) {
  border_ = color;
  borderOverlay_->update();
}

void ChannelPlayerCell::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && hasDelegate()) delegateTapped();
}

// QWidget's own handler calls mousePressEvent, so the delegate gets a second tap just before the
// double click; tap handling must bear being repeated.
void ChannelPlayerCell::mouseDoubleClickEvent(QMouseEvent* event) {
  QWidget::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && hasDelegate()) delegateDoubleClicked();
}

void ChannelPlayerCell::contextMenuEvent(QContextMenuEvent* event) {
  if (!hasDelegate()) {
    QWidget::contextMenuEvent(event);
    return;
  }
  // The delegate may return no menu. Otherwise exec blocks until the menu closes, and the menu is
  // deleted on return.
  std::unique_ptr<QMenu> menu = delegateMenu();
  if (menu) menu->exec(event->globalPos());
}

QString ChannelPlayerCell::statusText() const { return statusLabel_->text(); }
uint64_t ChannelPlayerCell::framesDrawn() const { return display_ ? display_->framesDrawn() : 0; }
QString ChannelPlayerCell::tipText() const { return tipLabel_->text(); }
// Asks for the bar's own hidden flag, so the answer holds even while the window around it is not
// shown.
bool ChannelPlayerCell::barVisible() const { return !bar_->isHidden(); }
