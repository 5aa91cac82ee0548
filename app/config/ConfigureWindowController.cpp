/*
 * Drives the settings window from a device's information record to a shown page.
 * configRootItemsForInfo turns the record into sections and titles, reloadOutline puts them into
 * the tree, and a selection there goes through outlineViewSelectionDidChange to showPage, which
 * swaps the page in the box. The pages are made once, in the constructor, and found by title, so
 * the title strings tie together tree, pages and copy-to types. Other threads read the device too,
 * so it is reached through device() and setDevice(), which lock. Closing clears the device but
 * keeps the pages for the next opening.
 */
#include "ConfigureWindowController.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ConfigAlertSheet.h"
#include "ConfigLog.h"
#include "ConfigurePages.h"
#include "CopyToWindow.h"
#include "MDViewController.h"
#include "MainQueue.h"
#include "QXNotifications.h"
#include "RemoteConfigItemViewController.h"
#include "ShelterViewController.h"

namespace {

// Page rows keep their title under this role and section rows set nothing there, so an empty title
// marks a row without a page.
constexpr int kTitleRole = Qt::UserRole + 1;
const QString kReboot = QStringLiteral("Reboot");
const QString kSdCard = QStringLiteral("SD Card");
const QString kHdd = QStringLiteral("HDD");

bool oneOf(uint32_t v, std::initializer_list<uint32_t> set) {
  for (uint32_t s : set) {
    if (v == s) return true;
  }
  return false;
}

}  // namespace

ConfigureWindowController::ConfigureWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window),
      outlineView_(new QTreeWidget(this)),
      configView_(new QWidget),
      configBox_(new QGroupBox(this)) {
  setObjectName(QStringLiteral("configureWindow"));
  setWindowTitle(QStringLiteral("Remote Config"));
  outlineView_->setObjectName(QStringLiteral("outlineView"));
  outlineView_->setColumnCount(1);
  outlineView_->header()->setVisible(false);
  outlineView_->setFixedWidth(200);
  outlineView_->setSelectionMode(QAbstractItemView::SingleSelection);
  configBox_->setObjectName(QStringLiteral("configBox"));
  configView_->setObjectName(QStringLiteral("configView"));
  auto* boxColumn = new QVBoxLayout(configBox_);
  boxColumn->addWidget(configView_, 1);
  auto* pageColumn = new QVBoxLayout(configView_);
  pageColumn->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout(this);
  row->addWidget(outlineView_);
  row->addWidget(configBox_, 1);
  resize(920, 640);

  // The sheet gets a function, not a device, so it follows the window from one opened device to
  // the next.
  copyToWindow_ = new CopyToWindow([this] { return device(); }, this);
  connect(copyToWindow_, &QDialog::finished, this, [this](int result) {
    // The page is taken out and the member cleared before the copy starts, so a later result
    // cannot reach the same page again. The QPointer turns null if the page has been deleted
    // meanwhile.
    QPointer<ConfigViewWithCopyToController> page = copyToPage_;
    copyToPage_ = nullptr;
    if (result == CopyToWindow::kResultOK && page) page->copyToChannnels(copyToWindow_->copyToIndexs());
  });

  for (const ConfigurePage& p : makeConfigurePages(this)) {
    // Pages become hidden children of the box's inner view and are not in its layout yet; showPage
    // adds the one to show.
    p.page->setParent(configView_);
    p.page->hide();
    pages_.emplace_back(p.title, p.page);
  }
  // Titles whose pages report their copy-to click to this window. A title added here also needs a
  // type in copyToTypeForPage, else the click opens no sheet.
  static const QStringList kCopyToPages{"OSD",        "Encode",      "Record Schedule", "PTZ Config",
                                        "Motion",     "Video Loss",  "Alarm Input",     "Alarm Output"};
  for (const auto& [title, page] : pages_) {
    if (!kCopyToPages.contains(title)) continue;
    if (auto* copyTo = qobject_cast<ConfigViewWithCopyToController*>(page)) copyTo->setDelegate(this);
  }
  // The two editors over live video are made with their pages; their GL
  // setup follows when they are first shown.
  if (auto* motion = qobject_cast<MDViewController*>(pageForTitle(QStringLiteral("Motion"))); motion && motion->mdGridView())
    qCInfo(lcConfig, "Motion view OpenGL shader init ....");
  if (auto* mask = qobject_cast<ShelterViewController*>(pageForTitle(QStringLiteral("Mask"))); mask && mask->shelterView())
    qCInfo(lcConfig, "Shelter view OpenGL shader init ....");

  connect(outlineView_, &QTreeWidget::itemSelectionChanged, this, [this] { outlineViewSelectionDidChange(); });
  // Registered without an object to filter on; the handler itself compares the sender with the
  // device open at that moment.
  statusObservation_ = NotificationObservation(QXNotification::DeviceStatusDidChannged, nullptr,
                                               [this](const Notification& n) { handleDeviceStatusDidChange(n); });
}

