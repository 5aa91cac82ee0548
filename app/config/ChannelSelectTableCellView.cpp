/*
 * Lays out one row in which the label takes all the width the check box leaves; both are children
 * of the row and are deleted with it.
 */
#include "ChannelSelectTableCellView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

ChannelSelectTableCellView::ChannelSelectTableCellView(QWidget* parent)
    : QWidget(parent), checkButton_(new QCheckBox(this)), textField_(new QLabel(this)) {
  checkButton_->setObjectName(QStringLiteral("checkButton"));
  textField_->setObjectName(QStringLiteral("textField"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 0, 6, 0);
  row->addWidget(checkButton_);
  row->addWidget(textField_, 1);
}
