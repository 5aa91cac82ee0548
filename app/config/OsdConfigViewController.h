// The "OSD" page: per channel, the channel name and the date and time that
// the device burns into its video (each on or off, at one of six positions),
// and for channels with a selectable analogue camera mode that mode. Reads
// 2001 (and 2149), writes 2002 (and 2150), index = channel, 6 s. Copy-to
// page (channels): the copy marks its record with isCopyTo, so each target
// keeps its own name.
//
// Thread use: GUI thread, except the hooks the base runs elsewhere.
#pragma once

#include <QString>

#include "ConfigViewWithSelectorController.h"
#include "CopyToProgress.h"
#include "QXConfigRecords.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class OsdConfigViewController : public ConfigViewWithSelectorController {
  Q_OBJECT
 public:
  static constexpr int kReadOsdCmd = 2001;
  static constexpr int kWriteOsdCmd = 2002;
  static constexpr int kReadCameraCmd = 2149;
  static constexpr int kWriteCameraCmd = 2150;
  static constexpr int kWaitSeconds = 6;

  explicit OsdConfigViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  void viewDidAppear_10_9() override;
  int remoteConfigStatusWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  void willRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  void setEnableView(bool enabled) override;
  void copyToChannnels(const std::vector<int>& indexes) override;

  QComboBox* channelComBox() const { return selector(); }
  QLabel* channelTextField() const { return selectorText(); }
  QComboBox* namePositionCombo() const { return namePositionCombo_; }
  QComboBox* datePositionCombo() const { return datePositionCombo_; }
  QCheckBox* isDisplayChannelName() const { return isDisplayChannelName_; }
  QCheckBox* isDisplayDate() const { return isDisplayDate_; }
  QLineEdit* channelName() const { return channelName_; }
  QLabel* cameraModeTextField() const { return cameraModeTextField_; }
  QComboBox* cameraModeCombo() const { return cameraModeCombo_; }

 private:
  void channelComBoxSelected();
  void saveButtonClicked();
  void controlTextDidChange(const QString& text);
  void startReads(bool withCameraMode);
  void showCameraMode(bool shown);
  void setPositions(int name, int date);
  void buildCopyRecord(tagQX_OSD_CFG& out) const;
  bool channelHasCameraMode(int index) const;

  QComboBox* namePositionCombo_ = nullptr;
  QComboBox* datePositionCombo_ = nullptr;
  QCheckBox* isDisplayChannelName_ = nullptr;
  QCheckBox* isDisplayDate_ = nullptr;
  QLineEdit* channelName_ = nullptr;
  QLabel* cameraModeTextField_ = nullptr;
  QComboBox* cameraModeCombo_ = nullptr;

  // The records as last read or saved (the references of Save), the ones
  // being written (references once the device took them), the copy's.
  tagQX_OSD_CFG osdCfgParamCached_{};
  tagQX_CAMERA_CFG cameraCfgParam_{};
  tagQX_OSD_CFG pendingOsdCfg_{};
  tagQX_CAMERA_CFG pendingCameraCfg_{};
  tagQX_OSD_CFG copyToOsdCfg_{};
  tagQX_CAMERA_CFG copyToCameraCfg_{};
  // The name as the last read showed it: an untouched name goes back as the
  // device's own bytes.
  QString shownName_;
  int shownNameItem_ = -1, shownDateItem_ = -1;  // the position items the read showed
  int savingCount_ = 0, savingSuccessCount_ = 0;
  int gettingCount_ = 0, gettingSucessCount_ = 0;
  CopyToProgress copy_;
};
