/*
 * Lists a channel's recorded files and downloads the ticked ones from its device, one at a time.
 * Download copies the ticked files into a queue; the file at its front is the one in transfer, and
 * its end removes it and starts the next. Ticks and progress are kept in the file objects, and
 * reloadData() draws the table from them. The device's progress signals are handed to the main
 * queue with an observation number, by which late ones are dropped. setEnableView() switches the
 * window between choosing files and downloading them.
 */
#include "DownloadWindowController.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <limits>

#include "MainQueue.h"
#include "PreviewViewController.h"
#include "QXFileProgress.h"
#include "QXModelServices.h"

namespace {

// Handed to the header by position, so the order has to follow the Column constants and the number
// has to match the table's five columns.
const char* const kColumnTitles[] = {"File name", "Start time", "End time", "Size", "Progress"};

}  // namespace

DownloadWindowController::DownloadWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DownloadWindow"));
  setWindowTitle(QStringLiteral("Download"));
  setWindowModality(Qt::ApplicationModal);
  setModal(true);
  resize(820, 460);

  tableView_ = new QTableWidget(0, 5, this);
  tableView_->setObjectName(QStringLiteral("tableView"));
  QStringList titles;
  for (const char* t : kColumnTitles) titles << QString::fromLatin1(t);
  tableView_->setHorizontalHeaderLabels(titles);
  tableView_->verticalHeader()->hide();
  tableView_->verticalHeader()->setDefaultSectionSize(26);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->setShowGrid(false);
  tableView_->setAlternatingRowColors(true);
  QHeaderView* header = tableView_->horizontalHeader();
  header->setSectionResizeMode(ColumnFileName, QHeaderView::Stretch);
  for (int c : {ColumnStartTime, ColumnEndTime}) header->resizeSection(c, 150);
  header->resizeSection(ColumnSize, 90);
  header->resizeSection(ColumnProgress, 170);
  connect(tableView_, &QTableWidget::itemSelectionChanged, this, &DownloadWindowController::tableViewSelectionDidChange);

  allButton_ = new QCheckBox(QStringLiteral("All"), this);
  allButton_->setObjectName(QStringLiteral("allButton"));
  connect(allButton_, &QCheckBox::clicked, this, &DownloadWindowController::allButtonClick);
  alertMessage_ = new QLabel(QStringLiteral("Please tick the files to download."), this);
  alertMessage_->setObjectName(QStringLiteral("alertMessage"));
  QPalette red = alertMessage_->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  alertMessage_->setPalette(red);
  alertMessage_->setForegroundRole(QPalette::WindowText);
  alertMessage_->hide();
  downloadButton_ = new QPushButton(QStringLiteral("Download"), this);
  downloadButton_->setObjectName(QStringLiteral("downloadButton"));
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then start a
  // download.
  downloadButton_->setAutoDefault(false);
  connect(downloadButton_, &QPushButton::clicked, this, &DownloadWindowController::downloadButtonClick);
  stopButton_ = new QPushButton(QStringLiteral("Stop"), this);
  stopButton_->setObjectName(QStringLiteral("stopButton"));
  stopButton_->setAutoDefault(false);
  connect(stopButton_, &QPushButton::clicked, this, &DownloadWindowController::stopButtonClick);

  auto* bar = new QHBoxLayout;
  bar->addWidget(allButton_);
  bar->addSpacing(12);
  bar->addWidget(alertMessage_);
  bar->addStretch(1);
  bar->addWidget(downloadButton_);
  bar->addWidget(stopButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tableView_, 1);
  layout->addLayout(bar);
  setEnableView(true);
}

DownloadWindowController::~DownloadWindowController() {
  // A download must not run on unseen once the window is gone.
  if (fileDownloading_) stopButtonClick();
  setFileDownloading(nullptr);
}

QXDevicePtr DownloadWindowController::device() const { return channel_ ? channel_->device() : nullptr; }

QString DownloadWindowController::downloadPath() const {
  return downloadPath_ ? downloadPath_() : QXModelServices::current().downloadPath();
}

