// The "Recording" page: the device's general recording settings (overwrite
// when full, pre-recording, post-recording time, record file length).
// Device-wide: reads 2027, writes 2028, index 0, 6 s.
//
// Thread use: GUI thread, except the hooks the base runs elsewhere.
#pragma once

#include <vector>

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QCheckBox;
class QComboBox;
class QLabel;

class RecordConfigViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2027;
  static constexpr int kWriteCmd = 2028;
  static constexpr int kWaitSeconds = 6;

  explicit RecordConfigViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  void viewDidAppear_10_9() override;
  int remoteConfigStatusWithCmd(int cmd, int index) override;
  void willRemoteReadWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  void willRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  void setEnableView(bool enabled) override;

  QCheckBox* overwrite() const { return overwrite_; }
  QCheckBox* preRecord() const { return preRecord_; }
  QComboBox* postRecord() const { return postRecord_; }
  QLabel* packTextField() const { return packTextField_; }
  QComboBox* packDuration() const { return packDuration_; }

 private:
  void saveButtonClicked();

  QCheckBox* overwrite_ = nullptr;
  QCheckBox* preRecord_ = nullptr;
  QComboBox* postRecord_ = nullptr;
  QLabel* packTextField_ = nullptr;
  QComboBox* packDuration_ = nullptr;
  std::vector<int> postRecordTimes_;
  // The record as last read or saved, and the one being written.
  tagQX_RECORD_GENERAL_CFG recordGenConfig_{};
  tagQX_RECORD_GENERAL_CFG pendingRecordGenConfig_{};
};
