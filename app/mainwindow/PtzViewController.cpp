/*
 * Keeps local copies of the device's presets and cruises, shows one of the two in a table and
 * sends the user's commands. A read starts in viewDidAppear_10_9 with the buttons disabled; its
 * answer fills the copy and enables them. An edit or delete is sent first, then entered in the
 * copy while the panel waits, and the answer to the write either enables the buttons or starts a
 * new read. The enabled state of the Set button doubles as the flag that nothing is awaited, so
 * both answer handlers test it.
 */
#include "PtzViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>

#include "PtzNameText.h"
#include "TextTableModel.h"

namespace {

const QString kSaveFailed = QStringLiteral("Save failed.");

// Reads 31 bytes from the source whatever its text length, so from must be a full name field, not
// a short string. The target is cleared first: copying a field onto itself would wipe it.
void copyName(char* to, const char* from) {
  std::memset(to, 0, 32);
  std::memcpy(to, from, PtzNameText::kNameBytes);  // the 32nd byte stays the end
}

}  // namespace

PtzViewController::PtzViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ptzViewController"));
  // A zeroed record would name preset 0 in all its key positions; the reset puts -1 there before
  // an editor can be given one.
  resetCruises();
  segmentGroup_ = new QButtonGroup(this);
  auto* segments = new QHBoxLayout;
  segments->setSpacing(0);
  const char* titles[2] = {"Preset", "Cruise"};
  for (int i = 0; i < 2; ++i) {
    segments_[i] = new QPushButton(QString::fromLatin1(titles[i]), this);
    segments_[i]->setObjectName(QStringLiteral("segment%1").arg(i));
    segments_[i]->setCheckable(true);
    segmentGroup_->addButton(segments_[i], i);
    segments->addWidget(segments_[i]);
  }
  segments_[0]->setChecked(true);
  connect(segmentGroup_, &QButtonGroup::idClicked, this, &PtzViewController::btnPresetOrCruiseClicked);

  // The model asks back for the row count and the cell texts, so a change in the copies needs
  // reloadTable to show. cellText picks the value by these titles: a renamed title must be renamed
  // there too.
  model_ = new TextTableModel({QStringLiteral("Id"), QStringLiteral("Name"), QStringLiteral("State")},
                              [this] { return numberOfRows(); },
                              [this](int row, int column) { return cellText(row, model_->columns().at(column)); },
                              this);
  tableView_ = new QTableView(this);
  tableView_->setObjectName(QStringLiteral("tableView"));
  // Named after what it lists, the presets or the cruises.
  tableView_->setAccessibleName(segments_[0]->text());
  tableView_->setModel(model_);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->verticalHeader()->hide();
  tableView_->verticalHeader()->setDefaultSectionSize(20);
  tableView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Comes after the call for the whole header, which would otherwise set this column back to
  // Fixed, and after setModel, since the section must exist.
  tableView_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tableView_->setColumnWidth(0, 44);
  tableView_->setColumnWidth(2, 64);

  auto makeButton = [this](const char* name, const QString& title, void (PtzViewController::*slot)()) {
    auto* b = new QPushButton(title, this);
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  btnStart_ = makeButton("btnStart", QStringLiteral("Call"), &PtzViewController::btnStartClicked);
  btnDelOrStop_ = makeButton("btnDelOrStop", QStringLiteral("Del"), &PtzViewController::btnDelOrStopClicked);
  btnSet_ = makeButton("btnSet", QStringLiteral("Set"), &PtzViewController::btnSetClicked);
  alertMessage_ = new QLabel(this);
  alertMessage_->setObjectName(QStringLiteral("alertMessage"));
  alertMessage_->setStyleSheet(QStringLiteral("color: #c00000"));
  alertMessage_->hide();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnStart_);
  buttons->addWidget(btnDelOrStop_);
  buttons->addWidget(btnSet_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 6);
  layout->addLayout(segments);
  layout->addWidget(tableView_, 1);
  layout->addLayout(buttons);
  layout->addWidget(alertMessage_);
  setEnableView(false);
  resize(260, 260);
  // Placed in a section's view, the panel keeps that view's width.
  if (parent) parent->installEventFilter(this);
}