// Ends the observation in progress and, given a file and a device, begins a new one.
// fileDownloading_ and observedDevice_ are set and cleared together. The argument is a reference,
// so a caller must not pass fileDownloading_ itself: the reset would empty it before it is read.
void DownloadWindowController::setFileDownloading(const QXRecordFilePtr& file) {
  if (fileDownloading_ || observedDevice_) {
    QObject::disconnect(progressConnection_);
    QObject::disconnect(statusConnection_);
    progressConnection_ = {};
    statusConnection_ = {};
    observedDevice_.reset();
    fileDownloading_.reset();
  }
  // Counted up even when no new file follows, which outdates the posts still waiting. If file A
  // was observed as 4 and B is as 5, a late post from A still carries 4, and
  // handleDownloadProgress() ignores it instead of applying it to B.
  ++observation_;
  if (!file) return;
  const QXDevicePtr d = device();
  if (!d) return;
  fileDownloading_ = file;
  observedDevice_ = d;
  const std::weak_ptr<int> alive = alive_;
  const uint64_t observation = observation_;
  DownloadWindowController* self = this;
  // Runs on the thread that changed the progress: it only hands over.
  auto post = [alive, observation, self] {
    MainQueue::post([alive, observation, self] {
      // The window may be gone by the time the post runs; alive_ went with it, and self is then
      // not touched. No lock is held during the call, so the window has to be destroyed on the
      // thread that runs the main queue.
      if (alive.lock()) self->handleDownloadProgress(observation);
    });
  };
  progressConnection_ = QObject::connect(&d->downloadProgress(), &QXFileProgress::progressChanged,
                                         ThreadHandover::CrossThreadSlot([post](float) { post(); }));
  // The end of a transfer already at 100 % moves no percent: only its status.
  statusConnection_ = QObject::connect(&d->downloadProgress(), &QXFileProgress::statusChanged,
                                       ThreadHandover::CrossThreadSlot([post](int) { post(); }));
  // A download that ended before the observation began is still seen.
  post();
}

void DownloadWindowController::showWindow() {
  // Without a channel the former list stays. With one, progress and tick have to be reset, because
  // the file objects may still carry the values of an earlier showing.
  if (channel_) {
    allFilesArray_.clear();
    downloadFilesArray_.clear();
    allFilesArray_ = channel_->recordFiles();
    for (const QXRecordFilePtr& f : allFilesArray_) {
      f->setDownloadProgress(-1);
      f->setIsSelectedForDownload(false);
    }
  }
  alertMessage_->hide();
  allButton_->setChecked(false);
  // Comes before reloadData(), which gives the tick boxes the enabled state set here.
  setEnableView(true);
  reloadData();
  show();
  raise();
  activateWindow();
}

void DownloadWindowController::windowWillClose() { stopButtonClick(); }

void DownloadWindowController::done(int result) {
  // Accept, reject and the title bar's close button all lead to done(), so a running download is
  // stopped whichever way the dialog closes.
  windowWillClose();
  QDialog::done(result);
}

// ---- ticks

void DownloadWindowController::tableViewSelectionDidChange() {
  // Read before the selection is cleared, as the clicked row is known from nothing else. The
  // clearing also happens while the table is locked, so no row stays highlighted during a
  // download.
  const QList<QTableWidgetSelectionRange> ranges = tableView_->selectedRanges();
  {
    // Every click toggles, also a second one on the same row.
    QSignalBlocker block(tableView_);
    tableView_->clearSelection();
  }
  if (!tableEnabled_ || ranges.isEmpty()) return;
  const int row = ranges.first().topRow();
  if (row < 0 || row >= int(allFilesArray_.size())) return;
  const QXRecordFilePtr& f = allFilesArray_[size_t(row)];
  f->setIsSelectedForDownload(!f->isSelectedForDownload());
  refreshAllButtonState();
  reloadData();
}

void DownloadWindowController::checkButtonStateChangedForCellView(DownloadFileNameCellView* cell) {
  if (!cell || cell->row() < 0 || cell->row() >= int(allFilesArray_.size())) return;
  // The box already shows its new state, so the table is not reloaded; only the "All" box has to
  // follow.
  allFilesArray_[size_t(cell->row())]->setIsSelectedForDownload(cell->checkButton()->isChecked());
  refreshAllButtonState();
}

