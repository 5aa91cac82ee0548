/*
 * Connects the local record settings with a page of controls and a week grid. viewDidAppear_10_9
 * copies the stored values into the controls and recordSchedule_; edits stay there until
 * validLocalRecordSettings writes them back and starts or stops the schedule, except the record
 * path, which is stored as soon as it is chosen. The grid asks this object for its table, colors,
 * paint type and enabled state, and reports a changed table back. Pairs of static functions
 * translate between combo rows and stored values, so they must keep the order of the items added
 * in the constructor.
 */
#include "LocalRecordViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "AppDelegateSettings.h"

namespace {

// The two week tables are copied byte by byte below. This checks their sizes only, so a change of
// cell type or cell order in one of them must be made in the other too.
static_assert(sizeof(TimeGridTimeTable) == sizeof(QXLocalRecordTimeTable), "one week layout");

TimeGridTimeTable gridTable(const QXLocalRecordTimeTable& table) {
  TimeGridTimeTable out;
  std::memcpy(&out, &table, sizeof out);
  return out;
}

QXLocalRecordTimeTable settingsTable(const TimeGridTimeTable& table) {
  QXLocalRecordTimeTable out;
  std::memcpy(&out, &table, sizeof out);
  return out;
}

QComboBox* comboWith(const QString& name, const QStringList& items, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->addItems(items);
  return box;
}

}  // namespace

// Gives the paint buttons and the grid cells the same colors; a value that is neither scheduled
// nor motion is white.
QColor LocalRecordViewController::colorOfType(int64_t value) {
  if (value == kScheduled) return QColor(60, 191, 252);
  if (value == kMotion) return QColor(163, 201, 74);
  return QColor(Qt::white);
}

// A box without a selection must not store a length of 0 minutes: the
// recorder would cut a file at every frame. It stores the shown default.
int64_t LocalRecordViewController::fileDurationForIndex(int index) {
  return index >= 0 && index < 10 ? index + 1 : 5;
}
// Minutes and rows differ by one: 10 minutes is row 9. A stored length outside 1-10 selects row 4,
// which is 5 minutes, the same default as in the other direction.
int LocalRecordViewController::indexForFileDuration(int64_t minutes) {
  return minutes >= 1 && minutes <= 10 ? static_cast<int>(minutes - 1) : 4;
}

int64_t LocalRecordViewController::folderSizeForIndex(int index) {
  // Same order as the items of comBoxFolderSize, so row 3 is 100. A new item also needs the bound
  // below and a case in indexForFolderSize.
  static constexpr int64_t kSizes[] = {10, 20, 50, 100, 150};
  return index >= 0 && index < 5 ? kSizes[index] : 50;
}
int LocalRecordViewController::indexForFolderSize(int64_t gigabytes) {
  switch (gigabytes) {
    case 20: return 1;
    case 50: return 2;
    case 100: return 3;
    case 150: return 4;
    default: return 0;
  }
}

int64_t LocalRecordViewController::spaceWarningForIndex(int index) {
  // Same order as the items of comBoxSpaceWarning; the bound below must follow its length.
  static constexpr int64_t kSizes[] = {10, 20, 50, 100};
  return index >= 0 && index < 4 ? kSizes[index] : 10;
}
int LocalRecordViewController::indexForSpaceWarning(int64_t gigabytes) {
  switch (gigabytes) {
    case 10: return 0;
    case 20: return 1;
    case 100: return 3;
    default: return 2;
  }
}

// The stored numbers do not follow the row order: Sub Stream, row 0, is 1, Extra Stream is 4 and
// Main Stream is 0. No selection counts as Sub Stream, as does an unknown number in the other
// direction.
int32_t LocalRecordViewController::streamTypeForIndex(int index) {
  switch (index) {
    case 1: return 4;
    case 2: return 0;
    default: return 1;
  }
}
int LocalRecordViewController::indexForStreamType(int64_t streamType) {
  switch (streamType) {
    case 0: return 2;
    case 4: return 1;
    default: return 0;
  }
}

