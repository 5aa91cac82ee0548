#include "SearchTableCellView.h"

#include <QVBoxLayout>

#include "DeviceListImages.h"

SearchTableCellView::SearchTableCellView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SearchTableCellView"));
  image_ = new QLabel(this);
  image_->setFixedSize(48, 48);
  auto field = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(QLatin1String(name));
    return l;
  };
  name_ = field("textFieldName");
  host_ = field("textFieldHost");
  port_ = field("textFieldPort");
  uid_ = field("textFieldUID");
  mac_ = field("textFieldMac");
  // Light text for the list's dark ground.
  setStyleSheet(QStringLiteral("QLabel { color: rgb(226, 230, 236); }"));
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  for (QLabel* l : {name_, host_, port_, uid_, mac_}) texts->addWidget(l);
  texts->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->addWidget(image_, 0, Qt::AlignTop);
  layout->addLayout(texts, 1);
}

void SearchTableCellView::setRow(const SearchRowTexts& texts) {
  imageName_ = texts.image;
  image_->setPixmap(DeviceListImages::pixmap(texts.image));
  name_->setText(texts.name);
  host_->setText(texts.host);
  port_->setText(texts.port);
  uid_->setText(texts.uid);
  mac_->setText(texts.mac);
  // An empty line takes no room.
  for (QLabel* l : {port_, uid_}) l->setVisible(!l->text().isEmpty());
}