void DownloadWindowController::refreshAllButtonState() {
  bool all = true;
  for (const QXRecordFilePtr& f : allFilesArray_) all = all && f->isSelectedForDownload();
  // setChecked() does not emit clicked, so this does not run allButtonClick() and change the other
  // ticks. An empty list would count as all ticked, but both callers have checked that their row
  // exists.
  allButton_->setChecked(all);
}

void DownloadWindowController::allButtonClick() {
  const bool on = allButton_->isChecked();
  for (const QXRecordFilePtr& f : allFilesArray_) f->setIsSelectedForDownload(on);
  reloadData();
}

// ---- the queue

void DownloadWindowController::downloadButtonClick() {
  alertMessage_->hide();
  // The queue is rebuilt from the ticks in list order, which also discards what a stopped download
  // left in it.
  downloadFilesArray_.clear();
  for (const QXRecordFilePtr& f : allFilesArray_) {
    if (f->isSelectedForDownload()) downloadFilesArray_.push_back(f);
  }
  if (downloadFilesArray_.empty()) {
    alertMessage_->show();
    return;
  }
  startDownloadOneFileInArray();
  // Needed even if no file started: those that failed on the way were marked but not yet drawn.
  reloadData();
}

bool DownloadWindowController::exceedsFreeSpace(uint64_t size, uint64_t freeBytes) {
  // A size the device made up so big that 5 times it wraps never fits.
  if (size > std::numeric_limits<uint64_t>::max() / 5) return true;
  // Asks for two and a half times the file's size: 400 MB needs 1000 MB free, and exactly 1000 MB
  // is enough. Multiplying before dividing keeps the half.
  return size * 5 / 2 > freeBytes;
}

int DownloadWindowController::startDownloadWithFile(const QXRecordFilePtr& file) {
  // The checks for space and name come before the device is touched, so a file refused by them
  // leaves nothing to undo.
  const QXDevicePtr d = device();
  if (!file || !d) return StartResultCannotStart;
  const QString folder = downloadPath();
  const uint64_t freeBytes = freeSize_ ? freeSize_(folder) : QXModelServices::current().getFileSystemFreeSize(folder);
  if (exceedsFreeSpace(file->size(), freeBytes)) return StartResultNoStorage;
  // A name that makes no file name in the download folder is not fetched.
  const QString destination = file->downloadDestination();
  if (destination.isEmpty()) return StartResultCannotStart;
  QXFileProgress& progress = d->downloadProgress();
  // Once this succeeds, a refusal by the device has to be undone, which the last lines do by
  // stopping both the transfer and the progress.
  if (!progress.startProgressWithDstFile(destination)) return StartResultCannotStart;
  d->stopDownload();
  if (d->startDownloadFile(file, file->fileType())) {
    // Observed after the start; a change in between is not lost, since setFileDownloading() ends
    // by posting one look at the status.
    setFileDownloading(file);
    file->setDownloadProgress(0);
    setEnableView(false);
    reloadData();
    return StartResultStarted;
  }
  d->stopDownload();
  progress.stopProgress(false);
  return StartResultCannotStart;
}

void DownloadWindowController::startDownloadOneFileInArray() {
  // Tries the queue from the front until a file starts, and leaves that file there for
  // finishCurrentFile() to remove. With A, B and C queued, if A cannot start and B can, A shows
  // "Failed" and the queue is B, C. The file is held by a copied pointer because its queue entry
  // may be erased.
  while (!downloadFilesArray_.empty()) {
    const QXRecordFilePtr file = downloadFilesArray_.front();
    const int result = startDownloadWithFile(file);
    if (result == StartResultStarted) return;
    if (file) file->setDownloadProgress(-2);
    // Lack of space ends the whole queue: the files behind this one are not tried and keep the
    // progress they had.
    if (result == StartResultNoStorage) {
      downloadFilesArray_.clear();
      showStorageAlert();
      break;
    }
    downloadFilesArray_.erase(downloadFilesArray_.begin());
  }
  // Nothing left that could start: the window is the user's again.
  setFileDownloading(nullptr);
  setEnableView(true);
}