int64_t LocalRecordViewController::postRecordTimeForIndex(int index) {
  // Rows 0, 1 and 2 give 5, 10 and 15 seconds, as 5 + 5 * 2 = 15 for the last; no selection gives
  // 5.
  return index >= 0 && index <= 2 ? 5 + 5 * index : 5;
}
// Only exact values match: a stored 12 selects row 0, which is 5 seconds.
int LocalRecordViewController::indexForPostRecordTime(int64_t seconds) {
  if (seconds == 15) return 2;
  if (seconds == 10) return 1;
  return 0;
}

LocalRecordViewController::LocalRecordViewController(PreferencesServices services, QWidget* parent)
    : PageViewController(parent), services_(std::move(services)) {
  setObjectName("localRecordViewController");
  // 0 is the scheduled type and none is -1, so a table filled with zeros would mean recording all
  // week. The cells are set to none until the stored table is loaded.
  for (auto& day : recordSchedule_.iTimeTable) {
    for (int32_t& cell : day) cell = kNone;
  }

  auto* outer = new QVBoxLayout(this);
  btnEnable_ = new QCheckBox("Enable local record", this);
  btnEnable_->setObjectName("btnEnable");
  // clicked comes from the user and not from setChecked, which is why viewDidAppear_10_9 calls
  // btnEnableClick itself.
  connect(btnEnable_, &QAbstractButton::clicked, this, [this] { btnEnableClick(); });
  outer->addWidget(btnEnable_);

  boxSchedule_ = new QGroupBox(this);
  boxSchedule_->setObjectName("boxSchedule");
  outer->addWidget(boxSchedule_, 1);
  auto* box = new QVBoxLayout(boxSchedule_);

  // Every control of the box is its direct child, so the enable switch
  // reaches each of them.
  auto* fields = new QGridLayout;
  box->addLayout(fields);
  fields->addWidget(new QLabel("Record path:", boxSchedule_), 0, 0);
  textFieldRecordPath_ = new QLineEdit(boxSchedule_);
  textFieldRecordPath_->setObjectName("textFieldRecordPath");
  textFieldRecordPath_->setReadOnly(true);
  fields->addWidget(textFieldRecordPath_, 0, 1, 1, 2);
  auto* browse = new QPushButton("Browse...", boxSchedule_);
  browse->setObjectName("btnRecordPathBrowser");
  connect(browse, &QPushButton::clicked, this, [this] { btnRecordPathBrowserClick(); });
  fields->addWidget(browse, 0, 3);
  auto* open = new QPushButton("Open", boxSchedule_);
  open->setObjectName("btnOpenRecord");
  connect(open, &QPushButton::clicked, this, [this] { btnOpenRecordClick(); });
  fields->addWidget(open, 0, 4);

  QStringList minutes;
  for (int i = 1; i <= 10; ++i) minutes << QString("%1 min").arg(i);
  comBoxFileDuration_ = comboWith("comBoxFileDuration", minutes, boxSchedule_);
  comBoxFolderSize_ = comboWith("comBoxFolderSize", {"10 GB", "20 GB", "50 GB", "100 GB", "150 GB"}, boxSchedule_);
  comBoxSpaceWarning_ = comboWith("comBoxSpaceWarning", {"10 GB", "20 GB", "50 GB", "100 GB"}, boxSchedule_);
  comBoxStreamType_ = comboWith("comBoxStreamType", {"Sub Stream", "Extra Stream", "Main Stream"}, boxSchedule_);
  comBoxPostRecordTime_ = comboWith("comBoxPostRecordTime", {"5 s", "10 s", "15 s"}, boxSchedule_);
  fields->addWidget(new QLabel("File length:", boxSchedule_), 1, 0);
  fields->addWidget(comBoxFileDuration_, 1, 1);
  fields->addWidget(new QLabel("Folder size:", boxSchedule_), 1, 2);
  fields->addWidget(comBoxFolderSize_, 1, 3, 1, 2);
  fields->addWidget(new QLabel("Space warning:", boxSchedule_), 2, 0);
  fields->addWidget(comBoxSpaceWarning_, 2, 1);
  fields->addWidget(new QLabel("Stream:", boxSchedule_), 2, 2);
  fields->addWidget(comBoxStreamType_, 2, 3, 1, 2);
  fields->addWidget(new QLabel("Post record:", boxSchedule_), 3, 0);
  fields->addWidget(comBoxPostRecordTime_, 3, 1);

  auto* paints = new QHBoxLayout;
  box->addLayout(paints);
  // The button is taken by reference so that the new object lands in the member. The connected
  // lambdas copy the pointer, so they do not depend on that reference after addPaint returns.
  const auto addPaint = [&](TimeGridButton*& button, const char* name, const QString& label, int32_t value) {
    button = new TimeGridButton(QString(), boxSchedule_);
    button->setObjectName(name);
    button->setFixedSize(36, 22);
    button->setColor(colorOfType(value));
    // The button that is pressed is the one that is on, even when pressed again.
    connect(button, &QAbstractButton::pressed, this, [this, button] { colorButtonMouseDownOrUp(button); });
    // Qt toggles a checkable button before it emits released, so a second press on the active
    // button would switch it off. Running the handler again here turns it back on.
    connect(button, &QAbstractButton::released, this, [this, button] { colorButtonMouseDownOrUp(button); });
    paints->addWidget(button);
    paints->addWidget(new QLabel(label, boxSchedule_));
    paints->addSpacing(12);
  };
  addPaint(normalButton_, "normalButton", "Normal", kScheduled);
  addPaint(mdButton_, "mdButton", "Motion", kMotion);
  addPaint(noneButton_, "noneButton", "None", kNone);
  paints->addStretch(1);
  // One paint button has to be on from the start, as selectedTypeForTimeGridView reads the paint
  // type from them.
  noneButton_->setChecked(true);

  scheduleView_ = new TimeGridView(boxSchedule_);
  scheduleView_->setMinimumHeight(160);
  box->addWidget(scheduleView_, 1);
  scheduleView_->setDelegate(this);
  scheduleView_->setDataSource(this);
}