bool PtzViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) resize(parentWidget()->width(), height());
  return QWidget::eventFilter(watched, event);
}

PtzViewController::~PtzViewController() {
  // The editors hang on the main window; they go with the panel.
  delete presetWindow_.data();
  // Showing an editor makes it a child of the panel's window, which may have deleted it already;
  // the QPointer is then null and delete does nothing.
  delete cruiseWindow_.data();
}

void PtzViewController::resetCruises() {
  for (int i = 0; i < kCruiseCount; ++i) {
    std::memset(&cruise_[i], 0, sizeof cruise_[i]);
    // Zeroing gives every record id 0, so each gets its own index back; cruise_[i] stands for
    // patrol id i throughout.
    cruise_[i].iPatrolId = i;
    for (int k = 0; k < PtzKeyPos::kCount; ++k) PtzKeyPos::clear(cruise_[i], k);
  }
}

void PtzViewController::setChannel(const QXChannelPtr& channel) {
  if (channel == channel_) return;
  channel_ = channel;
  // Answers of the old channel's writes are not this channel's: stop waiting for them.
  presetWrites_.clear();
  cruiseWrites_.clear();
  // Left true, it would make viewDidAppear_10_9 return before reading the new channel.
  isSaving_ = false;
}

void PtzViewController::viewDidAppear_10_9() {
  if (!presetWindow_) {
    presetWindow_ = new PresetWindow;
    connect(presetWindow_, &PresetWindow::windowWillClose, this, &PtzViewController::windowWillClose);
  }
  if (!cruiseWindow_) {
    cruiseWindow_ = new CruiseWindow;
    connect(cruiseWindow_, &CruiseWindow::windowWillClose, this, &PtzViewController::windowWillClose);
  }
  presetWindow_->setPresetDelegate(this);
  cruiseWindow_->setCruiseDelegate(this);
  if (isSaving_) return;
  // Disabled before the request goes out, because a read answer is accepted only while Set is
  // disabled.
  setEnableView(false);
  refreshDataSource();
}

bool PtzViewController::refreshDataSource() {
  if (!channel_) return true;
  if (modeSelected_ == 0) channel_->remoteGetPresets();
  if (modeSelected_ == 1) channel_->remoteGetCruises();
  return true;
}

void PtzViewController::setEnableView(bool enable) {
  for (QWidget* w : {static_cast<QWidget*>(btnStart_), static_cast<QWidget*>(btnDelOrStop_),
                     static_cast<QWidget*>(btnSet_), static_cast<QWidget*>(tableView_)}) {
    w->setEnabled(enable);
  }
}

void PtzViewController::btnPresetOrCruiseClicked(int segment) {
  if (segment == 0) {
    modeSelected_ = 0;
    btnStart_->setText(QStringLiteral("Call"));
    btnDelOrStop_->setText(QStringLiteral("Del"));
  } else if (segment == 1) {
    modeSelected_ = 1;
    btnStart_->setText(QStringLiteral("Run"));
    btnDelOrStop_->setText(QStringLiteral("Stop"));
  }
  if (segments_[0] && segment >= 0 && segment < 2) {
    segments_[segment]->setChecked(true);
    tableView_->setAccessibleName(segments_[segment]->text());
  }
  reloadTable();
  viewDidAppear_10_9();
}

// ---- answers

