// The "Encode" page: the video encoding of one channel's main or sub stream
// (resolution, frame rate, bitrate, audio, H.264 profile), offered from the
// channel's encode profiles. A resolution change (where the channel needs a
// restart for it) and a profile change ask first. Copy-to page (channels).
// Reads 2019, writes 2020, index = channel, 6 s.
//
// Thread use: GUI thread, except the hooks the base runs elsewhere.
#pragma once

#include <atomic>
#include <vector>

#include "ConfigViewWithSelectorController.h"
#include "CopyToProgress.h"
#include "EncodeProfiles.h"

class QCheckBox;
class QComboBox;
class QLabel;

class EncodeConfigViewController : public ConfigViewWithSelectorController {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2019;
  static constexpr int kWriteCmd = 2020;
  static constexpr int kWaitSeconds = 6;

  explicit EncodeConfigViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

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
  QComboBox* streamTypeComBox() const { return streamTypeComBox_; }
  QComboBox* resolutionComBox() const { return resolutionComBox_; }
  QComboBox* frameRate() const { return frameRate_; }
  QComboBox* bitrate() const { return bitrate_; }
  QCheckBox* audio() const { return audio_; }
  QLabel* h264ProfileTextField() const { return h264ProfileTextField_; }
  QComboBox* h264ProfileComBox() const { return h264ProfileComBox_; }

 private:
  void streamTypeComBoxSelected();
  void resolutionComBoxSelected();
  void h264ProfileComBoxSelected();
  void refreshStreamInfos();
  void doAfterResolutionChanged(int entry);
  void fillRates(const EncodeProfiles::RateChoice& choice);
  void clearRates();
  void showProfileFor(int value);
  bool showingSub() const;
  EncodeProfiles::StreamSelection selectionFor(bool sub, bool withProfile) const;
  tagQX_CHN_ENC_INFO editedRecord() const;

  QComboBox* streamTypeComBox_ = nullptr;
  QComboBox* resolutionComBox_ = nullptr;
  QComboBox* frameRate_ = nullptr;
  QComboBox* bitrate_ = nullptr;
  QCheckBox* audio_ = nullptr;
  QLabel* h264ProfileTextField_ = nullptr;
  QComboBox* h264ProfileComBox_ = nullptr;

  std::vector<tagQX_ENC_PROFILE> totalStreamInfos_;
  std::vector<int> streamInfos_;  // indexes into totalStreamInfos_
  // The record as last read or saved (the reference of Save), the working
  // record with the edits of both streams, the record of the write under way
  // (it becomes the reference only when the device took it), the copy's.
  tagQX_CHN_ENC_INFO encParamCached_{};
  tagQX_CHN_ENC_INFO encParamCachedTmp_{};
  tagQX_CHN_ENC_INFO pendingEncParam_{};
  tagQX_CHN_ENC_INFO copyToEncParam_{};
  int lastStreamTypeIndex_ = 0;
  int lastResolutionIndex_ = -1;
  int lastH264ProfileIndex_ = -1;
  CopyToProgress copy_;
};