// The pointer is used without a test, so the services must carry settings before the page appears
// or saves.
const AppDelegateSettings& LocalRecordViewController::settings() const { return *services_.settings; }

// Replaces the control values and the week table with the stored ones, so edits that were not
// saved are gone when the page appears again.
void LocalRecordViewController::viewDidAppear_10_9() {
  textFieldRecordPath_->setText(PreferencesServices::abbreviatingWithTildeInPath(settings().recordPath()));
  // Shows the start of a path that is longer than the field.
  textFieldRecordPath_->setCursorPosition(0);
  btnEnable_->setChecked(settings().enableLocalRecord());
  comBoxFileDuration_->setCurrentIndex(indexForFileDuration(settings().fileDurationOfLocalRecord()));
  comBoxFolderSize_->setCurrentIndex(indexForFolderSize(settings().folderSizeOfLocalRecord()));
  comBoxSpaceWarning_->setCurrentIndex(indexForSpaceWarning(settings().spaceWarningOfLocalRecord()));
  comBoxStreamType_->setCurrentIndex(indexForStreamType(settings().streamTypeOfLocalRecord()));
  comBoxPostRecordTime_->setCurrentIndex(indexForPostRecordTime(settings().postRecordTimeOfLocalRecord()));
  recordSchedule_ = gridTable(settings().timeTableOfLocalRecord());
  scheduleView_->update();
  // Comes after setChecked, because it reads the check box to enable or disable the controls of
  // the box.
  btnEnableClick();
}

