// The one window in which the user edits the settings of one device: an
// outline of sections and pages on the left, the titled box with the shown
// page on the right. The outline is built from the device's information
// record each time the window opens; the window runs application-modal and
// closes itself when its device goes offline.
//
// Thread use: GUI thread; the device status notification may arrive on any
// thread and is handed to the main queue.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <mutex>
#include <vector>

#include "ConfigViewWithCopyToController.h"
#include "ConfigureWindowHost.h"
#include "QXDevice.h"

class CopyToWindow;
class QGroupBox;
class QTreeWidget;

// One outline section: its title and its page titles, in display order.
struct ConfigRootItem {
  QString itemName;
  QStringList childrenItems;
};

class ConfigureWindowController : public QWidget,
                                  public ConfigureWindowHost,
                                  public ConfigViewWithCopyToControllerDelegate {
  Q_OBJECT
 public:
  explicit ConfigureWindowController(QWidget* parent = nullptr);
  ~ConfigureWindowController() override;

  // Opens the window for the device and returns when it closes.
  void showConfigureWindowWithDevice(const QXDevicePtr& device) override;
  QXDevicePtr device() const override;
  void setDevice(const QXDevicePtr& device);

  // The sections and pages the device's information record gives.
  static std::vector<ConfigRootItem> configRootItemsForInfo(const tagQX_DEVICE_INFO& info);
  void refreshConfigRootItems();
  const std::vector<ConfigRootItem>& configRootItems() const { return configRootItems_; }

  // The page controller of a page title (null for none); "SD Card" and
  // "HDD" share one.
  RemoteConfigItemViewController* pageForTitle(const QString& title) const;
  QTreeWidget* outlineView() const { return outlineView_; }
  QGroupBox* configBox() const { return configBox_; }
  CopyToWindow* copyToWindow() const { return copyToWindow_; }
  QWidget* configSubView() const { return configSubView_; }

  void configViewCopyToClick(ConfigViewWithCopyToController* page) override;

 private:
  mutable std::mutex deviceMutex_;  // the device is read by pages' pollers
  QXDevicePtr device_;
  std::vector<ConfigRootItem> configRootItems_;
  QTreeWidget* outlineView_ = nullptr;
  QWidget* configView_ = nullptr;
  QGroupBox* configBox_ = nullptr;
  CopyToWindow* copyToWindow_ = nullptr;
  QWidget* configSubView_ = nullptr;
};
