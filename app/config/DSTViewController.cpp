/*
 * Edits the daylight-saving record of the device through six lists, an offset list and two time
 * pickers. A read stores the record in dstConfig_, shows it and lets rememberShown note what each
 * list and picker displays. A save starts from dstConfig_ and replaces only the values whose
 * control differs from that note, so numbers the page cannot display survive. The record sent is
 * pending_, which becomes dstConfig_ once the device reports success. The List enum, kFirst,
 * kCount and listField share one order and have to change together.
 */
#include "DSTViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <cstring>

#include "ConfigPageLayout.h"
#include "DstRules.h"

namespace {

// Each list's first value: months and weeks count from 1, weekdays from 0.
constexpr int32_t kFirst[] = {1, 1, 0, 1, 1, 0};
// Number of items per list in the order of the List enum, start before end. It has to match what
// fillLists adds, because itemForValue takes it as the upper limit.
constexpr int kCount[] = {12, 5, 7, 12, 5, 7};

// Gives the member of r that belongs to a List index, so that reading and writing use one mapping.
// The pointer lives only as long as r, and list must be 0 to ListCount - 1, as nothing checks it
// here.
int32_t* listField(tagQX_DST& r, int list) {
  int32_t* fields[] = {&r.iStartMonth, &r.iStartIndex, &r.iStartWeekday, &r.iEndMonth, &r.iEndIndex, &r.iEndWeekday};
  return fields[list];
}

// Numbers that are no time of day, such as hour 25, leave the picker as it was. rememberShown then
// notes that older time as shown, so an untouched picker does not replace the device's numbers.
void setTime(QTimeEdit* edit, int32_t h, int32_t m, int32_t s) {
  if (auto t = dstrules::timeOfDay(h, m, s)) edit->setTime(*t);
}

}  // namespace

DSTViewController::DSTViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  useDst_ = new QCheckBox(tr("Enable DST"), this);
  offset_ = new QComboBox(this);
  offset_->addItems({tr("1 hour"), tr("2 hours")});
  for (auto& l : lists_) l = new QComboBox(this);
  // Needs the six boxes created by the loop above.
  fillLists();
  startTime_ = new QTimeEdit(this);
  endTime_ = new QTimeEdit(this);
  for (QTimeEdit* t : {startTime_, endTime_}) {
    t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // The time of day alone: no date and no zone take part.
    t->setTimeSpec(Qt::UTC);
  }
  auto* save = new QPushButton(tr("Save"), this);
  auto* alert = new QLabel(this);
  setSaveButton(save);
  setAlertMessage(alert);

  auto row = [](QComboBox* month, QComboBox* week, QComboBox* weekday, QTimeEdit* time) {
    auto* h = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{month, week, weekday, time}) h->addWidget(w);
    h->addStretch(1);
    return h;
  };
  auto* form = new QFormLayout;
  form->addRow(useDst_);
  form->addRow(tr("Offset:"), offset_);
  form->addRow(tr("Start:"), row(lists_[StartMonth], lists_[StartWeek], lists_[StartWeekday], startTime_));
  form->addRow(tr("End:"), row(lists_[EndMonth], lists_[EndWeek], lists_[EndWeekday], endTime_));
  configpage::finishLayout(this, form, save, alert);
  connect(save, &QPushButton::clicked, this, &DSTViewController::saveButtonClicked);
  setEnableView(false);
}

void DSTViewController::fillLists() {
  const QStringList months = {tr("January"), tr("February"), tr("March"),     tr("April"),   tr("May"),      tr("June"),
                              tr("July"),    tr("August"),   tr("September"), tr("October"), tr("November"), tr("December")};
  const QStringList weeks = {tr("First"), tr("Second"), tr("Third"), tr("Fourth"), tr("Last")};
  const QStringList weekdays = {tr("Sunday"),   tr("Monday"), tr("Tuesday"), tr("Wednesday"),
                                tr("Thursday"), tr("Friday"), tr("Saturday")};
  // 0 and 3 are StartMonth and EndMonth; the week and weekday lists follow each at +1 and +2,
  // which relies on the enum order.
  for (int s : {0, 3}) {
    lists_[s]->addItems(months);
    lists_[s + 1]->addItems(weeks);
    lists_[s + 2]->addItems(weekdays);
  }
}

void DSTViewController::viewDidAppear_10_9() {
  // A read during a save would replace the input the user is waiting to see stored.
  if (isSaving()) return;
  remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

int DSTViewController::remoteConfigStatusWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d ? d->dstCfgStatus() : 0;
}

