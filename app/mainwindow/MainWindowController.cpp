/*
 * Builds the main window and drives it from button clicks and two repeating timers. The
 * constructor fills in the sources left empty, so the update methods call them without a check. A
 * page change goes through selectPage, which puts the switch between the "will" and the "did"
 * messages to both pages. The disk alert keeps its state in diskStatus_ and popCount_, which the
 * timer, the alert button and the popover work on together. The timers run from showWindow until
 * the window closes or is destroyed.
 */
#include "MainWindowController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

#include "AppDelegateSettings.h"
#include "CommonBarView.h"
#include "CpuUsage.h"
#include "DiskAlertPopover.h"
#include "HeadBarTabButton.h"
#include "MainWindowImages.h"
#include "PlaybackViewController.h"
#include "PreviewViewController.h"

namespace {

// Period of both timers. The popover's delay is counted in ticks, so a change here moves that
// delay too.
constexpr double kTimerSeconds = 2.0;
constexpr int kHeadBarHeight = 64;

// The icon size is taken in device-independent pixels, so a pixmap with a higher pixel ratio is
// not shown larger. A 28 x 28 icon leaves 6 pixels free on each side of the 40 x 40 button.
QToolButton* headBarButton(QWidget* parent, const QPixmap& icon) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setIcon(icon);
  b->setIconSize(icon.deviceIndependentSize().toSize());
  b->setFixedSize(40, 40);
  return b;
}

}  // namespace

MainWindowController::MainWindowController(Sources sources, QWidget* parent)
    : QMainWindow(parent), sources_(std::move(sources)) {
  setObjectName("MainWindow");
  if (!sources_.cpuUsage) sources_.cpuUsage = cpu_usage;
  // One settings object serves up to three of the lambdas. Each holds a share of it, so it lives
  // as long as the last of them. The record path is read at each call, so a folder changed in the
  // preferences counts from the next tick.
  if (!sources_.diskSize || !sources_.diskFree || !sources_.spaceWarningGB) {
    // The settings keep no state: a copy reads what every other reader reads.
    auto settings = std::make_shared<AppDelegateSettings>();
    if (!sources_.diskSize) sources_.diskSize = [settings] { return settings->getFileSystemSize(settings->recordPath()); };
    if (!sources_.diskFree) {
      sources_.diskFree = [settings] { return settings->getFileSystemFreeSize(settings->recordPath()); };
    }
    if (!sources_.spaceWarningGB) sources_.spaceWarningGB = [settings] { return settings->spaceWarningOfLocalRecord(); };
  }

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The handlers connected in here use the pages and the popover, which do not exist yet. They run
  // only on later input, so nothing in buildHeadBar itself may call them.
  buildHeadBar();
  column->addWidget(headBarView_);

  contentTabView_ = new QStackedWidget(central);
  contentTabView_->setObjectName("contentTabView");
  // A factory must return a page, not null: the page messages are sent without a check.
  previewPage_ = sources_.makePreviewPage ? sources_.makePreviewPage(contentTabView_)
                                          : new PreviewViewController(contentTabView_);
  playbackPage_ = sources_.makePlaybackPage ? sources_.makePlaybackPage(contentTabView_)
                                            : new PlaybackViewController(contentTabView_);
  // The live view first, then the playback view; the live view is shown at start.
  contentTabView_->addWidget(previewPage_);
  // The order of adding fixes the indexes that selectPage and the page messages rely on: 0 is the
  // live view, 1 the playback view.
  contentTabView_->addWidget(playbackPage_);
  contentTabView_->setCurrentIndex(0);
  column->addWidget(contentTabView_, 1);
  setCentralWidget(central);

  popover_ = new DiskAlertPopover(this);
  // setDown() emits no released signal, so the closing and the restart of the count are called
  // here directly.
  connect(popover_, &DiskAlertPopover::releasedOverOpener, this, [this] {
    btnDiskAlert_->setDown(false);
    viewAlertView(false);
  });

  setWindowTitle(QString("%1 - %2").arg(QGuiApplication::applicationDisplayName(),
                                        QCoreApplication::applicationVersion()));
  resize(1280, 800);
  setMinimumSize(960, 600);
}

