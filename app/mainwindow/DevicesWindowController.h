#pragma once
// The modal "Add Device" / "Device Modify" dialog with its LAN search list.
//
// Thread use: GUI thread only.
#include <QDialog>

#include "QXDevice.h"

class DevicesWindowController : public QDialog {
  Q_OBJECT
 public:
  explicit DevicesWindowController(QWidget* parent = nullptr);

  // The device being edited; null adds a new one. Cleared when the dialog closes.
  QXDevicePtr device() const { return device_; }
  void setDevice(QXDevicePtr device) { device_ = std::move(device); }
  // Fills the fields from the device, starts a LAN search and runs the
  // dialog modally; returns when it closes.
  void showWindow();

 private:
  QXDevicePtr device_;
};
