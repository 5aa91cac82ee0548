/*
 * Builds the widgets of a device row and a channel row and places them by fixed coordinates on
 * resize, without a layout. Buttons made through addButton share one click handler, which finds
 * the clicked button and passes it with its cell to the delegate. The disclosure arrow stays
 * outside that path: it is not among the cell's buttons and has a signal of its own.
 */
#include "DeviceListCellView.h"

#include <QResizeEvent>

#include "DeviceListImages.h"

DeviceListCellButton::DeviceListCellButton(int tag, const QString& image, QWidget* parent)
    : QToolButton(parent), tag_(tag) {
  setAutoRaise(true);
  // A click on a button leaves the keyboard focus where it was, so the list can keep it.
  setFocusPolicy(Qt::NoFocus);
  setIcon(DeviceListImages::icon(image));
  setIconSize(QSize(20, 20));
  setObjectName(QStringLiteral("cellButton%1").arg(tag));
  // Icon-only: the tooltip and the accessible name say what it does.
  const QString what = DeviceListCellButton::description(tag);
  setToolTip(what);
  setAccessibleName(what);
}

QString DeviceListCellButton::description(int tag) {
  switch (tag) {
    case 1001: return QStringLiteral("Delete");
    case 1002: return QStringLiteral("Modify");
    case 1003: return QStringLiteral("Remote configuration");
    case 1004: return QStringLiteral("Stream");
    case 1005: return QStringLiteral("Connect");
    case 1006: return QStringLiteral("Start");
    // An unknown tag gives an empty text, and the button then has neither tooltip nor accessible
    // name of its own.
    default: return {};
  }
}

DeviceListCellView::DeviceListCellView(QWidget* parent) : QWidget(parent) {
  image_ = new QLabel(this);
  // The picture is fetched at 48 by 48 and scaled to the label, which a channel cell makes only 24
  // by 24.
  image_->setScaledContents(true);
  title_ = new ElidedLabel(this);
  // Device names come from users and from LAN replies: never markup.
  title_->setTextFormat(Qt::PlainText);
  title_->setObjectName(QStringLiteral("textField"));
  QFont f = title_->font();
  f.setBold(true);
  title_->setFont(f);
}

namespace {
constexpr QSize kImageSize(48, 48);
}

qint64 DeviceListCellView::imageKey(const QIcon& image) {
  // The key is that of the pixmap at the cell's size, the same one setImage compares, so both
  // agree on what counts as the same picture.
  return image.isNull() ? 0 : image.pixmap(kImageSize).cacheKey();
}

void DeviceListCellView::setImage(const QIcon& image) {
  const QPixmap pm = image.isNull() ? QPixmap() : image.pixmap(kImageSize);
  // The same picture again would only repaint the cell.
  const qint64 key = pm.isNull() ? 0 : pm.cacheKey();
  // shownImage_ starts at -1, which differs from the 0 of an empty image, so the first call gets
  // through even without a picture.
  if (key == shownImage_) return;
  shownImage_ = key;
  image_->setPixmap(pm);
}

void DeviceListCellView::setTitle(const QString& title) {
  title_->setText(title);
  // The cell itself is what the list's accessible interface offers as a row, so it has to carry
  // the name too.
  setAccessibleName(title);
}

DeviceListCellButton* DeviceListCellView::buttonWithTag(int tag) const {
  for (auto* b : buttons_)
    if (b->tag() == tag) return b;
  return nullptr;
}

DeviceListCellButton* DeviceListCellView::addButton(int tag, const QString& image) {
  auto* b = new DeviceListCellButton(tag, image, this);
  connect(b, &QToolButton::clicked, this, &DeviceListCellView::cellButtonClick);
  // The order of creation is also the order from left to right in a device cell.
  buttons_.push_back(b);
  return b;
}

void DeviceListCellView::cellButtonClick() {
  // sender() is set only while a signal is being delivered; a direct call finds null here and does
  // nothing.
  auto* button = qobject_cast<DeviceListCellButton*>(sender());
  if (button == nullptr || delegate_ == nullptr) return;
  delegate_->deviceListCellViewBtnClicked(this, button);
}

