// The "Local Record" page of the preferences window: local recording on or
// off, the record folder, the file length, the folder quota, the free-space
// warning, the stream recorded, the time recorded after motion and the week
// schedule. Loaded at every opening of the window, stored all together when
// it closes (the record folder at once when chosen). The page is the data
// source and delegate of its week grid.
//
// Thread use: GUI thread only.
#pragma once

#include <QColor>

#include "PageViewController.h"
#include "PreferencesServices.h"
#include "TimeGridView.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class LocalRecordViewController : public PageViewController, public TimeGridDataSource, public TimeGridDelegate {
  Q_OBJECT
 public:
  explicit LocalRecordViewController(PreferencesServices services, QWidget* parent = nullptr);

  // Schedule values and their colours.
  static constexpr int32_t kScheduled = 0;
  static constexpr int32_t kMotion = 1;
  static constexpr int32_t kNone = -1;
  static QColor colorOfType(int64_t value);

  // Combo index <-> stored value; an index outside a table (no selection
  // included) stores that row's default.
  static int64_t fileDurationForIndex(int index);
  static int indexForFileDuration(int64_t minutes);
  static int64_t folderSizeForIndex(int index);
  static int indexForFolderSize(int64_t gigabytes);
  static int64_t spaceWarningForIndex(int index);
  static int indexForSpaceWarning(int64_t gigabytes);
  static int32_t streamTypeForIndex(int index);
  static int indexForStreamType(int64_t streamType);
  static int64_t postRecordTimeForIndex(int index);
  static int indexForPostRecordTime(int64_t seconds);

  void viewDidAppear_10_9() override;
  // Stores the controls and starts or stops the record schedule.
  void validLocalRecordSettings();

  void btnRecordPathBrowserClick();
  void btnOpenRecordClick();
  void btnEnableClick();
  void colorButtonMouseDownOrUp(TimeGridButton* sender);

  // Grid answers.
  std::optional<bool> isEnabledForTimeGridView(TimeGridView*) override;
  std::optional<TimeGridTimeTable> timeTableCfgForTimeGridView(TimeGridView*) override;
  std::optional<QColor> colorForTypeValue(TimeGridView*, int64_t value) override;
  std::optional<int64_t> selectedTypeForTimeGridView(TimeGridView*) override;
  std::optional<int64_t> stepIntoNextTypeForCurrentType(TimeGridView*, int64_t current) override;
  void timeGridViewChangedWithTimeTable(TimeGridView*, TimeGridTimeTable table) override;

  const TimeGridTimeTable& recordSchedule() const { return recordSchedule_; }
  QGroupBox* boxSchedule() const { return boxSchedule_; }
  TimeGridView* scheduleView() const { return scheduleView_; }
  QCheckBox* enableButton() const { return btnEnable_; }
  TimeGridButton* normalButton() const { return normalButton_; }
  TimeGridButton* mdButton() const { return mdButton_; }
  TimeGridButton* noneButton() const { return noneButton_; }
  QLineEdit* recordPathField() const { return textFieldRecordPath_; }
  QComboBox* fileDurationBox() const { return comBoxFileDuration_; }
  QComboBox* folderSizeBox() const { return comBoxFolderSize_; }
  QComboBox* spaceWarningBox() const { return comBoxSpaceWarning_; }
  QComboBox* streamTypeBox() const { return comBoxStreamType_; }
  QComboBox* postRecordTimeBox() const { return comBoxPostRecordTime_; }

 private:
  const AppDelegateSettings& settings() const;

  PreferencesServices services_;
  TimeGridTimeTable recordSchedule_{};
  QGroupBox* boxSchedule_ = nullptr;
  TimeGridView* scheduleView_ = nullptr;
  QCheckBox* btnEnable_ = nullptr;
  TimeGridButton* normalButton_ = nullptr;
  TimeGridButton* mdButton_ = nullptr;
  TimeGridButton* noneButton_ = nullptr;
  QLineEdit* textFieldRecordPath_ = nullptr;
  QComboBox* comBoxFileDuration_ = nullptr;
  QComboBox* comBoxFolderSize_ = nullptr;
  QComboBox* comBoxSpaceWarning_ = nullptr;
  QComboBox* comBoxStreamType_ = nullptr;
  QComboBox* comBoxPostRecordTime_ = nullptr;
};
