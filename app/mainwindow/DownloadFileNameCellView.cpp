/*
 * Puts a tick box and a name label side by side and hands the user's clicks on the box to a
 * delegate, if one is set. The cell keeps no file state: the delegate reads the row and the new
 * tick from it.
 */
#include "DownloadFileNameCellView.h"

#include <QHBoxLayout>

DownloadFileNameCellView::DownloadFileNameCellView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->setSpacing(4);
  checkButton_ = new QCheckBox(this);
  checkButton_->setObjectName(QStringLiteral("checkButton"));
  textField_ = new QLabel(this);
  textField_->setObjectName(QStringLiteral("textField"));
  layout->addWidget(checkButton_);
  layout->addWidget(textField_, 1);
  // Only a user's click counts, not the list setting the tick it keeps.
  connect(checkButton_, &QCheckBox::clicked, this, &DownloadFileNameCellView::checkButtonClick);
}

void DownloadFileNameCellView::checkButtonClick() {
  if (delegate_) delegate_->checkButtonStateChangedForCellView(this);
}
