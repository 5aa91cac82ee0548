/*
 * Turns one progress number into what the cell shows. setProgress() shows or hides the bar, the
 * red text and the open button, and text() reads the result back from those widgets, so they are
 * the sole record of the state. A click on the open button goes to the delegate, if one is set.
 */
#include "DownloadProgressCellView.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace {

// A magnifier drawn in code: "show in folder".
QIcon revealIcon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter g(&pm);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(70, 70, 70), 1.6));
  g.drawEllipse(QRectF(2, 2, 8.5, 8.5));
  g.setPen(QPen(QColor(70, 70, 70), 2.4, Qt::SolidLine, Qt::RoundCap));
  g.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
  return QIcon(pm);
}

}  // namespace

DownloadProgressCellView::DownloadProgressCellView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(4);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("progressBar"));
  // Counted in hundredths of a per cent, to match the two decimals of the text: 12.34 becomes
  // 1234.
  bar_->setRange(0, 10000);
  bar_->setTextVisible(true);
  bar_->setAlignment(Qt::AlignCenter);
  textField_ = new QLabel(this);
  textField_->setObjectName(QStringLiteral("textField"));
  textField_->setAlignment(Qt::AlignCenter);
  QPalette red = textField_->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  textField_->setPalette(red);
  // Inside the list the inherited role would be the view's text colour.
  textField_->setForegroundRole(QPalette::WindowText);
  openButton_ = new QToolButton(this);
  openButton_->setObjectName(QStringLiteral("openButton"));
  openButton_->setIcon(revealIcon());
  openButton_->setAutoRaise(true);
  openButton_->setToolTip(QStringLiteral("Show in folder"));
  layout->addWidget(bar_, 1);
  layout->addWidget(textField_, 1);
  layout->addWidget(openButton_);
  connect(openButton_, &QToolButton::clicked, this, &DownloadProgressCellView::openButtonClick);
  setProgress(-1);
}

void DownloadProgressCellView::setProgress(float progress) {
  // Not a number fails both comparisons and the one below, so it leaves the cell empty.
  const bool running = progress >= 0 && progress <= 100;
  const bool failed = progress == -2.0f;
  bar_->setVisible(running);
  textField_->setVisible(failed);
  textField_->setText(failed ? QStringLiteral("Failed") : QString());
  if (running) {
    bar_->setValue(int(std::lround(progress * 100)));
    bar_->setFormat(QString::asprintf("%.2f %%", double(progress)));
  }
  // An exact comparison: 99.996 already fills the bar and reads "100.00 %", yet the button stays
  // hidden.
  openButton_->setVisible(progress == 100.0f);
}

QString DownloadProgressCellView::text() const {
  // Asks isHidden() and not isVisible(), which would also be false while the list or the window
  // around the cell is not on screen.
  if (!textField_->isHidden()) return textField_->text();
  if (!bar_->isHidden()) return bar_->format();
  return QString();
}

void DownloadProgressCellView::openButtonClick() {
  if (delegate_) delegate_->openButtonClickedForCellView(this);
}