DeviceListDeviceCellView::DeviceListDeviceCellView(QWidget* parent) : DeviceListCellView(parent) {
  setObjectName(QStringLiteral("DeviceCell"));
  stateField_ = new ElidedLabel(this);
  stateField_->setTextFormat(Qt::PlainText);
  stateField_->setObjectName(QStringLiteral("stateField"));
  QPalette pal = stateField_->palette();
  pal.setColor(QPalette::WindowText, QColor(96, 104, 114));
  stateField_->setPalette(pal);
  addButton(1001, "device_list_delete.png");
  addButton(1002, "device_list_modify.png");
  addButton(1003, "device_list_config.png");
  addButton(1004, "device_list_stream.png");
  addButton(1005, "device_list_connect.png");
  disclosure_ = new QToolButton(this);
  disclosure_->setObjectName(QStringLiteral("disclosureButton"));
  disclosure_->setToolTip(QStringLiteral("Show the channels"));
  disclosure_->setAccessibleName(QStringLiteral("Show the channels"));
  disclosure_->setAutoRaise(true);
  disclosure_->setCheckable(true);
  disclosure_->setFocusPolicy(Qt::NoFocus);
  QIcon icon;
  // The button picks the picture by its checked state: Off for collapsed, On for expanded.
  icon.addPixmap(DeviceListImages::pixmap("device_list_expand_sel.png"), QIcon::Normal, QIcon::Off);
  icon.addPixmap(DeviceListImages::pixmap("device_list_expand_stay.png"), QIcon::Normal, QIcon::On);
  disclosure_->setIcon(icon);
  disclosure_->setIconSize(QSize(25, 28));
  // The arrow alone shows the state: no pressed frame around it.
  disclosure_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  disclosure_->hide();
  // A checkable button toggles before it emits clicked, so the signal's argument is the state the
  // user asks for: true to expand.
  connect(disclosure_, &QToolButton::clicked, this, &DeviceListDeviceCellView::disclosureClicked);
}

void DeviceListDeviceCellView::setStateString(const QString& state) { stateField_->setText(state); }

void DeviceListDeviceCellView::setExpandable(bool expandable) { disclosure_->setVisible(expandable); }

// setChecked() does not emit clicked, so following the view's state does not ask for another
// expansion.
void DeviceListDeviceCellView::setExpanded(bool expanded) { disclosure_->setChecked(expanded); }

void DeviceListDeviceCellView::resizeEvent(QResizeEvent* event) {
  const int w = event->size().width();
  image_->setGeometry(16, 6, 48, 48);
  // Under the image, where the outline's own disclosure button would sit.
  disclosure_->setGeometry(28, 54, 25, 28);
  // The width is held at 0 for a narrow cell: at 60 wide, w - 80 would be -20.
  title_->setGeometry(72, 8, std::max(0, w - 80), 22);
  stateField_->setGeometry(72, 30, std::max(0, w - 80), 18);
  int x = 72;
  for (auto* b : buttons()) {
    // Each button is 28 wide with a gap of 4, so the five start at 72, 104, 136, 168 and 200,
    // whatever the cell's width.
    b->setGeometry(x, 52, 28, 28);
    x += 32;
  }
}

DeviceListChannelCellView::DeviceListChannelCellView(QWidget* parent) : DeviceListCellView(parent) {
  setObjectName(QStringLiteral("ChannelCell"));
  btnStart_ = addButton(1006, "device_list_channel_start.png");
  btnStart_->setObjectName(QStringLiteral("btnStart"));
  btnStart_->setIconSize(QSize(24, 24));
  // The base class made the title bold for device names; channel names go back to normal weight.
  QFont f = title_->font();
  f.setBold(false);
  title_->setFont(f);
}

void DeviceListChannelCellView::setHasCamera(bool hasCamera) {
  // A disabled button emits no click, so the delegate does not hear of a start on a channel
  // without a camera.
  btnStart_->setEnabled(hasCamera);
  btnStart_->setIcon(
      DeviceListImages::icon(hasCamera ? "device_list_channel_start.png" : "device_list_channel_start_dis.png"));
}

void DeviceListChannelCellView::resizeEvent(QResizeEvent* event) {
  const int w = event->size().width();
  image_->setGeometry(28, 8, 24, 24);
  title_->setGeometry(60, 0, std::max(0, w - 60 - 40), 40);
  // The button keeps to the right edge: at 200 wide the title spans 60 to 160 and the button 164
  // to 192. Below 96 wide it stops at 60 and does not move over the image.
  btnStart_->setGeometry(std::max(60, w - 36), 6, 28, 28);
}
