#pragma once
// The playback page: the 2 x 2 playback grid with the timeline under it and
// the side panel (device list, date picker, search and controls). Channels
// dropped on the grid are searched for the picked day; Start plays all
// bound channels together at one current time that the timeline shows and
// a click on it moves. The engine picks, for each channel, the file that
// covers the current time (with at least 3 s left), jumps over gaps to the
// earliest later file, and follows the playing time. The panel, menus and
// commands live in PlaybackViewControllerPanel.cpp.
//
// Thread use: GUI thread only. Device work (search, seek, open, start,
// pause, close, record days) is queued in order on each device's serial
// queue; nothing here waits for a device queue. Notifications and picture
// times from other threads are moved to the GUI thread first. One
// recursive lock guards the opened-files table and the seeking flag.
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "DeviceListController.h"
#include "NotificationCenter.h"
#include "PageViewController.h"
#include "PlaybackPlayer.h"
#include "PlaybackTimeline.h"
#include "QXDatePicker.h"
#include "QXRecordFile.h"
#include "QXRecordFiles.h"
#include "SectionView.h"

class CommonSlider;
class DownloadWindowController;
class RecordTypeButton;

// An alert as the page asks for it; done gets the chosen button's index.
struct PlaybackAlert {
  QString message;
  QString informative;
  QStringList buttons;
};

// The device-level seek of remote playback and the record-days request
// (2102), by default the device model's own. Both run on the device's
// queue; without a hook the seek is skipped and no record days are asked.
struct PlaybackDeviceSeams {
  std::function<int(const QXDevicePtr&, const QXDateComponents&)> playbackSeekTo;
  std::function<void(const QXDevicePtr&, const tagQX_RECORD_DAYS&)> remoteGetRecFileDaysByChannel;
  // A copy of the device's cached record-days table, if any.
  std::function<std::optional<tagQX_RECORD_DAYS>(const QXDevicePtr&)> recordFileDays;
};

