#pragma once
// The live view page: the grid of video cells with its player bar on the
// left, the folding right panel (device list, PTZ or optical-zoom buttons)
// on the right. It binds channels to cells, opens and closes their streams
// on each device's queue, chooses stream types (the Auto rule: Clear only
// for the channel shown alone), keeps one channel audible, and follows the
// devices through notifications. Its commands, menus and popover, and its
// answers to the device list and the right panel live in the
// PreviewViewController*.cpp files beside this one.
//
// Thread use: GUI thread only. Device work goes to the device's serial
// queue, in order; nothing here waits for a device queue. Notifications
// posted on other threads are moved to the GUI thread before they touch a
// view.
#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "DeviceListController.h"
#include "IspViewController.h"
#include "NotificationCenter.h"
#include "PageViewController.h"
#include "PreviewPlayer.h"
#include "SectionView.h"

class CommonSlider;
class PtzViewController;

// An alert as the page asks for it; the handler calls done with the index
// of the chosen button (0 first).
struct PreviewAlert {
  QString message;
  QString informative;
  QStringList buttons;
  bool windowModal = false;  // a sheet on the full-screen grid's window
};

class PreviewViewController : public PageViewController,
                              public PreviewPlayerDataSource,
                              public PreviewPlayerDelegate,
                              public SectionViewDatasource,
                              public SectionViewDelegate,
                              public DeviceListDatasource,
                              public DeviceListDelegate,
                              public IspViewControllerDelegate {
  Q_OBJECT
 public:
  static constexpr int kRightPanelWidth = 260;
  static constexpr int kPlayerBarHeight = 36;
  static constexpr int kPanelAnimationMs = 300;
  static constexpr uint64_t kLowStorageBytes = 20971520;

  explicit PreviewViewController(QWidget* parent = nullptr);
  ~PreviewViewController() override;

  // Channel control.
  void startChannel(const QXChannelPtr& channel, int streamType);
  void closeChannel(const QXChannelPtr& channel);
  void closeAllChannels();
  void startAllChannels();
  // A device that logs in: its channels are bound to free cells, and those
  // that were live when it dropped open again by themselves.
  void startPreviewDevice(const QXDevicePtr& device, bool relayout);
  // lost: the device dropped (closing or closed), its live channels are
  // remembered for its next login; otherwise they are forgotten.
  void stopPreviewDevice(const QXDevicePtr& device, bool resign, bool lost = false);
  void handleSelectedChannelDidChange();
  QXChannelPtr selectChannel() const;
  QXDevicePtr selectDevice() const;
  int64_t currentPageIndex() const;
  int64_t numberOfPages() const;
  int64_t numberOfCellsPerPage() const { return numberOfCellsPerPage_; }
  int64_t oldNumberOfCellsPerPage() const { return oldNumberOfCellsPerPage_; }
  // A layout change: nothing when already so; else reload and the Auto rule.
  void changeLayout(int64_t cellsPerPage);
  // The main window is closing.
  void windowWillClose();
  void previewControlerHandleNotification(const Notification& n);

  void viewWillAppear_10_9() override;
  void viewDidAppear_10_9() override;
  void viewWillDisappear_10_9() override;
  void viewDidDisappear_10_9() override;

  // PreviewPlayerDataSource
  int64_t numberOfCellsInPreviewPlayer(PreviewPlayer* player) override;
  int64_t numberOfCellsPerPageInPreviewPlayer(PreviewPlayer* player) override;
  std::unique_ptr<QMenu> previewPlayerMenuForCellAtIndex(PreviewPlayer* player, int64_t index) override;
  // PreviewPlayerDelegate
  void previewPlayerDisplayCellsChanged(PreviewPlayer* player) override;
  void previewPlayerCellDoubleClicked(PreviewPlayer* player, PreviewPlayerCell* cell) override;
  void previewPlayerWillSelectCell(PreviewPlayer* player, PreviewPlayerCell* cell) override;
  void previewPlayerDidSelectCell(PreviewPlayer* player, PreviewPlayerCell* cell) override;
  void previewPlayerStopButtonClickedAtCell(PreviewPlayer* player, PreviewPlayerCell* cell) override;
  void previewPlayerRecordButtonClickedAtCell(PreviewPlayer* player, PreviewPlayerCell* cell) override;
  void previewPlayerCaptureButtonClickedAtCell(PreviewPlayer* player, PreviewPlayerCell* cell) override;
  void previewPlayerKeyDown(PreviewPlayer* player, QKeyEvent* event) override;
  void previewPlayerDidDropChannels(PreviewPlayer* player, const std::vector<ChannelDropPayload::Reference>& refs,
                                    PreviewPlayerCell* cell) override;

  // Commands of the player bar.
  void btnStartAllClick(QObject* sender);
  void btnStopAllClick();
  void btnSnapAllClick();
  void btnRecordAllClick();
  void btnSigleScreensClick() { changeLayout(1); }
  void btnFourScreensClick() { changeLayout(4); }
  void btnNineScreensClick() { changeLayout(9); }
  void btnSixteenScreensClick() { changeLayout(16); }
  void btnPreviousScreenClick();
  void btnNextScreenClick();
  void btnSoundClick(QObject* sender);
  void sliderSoundClick(QObject* sender);
  void btnFullScreenClick();
  void exitFullScreen();
  bool isInFullScreenMode() const { return fullScreenWindow_ != nullptr; }
  void btnStretchClick(QObject* sender);
  // PTZ and optical-zoom buttons: pressed true on the press, false on the release.
  void btnPTZClick(QAbstractButton* button, bool pressed);
  void sliderPTZSpeedClick();

  // Menus and the stream popover.
  std::unique_ptr<QMenu> menuForChannel(const QXChannelPtr& channel);
  std::unique_ptr<QMenu> menuForDevice(const QXDevicePtr& device);
  void channelMenuItemClick(QAction* item);
  void deviceMenuItemClick(QAction* item);
  // Shows the popover for a device (tag 1004) or a channel (tag 1006) under anchor.
  void showPopover(const DeviceListItem& item, QWidget* anchor);
  bool isPopoverShown() const;
  QStringList popoverItems() const { return aryPopoverItems_; }
  QSize popoverContentSize() const;
  void choosePopoverRow(int row);
  void closePopover();

  // SectionViewDatasource
  int numberOfSectionsInSectionView(SectionView* view) override;
  QWidget* sectionViewViewAtSection(SectionView* view, int index) override;
  bool sectionViewCanFoldSection(SectionView* view, int index) override;
  bool sectionViewHideAtAnimation(SectionView* view, int index) override;
  QString sectionViewTitleAtSection(SectionView* view, int index) override;

  // IspViewControllerDelegate
  void ispViewControllerNeedRefresh(IspViewController* panel) override;

  // DeviceListDatasource
  bool deviceListControllerCanReloadData(DeviceListController* controller) override;
  int numberOfChildrenOfItem(DeviceListController* controller, const DeviceListItem& item) override;
  DeviceListItem childOfItem(DeviceListController* controller, int index, const DeviceListItem& item) override;
  QString titleForItem(DeviceListController* controller, const DeviceListItem& item) override;
  QString subTitleForItem(DeviceListController* controller, const DeviceListItem& item) override;
  QIcon imageForItem(DeviceListController* controller, const DeviceListItem& item) override;
  QVariantList entityForItem(DeviceListController* controller, const DeviceListItem& item) override;
  std::unique_ptr<QMenu> menuForItem(DeviceListController* controller, const DeviceListItem& item) override;
  // DeviceListDelegate
  void buttonClickAtItem(DeviceListController* controller, int tag, const DeviceListItem& item) override;
  void doubleClickAtItem(DeviceListController* controller, const DeviceListItem& item) override;
  void didSelectItem(DeviceListController* controller, const DeviceListItem& item) override;
  // The icon names behind imageForItem.
  static QString deviceListImageForDevice(const QXDevicePtr& device);
  static QString deviceListImageForChannel(const QXChannelPtr& channel);

  // Parts, for the window around the page and for tests.
  PreviewPlayer* previewPlayer() const { return previewPlayer_; }
  SectionView* rightSectionView() const { return rightSectionView_; }
  QWidget* leftContentView() const { return leftContentView_; }
  QWidget* playerBarView() const { return playerBarView_; }
  DeviceListController* deviceListController() const { return deviceListController_; }
  CommonSlider* sliderSound() const { return sliderSound_; }
  QSlider* ptzSpeedSlider() const { return ptzSpeedSlider_; }
  QWidget* ptzView() const { return ptzView_; }
  QWidget* opticalZoomView() const { return opticalZoomView_; }
  PtzViewController* ptzViewController() const { return ptzViewController_; }
  IspViewController* ispViewController() const { return ispViewController_; }
  QWidget* fullScreenWindow() const { return fullScreenWindow_; }
  const std::vector<QPointer<QWidget>>& arrayViews() const { return arrayViews_; }

  // Services of the application around the page (defaults work on their own).
  void setSnapPathProvider(std::function<QString()> f) { snapPath_ = std::move(f); }
  void setFreeSizeProvider(std::function<uint64_t(const QString&)> f) { freeSize_ = std::move(f); }
  void setClock(std::function<QDateTime()> f) { clock_ = std::move(f); }
  void setAlertHandler(std::function<void(const PreviewAlert&, std::function<void(int)>)> f) {
    alert_ = std::move(f);
  }
  // Shows a file in the file manager (file, folder it is rooted at).
  void setRevealHandler(std::function<void(const QString&, const QString&)> f) { reveal_ = std::move(f); }
  QString snapPath() const;
  // The default reveal: the file manager's ShowItems over D-Bus, else the folder.
  static void revealInFileManager(const QString& file, const QString& folder);

 signals:
  // Hooks the application delegate connects (nothing happens without it).
  void remoteConfigRequested(const QString& deviceIdentify);
  void modifyRequested(const QString& deviceIdentify);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildPlayerBar();
  void buildPtzViews();
  void layoutPage();
  void observeLifetimeNotifications();
  void reloadRightPanel();
  void applyAutoRule() { previewPlayerDisplayCellsChanged(previewPlayer_); }
  PreviewPlayerCell* cellShowing(const QXChannelPtr& channel) const;
  void showAlert(const PreviewAlert& alert, std::function<void(int)> done);
  void deleteDeviceAfterConfirmation(const QXDevicePtr& device);
  void startDeviceWithEntry(const QXDevicePtr& device, const QString& title);
  void bindToSelectedCellIfUnshown(const QXChannelPtr& channel, bool* proceed);
  void onPreviewStatusOfCameraChanged(const QXDevicePtr& device);
  // Gives the selected channel to the PTZ and image panels, which read its settings.
  void showSelectedChannelInPanels();
  void routeRemoteConfigResponse(const Notification& n);

  int64_t maxNeedBindingCellIndex_ = -1;
  int64_t oldNumberOfCellsPerPage_ = 4;
  int64_t numberOfCellsPerPage_ = 1;

  QWidget* leftContentView_ = nullptr;
  PreviewPlayer* previewPlayer_ = nullptr;
  QWidget* playerBarView_ = nullptr;
  SectionView* rightSectionView_ = nullptr;
  DeviceListController* deviceListController_ = nullptr;
  CommonSlider* sliderSound_ = nullptr;
  QWidget* ptzView_ = nullptr;
  QSlider* ptzSpeedSlider_ = nullptr;
  QLabel* ptzSpeedLabel_ = nullptr;
  QWidget* opticalZoomView_ = nullptr;
  PtzViewController* ptzViewController_ = nullptr;
  IspViewController* ispViewController_ = nullptr;
  QWidget* fullScreenWindow_ = nullptr;
  bool panelAnimating_ = false;

  QPointer<QWidget> popover_;
  QListWidget* tableViewPopover_ = nullptr;
  QStringList aryPopoverItems_;
  // The popover's subject (the thread dictionary's "key.device" / "key.channel").
  QString popoverDeviceId_;
  DeviceListItem popoverChannel_;

  std::vector<QPointer<QWidget>> arrayViews_;
  std::vector<NotificationObservation> lifetimeObservations_;
  // Channels the user has live, by device identify and channel index, with
  // their stream type: kept while their device is away.
  std::map<std::pair<QString, int>, int> liveChannels_;
  std::vector<NotificationObservation> shownObservations_;

  std::function<QString()> snapPath_;
  std::function<uint64_t(const QString&)> freeSize_;
  std::function<QDateTime()> clock_;
  std::function<void(const PreviewAlert&, std::function<void(int)>)> alert_;
  std::function<void(const QString&, const QString&)> reveal_;
};