// A window deleted without being closed gets no closeEvent. The timer callbacks hold this, so they
// are ended here before the members go.
MainWindowController::~MainWindowController() { stopTimers(); }

void MainWindowController::buildHeadBar() {
  headBarView_ = new CommonBarView(this);
  headBarView_->setObjectName("headBarView");
  headBarView_->setFixedHeight(kHeadBarHeight);
  headBarView_->setBackgroundImage(MainWindowImages::image("head_bar_bg.png"));

  auto* row = new QHBoxLayout(headBarView_);
  row->setContentsMargins(16, 6, 16, 9);
  row->setSpacing(8);

  // The leading spaces leave room for the icon.
  btnPreview_ = new HeadBarTabButton("            Live View", MainWindowImages::image(MainWindowImages::kPreviewTab),
                                     headBarView_);
  btnPreview_->setObjectName("btnPreview");
  btnPlayback_ = new HeadBarTabButton("            Playback", MainWindowImages::image(MainWindowImages::kPlaybackTab),
                                      headBarView_);
  btnPlayback_->setObjectName("btnPlayback");
  // A click toggles the button; the actions then set both states as they must be.
  btnPreview_->setChecked(true);
  connect(btnPreview_, &QAbstractButton::clicked, this, [this] { btnPreviewClick(); });
  connect(btnPlayback_, &QAbstractButton::clicked, this, [this] { btnPlaybackClick(); });
  row->addWidget(btnPreview_);
  row->addWidget(btnPlayback_);
  row->addStretch(1);

  cpuImageView_ = new QLabel(headBarView_);
  cpuImageView_->setObjectName("cpuImageView");
  cpuImageView_->setFixedSize(28, 28);
  cpuImageView_->setToolTip("CPU");
  cpuLabel_ = new QLabel(headBarView_);
  cpuLabel_->setObjectName("cpuLabel");
  cpuLabel_->setMinimumWidth(64);
  cpuLabel_->setStyleSheet("color: white; font-size: 14px;");
  row->addWidget(cpuImageView_);
  row->addWidget(cpuLabel_);
  row->addSpacing(12);

  btnDiskAlert_ = headBarButton(headBarView_, MainWindowImages::image("head_bar_disk_1.png"));
  btnDiskAlert_->setObjectName("btnDiskAlert");
  btnDiskAlert_->setToolTip("Disk space");
  btnDiskAlert_->setAccessibleName("Disk space");
  // Needs btnDiskAlert_, whose down state it reads, and gives both image names a value before a
  // press can use them.
  setDiskImages(1);
  // The action goes on the press and on the release.
  connect(btnDiskAlert_, &QAbstractButton::pressed, this, [this] {
    btnDiskAlert_->setIcon(MainWindowImages::image(diskAlternateImageName_));
    viewAlertView(true);
  });
  connect(btnDiskAlert_, &QAbstractButton::released, this, [this] {
    btnDiskAlert_->setIcon(MainWindowImages::image(diskImageName_));
    viewAlertView(false);
  });
  row->addWidget(btnDiskAlert_);

  btnConfigureLocal_ = headBarButton(headBarView_, MainWindowImages::image(MainWindowImages::kConfigureLocal));
  btnConfigureLocal_->setObjectName("btnConfigureLocal");
  btnConfigureLocal_->setToolTip("Preferences");
  btnConfigureLocal_->setAccessibleName("Preferences");
  connect(btnConfigureLocal_, &QAbstractButton::clicked, this, [this] { btnConfigureLocalClick(); });
  row->addWidget(btnConfigureLocal_);
}

// The cast yields null for a page of another class, so callers must check the result.
PreviewViewController* MainWindowController::previewViewController() const {
  return qobject_cast<PreviewViewController*>(previewPage_);
}

PlaybackViewController* MainWindowController::playbackViewController() const {
  return qobject_cast<PlaybackViewController*>(playbackPage_);
}

