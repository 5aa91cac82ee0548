/*
 * Sends a chosen firmware file to a device and then counts through a timed wait for its
 * installation. upgradeButtonClicked starts the transfer; the relayed reports lead either to
 * failed or to startInstallationWait, and both of these end the observation. From there
 * handleTimer counts the ticks, announces the reboot and closes the window. upgrading_ holds the
 * device for the whole run, while isUpgrading_ blocks a second start and keeps closeEvent from
 * resetting the display.
 */
#include "UpgradeWindowController.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "MainQueue.h"
#include "NotificationCenter.h"
#include "QXNotifications.h"

namespace {

std::atomic<int64_t> waitTickMs{1600};
std::mutex chooserMutex;
UpgradeWindowController::FileChooser testChooser;

// One tick is one per cent of the wait: 100 ticks of 1600 ms take 160 seconds.
constexpr int kWaitTicks = 100;

}  // namespace

void UpgradeWindowController::setWaitTickForTesting(std::chrono::milliseconds tick) {
  // A tick of zero or less restores the 1600 ms.
  waitTickMs.store(tick.count() > 0 ? tick.count() : 1600);
}

void UpgradeWindowController::setFileChooserForTesting(FileChooser chooser) {
  std::lock_guard<std::mutex> l(chooserMutex);
  testChooser = std::move(chooser);
}