void LocalRecordViewController::validLocalRecordSettings() {
  const bool on = btnEnable_->isChecked();
  settings().setEnableOfLocalRecord(on);
  settings().setTimeTableOfLocalRecord(settingsTable(recordSchedule_));
  settings().setFileDurationOfLocalRecord(fileDurationForIndex(comBoxFileDuration_->currentIndex()));
  settings().setFolderSizeOfLocalRecord(folderSizeForIndex(comBoxFolderSize_->currentIndex()));
  settings().setSpaceWarningOfLocalRecord(spaceWarningForIndex(comBoxSpaceWarning_->currentIndex()));
  settings().setStreamTypeOfLocalRecord(streamTypeForIndex(comBoxStreamType_->currentIndex()));
  settings().setPostRecordTimeOfLocalRecord(postRecordTimeForIndex(comBoxPostRecordTime_->currentIndex()));
  // The settings are complete before either callback runs, so a schedule that reads them gets the
  // new values. The callback runs on every save and not just when the switch changed; an unset one
  // is skipped.
  if (on) {
    if (services_.startRecordSchedule) services_.startRecordSchedule();
  } else if (services_.stopRecordSchedule) {
    services_.stopRecordSchedule();
  }
}

void LocalRecordViewController::btnRecordPathBrowserClick() {
  const QString chosen = services_.runFolderChooser(window(), settings().recordPath());
  // An empty answer leaves both the setting and the field as they were.
  if (chosen.isEmpty()) return;
  settings().setRecordPath(chosen);
  textFieldRecordPath_->setText(chosen);
}

void LocalRecordViewController::btnOpenRecordClick() {
  // Read from the settings and not from the field, which may show the path shortened with a tilde.
  const QString folder = settings().recordPath();
  PreferencesServices::makeFolderIfMissing(folder);
  services_.runOpenFolder(folder);
}

void LocalRecordViewController::btnEnableClick() {
  const bool on = btnEnable_->isChecked();
  // Labels are included, so they turn gray with their controls. The check box itself belongs to
  // the page and not to the box, so it stays usable. Recording does not start or stop here; that
  // waits for validLocalRecordSettings.
  for (QWidget* child : boxSchedule_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->setEnabled(on);
  }
}

void LocalRecordViewController::colorButtonMouseDownOrUp(TimeGridButton* sender) {
  // Sets all three buttons on each call, which keeps exactly one of them on without a button
  // group.
  for (TimeGridButton* button : {normalButton_, mdButton_, noneButton_}) button->setChecked(button == sender);
}

std::optional<bool> LocalRecordViewController::isEnabledForTimeGridView(TimeGridView*) {
  return btnEnable_->isChecked();
}

std::optional<TimeGridTimeTable> LocalRecordViewController::timeTableCfgForTimeGridView(TimeGridView*) {
  return recordSchedule_;
}

std::optional<QColor> LocalRecordViewController::colorForTypeValue(TimeGridView*, int64_t value) {
  return colorOfType(value);
}

std::optional<int64_t> LocalRecordViewController::selectedTypeForTimeGridView(TimeGridView*) {
  if (normalButton_->isChecked()) return kScheduled;
  if (mdButton_->isChecked()) return kMotion;
  return kNone;
}

// -1 -> 1 -> 0 -> -1, skipping a value whose button is hidden.
std::optional<int64_t> LocalRecordViewController::stepIntoNextTypeForCurrentType(TimeGridView*, int64_t current) {
  // With the motion button hidden, none falls through to the next test and gives scheduled, so the
  // cycle is -1, 0, -1. With both hidden the answer stays -1. isHidden tells whether the button
  // itself was hidden, so a page that is not on screen does not change the cycle.
  if (current == kNone && !mdButton_->isHidden()) return kMotion;
  if ((current == kNone || current == kMotion) && !normalButton_->isHidden()) return kScheduled;
  return kNone;
}

void LocalRecordViewController::timeGridViewChangedWithTimeTable(TimeGridView*, TimeGridTimeTable table) {
  // Keeps the edit in memory only; validLocalRecordSettings stores it.
  recordSchedule_ = table;
}
