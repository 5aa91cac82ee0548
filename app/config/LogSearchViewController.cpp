/*
 * Fetches a device log when the page appears, keeps its rows in memory and filters them on
 * request. viewDidAppear_10_9 starts the fetch through the write hooks: willRemoteWriteWithCmd
 * locks the controls, remoteWriteWithCmd starts the transfer, and didRemoteWriteWithCmd reads the
 * file and unlocks them. allLogs_ holds the rows as read and showLogs_ the current search result,
 * which reloadTable copies into the table model. A search works on allLogs_ alone, so it needs a
 * finished fetch but no further request to the device.
 */
#include "LogSearchViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
const char kDateFormat[] = "yyyy-MM-dd HH:mm:ss";
}

LogSearchViewController::LogSearchViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  model_ = new QStandardItemModel(0, 4, this);
  model_->setHorizontalHeaderLabels(
      {QStringLiteral("Username"), QStringLiteral("Record Time"), QStringLiteral("Type"), QStringLiteral("Parameter")});
  tableView_ = new QTableView(this);
  tableView_->setObjectName(QStringLiteral("tableView"));
  tableView_->setModel(model_);
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->verticalHeader()->hide();
  tableView_->horizontalHeader()->setStretchLastSection(true);
  tableView_->setColumnWidth(1, 150);
  QFont small = tableView_->font();
  small.setPointSize(11);
  tableView_->setFont(small);
  userComBox_ = new QComboBox(this);
  userComBox_->setObjectName(QStringLiteral("userComBox"));
  userComBox_->addItem(QStringLiteral("All"));
  typeComBox_ = new QComboBox(this);
  typeComBox_->setObjectName(QStringLiteral("typeComBox"));
  typeComBox_->addItem(QStringLiteral("All"));
  typeComBox_->addItems(DeviceLogReader::allTypeStrings());
  startDate_ = new QDateTimeEdit(this);
  startDate_->setObjectName(QStringLiteral("startDate"));
  startDate_->setDisplayFormat(QLatin1String(kDateFormat));
  endDate_ = new QDateTimeEdit(this);
  endDate_->setObjectName(QStringLiteral("endDate"));
  endDate_->setDisplayFormat(QLatin1String(kDateFormat));
  allTimeButton_ = new QCheckBox(QStringLiteral("All Time"), this);
  allTimeButton_->setObjectName(QStringLiteral("allTimeButton"));
  searchButton_ = new QPushButton(QStringLiteral("Search"), this);
  searchButton_->setObjectName(QStringLiteral("searchButton"));
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("alertMessage"));
  message->setStyleSheet(QStringLiteral("color: #c03030;"));
  message->hide();
  setAlertMessage(message);

  auto* filters = new QGridLayout;
  filters->addWidget(new QLabel(QStringLiteral("User:"), this), 0, 0);
  filters->addWidget(userComBox_, 0, 1);
  filters->addWidget(new QLabel(QStringLiteral("Type:"), this), 0, 2);
  filters->addWidget(typeComBox_, 0, 3);
  filters->addWidget(allTimeButton_, 0, 4);
  filters->addWidget(new QLabel(QStringLiteral("Start Time:"), this), 1, 0);
  filters->addWidget(startDate_, 1, 1);
  filters->addWidget(new QLabel(QStringLiteral("End Time:"), this), 1, 2);
  filters->addWidget(endDate_, 1, 3);
  filters->addWidget(searchButton_, 1, 4);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(tableView_, 1);
  layout->addWidget(message);

  connect(allTimeButton_, &QCheckBox::clicked, this, &LogSearchViewController::allTimeButtonClicked);
  connect(searchButton_, &QPushButton::clicked, this, &LogSearchViewController::startLogSearch);
  setEnableView(false);
}

void LogSearchViewController::viewDidAppear_10_9() {
  // A fetch already under way is left alone, since a second one would target the same file.
  // isGetting_ is raised in willRemoteWriteWithCmd and cleared in didRemoteWriteWithCmd.
  if (isGetting_) return;
  allLogs_.clear();
  showLogs_.clear();
  reloadTable();
  remoteWriteWithWaitTimeout(30, kFetchCmd, 0);
}

int LogSearchViewController::remoteConfigStatusWithCmd(int, int) {
  // The log status belongs to the device as a whole, so command and index play no part; without a
  // device it is 0.
  const QXDevicePtr d = device();
  return d ? d->logFileStatus() : 0;
}

bool LogSearchViewController::needRemoteWriteWithCmd(int, int) { return true; }

void LogSearchViewController::willRemoteWriteWithCmd(int, int) {
  isGetting_ = true;
  setEnableView(false);
  hideAlertMessage();
}

