// The application's main window: a head bar with the Live View and Playback
// page buttons, a CPU meter, the disk alert button with its popover and the
// button of the local preferences; under it the two pages, of which one is
// shown. It tells the pages when they appear and disappear, refreshes the
// meter and the alert every 2 s while it is shown, and closes its other
// windows when it closes.
//
// Thread use: GUI thread only; the timers run on the GUI thread's loop
// (they keep running while a modal dialog or a menu runs its own loop).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "TimerSource.h"

class CommonBarView;
class DiskAlertPopover;
class HeadBarTabButton;
class PageViewController;
class PlaybackViewController;
class PreviewViewController;
class QLabel;
class QStackedWidget;
class QToolButton;

class MainWindowController : public QMainWindow {
  Q_OBJECT
 public:
  // Where the meter and the alert take their figures, and the pages; every
  // one left empty takes the application's own (cpu_usage, the record
  // folder's volume and warning, the live view and the playback view).
  struct Sources {
    std::function<float()> cpuUsage;
    std::function<uint64_t()> diskSize;
    std::function<uint64_t()> diskFree;
    std::function<int64_t()> spaceWarningGB;
    std::function<PageViewController*(QWidget* parent)> makePreviewPage;
    std::function<PageViewController*(QWidget* parent)> makePlaybackPage;
  };

  explicit MainWindowController(Sources sources = {}, QWidget* parent = nullptr);
  ~MainWindowController() override;

  // The pages; the typed getters are null for pages a test put in.
  PageViewController* previewPage() const { return previewPage_; }
  PageViewController* playbackPage() const { return playbackPage_; }
  PreviewViewController* previewViewController() const;
  PlaybackViewController* playbackViewController() const;

  // Shows the window, tells the shown page, starts the two timers (each
  // also fires at once).
  void showWindow();

  void btnPreviewClick();
  void btnPlaybackClick();
  void btnConfigureLocalClick();
  // The alert button's press (mouseDown) opens the popover; its release
  // closes it and starts the count to its next opening by itself.
  void viewAlertView(bool mouseDown);

  // The timer actions.
  void updateCPUImageView();
  void updateDiskAlertStatus();

  // What the preferences button and the closing of the window do with the
  // preferences window; nothing until there is one.
  void setConfigureLocalAction(std::function<void()> action) { configureLocalAction_ = std::move(action); }
  void setClosePreferencesAction(std::function<void()> action) { closePreferencesAction_ = std::move(action); }

  // What the head bar shows, for tests and the log.
  int selectedPageIndex() const;
  bool isPreviewButtonOn() const;
  bool isPlaybackButtonOn() const;
  QString cpuImageName() const { return cpuImageName_; }
  QString cpuText() const;
  int diskStatus() const { return diskStatus_; }
  uint32_t popCount() const { return popCount_; }
  QString diskImageName() const { return diskImageName_; }
  QString diskAlternateImageName() const { return diskAlternateImageName_; }
  bool isPopoverShown() const;
  QString popoverText() const;
  bool timersRunning() const { return cpuTimer_ != nullptr && alertTimer_ != nullptr; }

  CommonBarView* headBarView() const { return headBarView_; }
  QToolButton* diskAlertButton() const { return btnDiskAlert_; }
  HeadBarTabButton* previewButton() const { return btnPreview_; }
  HeadBarTabButton* playbackButton() const { return btnPlayback_; }
  QToolButton* configureLocalButton() const { return btnConfigureLocal_; }

  static constexpr uint64_t kFullBelowBytes = 1073741824;  // 1 GiB
  static constexpr uint32_t kPopoverEveryTicks = 31;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildHeadBar();
  void selectPage(int index);
  void tellPagesWillSelect(int index);
  void tellPagesDidSelect(int index);
  void setDiskImages(int level);
  void showPopover(bool pressed);
  void closePopover();
  void stopTimers();

  Sources sources_;
  CommonBarView* headBarView_ = nullptr;
  HeadBarTabButton* btnPreview_ = nullptr;
  HeadBarTabButton* btnPlayback_ = nullptr;
  QStackedWidget* contentTabView_ = nullptr;
  QLabel* cpuImageView_ = nullptr;
  QLabel* cpuLabel_ = nullptr;
  QToolButton* btnDiskAlert_ = nullptr;
  QToolButton* btnConfigureLocal_ = nullptr;
  DiskAlertPopover* popover_ = nullptr;
  PageViewController* previewPage_ = nullptr;
  PageViewController* playbackPage_ = nullptr;
  std::unique_ptr<TimerHandle> cpuTimer_;
  std::unique_ptr<TimerHandle> alertTimer_;
  uint32_t popCount_ = 0;
  int32_t diskStatus_ = 0;
  QString cpuImageName_;
  QString diskImageName_;
  QString diskAlternateImageName_;
  std::function<void()> configureLocalAction_;
  std::function<void()> closePreferencesAction_;
};
