// The week grid's data source and delegate of an alarm page: an hour holds
// either the page's one mark value or the record's value of an hour off.
// The grid's edits land in timeTableCfg_, which the page puts into its
// record on Save; the page's AlarmScheduleBox chooses what a drag paints.
//
// Thread use: GUI thread.
#pragma once

#include <QColor>
#include <cstdint>

#include "TimeGridView.h"

class AlarmScheduleBox;

class AlarmScheduleSource : public TimeGridDataSource, public TimeGridDelegate {
 public:
  std::optional<bool> isEnabledForTimeGridView(TimeGridView*) override;
  std::optional<TimeGridTimeTable> timeTableCfgForTimeGridView(TimeGridView*) override;
  std::optional<QColor> colorForTypeValue(TimeGridView*, int64_t value) override;
  std::optional<int64_t> selectedTypeForTimeGridView(TimeGridView*) override;
  std::optional<int64_t> stepIntoNextTypeForCurrentType(TimeGridView*, int64_t current) override;
  void timeGridViewChangedWithTimeTable(TimeGridView*, TimeGridTimeTable table) override;

 protected:
  AlarmScheduleSource(int64_t markValue, const QColor& markColor) : markValue_(markValue), markColor_(markColor) {}
  ~AlarmScheduleSource() override = default;

  virtual AlarmScheduleBox* scheduleBox() const = 0;
  virtual bool scheduleEditable() const = 0;
  // The record's value of an hour off.
  virtual int64_t scheduleOffValue() const = 0;

  TimeGridTimeTable timeTableCfg_{};

 private:
  int64_t markValue_;
  QColor markColor_;
};