bool LogSearchViewController::remoteWriteWithCmd(int, int) {
  // The request names "log.log" under the cache folder, whole or not at all.
  const QXDevicePtr d = device();
  return d && d->startLogFetch();
}

void LogSearchViewController::didRemoteWriteWithCmd(int cmd, int index) {
  isGetting_ = false;
  const QString path = QXDevice::logFilePath();
  if (remoteConfigStatusWithCmd(cmd, index) != QXRemoteConfigStatusWriteSuccess) {
    // Whatever arrived of a failed fetch is no log to keep.
    QFile::remove(path);
    // Returning here skips setEnableView(true), so the controls stay locked as
    // willRemoteWriteWithCmd left them; the next appearance of the page fetches again.
    showAlertMessage(QStringLiteral("Get log file failed."));
    return;
  }
  bool opened = false;
  allLogs_ = DeviceLogReader::readFile(path, &opened);
  // The file goes once its rows are in allLogs_; one that could not be opened is left in place.
  if (opened) QFile::remove(path);
  // Both bounds start invalid so that the first row sets both and later rows widen them. Rows of
  // 09:00, 08:00 and 10:00 end as 08:00 to 10:00, so the input need not be sorted.
  logStartTime_ = logEndTime_ = QDateTime();
  for (const DeviceLogRow& r : allLogs_) {
    if (!logStartTime_.isValid() || r.date < logStartTime_) logStartTime_ = r.date;
    if (!logEndTime_.isValid() || r.date > logEndTime_) logEndTime_ = r.date;
  }
  userComBox_->setCurrentIndex(0);
  typeComBox_->setCurrentIndex(0);
  const QDate today = QDate::currentDate();
  // The pickers start at the whole current day in local time, not at the span of the log.
  startDate_->setDateTime(QDateTime(today, QTime(0, 0, 0), Qt::LocalTime));
  endDate_->setDateTime(QDateTime(today, QTime(23, 59, 59), Qt::LocalTime));
  setEnableView(true);
  // showLogs_ was emptied before the fetch, so the table stays blank until the first search.
  reloadTable();
}

void LogSearchViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{tableView_, userComBox_, typeComBox_, startDate_, endDate_,
                                                    searchButton_})
    w->setEnabled(enabled);
  // The loop above has just switched the pickers on; with All Time ticked they must go off again,
  // as a search then ignores them.
  if (enabled && allTimeButton_->isChecked()) {
    startDate_->setEnabled(false);
    endDate_->setEnabled(false);
  }
}

void LogSearchViewController::allTimeButtonClicked() {
  const bool pickers = !allTimeButton_->isChecked();
  startDate_->setEnabled(pickers);
  endDate_->setEnabled(pickers);
}

void LogSearchViewController::startLogSearch() {
  const bool allTime = allTimeButton_->isChecked();
  const QDateTime from = startDate_->dateTime(), to = endDate_->dateTime();
  // Equal times are refused as well, and the previous result stays in the table. With All Time
  // ticked, a reversed pair in the pickers does not block the search.
  if (!allTime && !(from < to)) {
    showAlertMessage(QStringLiteral("Start Time must be earlier than End Time."));
    return;
  }
  hideAlertMessage();
  // All Time passes the earliest and latest record times as the span, so the same search routine
  // serves both cases.
  showLogs_ = allTime ? DeviceLogReader::search(allLogs_, typeComBox_->currentText(), logStartTime_, logEndTime_)
                      : DeviceLogReader::search(allLogs_, typeComBox_->currentText(), from, to);
  reloadTable();
}

void LogSearchViewController::reloadTable() {
  // Dropping the rows first keeps a new result from being appended to the old one; the columns and
  // their headers stay.
  model_->setRowCount(0);
  for (const DeviceLogRow& r : showLogs_) {
    QList<QStandardItem*> row;
    for (const QString& text : {r.user, r.date.toString(QLatin1String(kDateFormat)), r.type, r.parameter})
      row << new QStandardItem(text);
    // The model takes ownership of the items, so nothing here deletes them.
    model_->appendRow(row);
  }
  tableView_->resizeColumnToContents(1);
}

void LogSearchViewController::willRemoteReadWithCmd(int, int) {}
// The page has no read path, as its fetch runs as a write; a read request reports failure.
bool LogSearchViewController::remoteReadWithCmd(int, int) { return false; }
void LogSearchViewController::didRemoteReadWithCmd(int, int) {}

// No request of the page runs on another thread once its members go.
LogSearchViewController::~LogSearchViewController() { endRequests(); }
