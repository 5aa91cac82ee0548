#pragma once
// The modal "Add Device" / "Device Modify" dialog with its LAN search list.
// OK refuses a device already in the list ("Repeated"), makes the name
// unique, stores the device through the device manager and posts
// "DevicesWindowDidAddNewDeviceNotification", on which the connection
// helper logs it in. The password typed here goes to the device, and from
// there only to the secret store; the copy made to check for duplicates
// writes nothing, so a refused edit leaves the stored password as it was.
// A changed password is stored before the edit is committed, on the device
// manager's secret queue: the dialog keeps painting while a keyring asks
// its user, and its buttons wait for the answer.
// The window title is set by whoever opens it.
//
// Thread use: GUI thread only.
#include <QDialog>
#include <memory>

#include "QXDevice.h"
#include "SecretStore.h"
#include "SearchController.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TimerHandle;

class DevicesWindowController : public QDialog, public SearchControllerDelegate {
  Q_OBJECT
 public:
  explicit DevicesWindowController(QWidget* parent = nullptr);
  ~DevicesWindowController() override;

  // The device being edited; null adds a new one. Cleared when the dialog closes.
  QXDevicePtr device() const { return device_; }
  void setDevice(QXDevicePtr device) { device_ = std::move(device); }
  // Fills the fields from the device, starts a LAN search and runs the
  // dialog modally; returns when it closes.
  void showWindow();

  // The type selector (item 0 host and port, item 1 UID) changed.
  void comboBoxSelected(int index);
  // Restarts the LAN search and its stop 2 s later.
  void btnSearchClick();
  void btnOKClick();
  void btnCancelClick();
  void searchControllerDidSelectedDevice(SearchController* controller, const SearchResult& result) override;

  SearchController* searchController() const { return searchController_; }
  // True while a password is being stored (OK and Cancel wait for it).
  bool isSavingPassword() const { return savingPassword_; }
  // The channel count of the LAN result picked last (0: none).
  int channelCount() const { return channelCount_; }

  // The limits applied while typing. The port field takes digits only and
  // at most 65535; the name 32 characters, the address 128, the user name
  // and the password 64; a text that begins with a space empties any of them.
  static QString limitedName(const QString& text);
  static QString limitedHost(const QString& text);
  static QString limitedPort(const QString& text);
  static QString limitedUserOrPassword(const QString& text);

  // Why OK cannot store the address or port as typed (shown beside the
  // field), or "" when it can: an empty UID or host, a UID whose form
  // neither P2P library takes, a host that is neither a name nor an
  // address, a port of 0.
  static QString addressProblem(int type, const QString& address);
  static QString portProblem(const QString& port);

  static constexpr double kSearchStopSeconds = 2.0;

 protected:
  void done(int result) override;

 private:
  // What OK decided, kept while the password is being stored.
  struct Edit {
    QXDevicePtr device;
    bool modify = false, hostChanged = false, userChanged = false;
    int type = 0;
    QString name, user, pass, host, port, uid, mac;
  };
  void commit(const Edit& edit);
  void passwordStoreEnded(const Edit& edit, const SecretStoreResult& result);
  void setSavingPassword(bool saving);
  void fillFields();
  void setType(int type, const QString& address);
  void controlTextDidChange(QLineEdit* field);
  // Shows the problems of the fields beside them; true when there is none.
  bool checkFields(int type);

  QXDevicePtr device_;
  QString ipAddress_, uid_, mac_;
  int channelCount_ = 0;
  bool savingPassword_ = false;

  QLineEdit* textFieldName_;
  QComboBox* comboBoxType_;
  QLabel* textFieldTypeName_;
  QLineEdit* textFieldHost_;
  QLineEdit* textFieldPort_;
  QLineEdit* textFieldUser_;
  QLineEdit* textFieldPass_;
  QPushButton* btnSearch_;
  QPushButton* btnOK_;
  QPushButton* btnCancel_;
  QLabel* savingLabel_;
  QLabel* hostProblem_;
  QLabel* portProblem_;
  SearchController* searchController_;
  std::unique_ptr<TimerHandle> searchStopTimer_;
};
