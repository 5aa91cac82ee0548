// The "PTZ Config" page: per channel, how the recorder talks to the PTZ
// decoder on the camera's serial line (baud rate, data bits, stop bits,
// parity, flow control, protocol, decoder address). Every setting is stored
// as the index of its item. Reads 2057, writes 2058, index = channel, 6 s.
// Copy-to page (channels).
//
// Thread use: GUI thread, except the hooks the base runs elsewhere.
#pragma once

#include <atomic>

#include "ConfigViewWithSelectorController.h"
#include "PtzDecoderItems.h"

class QComboBox;
class QLabel;
class QLineEdit;

class PtzConfigViewController : public ConfigViewWithSelectorController {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2057;
  static constexpr int kWriteCmd = 2058;
  static constexpr int kWaitSeconds = 6;

  explicit PtzConfigViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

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
  QComboBox* baudrate() const { return baudrate_; }
  QComboBox* dataBit() const { return dataBit_; }
  QComboBox* stopBit() const { return stopBit_; }
  QComboBox* parity() const { return parity_; }
  QComboBox* flowControl() const { return flowControl_; }
  QComboBox* decoderType() const { return decoderType_; }
  QLineEdit* decoderAddr() const { return decoderAddr_; }

 private:
  void reloadDecoderType();
  // The controls as a selection; false (and "Invalid parameters.") for an
  // address outside 0 to 255.
  bool selection(PtzDecoderItems::Selection* out);

  QComboBox* baudrate_ = nullptr;
  QComboBox* dataBit_ = nullptr;
  QComboBox* stopBit_ = nullptr;
  QComboBox* parity_ = nullptr;
  QComboBox* flowControl_ = nullptr;
  QComboBox* decoderType_ = nullptr;
  QLineEdit* decoderAddr_ = nullptr;
  // The record as last read or saved, the one being written, the copy's.
  tagQX_PTZ_DECODER ptzDecoder_{};
  tagQX_PTZ_DECODER pendingPtzDecoder_{};
  tagQX_PTZ_DECODER copyToPtzDecoder_{};
  std::atomic<bool> copying_{false};
};
