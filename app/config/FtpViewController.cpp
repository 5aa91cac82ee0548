/*
 * Runs two independent forms over the device's records: one for the upload server, one for each
 * channel's weekly upload schedule. A read fills a reference record (ftpCfg_ or ftpTask_) and then
 * the controls. A save builds a pending record from the controls, sends it if it differs, and
 * makes it the new reference on success. Grid edits go to timeTableCfg_ alone until a save or a
 * copy picks them up. The enabled state of the two Save buttons doubles as state: late read
 * answers are dropped while the button is enabled, and the grid accepts edits only while the
 * schedule's Save is.
 */
#include "FtpViewController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "ConfigFieldText.h"
#include "ConfigPageLayout.h"

using configtext::Encoding;

namespace {

QColor rgb(int r, int g, int b) { return QColor(r, g, b); }

// Indexed by Type, so the order must follow the enum, as must the titles in the constructor.
const QColor kTypeColors[FtpViewController::TypeCount] = {Qt::white, rgb(163, 201, 74), rgb(60, 191, 252),
                                                          QColor(255, 255, 0), rgb(244, 104, 66)};

}  // namespace

FtpViewController::FtpViewController(ConfigureWindowController* window, QWidget* parent)
    : ConfigViewWithCopyToController(window, parent) {
  // A zeroed record would have iInvalid 0, which is also the value of Normal, so "None" and
  // "Normal" could not be told apart before the first read.
  ftpTask_.iInvalid = kNoUploadAtCreation;

  // The server half.
  ftpServer_ = new QLineEdit(this);
  ftpPort_ = new QLineEdit(this);
  username_ = new QLineEdit(this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  directory_ = new QLineEdit(this);
  maxFileLength_ = new QLineEdit(this);
  anonymous_ = new QCheckBox(tr("Anonymous"), this);
  ftpTest_ = new QPushButton(tr("Test"), this);
  configSave_ = new QPushButton(tr("Save"), this);
  alertFtpCfg_ = new QLabel(this);
  configpage::prepareAlert(alertFtpCfg_);
  configpage::filterAscii(ftpServer_, 127);
  configpage::filterPort(ftpPort_);
  configpage::filterAscii(username_, 31);
  configpage::filterAscii(password_, 31);
  // The lower bound of 10 is enforced elsewhere: when editing finishes and again in
  // cfgFromControls().
  configpage::filterPort(maxFileLength_, 1024);
  configpage::limitBytes(directory_, 255, Encoding::Gb18030);

  auto* server = new QGroupBox(tr("FTP server"), this);
  auto* sform = new QFormLayout;
  sform->addRow(tr("Server:"), ftpServer_);
  sform->addRow(tr("Port:"), ftpPort_);
  sform->addRow(anonymous_);
  sform->addRow(tr("User name:"), username_);
  sform->addRow(tr("Password:"), password_);
  sform->addRow(tr("Remote folder:"), directory_);
  sform->addRow(tr("Max file length:"), maxFileLength_);
  auto* sbuttons = new QHBoxLayout;
  sbuttons->addWidget(alertFtpCfg_, 1);
  sbuttons->addWidget(ftpTest_);
  sbuttons->addWidget(configSave_);
  auto* sv = new QVBoxLayout(server);
  sv->addLayout(sform);
  sv->addLayout(sbuttons);

  // The schedule half.
  channelTextField_ = new QLabel(tr("Channel:"), this);
  channelComBox_ = new QComboBox(this);
  useFtpSchedule_ = new QCheckBox(tr("Enable schedule"), this);
  scheduleView_ = new TimeGridView(this);
  scheduleView_->setDataSource(this);
  scheduleView_->setDelegate(this);
  const QString titles[TypeCount] = {tr("None"), tr("Motion"), tr("Normal"), tr("Alarm|Motion"), tr("Alarm")};
  auto* group = new QButtonGroup(this);
  auto* types = new QHBoxLayout;
  for (int t = 0; t < TypeCount; ++t) {
    auto* b = new TimeGridButton(titles[t], this);
    b->setCheckable(true);
    b->setColor(kTypeColors[t]);
    group->addButton(b, t);
    typeButtons_[size_t(t)] = b;
    types->addWidget(b);
  }
  types->addStretch(1);
  auto* copyTo = new QPushButton(tr("Copy to"), this);
  setCopyToButton(copyTo);
  connect(copyTo, &QPushButton::clicked, this, &FtpViewController::copyToButtonClicked);
  auto* taskSave = new QPushButton(tr("Save"), this);
  auto* alertTask = new QLabel(this);
  configpage::prepareAlert(alertTask);
  // The base's save button and alert belong to the schedule half; the server half keeps its own in
  // configSave_ and alertFtpCfg_. Both this button and the copy button must be registered before
  // setTaskView() below, which uses them.
  setSaveButton(taskSave);
  setAlertMessage(alertTask);

  auto* schedule = new QGroupBox(tr("Upload schedule"), this);
  auto* top = new QHBoxLayout;
  top->addWidget(channelTextField_);
  top->addWidget(channelComBox_);
  top->addWidget(useFtpSchedule_);
  top->addStretch(1);
  auto* tbuttons = new QHBoxLayout;
  tbuttons->addWidget(alertTask, 1);
  tbuttons->addWidget(copyTo);
  tbuttons->addWidget(taskSave);
  auto* tv = new QVBoxLayout(schedule);
  tv->addLayout(top);
  tv->addWidget(scheduleView_, 1);
  tv->addLayout(types);
  tv->addLayout(tbuttons);

  auto* v = new QVBoxLayout(this);
  v->addWidget(server);
  v->addWidget(schedule, 1);

  connect(configSave_, &QPushButton::clicked, this, &FtpViewController::configSaveButtonClicked);
  connect(ftpTest_, &QPushButton::clicked, this, &FtpViewController::configTestButtonClicked);
  connect(taskSave, &QPushButton::clicked, this, &FtpViewController::taskSaveButtonClicked);
  // activated fires only on a user's choice, so the setCurrentIndex() calls in this class start no
  // read by themselves.
  connect(channelComBox_, &QComboBox::activated, this, &FtpViewController::channelComBoxSelected);
  // The type is chosen on press. The group is exclusive, so the release that follows cannot
  // uncheck the button again.
  connect(group, &QButtonGroup::idPressed, this, [this](int id) { colorButtonMouseDownOrUp(Type(id)); });
  // clicked is not raised by setChecked(), so after a read it is setConfigView() that applies the
  // same rule to the account fields.
  connect(anonymous_, &QCheckBox::clicked, this, [this](bool on) {
    username_->setEnabled(!on);
    password_->setEnabled(!on);
  });
  connect(useFtpSchedule_, &QCheckBox::clicked, this, [this] { restoreTaskView(); });
  // A typed 7 becomes 10, while 10 and above stay as typed.
  connect(maxFileLength_, &QLineEdit::editingFinished, this, [this] {
    if (configtext::leadingInteger(maxFileLength_->text()) <= 9) maxFileLength_->setText(QStringLiteral("10"));
  });
  setConfigView(false);
  setTaskView(false);
}

// Also rejects -1, the index of an empty channel list.
bool FtpViewController::validChannel(int index) const {
  const QXDevicePtr d = device();
  return d && index >= 0 && index < d->channelCount();
}

bool FtpViewController::hasAlarmInput() const {
  const QXDevicePtr d = device();
  return d && d->deviceInfo().iAlarmInPortNum >= 1;
}

int FtpViewController::currentIndex() const { return channelComBox_->currentIndex(); }

// Rebuilds everything that depends on the device, then starts up to two reads. A half with a write
// in progress is not read, so its pending state is left alone.
void FtpViewController::viewDidAppear_10_9() {
  scheduleView_->setDataSource(this);
  scheduleView_->setDelegate(this);
  colorButtonMouseDownOrUp(None);
  for (int t = 0; t < TypeCount; ++t) typeButtons_[size_t(t)]->setColor(kTypeColors[t]);
  const QXDevicePtr d = device();
  const int channels = d ? d->channelCount() : 0;
  // Must be taken before clear(), which resets the index to -1.
  const int previous = channelComBox_->currentIndex();
  channelComBox_->clear();
  for (int i = 0; i < channels; ++i) channelComBox_->addItem(QString::asprintf("Channel%02d", i + 1));
  // Keeps the former channel if it still exists: with 4 channels, index 2 stays 2 and index 5
  // falls back to 0. Without channels the index is -1.
  channelComBox_->setCurrentIndex(previous >= 0 && previous < channels ? previous : (channels > 0 ? 0 : -1));
  copyToButton()->setVisible(channels > 1);
  if (!d) return;
  const tagQX_DEVICE_INFO info = d->deviceInfo();
  // Hiding does more than tidy the row: stepIntoNextTypeForCurrentType() skips hidden types, so
  // the two alarm values cannot be reached by stepping either.
  typeButtons_[Alarm]->setHidden(info.iAlarmInPortNum < 1);
  typeButtons_[AlarmOrMotion]->setHidden(info.iAlarmInPortNum < 1);
  if (!isSavingFtpCfg_) remoteReadWithWaitTimeout(6, kCfgRead, 0);
  const uint32_t type = uint32_t(info.eType);
  const bool camera = type == 2 || type == 4 || type == 6 || type == 7;
  // The hidden list still holds its selection, and currentIndex() goes on naming the channel that
  // is read and saved.
  channelTextField_->setHidden(camera);
  channelComBox_->setHidden(camera);
  if (!isSaving()) remoteReadWithWaitTimeout(6, kTaskRead, currentIndex());
}

// viewDidAppear_10_9() keeps the previous index, so without this reset the page would reopen on
// the last channel shown.
void FtpViewController::handleWindowWillClose() {
  if (channelComBox_->count() > 0) channelComBox_->setCurrentIndex(0);
}

// Reading, saving and testing the server share one status on the device, while each channel has
// its own schedule status. A missing device or channel gives 0.
int FtpViewController::remoteConfigStatusWithCmd(int cmd, int index) {
  const QXDevicePtr d = device();
  if (!d) return 0;
  if (cmd == kCfgRead || cmd == kCfgWrite || cmd == kCfgTest) return d->ftpCfgStatus();
  if (cmd == kTaskRead || cmd == kTaskWrite) {
    const QXChannelPtr c = index >= 0 ? d->channelAt(index) : nullptr;
    return c ? c->ftpTaskStatus() : 0;
  }
  return 0;
}

// Disabling the form also disables its Save button, and didRemoteReadWithCmd() accepts an answer
// only while that button is still disabled.
void FtpViewController::willRemoteReadWithCmd(int cmd, int) {
  if (cmd == kCfgRead) {
    setConfigView(false);
    alertFtpCfg_->hide();
  } else if (cmd == kTaskRead) {
    setTaskView(false);
    // Switched back on after setTaskView(false), so that the user can move to another channel
    // without waiting for this read.
    channelComBox_->setEnabled(true);
    hideAlertMessage();
  }
}

// Returns false when there is no device or the index is -1, so no request goes out.
bool FtpViewController::remoteReadWithCmd(int cmd, int index) {
  const QXDevicePtr d = device();
  if (!d) return false;
  if (cmd == kCfgRead) return d->remoteGetFtpCfg();
  if (cmd == kTaskRead) {
    const QXChannelPtr c = index >= 0 ? d->channelAt(index) : nullptr;
    return c && c->remoteGetFtpTask();
  }
  return false;
}

void FtpViewController::didRemoteReadWithCmd(int cmd, int index) {
  const QXDevicePtr d = device();
  if (cmd == kCfgRead) {
    // The read started with Save disabled. If it is enabled by now, the form has been reopened in
    // the meantime, and filling it would overwrite what the user may have typed.
    if (isSavingFtpCfg_ || configSave_->isEnabled() || isReadCanceled()) return;
    const auto cfg = d ? d->ftpCfg() : nullptr;
    if (!(d && d->ftpCfgStatus() == QXRemoteConfigStatusReadSuccess && cfg)) {
      // The form stays disabled here, since only the success path calls setConfigView(true).
      ftpCfg_ = tagQX_FTP_CFG{};
      return;
    }
    ftpCfg_ = *cfg;
    ftpServer_->setText(configtext::fieldText(ftpCfg_.cServer, Encoding::Gb18030));
    directory_->setText(configtext::fieldText(ftpCfg_.cRemotedir, Encoding::Gb18030));
    // Has to precede setConfigView(true), which reads this box to decide whether the account
    // fields are enabled.
    anonymous_->setChecked(ftpCfg_.bAnonymous);
    username_->setText(ftpCfg_.bAnonymous ? QString() : configtext::fieldText(ftpCfg_.cUsername, Encoding::Gb18030));
    password_->setText(ftpCfg_.bAnonymous ? QString() : configtext::fieldText(ftpCfg_.cPassword, Encoding::Gb18030));
    ftpPort_->setText(QString::number(ftpCfg_.iPort));
    maxFileLength_->setText(QString::number(ftpCfg_.iwFilelen));
    ftpTest_->setVisible(ftpCfg_.bSupportTest);
    setConfigView(true);
    return;
  }
  // validChannel() fails without a device, which is why d is used below with no check of its own.
  if (cmd != kTaskRead || isSaving() || saveButton()->isEnabled() || !validChannel(index) || isReadCanceled()) return;
  // A late answer for a channel no longer chosen is not shown.
  if (index != currentIndex()) return;
  const QXChannelPtr c = d->channelAt(index);
  const auto task = c ? c->ftpTask() : nullptr;
  if (c && c->ftpTaskStatus() == QXRemoteConfigStatusReadSuccess && task) {
    ftpTask_ = *task;
    // Cells are cleaned in ftpTask_ itself, the reference of a save, so the cleaning alone does
    // not count as a change. Values 0 and 1 always stay; 4 and 5 stay only if the device has an
    // alarm input. Without one, a stored 5 becomes iInvalid and is shown as "None".
    const bool alarms = hasAlarmInput();
    for (auto& day : ftpTask_.iTimeTable)
      for (int32_t& cell : day) {
        const bool known = cell == 0 || cell == 1 || ((cell == 4 || cell == 5) && alarms);
        if (!known) cell = ftpTask_.iInvalid;
      }
    // Set before restoreTaskView(), which decides from this box how much of the half to enable.
    useFtpSchedule_->setChecked(ftpTask_.bEnable);
    restoreTaskView();
  } else {
    ftpTask_ = tagQX_FTP_TASK{};
    ftpTask_.iInvalid = kNoUploadAtCreation;
  }
  // The grid edits this copy, and ftpTask_ keeps the table as read, so that
  // needRemoteWriteWithCmd() can compare the two.
  std::memcpy(timeTableCfg_.iTimeTable, ftpTask_.iTimeTable, sizeof timeTableCfg_.iTimeTable);
  scheduleView_->update();
}

// Edits not yet saved for the former channel are lost, because the answer for the new one replaces
// timeTableCfg_.
void FtpViewController::channelComBoxSelected(int index) {
  if (!isReadCanceled()) pulseReadCancel();
  remoteReadWithWaitTimeout(6, kTaskRead, index);
}

// Starts from the reference record, so fields without a control, such as bSupportTest, go back to
// the device as they were read and do not show up as differences. It may also correct the length
// field on screen.
tagQX_FTP_CFG FtpViewController::cfgFromControls() {
  if (configtext::leadingInteger(maxFileLength_->text()) <= 9) maxFileLength_->setText(QStringLiteral("10"));
  tagQX_FTP_CFG r = ftpCfg_;
  configtext::setFieldText(r.cServer, ftpServer_->text(), Encoding::Gb18030);
  // With anonymous login the fields were emptied for the view; the account
  // the device holds stays unless the user typed another.
  if (!ftpCfg_.bAnonymous || !username_->text().isEmpty())
    configtext::setFieldText(r.cUsername, username_->text(), Encoding::Gb18030);
  // For example, if the stored record is anonymous and the user unticks the box and types only a
  // name, the name is replaced and the stored password kept. If the record was not anonymous, an
  // emptied field is written as empty.
  if (!ftpCfg_.bAnonymous || !password_->text().isEmpty())
    configtext::setFieldText(r.cPassword, password_->text(), Encoding::Gb18030);
  configtext::setFieldText(r.cRemotedir, directory_->text(), Encoding::Gb18030);
  r.bAnonymous = anonymous_->isChecked();
  r.iPort = int32_t(configtext::leadingInteger(ftpPort_->text()));
  r.iwFilelen = int32_t(configtext::leadingInteger(maxFileLength_->text()));
  return r;
}

// Takes the snapshot that remoteWriteWithCmd() sends later, so that the sending step reads no
// controls. A test is always sent, a save only if some byte differs from the reference.
bool FtpViewController::needRemoteWriteWithCmd(int cmd, int) {
  switch (cmd) {
    case kCfgTest: cfgForTest_ = cfgFromControls(); return true;
    case kCfgWrite:
      pendingCfg_ = cfgFromControls();
      return std::memcmp(&pendingCfg_, &ftpCfg_, sizeof pendingCfg_) != 0;
    case kTaskWrite:
      // copyToChannnels() has already built the record, and comparing it with the shown channel's
      // would say nothing about the target channels.
      if (copyToCount() > 0) return true;
      pendingTask_ = ftpTask_;
      pendingTask_.bEnable = useFtpSchedule_->isChecked();
      std::memcpy(pendingTask_.iTimeTable, timeTableCfg_.iTimeTable, sizeof pendingTask_.iTimeTable);
      return std::memcmp(&pendingTask_, &ftpTask_, sizeof pendingTask_) != 0;
    default: return false;
  }
}

// Copy writes change nothing here; copyToChannnels() calls prepareCopy() once before they start.
void FtpViewController::willRemoteWriteWithCmd(int cmd, int) {
  if (cmd == kCfgWrite || cmd == kCfgTest) {
    isSavingFtpCfg_ = true;
    setConfigView(false);
  } else if (cmd == kTaskWrite && copyToCount() == 0) {
    setIsSaving(true);
    setTaskView(false);
  }
}

bool FtpViewController::remoteWriteWithCmd(int cmd, int index) {
  const QXDevicePtr d = device();
  if (!d) return false;
  if (cmd == kCfgWrite) return d->remoteWriteFtpCfg(&pendingCfg_);
  if (cmd == kCfgTest) return d->remoteWriteFtpTest(&cfgForTest_);
  if (cmd == kTaskWrite) {
    const QXChannelPtr c = index >= 0 ? d->channelAt(index) : nullptr;
    return c && c->remoteWriteFtpTask(copyToCount() > 0 ? &copyToFtpTask_ : &pendingTask_);
  }
  return false;
}

// On success the pending record becomes the reference, so pressing Save again without an edit
// sends nothing. After a failure the reference stays, and the same edit can be saved again. A test
// reports either outcome and never changes ftpCfg_.
void FtpViewController::didRemoteWriteWithCmd(int cmd, int index) {
  const int status = remoteConfigStatusWithCmd(cmd, index);
  const bool ok = status == QXRemoteConfigStatusWriteSuccess;
  if (cmd == kCfgWrite || cmd == kCfgTest) {
    isSavingFtpCfg_ = false;
    setConfigView(true);
    if (cmd == kCfgTest)
      showCfgAlert(ok ? QStringLiteral("Ftp test is successful.") : QStringLiteral("Ftp test is failed."));
    else if (ok)
      ftpCfg_ = pendingCfg_;
    else
      showCfgAlert(QStringLiteral("Save failed."));
    return;
  }
  if (cmd != kTaskWrite) return;
  // A copy leaves ftpTask_ alone: the shown channel was not written by this call, so its unsaved
  // edits still count as changes.
  if (copyToCount() > 0) {
    finishWrite(index, status);
    return;
  }
  if (ok)
    ftpTask_ = pendingTask_;
  else
    showAlertMessage(QStringLiteral("Save failed."));
  setIsSaving(false);
  restoreTaskView();
}

// Copies what is on screen, including edits not yet saved. Starting from ftpTask_ brings along
// iInvalid, the value that the table's "None" cells hold.
void FtpViewController::copyToChannnels(const std::vector<int>& indexes) {
  prepareCopy();
  copyToFtpTask_ = ftpTask_;
  copyToFtpTask_.bEnable = useFtpSchedule_->isChecked();
  std::memcpy(copyToFtpTask_.iTimeTable, timeTableCfg_.iTimeTable, sizeof copyToFtpTask_.iTimeTable);
  const QXDevicePtr d = device();
  startCopyWrites(indexes, d ? d->channelCount() : 0, 6, kTaskWrite);
}

// Enabling goes through restoreTaskView(), so the type buttons stay off while the schedule is
// unticked.
void FtpViewController::setEnableView(bool enabled) {
  if (enabled)
    restoreTaskView();
  else
    setTaskView(false);
}

// With the schedule unticked, only the type buttons and the grid are locked. Save and Copy to stay
// usable, as otherwise switching the schedule off could not be stored.
void FtpViewController::restoreTaskView() {
  if (useFtpSchedule_->isChecked()) {
    setTaskView(true);
    return;
  }
  setTaskView(false);
  for (QWidget* w : std::initializer_list<QWidget*>{channelComBox_, useFtpSchedule_, copyToButton(), saveButton()})
    w->setEnabled(true);
}

void FtpViewController::setConfigView(bool enabled) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{ftpServer_, ftpPort_, anonymous_, directory_, maxFileLength_, ftpTest_, configSave_})
    w->setEnabled(enabled);
  const bool account = enabled && !anonymous_->isChecked();
  username_->setEnabled(account);
  password_->setEnabled(account);
}

