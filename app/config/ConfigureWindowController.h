// The one window in which the user edits the settings of one device: an
// outline of sections and pages on the left, the titled box with the shown
// page on the right. The outline is built from the device's information
// record each time the window opens; the window runs application-modal and
// closes itself when its device goes offline.
//
// Thread use: GUI thread; the device status notification may arrive on any
// thread and is handed to the main queue.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ConfigViewWithCopyToController.h"
#include "ConfigureWindowHost.h"
#include "NotificationCenter.h"
#include "QXDevice.h"

class CopyToWindow;
class QEventLoop;
class QGroupBox;
class QTreeWidget;
class QTreeWidgetItem;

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

  // Opens the window for the device and returns when it closes: the window
  // is application-modal and a nested event loop runs (main-queue posts,
  // timers and the device queues go on) until it closes. A null device, or
  // a call while the window is open, only raises it.
  void showConfigureWindowWithDevice(const QXDevicePtr& device) override;
  // The opening without the nested loop (steps before it): the device, the
  // window in front, the outline rebuilt and expanded, the first page shown.
  // Tests drive the window from their own event loop with it.
  void openWithDevice(const QXDevicePtr& device);
  bool isModalRunning() const { return loop_ != nullptr; }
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

  // Every page title with its controller, in outline order.
  const std::vector<std::pair<QString, RemoteConfigItemViewController*>>& pages() const { return pages_; }
  // The outline row of a page title (null when the outline has none).
  QTreeWidgetItem* outlineItemForTitle(const QString& title) const;
  // Selects a page as a click on its row does.
  void selectPage(const QString& title);
  QString configBoxTitle() const;
  // The copy-to type of a page: 0, 1, 2, or -1 for a page that has none.
  int copyToTypeForPage(const RemoteConfigItemViewController* page) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void reloadOutline();
  void outlineViewSelectionDidChange();
  void showPage(const QString& title);
  void windowWillClose();
  void handleDeviceStatusDidChange(const Notification& n);

  mutable std::mutex deviceMutex_;  // the device is read by pages' pollers
  QXDevicePtr device_;
  std::vector<ConfigRootItem> configRootItems_;
  QTreeWidget* outlineView_ = nullptr;
  QWidget* configView_ = nullptr;
  QGroupBox* configBox_ = nullptr;
  CopyToWindow* copyToWindow_ = nullptr;
  QWidget* configSubView_ = nullptr;
  std::vector<std::pair<QString, RemoteConfigItemViewController*>> pages_;  // children of configView_
  QEventLoop* loop_ = nullptr;  // the nested loop of a show call
  QPointer<ConfigViewWithCopyToController> copyToPage_;
  bool rebootAsking_ = false;
  NotificationObservation statusObservation_;
};