void DownloadWindowController::showStorageAlert() {
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("storageAlert"));
  box->setWindowTitle(QStringLiteral("Download"));
  box->setText(QStringLiteral("Download"));
  box->setInformativeText(QStringLiteral("Download failed. There is no enough storage."));
  box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box->setStyleSheet(QStringLiteral("QLabel { min-width: 280px; }"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  storageAlert_ = box;
  // open() returns at once, unlike exec(), so the caller goes on to unlock the window while the
  // box is up. WA_DeleteOnClose frees the box.
  box->open();
}

void DownloadWindowController::handleDownloadProgress(uint64_t observation) {
  // The signalled value is not passed along; the current status is read instead, so posts that
  // pile up just repeat the newest state. Once a file has ended, the number has moved on and the
  // remaining posts stop here.
  if (observation != observation_ || !fileDownloading_ || !observedDevice_) return;
  // Belongs to the observed device, which finishCurrentFile() may release, so p must not be used
  // after that call.
  QXFileProgress& p = observedDevice_->downloadProgress();
  switch (p.status()) {
    case QXFileProgress::StatusRunning: {
      // 100 % of the bytes is not the end yet: the model finishes the file first.
      const float v = p.progress();
      // Other values are not stored, because the cell would show them as empty or, at -2, as
      // "Failed".
      if (v >= 0 && v <= 100) fileDownloading_->setDownloadProgress(v);
      break;
    }
    case QXFileProgress::StatusFinished: {
      // The model files a complete download only; a file it could not place failed.
      const QString path = observedDevice_->stopDownload();
      if (path.isEmpty()) {
        fileDownloading_->setDownloadProgress(-2);
      } else {
        fileDownloading_->setDownloadProgress(100);
        fileDownloading_->setIsSelectedForDownload(false);
        allButton_->setChecked(false);
      }
      finishCurrentFile();
      break;
    }
    case QXFileProgress::StatusFailed:
      observedDevice_->stopDownload();
      fileDownloading_->setDownloadProgress(-2);
      finishCurrentFile();
      break;
    default:
      break;
  }
  reloadData();
}

void DownloadWindowController::finishCurrentFile() {
  // The front entry is the file that just ended. If it was the last, the observation ends and the
  // window is unlocked; otherwise the next one is tried.
  if (!downloadFilesArray_.empty()) downloadFilesArray_.erase(downloadFilesArray_.begin());
  if (downloadFilesArray_.empty()) {
    setFileDownloading(nullptr);
    setEnableView(true);
  } else {
    startDownloadOneFileInArray();
  }
}

void DownloadWindowController::stopButtonClick() {
  // Both pointers are copied first because setFileDownloading(nullptr) clears them. The
  // observation ends before the transfer is stopped; otherwise the status change could be taken
  // for a failed file and start the next one in the queue.
  const QXRecordFilePtr file = fileDownloading_;
  // With no download observed, the channel's device is stopped all the same.
  const QXDevicePtr d = observedDevice_ ? observedDevice_ : device();
  setFileDownloading(nullptr);
  QString placed;
  if (d) {
    d->downloadProgress().stopProgress(false);
    placed = d->stopDownload();
  }
  // A stopped download was kept aside by the model, so its row has no file;
  // one that had just completed was filed all the same.
  if (file) file->setDownloadProgress(placed.isEmpty() ? -2 : 100);
  setEnableView(true);
  reloadData();
}

void DownloadWindowController::setEnableView(bool enabled) {
  // Kept as a member too, since reloadData() applies it to cells it creates later; the loop below
  // reaches just those that exist now.
  tableEnabled_ = enabled;
  downloadButton_->setEnabled(enabled);
  allButton_->setEnabled(enabled);
  stopButton_->setEnabled(!enabled);
  for (int row = 0; row < tableView_->rowCount(); ++row) {
    if (DownloadFileNameCellView* c = fileNameCellAt(row)) c->checkButton()->setEnabled(enabled);
  }
}

// ---- the table

QString DownloadWindowController::sizeString(uint64_t bytes) {
  constexpr uint64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  // The limits are inclusive, so a value on the border keeps the smaller unit: 1024 prints as
  // "1024 Byte" and 1048576 as "1024.00 KB".
  if (bytes <= kKB) return QString::asprintf("%ld Byte", long(bytes));
  if (bytes <= kMB) return QString::asprintf("%.02f KB", double(bytes / kKB));
  if (bytes <= kGB) return QString::asprintf("%.02f MB", double(bytes / kMB));
  return QString::asprintf("%.02f GB", double(bytes / kGB));
}

QString DownloadWindowController::dateString(const QXDateComponents& d) {
  return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
}

DownloadFileNameCellView* DownloadWindowController::fileNameCellAt(int row) const {
  // Null when the row has no cell widget yet, which reloadData() takes as the order to make one.
  return qobject_cast<DownloadFileNameCellView*>(tableView_->cellWidget(row, ColumnFileName));
}

DownloadProgressCellView* DownloadWindowController::progressCellAt(int row) const {
  return qobject_cast<DownloadProgressCellView*>(tableView_->cellWidget(row, ColumnProgress));
}

void DownloadWindowController::reloadData() {
  // Refilling the table must not reach tableViewSelectionDidChange(), which would toggle a file's
  // tick.
  QSignalBlocker block(tableView_);
  const int rows = numberOfRowsInTableView();
  // Rows that remain keep their items and widgets, which are filled again below; each row is an
  // index into allFilesArray_, so the count must not exceed its size.
  tableView_->setRowCount(rows);
  auto text = [this](int row, int column, const QString& value) {
    QTableWidgetItem* item = tableView_->item(row, column);
    if (!item) {
      item = new QTableWidgetItem;
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      tableView_->setItem(row, column, item);
    }
    // reloadData() runs on every progress step, so texts that did not change are left alone.
    if (item->text() != value) item->setText(value);
  };
  for (int row = 0; row < rows; ++row) {
    const QXRecordFilePtr& f = allFilesArray_[size_t(row)];
    DownloadFileNameCellView* name = fileNameCellAt(row);
    if (!name) {
      name = new DownloadFileNameCellView;
      name->setDelegate(this);
      // The table takes ownership of the widget and deletes it with its row.
      tableView_->setCellWidget(row, ColumnFileName, name);
      // The plain item under the cell takes the row's clicks beside the tick.
      text(row, ColumnFileName, QString());
    }
    name->setRow(row);
    name->textField()->setText(f->name());
    name->checkButton()->setChecked(f->isSelectedForDownload());
    name->checkButton()->setEnabled(tableEnabled_);
    text(row, ColumnStartTime, dateString(f->startDate()));
    text(row, ColumnEndTime, dateString(f->endDate()));
    text(row, ColumnSize, sizeString(f->size()));
    DownloadProgressCellView* progress = progressCellAt(row);
    if (!progress) {
      progress = new DownloadProgressCellView;
      progress->setDelegate(this);
      tableView_->setCellWidget(row, ColumnProgress, progress);
      text(row, ColumnProgress, QString());
    }
    progress->setRow(row);
    progress->setProgress(f->downloadProgress());
  }
}

void DownloadWindowController::openButtonClickedForCellView(DownloadProgressCellView* cell) {
  if (!cell || cell->row() < 0 || cell->row() >= int(allFilesArray_.size())) return;
  const QString destination = allFilesArray_[size_t(cell->row())]->downloadDestination();
  if (destination.isEmpty()) return;
  const QFileInfo info(destination);
  // Looked up at each click, because the file may have been moved or deleted since its download.
  if (!info.exists() || info.isDir() || info.isSymLink()) return;
  // Only a file of the download folder itself is shown.
  const QString folder = downloadPath();
  const QString root = QDir(folder).canonicalPath();
  // Both sides are canonical paths, with links and ".." resolved, and the file's parent must equal
  // the folder: a file in a subfolder of it is not shown. The root is empty when the folder does
  // not exist.
  if (root.isEmpty() || QFileInfo(info.canonicalFilePath()).absolutePath() != root) return;
  if (reveal_)
    reveal_(info.canonicalFilePath(), root);
  else
    PreviewViewController::revealInFileManager(info.canonicalFilePath(), root);
}