// The grid is not disabled directly. It asks isEnabledForTimeGridView(), which looks at the Save
// button, so it has to be repainted after the change.
void FtpViewController::setTaskView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{useFtpSchedule_, copyToButton(), saveButton(), channelComBox_})
    w->setEnabled(enabled);
  for (TimeGridButton* b : typeButtons_) b->setEnabled(enabled);
  scheduleView_->update();
}

void FtpViewController::showCfgAlert(const QString& text) {
  alertFtpCfg_->setText(text);
  alertFtpCfg_->show();
}

void FtpViewController::configTestButtonClicked() {
  alertFtpCfg_->hide();
  // Sends the form as it stands, saved or not, and allows 30 seconds instead of the usual 6.
  remoteWriteWithWaitTimeout(kTestSeconds, kCfgTest, 0);
}

void FtpViewController::configSaveButtonClicked() {
  alertFtpCfg_->hide();
  remoteWriteWithWaitTimeout(6, kCfgWrite, 0);
}

void FtpViewController::taskSaveButtonClicked() {
  hideAlertMessage();
  remoteWriteWithWaitTimeout(6, kTaskWrite, currentIndex());
}

// In an exclusive group the checked button refuses to be unchecked; it gives way when the loop
// checks the new one.
void FtpViewController::colorButtonMouseDownOrUp(Type type) {
  for (int t = 0; t < TypeCount; ++t) typeButtons_[size_t(t)]->setChecked(t == type);
}

