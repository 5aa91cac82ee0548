// The Mask page: the privacy masks of one channel, a switch and up to four
// rectangles drawn over the channel's live picture in the mask editor. It
// opens no stream of its own: the picture moves only while the channel's
// live view is open elsewhere. Commands 2011 (read) and 2012 (write).
//
// Thread use: GUI thread, except the hooks the base runs elsewhere.
#pragma once

#include <memory>

#include "ConfigViewWithSelectorController.h"
#include "QXConfigRecords.h"

class ChannelRenderObserver;
class OpenGLShelterView;
class QCheckBox;
class QComboBox;

class ShelterViewController : public ConfigViewWithSelectorController {
  Q_OBJECT
 public:
  static constexpr int kReadCmd = 2011;
  static constexpr int kWriteCmd = 2012;
  static constexpr int kTimeout = 6;

  explicit ShelterViewController(ConfigureWindowController* window, QWidget* parent = nullptr);
  ~ShelterViewController() override;

  void viewDidAppear_10_9() override;
  void handleWindowWillClose() override;

  int remoteConfigStatusWithCmd(int cmd, int index) override;
  bool remoteReadWithCmd(int cmd, int index) override;
  void didRemoteReadWithCmd(int cmd, int index) override;
  bool needRemoteWriteWithCmd(int cmd, int index) override;
  bool remoteWriteWithCmd(int cmd, int index) override;
  void didRemoteWriteWithCmd(int cmd, int index) override;
  void setEnableView(bool enabled) override;
  void enableAfterRequest() override;

  // Binds the channel whose picture the editor shows (null unbinds).
  void setChannel(const QXChannelPtr& channel);
  QXChannelPtr channel() const { return channel_; }
  const tagQX_COVER_CFG& shelterCfg() const { return shelterCfg_; }

  QComboBox* channelComBox() const { return selector(); }
  QCheckBox* useShelter() const { return useShelter_; }
  OpenGLShelterView* shelterView() const { return shelterView_; }
  QPushButton* cleanAllButton() const { return cleanAll_; }
  QPushButton* deleteButton() const { return delete_; }
  const ChannelRenderObserver& renderObserver() const { return *observer_; }

 private:
  void channelComBoxSelected(int row);
  void enableButtonClicked();
  void clearAllButtonClicked();
  void deleteButtonClicked();
  void saveButtonClicked();
  // Switch off: only the chooser, the switch and Save.
  void enableSwitchOnly();
  int boundIndex() const;

  QXChannelPtr channel_;
  tagQX_COVER_CFG shelterCfg_{};  // the device's record as last read or saved
  tagQX_COVER_CFG pending_{};     // the record a running save sends
  QCheckBox* useShelter_ = nullptr;
  OpenGLShelterView* shelterView_ = nullptr;
  QPushButton* cleanAll_ = nullptr;
  QPushButton* delete_ = nullptr;
  std::unique_ptr<ChannelRenderObserver> observer_;
};