int MainWindowController::selectedPageIndex() const { return contentTabView_->currentIndex(); }
bool MainWindowController::isPreviewButtonOn() const { return btnPreview_->isChecked(); }
bool MainWindowController::isPlaybackButtonOn() const { return btnPlayback_->isChecked(); }
QString MainWindowController::cpuText() const { return cpuLabel_->text(); }
bool MainWindowController::isPopoverShown() const { return popover_->isShown(); }
QString MainWindowController::popoverText() const { return popover_->text(); }

// The shown page gets "will appear" before show() and "did appear" after it. If the playback page
// was left selected, selectPage sends the messages of both pages instead, and the button states
// are set here because selectPage does not touch them.
void MainWindowController::showWindow() {
  const bool liveViewShown = contentTabView_->currentIndex() == 0;
  if (liveViewShown) previewPage_->viewWillAppear_10_9();
  show();
  if (liveViewShown) {
    previewPage_->viewDidAppear_10_9();
  } else {
    btnPreview_->setChecked(true);
    btnPlayback_->setChecked(false);
    selectPage(0);
  }

  // The old handle is dropped first; assignment alone would start the new timer while the old one
  // still exists.
  cpuTimer_.reset();
  cpuTimer_ = TimerSource::current().start(kTimerSeconds, true, [this] { updateCPUImageView(); });
  updateCPUImageView();

  alertTimer_.reset();
  // Starting at the limit lets the popover open at once on a full disk: the direct call below
  // raises 31 to 32, which passes the test.
  popCount_ = kPopoverEveryTicks;
  diskStatus_ = 0;
  setDiskImages(1);
  alertTimer_ = TimerSource::current().start(kTimerSeconds, true, [this] { updateDiskAlertStatus(); });
  updateDiskAlertStatus();
}

// The click has already toggled the button, so clicking the page that is shown would leave it off
// without this setChecked. setChecked does not emit clicked, so the action does not run again.
void MainWindowController::btnPreviewClick() {
  btnPreview_->setChecked(true);
  btnPlayback_->setChecked(false);
  selectPage(0);
}

void MainWindowController::btnPlaybackClick() {
  btnPlayback_->setChecked(true);
  btnPreview_->setChecked(false);
  selectPage(1);
}

void MainWindowController::btnConfigureLocalClick() {
  if (configureLocalAction_) configureLocalAction_();
}

void MainWindowController::selectPage(int index) {
  // Choosing the current page ends here, so a page is not told twice that it appears.
  if (index < 0 || index >= contentTabView_->count() || index == contentTabView_->currentIndex()) return;
  tellPagesWillSelect(index);
  contentTabView_->setCurrentIndex(index);
  tellPagesDidSelect(index);
}

// The page that leaves is told first when the playback page comes; the live
// view is told first when it comes.
void MainWindowController::tellPagesWillSelect(int index) {
  if (index == 1) {
    previewPage_->viewWillDisappear_10_9();
    playbackPage_->viewWillAppear_10_9();
  } else if (index == 0) {
    previewPage_->viewWillAppear_10_9();
    playbackPage_->viewWillDisappear_10_9();
  }
}

void MainWindowController::tellPagesDidSelect(int index) {
  if (index == 1) {
    previewPage_->viewDidDisappear_10_9();
    playbackPage_->viewDidAppear_10_9();
  } else if (index == 0) {
    previewPage_->viewDidAppear_10_9();
    playbackPage_->viewDidDisappear_10_9();
  }
}

// The limits themselves belong to the lower step: 100.0 still gives image 1 and 150.0 image 2,
// while 150.1 gives image 3.
void MainWindowController::updateCPUImageView() {
  const float usage = sources_.cpuUsage();
  const QString before = cpuImageName_;
  if (usage > 150) {
    cpuImageName_ = "head_bar_cpu_3";
  } else if (usage > 100) {
    cpuImageName_ = "head_bar_cpu_2";
  } else {
    cpuImageName_ = "head_bar_cpu_1";
  }
  // The same image again would only repaint it.
  if (cpuImageName_ != before || cpuImageView_->pixmap().isNull())
    cpuImageView_->setPixmap(MainWindowImages::image(cpuImageName_));
  cpuLabel_->setText(QString::asprintf("%.1f%%", double(usage)));
}