ConfigureWindowController::~ConfigureWindowController() {
  // No new status call should start while the window is torn down. The pages are deleted later, in
  // the QWidget destructor, when deviceMutex_ and device_ are already gone, so a request still
  // asking for device() then would read destroyed members.
  statusObservation_.reset();
  // Pages' requests call the pages from other threads: they end before any
  // page goes.
  for (const auto& entry : pages_) entry.second->endRequests();
}

QXDevicePtr ConfigureWindowController::device() const {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  return device_;
}

void ConfigureWindowController::setDevice(const QXDevicePtr& device) {
  std::lock_guard<std::mutex> lock(deviceMutex_);
  device_ = device;
}

// Builds the outline from the record alone, without touching the window. Example: type 4 with no
// SD card, disk, alarm ports or PTZ mode gets OSD and Mask under "Display", no "Record" section,
// "Wi-Fi" under "Network", just "Motion" under "Alarm", and no "Device Manage". Type 1 with 4
// alarm inputs and no outputs gets "Output", "Record", "Video Loss", "Exception", "Alarm Input"
// and "HDD", but neither "Wi-Fi" nor "Alarm Output".
std::vector<ConfigRootItem> ConfigureWindowController::configRootItemsForInfo(const tagQX_DEVICE_INFO& info) {
  const uint32_t type = static_cast<uint32_t>(info.eType);
  const bool recorder = oneOf(type, {1, 3, 5});
  const bool storage = info.bSDCard || info.iDiskNum >= 1;
  const bool camera = oneOf(type, {2, 4, 6, 7});

  std::vector<ConfigRootItem> items;
  // A section without pages is dropped. This matters for "Device Manage", whose list can stay
  // empty, and it means the first section always has a first page to select.
  auto add = [&items](const char* name, QStringList pages) {
    if (!pages.isEmpty()) items.push_back({QString::fromLatin1(name), std::move(pages)});
  };
  QStringList display{"OSD", "Mask"};
  if (recorder) display << "Output";
  add("Display", display);
  if (recorder || storage) add("Record", {"Recording", "Record Schedule"});
  add("Encode", {"Encode"});
  QStringList network{"Network Status", "Network Setting", "Email", "DDNS", "NTP", "FTP"};
  if (type == 4 || type == 7) network << "Wi-Fi";
  network << "Others Setting";
  add("Network", network);
  QStringList alarm{"Motion"};
  if (recorder) alarm << "Video Loss" << "Exception";
  if (info.iAlarmInPortNum > 0) alarm << "Alarm Input";
  if (info.iAlarmOutPortNum > 0) alarm << "Alarm Output";
  add("Alarm", alarm);
  QStringList manage;
  // "HDD" and "SD Card" exclude each other, so the controller they share has at most one row in
  // the outline.
  if (recorder) manage << kHdd;
  if (!recorder && storage) manage << kSdCard;
  // A type in neither set, such as 0, counts as no camera here and gets the page when iPtzMode is
  // not 0.
  if (info.iPtzMode != 0 && !camera) manage << "PTZ Config";
  add("Device Manage", manage);
  add("System", {"System Information", "General", "DST", "Maintenance", "Reboot"});
  add("Search", {"Log Search"});
  add("User", {"User Manage"});
  return items;
}