void PtzViewController::doSomethingAfterNotificationByGet(const QXChannelPtr& channel, bool success,
                                                          const QString& name) {
  // Besides answers for another channel, this drops a read that overlaps an awaited write, whose
  // old data would overwrite the edit shown, and one that arrives when no wait is on.
  if (!channel || channel != channel_ || isSaving_ || btnSet_->isEnabled()) return;
  if (name == QLatin1String("Preset")) {
    if (modeSelected_ != 0) return;
    // Cleared even on failure, so presets the answer lacks, or all of them after a failed read,
    // show as not set.
    std::memset(&preset_, 0, sizeof preset_);
    const std::shared_ptr<const tagQX_PTZ_PRESET_CFG> table = success ? channel->preset() : nullptr;
    if (table) {
      // The count comes from the device: -1 becomes 0 and 200 becomes 128, so the loop runs at
      // most kPresetCount times.
      const int n = std::clamp(table->iTotal, 0, kPresetCount);
      for (int i = 0; i < n; ++i) {
        const tagQX_PTZ_PRESET& e = table->preset[i];
        // Entries are filed by id, not position: one at position 0 with id 5 fills row 5, shown as
        // Id 6. An id outside the list would write past the array.
        if (e.iPresetId < 0 || e.iPresetId >= kPresetCount) continue;
        preset_.preset[e.iPresetId].iValid = 1;
        copyName(preset_.preset[e.iPresetId].name, e.name);
      }
      setEnableView(true);
    }
    reloadTable();
    return;
  }
  if (name == QLatin1String("Cruise")) {
    if (modeSelected_ != 1) return;
    resetCruises();
    const std::shared_ptr<const tagQX_PTZ_CRUISE_CFG> table = success ? channel->cruise() : nullptr;
    if (table) {
      const int n = std::clamp(table->iTotal, 0, kCruiseCount);
      for (int i = 0; i < n; ++i) {
        const tagQX_PTZ_CRUISE& e = table->cruise[i];
        if (e.iPatrolId < 0 || e.iPatrolId >= kCruiseCount) continue;
        tagQX_PTZ_CRUISE& c = cruise_[e.iPatrolId];
        c.iValid = e.iValid;
        c.iStarting = e.iStarting;
        copyName(c.name, e.name);
        std::memcpy(c.iPresetId, e.iPresetId, sizeof c.iPresetId);
        std::memcpy(c.iTime, e.iTime, sizeof c.iTime);
        std::memcpy(c.iSpeed, e.iSpeed, sizeof c.iSpeed);
      }
      setEnableView(true);
    }
    reloadTable();
    return;
  }
  reloadTable();
}

void PtzViewController::doSomethingAfterNotificationBySet(const QXChannelPtr& channel, bool success,
                                                          const QString& name) {
  if (!channel || channel != channel_ || name.isEmpty()) return;
  std::deque<bool>* writes = name == QLatin1String("Preset")   ? &presetWrites_
                             : name == QLatin1String("Cruise") ? &cruiseWrites_
                                                               : nullptr;
  if (writes == nullptr || writes->empty()) return;
  // Answers are matched to writes by order. After a call and then a delete the queue is {false,
  // true}: the first answer takes false and ends no wait, the second takes true and does.
  const bool awaited = writes->front();
  writes->pop_front();
  // The entry is removed before this test, so an ignored answer still keeps the queue in step.
  if (!awaited || btnSet_->isEnabled()) return;
  // Cleared before the refresh below, whose answer would be dropped if a save still seemed to be
  // on.
  isSaving_ = false;
  if (success) {
    setEnableView(true);
    return;
  }
  // The device kept its own list: show that one, not the edit.
  showSaveFailed();
  refreshDataSource();
}

void PtzViewController::showSaveFailed() {
  alertMessage_->setText(kSaveFailed);
  alertMessage_->show();
}

// ---- table

int PtzViewController::numberOfRows() const {
  if (modeSelected_ == 0) return kPresetCount;
  if (modeSelected_ == 1) return 1;  // only the first cruise is offered
  return 0;
}

