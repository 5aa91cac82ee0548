// The "Record Schedule" page: the weekly recording schedule of one channel,
// painted on the week grid with a palette of five record types, and the
// switch that puts it in force. Reads 2029 and writes 2030 (index: the
// channel, 6 s); copies to other channels.
//
// The page's reference record is the last one read, or the last one the
// device took: an edit that failed to save is sent again by the next Save.
//
// Thread use: GUI thread; the status and request hooks as the base says.
#pragma once

#include <QColor>
#include <array>
#include <mutex>

#include "ConfigViewWithSelectorController.h"
#include "QXConfigRecords.h"
#include "TimeGridView.h"

class QCheckBox;
class QComboBox;
class QLabel;

class RecordPlanViewController : public ConfigViewWithSelectorController,
                                 public TimeGridDataSource,
                                 public TimeGridDelegate {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2029;
  static constexpr int kWriteCmd = 2030;
  static constexpr int kTimeout = 6;
  static constexpr int32_t kNoRecordBeforeRead = -1001;

  explicit RecordPlanViewController(ConfigureWindowController* window);
  ~RecordPlanViewController() override;

  // Record types of a cell and their colours; any other value is white.
  static QColor colorForRecordType(int64_t value, int32_t invalid);
  // A read record made fit for the palette: values other than 0, 1, 4, 5
  // become invalid, and 4 and 5 too on a device without alarm inputs.
  static void cleanRecordSchedule(tagQX_RECORD_SCHEDULE_CFG* record, bool hasAlarmInputs);
  // The click cycle invalid -> 1 -> 0 -> 5 -> 4 -> invalid over the shown
  // types (shown[0..3] for 1, 0, 5, 4).
  static int64_t nextRecordType(int64_t current, int32_t invalid, const std::array<bool, 4>& shown);

  const tagQX_RECORD_SCHEDULE_CFG& recordSchedule() const { return recordSchedule_; }
  const TimeGridTimeTable& timeTableCfg() const { return timeTableCfg_; }

  QComboBox* channelComBox() const { return selector(); }
  QLabel* channelTextField() const { return selectorText(); }
  QCheckBox* useRecordPlan() const { return useRecordPlan_; }
  TimeGridView* scheduleView() const { return scheduleView_; }
  TimeGridButton* normalButton() const { return normalButton_; }
  TimeGridButton* mdButton() const { return mdButton_; }
  TimeGridButton* alarmButton() const { return alarmButton_; }
  TimeGridButton* alarmOrMdButton() const { return alarmOrMdButton_; }
  TimeGridButton* noneButton() const { return noneButton_; }

  void viewDidAppear_10_9() override;
  void copyToChannnels(const std::vector<int>& indexes) override;

  int remoteConfigStatusWithCmd(int cmd, int index) override;
  void willRemoteReadWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  void setEnableView(bool enabled) override;
  void enableAfterRequest() override;

  // Actions.
  void channelComBoxSelected();
  void colorButtonMouseDownOrUp(TimeGridButton* sender);
  void enableButtonClicked();
  void saveButtonClicked();

  // The week grid's data source and delegate.
  std::optional<bool> isEnabledForTimeGridView(TimeGridView*) override;
  std::optional<TimeGridTimeTable> timeTableCfgForTimeGridView(TimeGridView*) override;
  std::optional<QColor> colorForTypeValue(TimeGridView*, int64_t value) override;
  std::optional<int64_t> selectedTypeForTimeGridView(TimeGridView*) override;
  std::optional<int64_t> stepIntoNextTypeForCurrentType(TimeGridView*, int64_t current) override;
  void timeGridViewChangedWithTimeTable(TimeGridView*, TimeGridTimeTable table) override;

 private:
  tagQX_RECORD_SCHEDULE_CFG editedRecord() const;
  void setShownRecord(const tagQX_RECORD_SCHEDULE_CFG& record);
  int channelCount() const;

  tagQX_RECORD_SCHEDULE_CFG recordSchedule_;   // the reference: read, or taken by the device
  tagQX_RECORD_SCHEDULE_CFG pendingRecord_;    // the save in flight
  tagQX_RECORD_SCHEDULE_CFG copyToRecordSchedule_;
  int shownIndex_ = -1;                        // the channel recordSchedule_ belongs to
  bool keepMessageOnRead_ = false;             // a read after a save keeps its message
  TimeGridTimeTable timeTableCfg_;

  // The record the next write sends, set on the GUI thread before the
  // request is queued and read on the device's queue.
  mutable std::mutex outgoingMutex_;
  tagQX_RECORD_SCHEDULE_CFG outgoing_;

  QCheckBox* useRecordPlan_ = nullptr;
  TimeGridView* scheduleView_ = nullptr;
  TimeGridButton* normalButton_ = nullptr;
  TimeGridButton* mdButton_ = nullptr;
  TimeGridButton* alarmButton_ = nullptr;
  TimeGridButton* alarmOrMdButton_ = nullptr;
  TimeGridButton* noneButton_ = nullptr;
};