UpgradeWindowController::UpgradeWindowController(QWidget* parent) : QWidget(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("UpgradeWindow"));
  setWindowTitle(QStringLiteral("Upgrade"));
  pathTextField_ = new QLineEdit(this);
  pathTextField_->setObjectName(QStringLiteral("pathTextField"));
  pathTextField_->setMinimumWidth(320);
  browseBtn_ = new QPushButton(QStringLiteral("Browse..."), this);
  browseBtn_->setObjectName(QStringLiteral("browseBtn"));
  updateConfigFileBtn_ = new QCheckBox(QStringLiteral("Update the configuration file"), this);
  updateConfigFileBtn_->setObjectName(QStringLiteral("updateConfigFileBtn"));
  upgradeBtn_ = new QPushButton(QStringLiteral("Upgrade"), this);
  upgradeBtn_->setObjectName(QStringLiteral("upgradeBtn"));
  exitBtn_ = new QPushButton(QStringLiteral("Exit"), this);
  exitBtn_->setObjectName(QStringLiteral("exitBtn"));
  indicator_ = new QProgressBar(this);
  indicator_->setObjectName(QStringLiteral("indicator"));
  indicator_->setRange(0, 100);
  indicator_->setTextVisible(false);
  indicator_->hide();
  rateOfProgress_ = new QLabel(QStringLiteral("0%"), this);
  rateOfProgress_->setObjectName(QStringLiteral("rateOfProgress"));
  rateOfProgress_->hide();
  stateTextField_ = new QLabel(this);
  stateTextField_->setObjectName(QStringLiteral("stateTextField"));
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &UpgradeWindowController::handleTimer);

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(new QLabel(QStringLiteral("Firmware File:"), this));
  pathRow->addWidget(pathTextField_, 1);
  pathRow->addWidget(browseBtn_);
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(indicator_, 1);
  progressRow->addWidget(rateOfProgress_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(updateConfigFileBtn_);
  buttons->addStretch();
  buttons->addWidget(upgradeBtn_);
  buttons->addWidget(exitBtn_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(pathRow);
  layout->addLayout(progressRow);
  layout->addWidget(stateTextField_);
  layout->addLayout(buttons);

  connect(browseBtn_, &QPushButton::clicked, this, &UpgradeWindowController::browseButtonClicked);
  connect(upgradeBtn_, &QPushButton::clicked, this, &UpgradeWindowController::upgradeButtonClicked);
  connect(exitBtn_, &QPushButton::clicked, this, &UpgradeWindowController::exitButtonClicked);
}

UpgradeWindowController::~UpgradeWindowController() { endObservation(); }

void UpgradeWindowController::setDevice(const QXDevicePtr& device) { device_ = device; }

void UpgradeWindowController::browseButtonClicked() {
  FileChooser chooser;
  {
    // Only the copy is made under the lock. The chooser runs without it, so one that calls
    // setFileChooserForTesting does not lock the same mutex twice.
    std::lock_guard<std::mutex> l(chooserMutex);
    chooser = testChooser;
  }
  const QString path = chooser ? chooser(this)
                               : QFileDialog::getOpenFileName(this, QStringLiteral("Firmware File"), QString(), QString(),
                                                              nullptr, QFileDialog::DontUseNativeDialog);
  // A cancelled dialog gives an empty path and leaves the field's earlier text in place.
  if (!path.isEmpty()) pathTextField_->setText(path);
}

void UpgradeWindowController::upgradeButtonClicked() {
  // One upgrade at a time: a reopened window may still be sending or waiting.
  if (isUpgrading_ || !device_) return;
  const QString path = pathTextField_->text();
  if (path.isEmpty()) return;
  QFile file(path);
  // Opened only to find out whether the file can be read; the device is given the path, not this
  // handle.
  if (!file.open(QIODevice::ReadOnly)) return;
  file.close();
  QXFileProgress& progress = device_->upgradeProgress();
  // isUpgrading_ speaks for this window alone; the device's own progress object also shows a
  // transfer that this window did not begin.
  if (progress.status() == QXFileProgress::StatusRunning) return;
  // Observed before it starts, so that no change is missed.
  upgrading_ = device_;
  progressConnection_ = MainQueue::relay(&progress, &QXFileProgress::progressChanged, this,
                                         [this](float) { progressChanged(); });
  resultConnection_ = MainQueue::relay(&progress, &QXFileProgress::deviceResultChanged, this,
                                       [this](int result) { deviceResultArrived(result); });
  // The model refuses a path of more than 255 UTF-8 bytes and a file of 4 GiB
  // or more (the request's size is 32 bits); a refused start changes nothing.
  // A started upgrade may already have ended on the device's threads: what it
  // did arrives through the observation.
  if (!upgrading_->startFirmwareUpgrade(path, updateConfigFileBtn_->isChecked())) {
    endObservation();
    upgrading_.reset();
    return;
  }
  // The relayed reports are queued to the GUI thread, so the first of them runs after this method
  // has returned, with the flag and the display already set up.
  isUpgrading_ = true;
  for (QWidget* w : std::initializer_list<QWidget*>{updateConfigFileBtn_, browseBtn_, upgradeBtn_, exitBtn_})
    w->setEnabled(false);
  stateTextField_->setText(QStringLiteral("Sending firmware file..."));
  rateOfProgress_->setText(QStringLiteral("0%"));
  indicator_->setValue(0);
  indicator_->show();
  rateOfProgress_->show();
}

void UpgradeWindowController::progressChanged() {
  // A report queued before endObservation may still be delivered after it. The emptied connection
  // turns it away, so a late one can neither restart the wait nor overwrite its display.
  if (!upgrading_ || !progressConnection_) return;
  QXFileProgress& progress = upgrading_->upgradeProgress();
  const int status = progress.status();
  if (status == QXFileProgress::StatusFailed) {
    failed();
    return;
  }
  if (status != QXFileProgress::StatusRunning && status != QXFileProgress::StatusFinished) return;
  // The conversion drops the fraction, so 99.7 shows as 99 and the wait below starts only at a
  // full 100 or at StatusFinished.
  const int p = std::clamp(int(progress.progress()), 0, 100);
  indicator_->setValue(p);
  rateOfProgress_->setText(QString::asprintf("%d%%", p));
  // Every byte is through: the device installs now. Its own answer may come
  // later or never (some send none), so the wait does not hang on it.
  if (p == 100 || status == QXFileProgress::StatusFinished) startInstallationWait();
}

void UpgradeWindowController::deviceResultArrived(int result) {
  if (!upgrading_ || !resultConnection_) return;
  // A refusal before the last byte; an acceptance ends the transfer through
  // its progress.
  if (result != 0) failed();
}

void UpgradeWindowController::failed() {
  endObservation();
  // Only Exit comes back here. The other controls stay disabled until closeEvent, which resets
  // them because isUpgrading_ is now false, so another try begins by closing the window.
  exitBtn_->setEnabled(true);
  isUpgrading_ = false;
  stateTextField_->setText(QStringLiteral("Upgrade failed!"));
  upgrading_.reset();
}

void UpgradeWindowController::startInstallationWait() {
  // Ended first, so that a StatusFinished report following the one for 100 % does not set the
  // count back to 0.
  endObservation();
  stateTextField_->setText(QStringLiteral("The device is upgrading ..."));
  rateOfProgress_->setText(QStringLiteral("0%"));
  indicator_->setValue(0);
  // post takes the device from upgrading_, which therefore stays set until the second message has
  // gone out in handleTimer.
  post(QXNotification::DeviceWillReboot);
  waitCount_ = 0;
  timer_->start(int(waitTickMs.load()));
}

void UpgradeWindowController::handleTimer() {
  bool end = false;
  // The count runs from 0 to 100 during a wait, and -1 marks a wait that has ended.
  if (waitCount_ >= 0) {
    ++waitCount_;
    rateOfProgress_->setText(QString::asprintf("%d%%", waitCount_));
    indicator_->setValue(std::min(waitCount_, 100));
    if (waitCount_ >= kWaitTicks) {
      stateTextField_->setText(QStringLiteral("Upgrade completed."));
      end = true;
    }
  }
  // At a count of 99 the method returns here and the timer goes on; at 100 end is true and the run
  // is wound up below.
  if (!end && isUpgrading_) return;
  waitCount_ = -1;
  timer_->stop();
  exitBtn_->setEnabled(true);
  isUpgrading_ = false;
  // Has to come before upgrading_ is reset, or the message would carry no device.
  post(QXNotification::DeviceDidReboot);
  upgrading_.reset();
  // The close is queued and runs after this handler has returned. The QPointer turns null if the
  // window is deleted in between, and the call then does nothing.
  QPointer<UpgradeWindowController> self(this);
  MainQueue::post([self] {
    if (self) self->close();
  });
}

void UpgradeWindowController::post(const char* name) {
  NotificationCenter::defaultCenter().post(QLatin1String(name), this, userInfoWithDevice(upgrading_));
}

// May be called again when nothing is observed, as the destructor does after a finished run:
// disconnecting an empty connection has no effect.
void UpgradeWindowController::endObservation() {
  disconnect(progressConnection_);
  disconnect(resultConnection_);
  progressConnection_ = {};
  resultConnection_ = {};
}

void UpgradeWindowController::exitButtonClicked() { close(); }

void UpgradeWindowController::closeEvent(QCloseEvent* event) {
  // A running upgrade keeps what it shows for the next opening.
  if (!isUpgrading_) {
    indicator_->hide();
    rateOfProgress_->hide();
    // Exit is not in this list, because failed and handleTimer enable it themselves when a run
    // ends.
    for (QWidget* w : std::initializer_list<QWidget*>{updateConfigFileBtn_, browseBtn_, upgradeBtn_})
      w->setEnabled(true);
    pathTextField_->clear();
    stateTextField_->clear();
    updateConfigFileBtn_->setChecked(false);
  }
  QWidget::closeEvent(event);
}