// Maps the button order to stored values. Normal is 0 and is a real upload type; "None" is
// whatever iInvalid the current record carries, so it must not be treated as a constant.
int32_t FtpViewController::typeValue(Type t) const {
  switch (t) {
    case Motion: return 1;
    case Normal: return 0;
    case AlarmOrMotion: return 5;
    case Alarm: return 4;
    default: return ftpTask_.iInvalid;
  }
}

// Locks the grid during schedule reads and saves as well, since both disable the Save button.
std::optional<bool> FtpViewController::isEnabledForTimeGridView(TimeGridView*) {
  return saveButton()->isEnabled() && useFtpSchedule_->isChecked();
}

std::optional<TimeGridTimeTable> FtpViewController::timeTableCfgForTimeGridView(TimeGridView*) { return timeTableCfg_; }

std::optional<QColor> FtpViewController::colorForTypeValue(TimeGridView*, int64_t value) {
  // Tested first, so "None" wins if a record's iInvalid equals one of the type values. Unknown
  // values are white too.
  if (value == ftpTask_.iInvalid) return QColor(Qt::white);
  for (Type t : {Motion, Normal, AlarmOrMotion, Alarm})
    if (value == typeValue(t)) return kTypeColors[t];
  return QColor(Qt::white);
}

std::optional<int64_t> FtpViewController::selectedTypeForTimeGridView(TimeGridView*) {
  for (Type t : {Alarm, AlarmOrMotion, Normal, Motion})
    if (typeButtons_[size_t(t)]->isChecked()) return typeValue(t);
  return ftpTask_.iInvalid;
}

// Gives the next value in button order. With alarm inputs the cycle is iInvalid, 1, 0, 5, 4 and
// back to iInvalid. Without them, 0 finds both alarm buttons hidden and returns straight to
// iInvalid.
std::optional<int64_t> FtpViewController::stepIntoNextTypeForCurrentType(TimeGridView*, int64_t current) {
  int at = -1;
  if (current == ftpTask_.iInvalid) {
    at = None;
  } else {
    for (Type t : {Motion, Normal, AlarmOrMotion})
      if (current == typeValue(t)) at = t;
  }
  // From alarm, or from a value outside the cycle: no upload.
  if (at < 0) return ftpTask_.iInvalid;
  // isHidden() reflects only the explicit hiding in viewDidAppear_10_9(); isVisible() would also
  // be false whenever the page itself is not shown.
  for (int next = at + 1; next < TypeCount; ++next)
    if (!typeButtons_[size_t(next)]->isHidden()) return typeValue(Type(next));
  return ftpTask_.iInvalid;
}

// Changes the working table only; nothing reaches the device until Save or Copy to.
void FtpViewController::timeGridViewChangedWithTimeTable(TimeGridView*, TimeGridTimeTable table) {
  timeTableCfg_ = table;
}