QString PtzViewController::cellText(int row, const QString& column) const {
  if (modeSelected_ == 0 && (row < 0 || row >= kPresetCount)) return QString();
  if (modeSelected_ == 1 && (row < 0 || row >= kCruiseCount)) return QString();
  if (modeSelected_ != 0 && modeSelected_ != 1) return QString();
  if (column == QLatin1String("Id")) return QString::asprintf("  %d", row + 1);
  if (modeSelected_ == 0) {
    const PtzPresetListEntry& e = preset_.preset[row];
    if (column == QLatin1String("Name")) return PtzNameText::fromField(e.name, sizeof e.name);
    if (column == QLatin1String("State")) return e.iValid ? QStringLiteral("Set") : QString();
    return QString();
  }
  const tagQX_PTZ_CRUISE& c = cruise_[row];
  if (column == QLatin1String("Name")) return PtzNameText::fromField(c.name, sizeof c.name);
  if (column == QLatin1String("State")) {
    if (!c.iValid) return QString();
    return c.iStarting ? QStringLiteral("Starting") : QStringLiteral("Set");
  }
  return QString();
}

int PtzViewController::selectedRow() const {
  const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void PtzViewController::reloadTable(int select) {
  // The selection is read before the reload so that it can be set again after it; a caller may
  // name another row instead.
  const int keep = select >= 0 ? select : selectedRow();
  model_->reload();
  // Row 50 of the presets has no counterpart in the one-row cruise table, so the selection is not
  // restored there.
  if (keep >= 0 && keep < numberOfRows()) tableView_->selectRow(keep);
}

// ---- commands

bool PtzViewController::writePreset(const tagQX_PTZ_PRESET& entry, bool awaited) {
  if (!channel_) return false;
  auto table = std::make_unique<tagQX_PTZ_PRESET_CFG>();
  std::memset(table.get(), 0, sizeof *table);
  table->iChannel = channel_->index();
  table->iTotal = 1;
  table->preset[0] = entry;
  if (!channel_->remoteSetPreset(table.get())) return false;
  // Queued only once the request is accepted; an entry for a write never sent would take the next
  // answer and shift all later ones.
  presetWrites_.push_back(awaited);
  return true;
}

// Follows an awaited write that was sent; its answer in doSomethingAfterNotificationBySet ends the
// wait. Called without such a write, it would leave the panel disabled until the channel changes.
void PtzViewController::beginWaiting() {
  alertMessage_->hide();
  setEnableView(false);
  isSaving_ = true;
}

void PtzViewController::btnStartClicked() {
  const int r = selectedRow();
  if (!channel_) return;
  if (modeSelected_ == 0 && r >= 0 && r < kPresetCount && preset_.preset[r].iValid) {
    tagQX_PTZ_PRESET e{};
    e.iPtzCmd = QX_PTZ_PRESET_CALL;
    e.iPresetId = r;
    std::strcpy(e.name, "invalid");
    // Not awaited: the buttons stay usable and a failed call shows no message, but its answer
    // still has to be counted off the queue.
    writePreset(e, false);
  } else if (modeSelected_ == 1 && r >= 0 && r < kCruiseCount && cruise_[r].iValid) {
    PTZ_CONTROL_PARAM p{};
    p.channel = uint32_t(channel_->index());
    p.command = PTZ_CMD_PATROL_START;
    p.speed = kCruiseSpeed;
    p.patrolId = uint32_t(r);
    channel_->reomteCruiseCtrl(&p);
    // Cruise commands put nothing in cruiseWrites_, so the state is changed here at once and
    // stands until the next read or edit.
    cruise_[r].iStarting = 1;
    reloadTable(r);
  }
}

void PtzViewController::btnDelOrStopClicked() {
  const int r = selectedRow();
  if (!channel_) return;
  if (modeSelected_ == 0 && r >= 0 && r < kPresetCount) {
    tagQX_PTZ_PRESET e{};
    e.iPtzCmd = QX_PTZ_PRESET_CLEAR;
    e.iPresetId = r;
    std::strcpy(e.name, "invalid");
    // The delete is waited for like an edit, so a refusal brings the preset back.
    if (!writePreset(e, true)) {
      showSaveFailed();
      return;
    }
    // From here the list changes ahead of the answer; when the send itself fails, the return above
    // leaves it untouched.
    beginWaiting();
    preset_.preset[r].iValid = 0;
    std::memset(preset_.preset[r].name, 0, sizeof preset_.preset[r].name);
    reloadTable(r);
  } else if (modeSelected_ == 1 && r >= 0 && r < kCruiseCount) {
    PTZ_CONTROL_PARAM p{};
    p.channel = uint32_t(channel_->index());
    p.command = PTZ_CMD_PATROL_STOP;
    p.speed = kCruiseSpeed;
    p.patrolId = uint32_t(r);
    channel_->reomteCruiseCtrl(&p);
    cruise_[r].iStarting = 0;
    reloadTable(r);
  }
}

void PtzViewController::closeEditors() {
  if (presetWindow_) presetWindow_->close();
  if (cruiseWindow_) cruiseWindow_->close();
}

void PtzViewController::attachEditor(QDialog* editor) {
  // A dialog of the panel's window stays above it.
  if (editor->parentWidget() != window()) editor->setParent(window(), Qt::Dialog);
  // setParent hides the widget, so show has to follow it.
  editor->show();
  editor->raise();
  editor->activateWindow();
}

void PtzViewController::btnSetClicked() {
  // The editors exist only after viewDidAppear_10_9, and go when the window that owned them is
  // deleted.
  if (!presetWindow_ || !cruiseWindow_) viewDidAppear_10_9();
  closeEditors();
  const int r = selectedRow();
  if (modeSelected_ == 0 && r >= 0 && r < kPresetCount) {
    tagQX_PTZ_PRESET e{};
    e.iPtzCmd = QX_PTZ_PRESET_SET;
    e.iPresetId = r;
    copyName(e.name, preset_.preset[r].name);
    presetWindow_->setPreset(e);
    attachEditor(presetWindow_);
  } else if (modeSelected_ == 1 && r >= 0 && r < kCruiseCount) {
    tagQX_PTZ_CRUISE c = cruise_[r];
    c.iPatrolId = r;
    cruiseWindow_->setCruise(c);
    cruiseWindow_->setPreset(preset_);
    attachEditor(cruiseWindow_);
  }
}

void PtzViewController::windowWillClose(QWidget*) {
  if (cruiseWindow_ && cruiseWindow_->keyPosSetWindow()) cruiseWindow_->keyPosSetWindow()->close();
}

void PtzViewController::presetWindowPreset(PresetWindow*, tagQX_PTZ_PRESET preset) {
  // Sent before the copy is touched: a write that cannot be sent leaves the list as it was.
  if (!writePreset(preset, true)) {
    showSaveFailed();
    return;
  }
  beginWaiting();
  if (preset.iPresetId >= 0 && preset.iPresetId < kPresetCount) {
    PtzPresetListEntry& e = preset_.preset[preset.iPresetId];
    e.iValid = 1;
    copyName(e.name, preset.name);
  }
  reloadTable();
}

void PtzViewController::cruiseWindowCruise(CruiseWindow*, tagQX_PTZ_CRUISE cruise) {
  if (!channel_) return;
  auto table = std::make_unique<tagQX_PTZ_CRUISE_CFG>();
  std::memset(table.get(), 0, sizeof *table);
  table->iChannel = channel_->index();
  table->iTotal = 1;
  table->cruise[0] = cruise;
  if (!channel_->remoteSetCruise(table.get())) {
    showSaveFailed();
    return;
  }
  // Always true: the only cruise writes are edits, as starting and stopping go through
  // reomteCruiseCtrl, which is not queued.
  cruiseWrites_.push_back(true);
  beginWaiting();
  if (cruise.iPatrolId >= 0 && cruise.iPatrolId < kCruiseCount) {
    tagQX_PTZ_CRUISE& c = cruise_[cruise.iPatrolId];
    c.iValid = cruise.iValid;
    c.iStarting = cruise.iStarting;
    copyName(c.name, cruise.name);
    std::memcpy(c.iPresetId, cruise.iPresetId, sizeof c.iPresetId);
    std::memcpy(c.iTime, cruise.iTime, sizeof c.iTime);
    std::memcpy(c.iSpeed, cruise.iSpeed, sizeof c.iSpeed);
  }
  reloadTable();
}