class PlaybackViewController : public PageViewController,
                               public PlaybackPlayerDelegate,
                               public PlaybackTimelineDataSource,
                               public PlaybackTimelineDelegate,
                               public QXDatePickerDelegate,
                               public SectionViewDatasource,
                               public DeviceListDatasource,
                               public DeviceListDelegate {
  Q_OBJECT
 public:
  static constexpr int kRightPanelWidth = 260;
  static constexpr int kTimelineHeight = 130;
  static constexpr double kHandoverSeconds = 3.0;
  static constexpr double kFollowSeconds = 2.0;
  static constexpr uint64_t kLowStorageBytes = 20971520;

  struct OpenedFile {
    QXChannelPtr channel;
    QXRecordFilePtr file;
    QDateTime startDate;
  };

  explicit PlaybackViewController(QWidget* parent = nullptr);
  ~PlaybackViewController() override;

  void viewWillAppear_10_9() override;
  void viewDidAppear_10_9() override;
  void viewWillDisappear_10_9() override {}
  void viewDidDisappear_10_9() override;
  void windowWillClose();

  std::vector<QXChannelPtr> bindingChannels() const;
  std::vector<QXDevicePtr> bindingDevices() const;
  bool isInPlaybackOpenStatus() const;
  bool isPause() const { return isPause_; }
  bool isSeeking() const;
  static QString openControlKeyForChannel(const QXChannelPtr& channel);
  std::optional<OpenedFile> openedFileOf(const QXChannelPtr& channel) const;
  int recordTypes() const { return recordTypes_; }
  const std::set<QXChannelPtr>& searchingChannels() const { return searchingChannels_; }
  // Bound channels whose last search the device failed (their cells say so).
  const std::set<QXChannelPtr>& searchFailedChannels() const { return searchFailedChannels_; }

  void startPlaybackAtCurrentTime();
  void startPlaybackChannel(const QXChannelPtr& channel, const QXRecordFilePtr& file);
  void stopPlaybackChannel(const QXChannelPtr& channel);
  void stopPlaybackDevice(const QXDevicePtr& device);
  void changePlaybackChannel(const QXChannelPtr& channel, int streamType);
  void pausePlayback();
  void restartPlayback();
  void seekAtCurrentTime();
  void redrawTimeline();
  void recoverSeekState();
  void recoverSearchState();
  void playbackGetRecordDays();
  void handleSelectedChannelDidChange();
  // The buttons by identifier: "Start", "Pause", "Fluent", "Clear".
  void btnStartClick(const QString& identifier);
  void btnStopClick();
  void btnSearchClick();
  void btnRecordTypeClick(RecordTypeButton* sender);
  void btnSoundClick(int tag);
  void sliderSoundClick(QObject* sender);
  void playbackControllerHandleNotification(const Notification& n);
  // The stream popover's check marks: "Fluent", "Clear" or none.
  QString popoverCheckedStream() const;
  bool isPopoverShown() const { return popover_ && popover_->isVisible(); }
  void closePopover();

  // Menus.
  std::unique_ptr<QMenu> menuForChannel(const QXChannelPtr& channel);
  std::unique_ptr<QMenu> menuForDevice(const QXDevicePtr& device);
  void channelMenuItemClick(QAction* item);
  void deviceMenuItemClick(QAction* item);
  static bool canPlayback(const QXDevicePtr& device);
  static QString deviceListImageForDevice(const QXDevicePtr& device);
  static QString deviceListImageForChannel(const QXChannelPtr& channel);

  // PlaybackPlayerDelegate
  void playbackPlayerWillSelectCell(PlaybackPlayer*, PlaybackPlayerCell* cell) override;
  void playbackPlayerDidSelectCell(PlaybackPlayer*, PlaybackPlayerCell* cell) override;
  void playbackPlayerDownloadButtonClickedAtCell(PlaybackPlayer*, PlaybackPlayerCell* cell) override;
  void playbackPlayerCaptureButtonClickedAtCell(PlaybackPlayer*, PlaybackPlayerCell* cell) override;
  void playbackPlayerCloseButtonClickedAtCell(PlaybackPlayer*, PlaybackPlayerCell* cell) override;
  void playbackPlayerDidDropChannels(PlaybackPlayer*, const std::vector<ChannelDropPayload::Reference>& refs,
                                     PlaybackPlayerCell* cell) override;
  std::unique_ptr<QMenu> playbackPlayerMenuForCell(PlaybackPlayer*, PlaybackPlayerCell* cell) override;
  // PlaybackTimelineDataSource / Delegate
  int numberOfTracksOfPlaybackTimeline(PlaybackTimeline*) override;
  QXChannelPtr bindingChannelOfPlaybackTimeline(PlaybackTimeline*, int track) override;
  void playbackTimelineWillSeekedToDate(PlaybackTimeline*, const QDateTime& date) override;
  void playbackTimelineDidSeekedToDate(PlaybackTimeline*, const QDateTime& date) override;
  // QXDatePickerDelegate
  void datePickerCurrentDateChangedTo(QXDatePicker*, const QDate& date) override;
  void datePickerDisplayMonthChanged(QXDatePicker*) override { playbackGetRecordDays(); }
  void datePickerDisplayYearChanged(QXDatePicker*) override { playbackGetRecordDays(); }
  std::optional<QColor> dateFontAttributesForDay(const QDate& day) override;
  // SectionViewDatasource
  int numberOfSectionsInSectionView(SectionView*) override { return 3; }
  QWidget* sectionViewViewAtSection(SectionView*, int index) override;
  bool sectionViewCanFoldSection(SectionView*, int) override { return false; }
  bool sectionViewHideAtAnimation(SectionView*, int index) override { return index == 0; }
  QString sectionViewTitleAtSection(SectionView*, int index) override;
  // DeviceListDatasource
  bool deviceListControllerCanReloadData(DeviceListController*) override { return true; }
  int numberOfChildrenOfItem(DeviceListController*, const DeviceListItem& item) override;
  DeviceListItem childOfItem(DeviceListController*, int index, const DeviceListItem& item) override;
  QString titleForItem(DeviceListController*, const DeviceListItem& item) override;
  QString subTitleForItem(DeviceListController*, const DeviceListItem& item) override;
  QIcon imageForItem(DeviceListController*, const DeviceListItem& item) override;
  QVariantList entityForItem(DeviceListController*, const DeviceListItem& item) override;
  std::unique_ptr<QMenu> menuForItem(DeviceListController*, const DeviceListItem& item) override;
  // DeviceListDelegate
  void buttonClickAtItem(DeviceListController*, int tag, const DeviceListItem& item) override;
  void doubleClickAtItem(DeviceListController*, const DeviceListItem& item) override;

  // Parts, for the window around the page and for tests.
  PlaybackPlayer* playbackPlayer() const { return player_; }
  PlaybackTimeline* timeline() const { return timeline_; }
  QXDatePicker* datePicker() const { return datePicker_; }
  DeviceListController* deviceListController() const { return deviceListController_; }
  SectionView* rightSectionView() const { return rightSectionView_; }
  QToolButton* searchButton() const { return btnSearch_; }
  QToolButton* startButton() const { return btnStart_; }
  QToolButton* pauseButton() const { return btnPause_; }
  QToolButton* stopButton() const { return btnStop_; }
  QWidget* popover() const { return popover_; }
  RecordTypeButton* alarmTypeButton() const { return btnAlarmType_; }
  RecordTypeButton* timingTypeButton() const { return btnTimingType_; }
  RecordTypeButton* manualTypeButton() const { return btnManualType_; }
  CommonSlider* sliderSound() const { return sliderSound_; }
  QTimer* seekTimer() const { return seekTimer_; }
  QTimer* recoverSeekTimer() const { return recoverSeekTimer_; }
  QTimer* recoverSearchTimer() const { return recoverSearchTimer_; }
  QTimer* redrawTimer() const { return redrawTimer_; }
  // Made by the first download button click and kept; null before.
  DownloadWindowController* downloadWindowController() const;

  void setDeviceSeams(PlaybackDeviceSeams s) { seams_ = std::move(s); }
  void setSnapPathProvider(std::function<QString()> f) { snapPath_ = std::move(f); }
  void setFreeSizeProvider(std::function<uint64_t(const QString&)> f) { freeSize_ = std::move(f); }
  void setClock(std::function<QDateTime()> f) { clock_ = std::move(f); }
  void setAlertHandler(std::function<void(const PlaybackAlert&, std::function<void(int)>)> f) {
    alert_ = std::move(f);
  }
  void setRevealHandler(std::function<void(const QString&, const QString&)> f) { reveal_ = std::move(f); }
  // The record-days request the page would send for a device now.
  tagQX_RECORD_DAYS recordDaysRequestFor(const QXDevicePtr& device) const;

 signals:
  void remoteConfigRequested(const QString& deviceIdentify);
  void modifyRequested(const QString& deviceIdentify);
  void downloadRequested(const QString& deviceIdentify, int channelIndex);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildControls();
  void layoutPage();
  void observe(const QXChannelPtr& channel);
  void unobserve(const QXChannelPtr& channel);
  void renderTimeOf(const QXChannelPtr& channel);
  void searchChannel(const QXChannelPtr& channel);
  void searchDidEnd(const QXChannelPtr& channel, int result);
  void markSearchFailed(const QXChannelPtr& channel, bool failed);
  void scheduleTimelineRedraw();
  void showPopover();
  void showAlert(const PlaybackAlert& alert, std::function<void(int)> done);
  void setFilterButtonsEnabled(bool enabled);
  QXChannelPtr selectedChannel() const;
  QString snapPath() const;

  PlaybackPlayer* player_ = nullptr;
  PlaybackTimeline* timeline_ = nullptr;
  QXDatePicker* datePicker_ = nullptr;
  DeviceListController* deviceListController_ = nullptr;
  SectionView* rightSectionView_ = nullptr;
  QWidget* leftView_ = nullptr;
  QWidget* bottomView_ = nullptr;
  QWidget* searchView_ = nullptr;
  QToolButton* btnSearch_ = nullptr;
  QToolButton* btnStart_ = nullptr;
  QToolButton* btnPause_ = nullptr;
  QToolButton* btnStop_ = nullptr;
  QToolButton* btnSound_ = nullptr;
  QPointer<QWidget> popover_;
  CommonSlider* sliderSound_ = nullptr;
  RecordTypeButton* btnAlarmType_ = nullptr;
  RecordTypeButton* btnTimingType_ = nullptr;
  RecordTypeButton* btnManualType_ = nullptr;

  int recordTypes_ = 7;
  std::optional<std::map<QString, OpenedFile>> dicOpenedFile_;
  std::set<QXChannelPtr> searchingChannels_;
  std::set<QXChannelPtr> searchFailedChannels_;
  QPointer<QObject> downloadWC_;
  bool isSeeking_ = false;
  bool isPause_ = false;
  mutable std::recursive_mutex lock_;
  std::map<QXChannel*, std::vector<QMetaObject::Connection>> observations_;

  QTimer* seekTimer_ = nullptr;
  QTimer* recoverSeekTimer_ = nullptr;
  QTimer* recoverSearchTimer_ = nullptr;
  QTimer* redrawTimer_ = nullptr;

  std::vector<NotificationObservation> lifetimeObservations_;
  std::vector<NotificationObservation> shownObservations_;

  PlaybackDeviceSeams seams_;
  std::function<QString()> snapPath_;
  std::function<uint64_t(const QString&)> freeSize_;
  std::function<QDateTime()> clock_;
  std::function<void(const PlaybackAlert&, std::function<void(int)>)> alert_;
  std::function<void(const QString&, const QString&)> reveal_;
};
