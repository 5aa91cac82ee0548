#pragma once
// One row of the LAN search list: the device's image, name, address, port,
// UID and MAC address, light on the list's dark ground. Every text is shown
// as plain text: it comes from whatever host answered the search.
//
// Thread use: GUI thread only.
#include <QLabel>
#include <QWidget>

#include "SearchResult.h"

class SearchTableCellView : public QWidget {
  Q_OBJECT
 public:
  explicit SearchTableCellView(QWidget* parent = nullptr);

  void setRow(const SearchRowTexts& texts);

  QLabel* textFieldName() const { return name_; }
  QLabel* textFieldHost() const { return host_; }
  QLabel* textFieldPort() const { return port_; }
  QLabel* textFieldUID() const { return uid_; }
  QLabel* textFieldMac() const { return mac_; }
  QString imageName() const { return imageName_; }

  static constexpr int kRowHeight = 96;

 private:
  QLabel* image_;
  QLabel *name_, *host_, *port_, *uid_, *mac_;
  QString imageName_;
};
