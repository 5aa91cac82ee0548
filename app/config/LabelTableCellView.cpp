/*
 * Lays a check box beside a stretching label in one row widget and lets callers read or set the
 * box as the row's selection.
 */
#include "LabelTableCellView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

LabelTableCellView::LabelTableCellView(QWidget* parent)
    : QWidget(parent), checkButton_(new QCheckBox(this)), textField_(new QLabel(this)) {
  checkButton_->setObjectName(QStringLiteral("checkButton"));
  textField_->setObjectName(QStringLiteral("textField"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 0, 6, 0);
  row->addWidget(checkButton_);
  row->addWidget(textField_, 1);
}

// A partially checked box also counts as selected.
bool LabelTableCellView::isSelected() const { return checkButton_->checkState() != Qt::Unchecked; }

void LabelTableCellView::setIsSelected(bool selected) { checkButton_->setChecked(selected); }
