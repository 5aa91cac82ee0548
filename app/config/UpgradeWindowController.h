// The firmware upgrade window: picks a firmware file, has the device model
// send it (2091), follows the upload's progress and then waits while the
// device installs it and restarts, telling the model before and after. The
// wait starts once the device has taken every byte (100 % or the transfer
// finished), without waiting for a final answer that some devices never
// send; a refusal before that shows "Upgrade failed!" and tells nobody of a
// reboot. The window is made once by the Maintenance page and reused: a
// reopened window shows the transfer or wait still running and starts no
// other.
//
// Thread use: GUI thread. The progress object reports on SDK threads; its
// signals reach the window through queued connections.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

#include "QXDevice.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class UpgradeWindowController : public QWidget {
  Q_OBJECT
 public:
  explicit UpgradeWindowController(QWidget* parent = nullptr);
  ~UpgradeWindowController() override;

  // The device the next upgrade goes to; a running one keeps its own.
  void setDevice(const QXDevicePtr& device);

  void browseButtonClicked();
  void upgradeButtonClicked();
  void exitButtonClicked();

  bool isUpgrading() const { return isUpgrading_; }
  int waitCount() const { return waitCount_; }
  QLineEdit* pathField() const { return pathTextField_; }
  QCheckBox* updateConfigBox() const { return updateConfigFileBtn_; }
  QPushButton* upgradeButton() const { return upgradeBtn_; }
  QPushButton* exitButton() const { return exitBtn_; }
  QPushButton* browseButton() const { return browseBtn_; }
  QProgressBar* indicator() const { return indicator_; }
  QLabel* rateOfProgress() const { return rateOfProgress_; }
  QLabel* stateText() const { return stateTextField_; }

  // The installation wait's tick (1.6 s; tests shorten it) and the file
  // chooser (tests answer it; null restores the dialog).
  static void setWaitTickForTesting(std::chrono::milliseconds tick);
  using FileChooser = std::function<QString(QWidget* parent)>;
  static void setFileChooserForTesting(FileChooser chooser);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void progressChanged();
  void deviceResultArrived(int result);
  void handleTimer();
  void startInstallationWait();
  void failed();
  void endObservation();
  void post(const char* name);

  QXDevicePtr device_;    // the device of the next upgrade
  QXDevicePtr upgrading_; // the device of the running one
  int waitCount_ = 0;
  bool isUpgrading_ = false;
  QMetaObject::Connection progressConnection_, resultConnection_;
  QTimer* timer_ = nullptr;

  QLineEdit* pathTextField_ = nullptr;
  QPushButton* browseBtn_ = nullptr;
  QPushButton* upgradeBtn_ = nullptr;
  QPushButton* exitBtn_ = nullptr;
  QCheckBox* updateConfigFileBtn_ = nullptr;
  QProgressBar* indicator_ = nullptr;
  QLabel* rateOfProgress_ = nullptr;
  QLabel* stateTextField_ = nullptr;
};
