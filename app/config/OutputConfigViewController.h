// The "Output" page of recorders: the local video output's resolution, menu
// transparency, mouse sensitivity and audio. The device reboots when these
// change, so Save asks first. Device-wide: reads 2025, writes 2026, index 0,
// 6 s.
//
// Thread use: GUI thread, except the hooks the base runs elsewhere.
#pragma once

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

class OutputConfigViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2025;
  static constexpr int kWriteCmd = 2026;
  static constexpr int kWaitSeconds = 6;

  explicit OutputConfigViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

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

  QComboBox* resolution() const { return resolution_; }
  QSlider* transparency() const { return transparency_; }
  QLabel* transparencyValue() const { return transparencyValue_; }
  QSlider* mouseSens() const { return mouseSens_; }
  QLabel* mouseSensValue() const { return mouseSensValue_; }
  QCheckBox* audio() const { return audio_; }

 private:
  void saveButtonClicked();

  QComboBox* resolution_ = nullptr;
  QSlider* transparency_ = nullptr;
  QLabel* transparencyValue_ = nullptr;
  QSlider* mouseSens_ = nullptr;
  QLabel* mouseSensValue_ = nullptr;
  QCheckBox* audio_ = nullptr;
  // The record as last read or saved, and the one being written (the
  // reference only once the device took it).
  tagQX_OUTPUT_CFG outputCfg_{};
  tagQX_OUTPUT_CFG pendingOutputCfg_{};
  int shownTransparency_ = 0, shownMouseSense_ = 0;  // the slider values a read showed
};