// Always from the device being opened: a device that has no information
// record yet gets the pages every device has, never the previous device's.
void ConfigureWindowController::refreshConfigRootItems() {
  const QXDevicePtr d = device();
  if (!d) return;
  configRootItems_ = configRootItemsForInfo(d->deviceInfo());
}

RemoteConfigItemViewController* ConfigureWindowController::pageForTitle(const QString& title) const {
  const QString key = title == kSdCard ? kHdd : title;
  for (const auto& [t, page] : pages_) {
    if (t == key) return page;
  }
  return nullptr;
}

// Compares controllers, not the title in the box, so the answer does not depend on which page is
// shown.
int ConfigureWindowController::copyToTypeForPage(const RemoteConfigItemViewController* page) const {
  if (!page) return -1;
  for (const char* t : {"OSD", "Encode", "Record Schedule", "Motion", "Video Loss", "PTZ Config"}) {
    if (pageForTitle(QString::fromLatin1(t)) == page) return CopyToWindow::Channels;
  }
  if (pageForTitle(QStringLiteral("Alarm Input")) == page) return CopyToWindow::AlarmInputs;
  if (pageForTitle(QStringLiteral("Alarm Output")) == page) return CopyToWindow::AlarmOutputs;
  return -1;
}

void ConfigureWindowController::reloadOutline() {
  // Clearing and refilling the tree can change the selection; with signals blocked, no page is
  // shown from a half-built outline.
  const QSignalBlocker quiet(outlineView_);
  outlineView_->clear();
  for (const ConfigRootItem& section : configRootItems_) {
    auto* sectionItem = new QTreeWidgetItem(outlineView_, QStringList{section.itemName});
    sectionItem->setFlags(Qt::ItemIsEnabled);  // a section is never selected
    for (const QString& title : section.childrenItems) {
      auto* pageItem = new QTreeWidgetItem(sectionItem, QStringList{title});
      pageItem->setData(0, kTitleRole, title);
      pageItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
  }
  outlineView_->expandAll();
}

QTreeWidgetItem* ConfigureWindowController::outlineItemForTitle(const QString& title) const {
  for (int s = 0; s < outlineView_->topLevelItemCount(); ++s) {
    QTreeWidgetItem* section = outlineView_->topLevelItem(s);
    for (int p = 0; p < section->childCount(); ++p) {
      if (section->child(p)->data(0, kTitleRole).toString() == title) return section->child(p);
    }
  }
  return nullptr;
}

// The selection signal does the rest, so "Reboot" asks its question here too. A title the outline
// does not list changes nothing.
void ConfigureWindowController::selectPage(const QString& title) {
  if (QTreeWidgetItem* item = outlineItemForTitle(title)) outlineView_->setCurrentItem(item);
}

QString ConfigureWindowController::configBoxTitle() const { return configBox_->title(); }

void ConfigureWindowController::openWithDevice(const QXDevicePtr& device) {
  // The device comes first because refreshConfigRootItems reads it back through device(), and the
  // page shown at the end may do so as well.
  setDevice(device);
  setWindowModality(Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  refreshConfigRootItems();
  reloadOutline();
  // Row 1 with every section expanded: the first page of the first section.
  {
    // The blocker ends with this block, so the selection made below does reach
    // outlineViewSelectionDidChange and shows the page.
    const QSignalBlocker quiet(outlineView_);
    outlineView_->clearSelection();
  }
  if (outlineView_->topLevelItemCount() > 0 && outlineView_->topLevelItem(0)->childCount() > 0) {
    outlineView_->setCurrentItem(outlineView_->topLevelItem(0)->child(0));
  }
}

void ConfigureWindowController::showConfigureWindowWithDevice(const QXDevicePtr& device) {
  // loop_ doubles as the mark of a running show call: a second call made from inside the nested
  // loop must not start another loop or change the device.
  if (!device || loop_) {
    if (isVisible()) {
      raise();
      activateWindow();
    }
    return;
  }
  openWithDevice(device);
  QEventLoop loop;
  // The loop lives on this stack frame. windowWillClose quits it through loop_, and the pointer is
  // cleared as soon as exec returns.
  loop_ = &loop;
  loop.exec();
  loop_ = nullptr;
}

void ConfigureWindowController::outlineViewSelectionDidChange() {
  const QList<QTreeWidgetItem*> selected = outlineView_->selectedItems();
  // An empty selection leaves the present page in the box.
  if (selected.isEmpty()) return;
  const QString title = selected.front()->data(0, kTitleRole).toString();
  if (title.isEmpty()) return;
  if (title != kReboot) {
    showPage(title);
    return;
  }
  // One question at a time: selecting "Reboot" again while its sheet is open does not stack a
  // second one.
  if (rebootAsking_) return;
  rebootAsking_ = true;
  showAlertSheet(this, QStringLiteral("Device will reboot. Continue?"), [this](int result) {
    rebootAsking_ = false;
    if (result == kAlertFirstButton) {
      showPage(kReboot);
    } else {
      // The earlier page is still shown. With the row deselected, the next click on "Reboot" is a
      // selection change again and repeats the question.
      const QSignalBlocker quiet(outlineView_);
      outlineView_->clearSelection();
    }
  });
}

void ConfigureWindowController::showPage(const QString& title) {
  RemoteConfigItemViewController* page = pageForTitle(title);
  if (!page) return;
  if (configSubView_ && configSubView_ != page) {
    // removeWidget ends only the layout's hold; the page stays a child of configView_ and would
    // remain visible without hide().
    configView_->layout()->removeWidget(configSubView_);
    configSubView_->hide();
  }
  configBox_->setTitle(title);
  // The page can already be in the layout, as when the window is opened again on the page it last
  // showed. It is then not added twice, but viewDidAppear_10_9 still runs.
  if (configSubView_ != page) configView_->layout()->addWidget(page);
  page->show();
  configSubView_ = page;
  page->viewDidAppear_10_9();
}

void ConfigureWindowController::configViewCopyToClick(ConfigViewWithCopyToController* page) {
  if (!page) return;
  qCInfo(lcConfig, "class: %s", page->metaObject()->className());
  // setType keeps the flags, so they are cleared first; otherwise targets ticked for an earlier
  // page would come up ticked for this one.
  copyToWindow_->cleanAll();
  const int type = copyToTypeForPage(page);
  if (type < 0) return;
  copyToWindow_->setType(&type);
  // Set before the sheet opens, since open() returns at once and the finished handler looks here
  // for the page to copy from.
  copyToPage_ = page;
  copyToWindow_->open();
}

void ConfigureWindowController::handleDeviceStatusDidChange(const Notification& n) {
  const QXDevicePtr d = device();
  if (!d || n.object != d.get()) return;
  const int status = d->deviceStatus();
  if (status != 6 && status != 7) return;
  // Posted from any thread; the window is touched only on the main queue.
  MainQueue::post([window = QPointer<ConfigureWindowController>(this), d] {
    // Checked again because the window may have been destroyed, closed or opened for another
    // device between the post and this call.
    if (window && window->device() == d && window->isVisible()) window->close();
  });
}

void ConfigureWindowController::closeEvent(QCloseEvent* event) {
  windowWillClose();
  QWidget::closeEvent(event);
}

// The order matters. Ending the sheet with the cancel result makes its finished handler forget the
// page without copying. The pages then handle the close while device() still returns their device,
// which is cleared last. quit() only asks the loop to end; the show call returns after this close
// has been handled.
void ConfigureWindowController::windowWillClose() {
  if (copyToWindow_->isVisible()) copyToWindow_->done(CopyToWindow::kResultCancel);
  for (const auto& entry : pages_) entry.second->handleWindowWillClose();
  if (loop_) loop_->quit();
  setDevice(nullptr);
}
