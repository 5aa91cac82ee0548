/*
 * Runs the export and the import behind the window's buttons. A click checks the path, keeps the
 * device in exporting_ or importing_, connects relays to that device's progress object and only
 * then starts the transfer. From there the relayed signals move the bar and the texts, until
 * endExportObservation or endImportObservation drops the connections and the device reference. An
 * export ends on its own progress or status; an import ends on the device's result or a failed
 * status, and its success also posts a reboot notification and closes the window.
 */
#include "ConfigFileWindowController.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "MainQueue.h"
#include "NotificationCenter.h"
#include "QXNotifications.h"

namespace {

// Guards testChooser.
std::mutex chooserMutex;
ConfigFileWindowController::FileChooser testChooser;

// Counted in UTF-8 bytes, not characters: 128 two-byte letters make 256 bytes and are refused.
constexpr int kMaxPathBytes = 255;

const QString invalidUrl() { return QStringLiteral("The configuration file url is invalid."); }

// A test chooser, when set, answers in place of the dialog. It runs while chooserMutex is held, so
// it must not call setFileChooserForTesting itself.
ConfigFileWindowController::Choice choose(QWidget* parent, bool exportChoice) {
  {
    std::lock_guard<std::mutex> l(chooserMutex);
    if (testChooser) return testChooser(parent, exportChoice);
  }
  // The lock's block has ended here, so the mutex is not held while the modal dialog runs its own
  // event loop.
  QFileDialog dialog(parent, exportChoice ? QStringLiteral("Export To") : QStringLiteral("Import From"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (exportChoice) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(QStringLiteral("config.tgz"));
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  // A cancelled dialog gives two empty strings, which is how exportBrowseButtonClicked tells it
  // from a choice of the shown folder.
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return {files.isEmpty() ? QString() : files.first(), dialog.directory().absolutePath()};
}

}  // namespace

void ConfigFileWindowController::setFileChooserForTesting(FileChooser chooser) {
  std::lock_guard<std::mutex> l(chooserMutex);
  testChooser = std::move(chooser);
}

// Cleaning both paths first lets "/data/" match the shown folder "/data", and either gives
// "/data/config.tgz". A chosen "/data/a.tgz" comes back unchanged.
QString ConfigFileWindowController::exportPathForChoice(const QString& chosen, const QString& shownFolder) {
  const QString folder = QDir::cleanPath(shownFolder);
  if (chosen.isEmpty() || QDir::cleanPath(chosen) == folder) return folder + QStringLiteral("/config.tgz");
  // Only a folder that exists is recognised here; a path that is not there yet counts as a file
  // name.
  if (QFileInfo(chosen).isDir()) return QDir::cleanPath(chosen) + QStringLiteral("/config.tgz");
  return chosen;
}

// Qt::Dialog makes this a window of its own even when it has a parent. The widgets are children of
// the window, which deletes them.
ConfigFileWindowController::ConfigFileWindowController(QWidget* parent) : QWidget(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("ConfigFileWindow"));
  setWindowTitle(QStringLiteral("Configuration File"));
  auto button = [this](const char* title, const char* name) {
    auto* b = new QPushButton(QString::fromLatin1(title), this);
    b->setObjectName(QLatin1String(name));
    return b;
  };
  exportPathTextField_ = new QLineEdit(this);
  exportPathTextField_->setObjectName(QStringLiteral("exportPathTextField"));
  exportPathTextField_->setMinimumWidth(320);
  exportBrowseBtn_ = button("Browse...", "exportBrowseBtn");
  exportButton_ = button("Export", "exportButton");
  importPathTextField_ = new QLineEdit(this);
  importPathTextField_->setObjectName(QStringLiteral("importPathTextField"));
  importBrowseBtn_ = button("Browse...", "importBrowseBtn");
  importButton_ = button("Import", "importButton");
  cancelButton_ = button("Cancel", "cancelButton");
  indicator_ = new QProgressBar(this);
  indicator_->setObjectName(QStringLiteral("indicator"));
  // The range matches the percentages the progress handlers clamp to, so they are set without
  // scaling.
  indicator_->setRange(0, 100);
  indicator_->setTextVisible(false);
  indicator_->hide();
  rateOfProgress_ = new QLabel(QStringLiteral("0%"), this);
  rateOfProgress_->setObjectName(QStringLiteral("rateOfProgress"));
  rateOfProgress_->hide();
  stateTextField_ = new QLabel(this);
  stateTextField_->setObjectName(QStringLiteral("stateTextField"));

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Export To:"), this), 0, 0);
  grid->addWidget(exportPathTextField_, 0, 1);
  grid->addWidget(exportBrowseBtn_, 0, 2);
  grid->addWidget(exportButton_, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Import From:"), this), 1, 0);
  grid->addWidget(importPathTextField_, 1, 1);
  grid->addWidget(importBrowseBtn_, 1, 2);
  grid->addWidget(importButton_, 1, 3);
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(indicator_, 1);
  progressRow->addWidget(rateOfProgress_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(stateTextField_, 1);
  bottom->addWidget(cancelButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(progressRow);
  layout->addLayout(bottom);

  connect(exportBrowseBtn_, &QPushButton::clicked, this, &ConfigFileWindowController::exportBrowseButtonClicked);
  connect(importBrowseBtn_, &QPushButton::clicked, this, &ConfigFileWindowController::importBrowseButtonClicked);
  connect(exportButton_, &QPushButton::clicked, this, &ConfigFileWindowController::exportButtonClicked);
  connect(importButton_, &QPushButton::clicked, this, &ConfigFileWindowController::importButtonClicked);
  connect(cancelButton_, &QPushButton::clicked, this, &ConfigFileWindowController::cancelButtonClicked);
}

// Drops the relays and the device references; no call here stops a running transfer.
ConfigFileWindowController::~ConfigFileWindowController() {
  endExportObservation();
  endImportObservation();
}

// A transfer under way keeps its own reference in exporting_ or importing_, so changing the device
// here does not redirect it.
void ConfigFileWindowController::setDevice(const QXDevicePtr& device) { device_ = device; }

// The path fields stay editable, since a transfer takes its path once, at the click.
void ConfigFileWindowController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{exportBrowseBtn_, importBrowseBtn_, exportButton_, importButton_,
                                                    cancelButton_})
    w->setEnabled(enabled);
}

void ConfigFileWindowController::exportBrowseButtonClicked() {
  const Choice c = choose(this, true);
  // A folder without a file is still a choice for an export, because exportPathForChoice adds the
  // file name.
  if (c.path.isEmpty() && c.shownFolder.isEmpty()) return;
  exportPathTextField_->setText(exportPathForChoice(c.path, c.shownFolder));
}

void ConfigFileWindowController::importBrowseButtonClicked() {
  const Choice c = choose(this, false);
  if (!c.path.isEmpty()) importPathTextField_->setText(c.path);
}

// Called by the click handlers after a successful start. The relayed reports are queued, so this
// reset to 0% comes before the first of them is shown and cannot wipe it out.
void ConfigFileWindowController::startShowing(const QString& state) {
  setEnableView(false);
  stateTextField_->setText(state);
  rateOfProgress_->setText(QStringLiteral("0%"));
  indicator_->setValue(0);
  indicator_->show();
  rateOfProgress_->show();
}

void ConfigFileWindowController::exportButtonClicked() {
  const QString path = exportPathTextField_->text();
  // A path the request cannot hold whole would name another file.
  if (path.isEmpty() || path.toUtf8().size() > kMaxPathBytes) {
    stateTextField_->setText(invalidUrl());
    return;
  }
  // A set exporting_ means this window still observes an earlier export.
  if (!device_ || exporting_) return;
  QXFileProgress& progress = device_->exportProgress();
  // An export that is already running on the device is left alone, and its progress is not taken
  // over.
  if (progress.status() == QXFileProgress::StatusRunning) return;
  // The reference and the relay must be in place before the start, or a report sent from another
  // thread during the call would be lost.
  exporting_ = device_;
  exportConnection_ = MainQueue::relay(&progress, &QXFileProgress::progressChanged, this,
                                       [this](float) { exportProgressChanged(); });
  // Only a start that did not happen ends here: a short transfer may already
  // have finished or failed on the device's threads, and what it did arrives
  // through the observation (a request the SDK refused too, as a failure).
  if (!exporting_->startConfigExport(path)) {
    endExportObservation();
    return;
  }
  startShowing(QStringLiteral("Exporting configuration file..."));
}

void ConfigFileWindowController::importButtonClicked() {
  const QString path = importPathTextField_->text();
  if (path.isEmpty() || !device_ || importing_) return;
  QFile file(path);
  // Opening proves the file can be read and gives its size. It is closed again because
  // startConfigImport takes the path, not the handle.
  if (!file.open(QIODevice::ReadOnly)) return;
  const qint64 size = file.size();
  file.close();
  if (size < 1 || path.toUtf8().size() > kMaxPathBytes) {
    stateTextField_->setText(invalidUrl());
    return;
  }
  QXFileProgress& progress = device_->importProgress();
  if (progress.status() == QXFileProgress::StatusRunning) return;
  importing_ = device_;
  importConnection_ = MainQueue::relay(&progress, &QXFileProgress::progressChanged, this,
                                       [this](float) { importProgressChanged(); });
  // The second relay carries the device's answer, which the progress signal does not tell.
  importResultConnection_ = MainQueue::relay(&progress, &QXFileProgress::deviceResultChanged, this,
                                             [this](int result) { importResultArrived(result); });
  // As for the export: what a started import did arrives through the observation.
  if (!importing_->startConfigImport(path)) {
    endImportObservation();
    return;
  }
  startShowing(QStringLiteral("Importing congiguration file..."));
}

// The signal's value is ignored and the current state is read from the progress object, so several
// queued calls may show the same latest figure. A call that arrives after the end finds exporting_
// null and returns.
void ConfigFileWindowController::exportProgressChanged() {
  if (!exporting_) return;
  QXFileProgress& progress = exporting_->exportProgress();
  const int status = progress.status();
  if (status == QXFileProgress::StatusFailed) {
    // The progress reference must not be used after this call, since it may release the last
    // reference to the device.
    endExportObservation();
    stateTextField_->setText(QStringLiteral("Export configuration file failed!"));
    rateOfProgress_->setText(QStringLiteral("0%"));
    indicator_->setValue(0);
    setEnableView(true);
    return;
  }
  if (status != QXFileProgress::StatusRunning && status != QXFileProgress::StatusFinished) return;
  // The conversion drops the fraction, so 99.7 shows as 99 and does not count as complete; the
  // clamp keeps values outside the range off the bar.
  const int p = std::clamp(int(progress.progress()), 0, 100);
  indicator_->setValue(p);
  rateOfProgress_->setText(QString::asprintf("%d%%", p));
  // Either sign is enough: a finished status at 97 is still shown as 100%, and a value of 100 ends
  // the export even while the status is running.
  if (p == 100 || status == QXFileProgress::StatusFinished) {
    endExportObservation();
    stateTextField_->setText(QStringLiteral("Export completed."));
    rateOfProgress_->setText(QStringLiteral("100%"));
    indicator_->setValue(100);
    setEnableView(true);
  }
}

void ConfigFileWindowController::importProgressChanged() {
  if (!importing_) return;
  QXFileProgress& progress = importing_->importProgress();
  const int status = progress.status();
  if (status == QXFileProgress::StatusFailed) {
    // Any non-zero result means failure, so a failed transfer shares the ending of a refused
    // import.
    importResultArrived(-1);
    return;
  }
  if (status != QXFileProgress::StatusRunning && status != QXFileProgress::StatusFinished) return;
  // The last byte out is not the device's yes: importResultArrived ends it.
  const int p = std::clamp(int(progress.progress()), 0, 100);
  indicator_->setValue(p);
  rateOfProgress_->setText(QString::asprintf("%d%%", p));
}

// A failed status and a device result can both arrive for one import. The first ends it, and the
// later one finds importing_ null, so the outcome is reported once.
void ConfigFileWindowController::importResultArrived(int result) {
  if (!importing_) return;
  // Copied before endImportObservation resets importing_, because the notification below needs the
  // device.
  const QXDevicePtr device = importing_;
  endImportObservation();
  if (result != 0) {
    setEnableView(true);
    stateTextField_->setText(QStringLiteral("Import configuration file failed!"));
    return;
  }
  stateTextField_->setText(QStringLiteral("Import completed. The device will reboot soon."));
  rateOfProgress_->setText(QStringLiteral("100%"));
  indicator_->setValue(100);
  NotificationCenter::defaultCenter().post(QLatin1String(QXNotification::DeviceDidReboot), this,
                                           userInfoWithDevice(device));
  // Closing goes through closeEvent, which clears the completion text and the progress set above.
  close();
}

// Also fine with nothing observed: disconnecting an empty connection does nothing.
void ConfigFileWindowController::endExportObservation() {
  disconnect(exportConnection_);
  exportConnection_ = {};
  exporting_.reset();
}

void ConfigFileWindowController::endImportObservation() {
  disconnect(importConnection_);
  disconnect(importResultConnection_);
  importConnection_ = importResultConnection_ = {};
  importing_.reset();
}

void ConfigFileWindowController::cancelButtonClicked() { close(); }

// Puts the controls back to their starting look for the next showing. The observations are not
// ended here, so a running transfer still reports to the closed window.
void ConfigFileWindowController::closeEvent(QCloseEvent* event) {
  indicator_->hide();
  rateOfProgress_->hide();
  setEnableView(true);
  exportPathTextField_->clear();
  importPathTextField_->clear();
  stateTextField_->clear();
  rateOfProgress_->setText(QStringLiteral("0%"));
  indicator_->setValue(0);
  QWidget::closeEvent(event);
}
