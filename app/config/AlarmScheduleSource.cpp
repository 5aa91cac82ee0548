/*
 * Answers the grid's questions from timeTableCfg_ and the box's buttons, and takes each edited
 * table back whole. The page supplies the off value and says whether editing is allowed.
 */
#include "AlarmScheduleSource.h"

#include "AlarmScheduleBox.h"

std::optional<bool> AlarmScheduleSource::isEnabledForTimeGridView(TimeGridView*) { return scheduleEditable(); }

std::optional<TimeGridTimeTable> AlarmScheduleSource::timeTableCfgForTimeGridView(TimeGridView*) {
  return timeTableCfg_;
}

std::optional<QColor> AlarmScheduleSource::colorForTypeValue(TimeGridView*, int64_t value) {
  // Off is tested first, so it wins if both values are equal; unknown values are also white.
  if (value == scheduleOffValue()) return QColor(Qt::white);
  if (value == markValue_) return markColor_;
  return QColor(Qt::white);
}

std::optional<int64_t> AlarmScheduleSource::selectedTypeForTimeGridView(TimeGridView*) {
  return scheduleBox()->markButton()->isChecked() ? markValue_ : scheduleOffValue();
}

std::optional<int64_t> AlarmScheduleSource::stepIntoNextTypeForCurrentType(TimeGridView*, int64_t current) {
  const int64_t off = scheduleOffValue();
  // isHidden() is true only for a button hidden explicitly, not for one whose page is not on
  // screen.
  if (current == off && !scheduleBox()->markButton()->isHidden()) return markValue_;
  return off;
}

void AlarmScheduleSource::timeGridViewChangedWithTimeTable(TimeGridView*, TimeGridTimeTable table) {
  timeTableCfg_ = table;
}