void DSTViewController::willRemoteReadWithCmd(int, int) {
  setEnableView(false);
  hideAlertMessage();
}

bool DSTViewController::remoteReadWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteGetDst();
}

void DSTViewController::didRemoteReadWithCmd(int, int) {
  if (readCompletionIgnored()) return;
  const QXDevicePtr d = device();
  const auto cfg = d ? d->dstCfg() : nullptr;
  const bool ok = d && d->dstCfgStatus() == QXRemoteConfigStatusReadSuccess && cfg;
  dstConfig_ = ok ? *cfg : tagQX_DST{};
  // A failed read leaves the pickers alone, since the zeroed record would otherwise show midnight
  // as if the device had sent it.
  if (ok) {
    setTime(startTime_, dstConfig_.iStartHour, dstConfig_.iStartMinute, dstConfig_.iStartSecond);
    setTime(endTime_, dstConfig_.iEndHour, dstConfig_.iEndMinute, dstConfig_.iEndSecond);
  }
  useDst_->setChecked(dstConfig_.bEnable);
  // Offsets 1 and 2 select items 0 and 1; for example, 3 gives -1, no selection, and is kept on
  // save.
  offset_->setCurrentIndex(dstrules::itemForValue(dstConfig_.iOffset, 1, 2));
  for (int l = 0; l < ListCount; ++l)
    lists_[l]->setCurrentIndex(dstrules::itemForValue(*listField(dstConfig_, l), kFirst[l], kCount[l]));
  // Has to follow every setter above, because it records what the controls display and not what
  // the record holds.
  rememberShown();
  if (ok) setEnableView(true);
}

void DSTViewController::rememberShown() {
  shownOffset_ = offset_->currentIndex();
  for (int l = 0; l < ListCount; ++l) shownLists_[l] = lists_[l]->currentIndex();
  shownStart_ = startTime_->time();
  shownEnd_ = endTime_->time();
}

tagQX_DST DSTViewController::recordFromControls() const {
  tagQX_DST r = dstConfig_;
  r.bEnable = useDst_->isChecked();
  // A list without selection, or one the user left as the read set it,
  // keeps the device's value: nothing the user did not choose is written.
  if (offset_->currentIndex() >= 0 && offset_->currentIndex() != shownOffset_) r.iOffset = offset_->currentIndex() + 1;
  for (int l = 0; l < ListCount; ++l) {
    const int item = lists_[l]->currentIndex();
    // The reverse of itemForValue: item 2 of a month list is March and writes 2 + 1 = 3, while
    // item 0 of a weekday list is Sunday and writes 0.
    if (item >= 0 && item != shownLists_[l]) *listField(r, l) = item + kFirst[l];
  }
  // The time is compared as a whole, so changing just the minute replaces hour, minute and second
  // together.
  if (startTime_->time() != shownStart_) {
    const QTime t = startTime_->time();
    r.iStartHour = t.hour();
    r.iStartMinute = t.minute();
    r.iStartSecond = t.second();
  }
  if (endTime_->time() != shownEnd_) {
    const QTime t = endTime_->time();
    r.iEndHour = t.hour();
    r.iEndMinute = t.minute();
    r.iEndSecond = t.second();
  }
  return r;
}

bool DSTViewController::needRemoteWriteWithCmd(int, int) {
  // pending_ is filled even when nothing changed; it then equals dstConfig_ and the result is
  // false.
  pending_ = recordFromControls();
  return std::memcmp(&pending_, &dstConfig_, sizeof pending_) != 0;
}

void DSTViewController::willRemoteWriteWithCmd(int, int) {
  setIsSaving(true);
  setEnableView(false);
}

bool DSTViewController::remoteWriteWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteWriteDst(&pending_);
}

void DSTViewController::didRemoteWriteWithCmd(int, int) {
  const QXDevicePtr d = device();
  const int status = d ? d->dstCfgStatus() : 0;
  if (status == QXRemoteConfigStatusWriteSuccess) {
    dstConfig_ = pending_;
    // Without this, returning a list to the item shown before the save would count as untouched,
    // and the value just saved would stay.
    rememberShown();
  }
  finishSave(status);
}

void DSTViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), useDst_, offset_, startTime_, endTime_}) w->setEnabled(enabled);
  for (QComboBox* l : lists_) l->setEnabled(enabled);
}

void DSTViewController::saveButtonClicked() {
  hideAlertMessage();
  remoteWriteWithWaitTimeout(kWriteSeconds, kWriteCmd, 0);
}
