#pragma once
// The views of the device list's rows: a device cell (image, title, state
// text, its buttons and the disclosure button) and a channel cell (image,
// title, start button). A button click goes to the cell's delegate, the
// controller, which gives it to the page by the button's tag. Mouse events
// on anything but a button pass on to the list, which selects, drags and
// opens menus as for the row itself.
//
// Thread use: GUI thread only.
#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <vector>

#include "ElidedLabel.h"

class DeviceListCellView;

// A cell button; the page tells buttons apart by their tag.
class DeviceListCellButton : public QToolButton {
  Q_OBJECT
 public:
  DeviceListCellButton(int tag, const QString& image, QWidget* parent);
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // What the button of a tag does, in a word or two.
  static QString description(int tag);

 private:
  int tag_;
};

class DeviceListCellViewDelegate {
 public:
  virtual ~DeviceListCellViewDelegate() = default;
  virtual void deviceListCellViewBtnClicked(DeviceListCellView* cell, DeviceListCellButton* button) = 0;
};

class DeviceListCellView : public QWidget {
  Q_OBJECT
 public:
  explicit DeviceListCellView(QWidget* parent = nullptr);

  void setDelegate(DeviceListCellViewDelegate* delegate) { delegate_ = delegate; }
  DeviceListCellViewDelegate* delegate() const { return delegate_; }
  void setImage(const QIcon& image);
  // Tells two images apart as the cell shows them (0 for none).
  static qint64 imageKey(const QIcon& image);
  void setTitle(const QString& title);
  QString title() const { return title_->text(); }
  DeviceListCellButton* buttonWithTag(int tag) const;
  std::vector<DeviceListCellButton*> buttons() const { return buttons_; }

 protected:
  DeviceListCellButton* addButton(int tag, const QString& image);
  QLabel* image_;
  // Names longer than the row end in an ellipsis, whole in the tooltip.
  ElidedLabel* title_;

 private:
  void cellButtonClick();

  DeviceListCellViewDelegate* delegate_ = nullptr;
  std::vector<DeviceListCellButton*> buttons_;
  qint64 shownImage_ = -1;
};

// "DeviceCell": 85 points high. Buttons 1001 delete, 1002 modify, 1003
// remote settings, 1004 stream choice, 1005 connect.
class DeviceListDeviceCellView : public DeviceListCellView {
  Q_OBJECT
 public:
  explicit DeviceListDeviceCellView(QWidget* parent = nullptr);

  void setStateString(const QString& state);
  // The whole text; a text wider than the cell shows elided, whole in its tooltip.
  QString stateString() const { return stateField_->text(); }
  ElidedLabel* stateField() const { return stateField_; }
  // The disclosure button shows only for a device that can expand.
  void setExpandable(bool expandable);
  void setExpanded(bool expanded);
  QToolButton* disclosureButton() const { return disclosure_; }

 signals:
  void disclosureClicked(bool expand);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ElidedLabel* stateField_;
  QToolButton* disclosure_;
};

// "ChannelCell": 40 points high; its start button (1006) works only for a
// channel with a camera.
class DeviceListChannelCellView : public DeviceListCellView {
  Q_OBJECT
 public:
  explicit DeviceListChannelCellView(QWidget* parent = nullptr);

  DeviceListCellButton* btnStart() const { return btnStart_; }
  void setHasCamera(bool hasCamera);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  DeviceListCellButton* btnStart_;
};
