// The Exception page (recorders): what the device does on each of four
// abnormal events (disk full, disk error, network disconnected, IP address
// conflict): e-mail, audio alarm, a notice on its screen, and which outputs
// it drives. Each event is its own setting: reads 2049, 2051, 2053, 2055,
// writes one above, index 0. The exception records use the protocol coding
// of the action bits, not the record coding of the other alarm pages.
//
// Thread use: GUI thread, except the hooks the base runs elsewhere.
#pragma once

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QCheckBox;
class QComboBox;
class TriggerBox;

class AbnormalViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  static constexpr int kTimeout = 6;
  static constexpr int kEvents = 4;
  // The read command of an event (0-3); its write is one above.
  static int readCmdOf(int event) { return 2049 + 2 * event; }
  // The event of a read or write command, or -1.
  static int eventOfCmd(int cmd);

  explicit AbnormalViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  void viewDidAppear_10_9() override;
  void handleWindowWillClose() override;

  int remoteConfigStatusWithCmd(int cmd, int index) override;
  void willRemoteReadWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  void willRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  void setEnableView(bool enabled) override;
  void enableAfterRequest() override;

  int currentIndex() const;
  const tagQX_EXCEPTION_CFG& exceptionCfg() const { return exceptionCfg_; }
  QComboBox* abnormalType() const { return abnormalType_; }
  QCheckBox* sendEmail() const { return sendEmail_; }
  QCheckBox* audio() const { return audio_; }
  QCheckBox* showDetail() const { return showDetail_; }
  TriggerBox* triggerAlarmOut() const { return triggerAlarmOut_; }
  QWidget* alarmOutView() const { return alarmOutView_; }

 private:
  void abnormalTypeComBoxSelected(int row);
  void saveButtonClicked();
  void lockEmailForNetworkEvents();
  int outputCount() const;

  tagQX_EXCEPTION_CFG exceptionCfg_{};     // last read or saved
  tagQX_EXCEPTION_CFG exceptionCfgTmp_{};  // working copy
  tagQX_EXCEPTION_CFG pending_{};

  QComboBox* abnormalType_ = nullptr;
  QCheckBox* sendEmail_ = nullptr;
  QLabel* audioText_ = nullptr;
  QCheckBox* audio_ = nullptr;
  QCheckBox* showDetail_ = nullptr;
  TriggerBox* triggerAlarmOut_ = nullptr;
  QWidget* alarmOutView_ = nullptr;
};
