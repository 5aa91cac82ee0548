// The "Others Setting" page: the device's service, HTTP and RTSP ports and
// its UPnP switch, and its UID as text and as a QR code. Four records with
// their own contexts: ports 2041/2042, UPnP 2039/2040, UID 2122 (read
// only), ONVIF 2120/2121. A showing reads all four (they come back in any
// order); a save writes up to three.
//
// Thread use: GUI thread, except the hooks the base names.
#pragma once

#include "QXConfigRecords.h"
#include "RemoteConfigItemViewController.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class NetOthersViewController : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  explicit NetOthersViewController(ConfigureWindowController* window, QWidget* parent = nullptr);

  static constexpr int kPortsRead = 2041, kPortsWrite = 2042, kUpnpRead = 2039, kUpnpWrite = 2040;
  static constexpr int kUidRead = 2122, kOnvifRead = 2120, kOnvifWrite = 2121;
  static constexpr double kUidImageSize = 110;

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

  void saveButtonClicked();

  QLineEdit* survPort() const { return survPort_; }
  QLineEdit* httpPort() const { return httpPort_; }
  QLineEdit* rtspPort() const { return rtspPort_; }
  QCheckBox* useUpnp() const { return useUpnp_; }
  QLineEdit* uid() const { return uid_; }
  QLabel* imageViewUid() const { return imageViewUid_; }
  // The QR image last drawn for the UID (null when none).
  const QImage& uidImage() const { return uidImage_; }
  int gettingCount() const { return gettingCount_; }
  int savingCount() const { return savingCount_; }

 private:
  // keepAlert: a re-read after a partly failed save leaves "Save failed."
  void startReadBatch(bool keepAlert);
  void startWrite(int cmd);
  // The stored device port follows a changed service port the client logs
  // in on, so the next reconnect reaches the device.
  void followServicePort(int32_t oldPort, int32_t newPort);

  // The device's records as last read or saved: the references of a save.
  tagQX_NET_NORMAL_PORT netNormalPort_{}, pendingPorts_{};
  tagQX_NET_ONVIF_PORT netOnvifPort_{}, pendingOnvif_{};
  tagQX_UPNP_CFG upnpCfg_{}, pendingUpnp_{};
  tagQX_UID_INFO uidInfo_{};
  int gettingCount_ = 0, gettingSuccessCount_ = 0;
  int savingCount_ = 0, savingSuccessCount_ = 0;
  QImage uidImage_;
  QLineEdit* survPort_;
  QLineEdit* httpPort_;
  QLineEdit* rtspPort_;
  QLabel* rtspPortNameString_;
  QCheckBox* useUpnp_;
  QLineEdit* uid_;
  QLabel* imageViewUid_;
};