// Called while the button is held, it shows the pressed picture of the new level at once, since
// the pressed handler has already run.
void MainWindowController::setDiskImages(int level) {
  diskImageName_ = QString("head_bar_disk_%1.png").arg(level);
  diskAlternateImageName_ = QString("head_bar_disk_%1_sel.png").arg(level);
  btnDiskAlert_->setIcon(MainWindowImages::image(btnDiskAlert_->isDown() ? diskAlternateImageName_ : diskImageName_));
}

void MainWindowController::showPopover(bool pressed) { popover_->showRelativeTo(btnDiskAlert_, pressed); }

void MainWindowController::closePopover() {
  if (popover_->isShown()) popover_->hide();
}

// Sorts the free space into full (2), low (1) or enough (0), testing full first so that it wins
// over any warning value. Images change only when the state does. popCount_ at 0 means no count is
// running, and it stays 0 until the alert button is released.
void MainWindowController::updateDiskAlertStatus() {
  const uint64_t total = sources_.diskSize();
  const uint64_t free = sources_.diskFree();
  const int64_t warningGB = sources_.spaceWarningGB();
  if (popCount_ != 0) ++popCount_;

  // Both sides are compared in whole MiB. A warning of 5 GB becomes 5120, so 5120 MiB free is
  // still low and 5121 is enough.
  const int64_t freeMiB = int64_t(free >> 20);
  // A warning beyond any disk counts as always low; a negative one as never.
  const int64_t warningMiB = warningGB > std::numeric_limits<int64_t>::max() / 1024
                                 ? std::numeric_limits<int64_t>::max()
                                 : warningGB * 1024;
  if (free < kFullBelowBytes) {
    if (diskStatus_ != 2) {
      diskStatus_ = 2;
      setDiskImages(3);
      popover_->setText("Disk for recording is Full.");
    }
    // A popover already open, for instance by a press, is left alone and only its text changes.
    // After opening by itself the count goes to 0, so later ticks do not bring it back once it is
    // dismissed.
    if (!popover_->isShown() && popCount_ >= kPopoverEveryTicks) {
      showPopover(false);
      popCount_ = 0;
    }
  } else if (freeMiB <= warningMiB) {
    if (diskStatus_ != 1) {
      diskStatus_ = 1;
      setDiskImages(2);
      popover_->setText("Disk for recording is not enough space.");
      closePopover();
    }
  } else {
    if (diskStatus_ != 0) {
      diskStatus_ = 0;
      setDiskImages(1);
      closePopover();
    }
    // With 512000 MiB in total and 128000 free this gives 75.0%. A total of 0 gives 0.0% instead
    // of a division by zero. The text is renewed at each tick, so an open popover follows the
    // disk.
    const float totalMiB = float(total >> 20);
    const float usedShare = totalMiB > 0 ? (totalMiB - float(freeMiB)) * 100.0f / totalMiB : 0.0f;
    popover_->setText(QString::asprintf("Usage rate of the disk for recording is %.1f%%", double(usedShare)));
  }
}

void MainWindowController::viewAlertView(bool mouseDown) {
  if (mouseDown) {
    showPopover(true);
  } else {
    closePopover();
    // Counting restarts at 1, so 30 ticks bring it to 31: on a disk that stays full the popover
    // returns about 60 s after the release.
    popCount_ = 1;
  }
}

void MainWindowController::stopTimers() {
  cpuTimer_.reset();
  alertTimer_.reset();
}

void MainWindowController::closeEvent(QCloseEvent* event) {
  // findChildren also goes through nested children, so a dialog opened by a page is found;
  // isWindow() leaves out the ordinary controls. The popover is skipped because closePopover hides
  // it.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child != popover_ && child->isWindow() && child->isVisible()) child->close();
  }
  closePopover();
  if (closePreferencesAction_) closePreferencesAction_();
  // The pages close their streams before the window goes.
  if (PreviewViewController* preview = previewViewController()) preview->windowWillClose();
  if (PlaybackViewController* playback = playbackViewController()) playback->windowWillClose();
  stopTimers();
  QMainWindow::closeEvent(event);
}
