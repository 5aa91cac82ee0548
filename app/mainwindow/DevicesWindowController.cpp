/*
 * Runs the modal dialog that adds a device or edits the one in device_. showWindow() fills the
 * fields and starts a network search; a search result picked by the user overwrites them. OK
 * checks the input, looks for a duplicate, makes the name unique and, when the password needs
 * storing, waits for the keyring before commit() writes to the device and the manager. While that
 * answer is pending, savingPassword_ disables the input and keeps the dialog from closing. Values
 * travel from OK to commit() in an Edit copy, not through the widgets.
 */
#include "DevicesWindowController.h"

#include <arpa/inet.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "NotificationCenter.h"
#include "PasswordNotKeptAlert.h"
#include "QXDeviceManager.h"
#include "QXNotifications.h"
#include "Settings.h"
#include "SurveillanceSDK.h"
#include "TimerSource.h"

namespace {

// The first n characters, without splitting a surrogate pair.
QString cut(const QString& text, int n) {
  // The limit counts UTF-16 units. If the last unit kept were the first half of a pair, the whole
  // pair goes: with n = 32 and a high surrogate at 31, 31 units remain.
  if (text.size() <= n) return text;
  if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
  return text.left(n);
}

QString limited(const QString& text, int maxChars) {
  // Text that starts with a space is dropped entirely, not trimmed, so a pasted " cam" leaves the
  // field empty.
  if (text.startsWith(QLatin1Char(' '))) return {};
  return cut(text, maxChars);
}

QLineEdit* lineEdit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  return e;
}

}  // namespace

QString DevicesWindowController::limitedName(const QString& text) { return limited(text, 32); }

QString DevicesWindowController::limitedHost(const QString& text) { return limited(text, 128); }

QString DevicesWindowController::limitedUserOrPassword(const QString& text) { return limited(text, 64); }

// Returns the message to show, or an empty string when the address is acceptable. Type 1 is
// checked as a UID, any other type as a host.
QString DevicesWindowController::addressProblem(int type, const QString& address) {
  if (type == 1) {
    if (address.isEmpty()) return QStringLiteral("Enter the device's UID.");
    if (sdkDeviceUidFormIsValid(address.toUtf8().constData()) != 1)
      return QStringLiteral("Not a device UID: a UID reads like ABC-123456-XYZ, or is 20 letters and digits.");
    return {};
  }
  if (address.isEmpty()) return QStringLiteral("Enter the device's host name or IP address.");
  const QString notHost = QStringLiteral("Not a host name or IP address.");
  const QByteArray text = address.toUtf8();
  // An in6_addr is large enough for the result of either family; only the return value matters.
  // Literal addresses must be accepted before the name rules, because the colons of an IPv6
  // address would fail them.
  in6_addr ip{};
  if (inet_pton(AF_INET, text.constData(), &ip) == 1 || inet_pton(AF_INET6, text.constData(), &ip) == 1) return {};
  // A name as DNS takes it (RFC 1123), international names in their ASCII form.
  const QByteArray ace = QUrl::toAce(address, QUrl::AceTransitionalProcessing);
  if (ace.isEmpty() || ace.size() > 254) return notHost;
  QByteArray name = ace;
  // One trailing dot is allowed, as in "cam.example."; a second would leave an empty label, which
  // the pattern refuses.
  if (name.endsWith('.')) name.chop(1);
  // One character, or a first and a last with up to 61 between them, gives the 1 to 63 characters
  // of a DNS label. A hyphen is allowed only inside.
  static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
  const QList<QByteArray> labels = name.split('.');
  for (const QByteArray& l : labels)
    if (!label.match(QString::fromLatin1(l)).hasMatch()) return notHost;
  // All digits at the end is a mistyped address (10.0.0.300), not a name.
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  if (digits.match(QString::fromLatin1(labels.last())).hasMatch()) return notHost;
  return {};
}

QString DevicesWindowController::portProblem(const QString& port) {
  bool ok = false;
  const int value = port.toInt(&ok);
  // Zero is tested by value, so "0" and "000" are both refused. limitedPort() already caps what is
  // typed at 65535.
  if (ok && value == 0) return QStringLiteral("The port must be from 1 to 65535.");
  return {};
}

// Returns the text unchanged while it is a count up to 65535, "65535" for anything larger, and an
// empty string as soon as one character is not a digit.
QString DevicesWindowController::limitedPort(const QString& text) {
  // Digits only, not whatever the locale would also read as a number (signs,
  // grouping, decimals): a port is a plain count.
  int value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return {};
    // Capping at 65536 after each digit keeps long input from overflowing the int, as no step goes
    // above 655369. "70000" reaches the cap and comes back as "65535".
    value = std::min(value * 10 + (c.unicode() - '0'), 65536);
  }
  return value >= 65536 ? QStringLiteral("65535") : text;
}

DevicesWindowController::DevicesWindowController(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DevicesWindow"));
  setWindowTitle(
      QStringLiteral("%1 - %2").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
  setModal(true);

  textFieldName_ = lineEdit("textFieldName", this);
  comboBoxType_ = new QComboBox(this);
  comboBoxType_->setObjectName(QStringLiteral("comboBoxType"));
  // The order matters: the rest of the class takes combo index 1 as the UID type and index 0 as
  // the host type.
  comboBoxType_->addItem(QXDevice::stringWithDeviceType(0));
  comboBoxType_->addItem(QXDevice::stringWithDeviceType(1));
  textFieldTypeName_ = new QLabel(QStringLiteral("Host:"), this);
  textFieldTypeName_->setObjectName(QStringLiteral("textFieldTypeName"));
  // Room for either label, whichever shows first.
  const QFontMetrics metrics(textFieldTypeName_->font());
  textFieldTypeName_->setMinimumWidth(
      std::max(metrics.horizontalAdvance(QStringLiteral("Host:")), metrics.horizontalAdvance(QStringLiteral("UID:"))));
  textFieldHost_ = lineEdit("textFieldHost", this);
  textFieldPort_ = lineEdit("textFieldPort", this);
  textFieldUser_ = lineEdit("textFieldUser", this);
  textFieldPass_ = lineEdit("textFieldPass", this);
  textFieldPass_->setEchoMode(QLineEdit::Password);
  for (QLineEdit* e : {textFieldName_, textFieldHost_, textFieldPort_, textFieldUser_, textFieldPass_}) {
    e->setMinimumWidth(220);
    // textEdited is emitted for the user's edits only, so the setText() calls in this class do not
    // come back through controlTextDidChange().
    connect(e, &QLineEdit::textEdited, this, [this, e] { controlTextDidChange(e); });
  }
  // activated likewise fires only on the user's choice; setType() can change the index without
  // calling comboBoxSelected() again.
  connect(comboBoxType_, &QComboBox::activated, this, &DevicesWindowController::comboBoxSelected);

  auto problemLabel = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(196, 40, 40));
    l->setPalette(pal);
    l->hide();
    return l;
  };
  hostProblem_ = problemLabel("textFieldHostProblem");
  portProblem_ = problemLabel("textFieldPortProblem");
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Name:"), textFieldName_);
  form->addRow(QStringLiteral("Type:"), comboBoxType_);
  form->addRow(textFieldTypeName_, textFieldHost_);
  form->addRow(QString(), hostProblem_);
  form->addRow(QStringLiteral("Port:"), textFieldPort_);
  form->addRow(QString(), portProblem_);
  form->addRow(QStringLiteral("User:"), textFieldUser_);
  form->addRow(QStringLiteral("Password:"), textFieldPass_);

  searchController_ = new SearchController(this);
  searchController_->setDelegate(this);
  searchController_->setMinimumSize(300, 340);
  btnSearch_ = new QPushButton(QStringLiteral("Search"), this);
  btnSearch_->setObjectName(QStringLiteral("btnSearch"));
  // Without this, a focused Search button would take the Enter key from OK, since push buttons in
  // a dialog are auto-default; the same goes for Cancel.
  btnSearch_->setAutoDefault(false);
  btnOK_ = new QPushButton(QStringLiteral("OK"), this);
  btnOK_->setObjectName(QStringLiteral("btnOK"));
  btnOK_->setDefault(true);
  btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  btnCancel_->setAutoDefault(false);
  connect(btnSearch_, &QPushButton::clicked, this, &DevicesWindowController::btnSearchClick);
  connect(btnOK_, &QPushButton::clicked, this, &DevicesWindowController::btnOKClick);
  connect(btnCancel_, &QPushButton::clicked, this, &DevicesWindowController::btnCancelClick);

  auto* left = new QVBoxLayout;
  left->addLayout(form);
  left->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(searchController_, 1);
  right->addWidget(btnSearch_, 0, Qt::AlignRight);
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addSpacing(12);
  top->addLayout(right, 1);
  savingLabel_ = new QLabel(QStringLiteral("Saving the password in the keyring..."), this);
  savingLabel_->setObjectName(QStringLiteral("savingPasswordLabel"));
  savingLabel_->hide();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(savingLabel_);
  buttons->addStretch(1);
  buttons->addWidget(btnCancel_);
  buttons->addWidget(btnOK_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
}

// The timer's callback uses this and searchController_, so the timer is released while both still
// exist; child widgets are destroyed only after this body.
DevicesWindowController::~DevicesWindowController() { searchStopTimer_.reset(); }

// Blocks in exec() until the dialog closes. fillFields() reads device_, so a device to edit must
// be in place before the call; with none, the dialog offers a new one.
void DevicesWindowController::showWindow() {
  fillFields();
  btnSearchClick();
  exec();
}

void DevicesWindowController::fillFields() {
  const QXDevicePtr d = device_;
  // Both addresses are remembered whatever the device's type, so that switching the type can bring
  // the other one back.
  ipAddress_ = d ? d->host() : QString();
  uid_ = d ? d->uid() : QString();
  mac_ = d ? d->mac() : QString();
  // Zero means that no search result has been picked; commit() then leaves the number of channels
  // alone.
  channelCount_ = 0;
  if (d) {
    if (d->connectType() == 1)
      setType(1, uid_);
    else
      setType(0, ipAddress_);
    textFieldName_->setText(d->name());
    textFieldPort_->setText(d->port());
    textFieldUser_->setText(d->user());
    textFieldPass_->setText(d->pass());
  } else {
    setType(0, ipAddress_);
    textFieldName_->clear();
    textFieldPort_->setText(QStringLiteral("9000"));
    textFieldUser_->setText(QStringLiteral("admin"));
    textFieldPass_->setText(Settings::factoryDefaultPassword());
  }
}

// Both checks run before the result is formed, so two problems are shown together. For a UID the
// port is not checked, as its field is disabled.
bool DevicesWindowController::checkFields(int type) {
  const QString address = addressProblem(type, textFieldHost_->text());
  const QString port = type == 1 ? QString() : portProblem(textFieldPort_->text());
  hostProblem_->setText(address);
  hostProblem_->setVisible(!address.isEmpty());
  portProblem_->setText(port);
  portProblem_->setVisible(!port.isEmpty());
  return address.isEmpty() && port.isEmpty();
}

// Keeps everything that depends on the type in step: combo box, label, address text and the port
// field. Old problem messages go too, since they spoke of the previous address.
void DevicesWindowController::setType(int type, const QString& address) {
  hostProblem_->hide();
  portProblem_->hide();
  comboBoxType_->setCurrentIndex(type == 1 ? 1 : 0);
  textFieldTypeName_->setText(type == 1 ? QStringLiteral("UID:") : QStringLiteral("Host:"));
  textFieldHost_->setText(address);
  textFieldPort_->setEnabled(type != 1);
}

void DevicesWindowController::comboBoxSelected(int index) {
  // What was typed for the other type is dropped unless OK kept it.
  if (index == 1)
    setType(1, uid_);
  else
    setType(0, ipAddress_);
}

void DevicesWindowController::controlTextDidChange(QLineEdit* field) {
  // What was refused is being mended: its text goes until the next OK.
  if (field == textFieldHost_) hostProblem_->hide();
  if (field == textFieldPort_) portProblem_->hide();
  const QString text = field->text();
  QString fixed;
  if (field == textFieldName_)
    fixed = limitedName(text);
  else if (field == textFieldHost_)
    fixed = limitedHost(text);
  else if (field == textFieldPort_)
    fixed = limitedPort(text);
  else
    fixed = limitedUserOrPassword(text);
  // Written back only when it differs, because setText() moves the cursor to the end and would
  // disturb typing in the middle.
  if (fixed != text) field->setText(fixed);
}

void DevicesWindowController::btnSearchClick() {
  // The old timer goes first; otherwise a second click would let the first search's deadline cut
  // the new search short.
  searchStopTimer_.reset();
  searchController_->devicesSearchStart();
  searchStopTimer_ = TimerSource::current().start(kSearchStopSeconds, false,
                                                  [this] { searchController_->devicesSearchStop(); });
}

// A result with a UID is taken as a UID device even if it also has an IP address. Both are
// remembered, so the user can still switch to the host type. The channel count waits here for
// commit().
void DevicesWindowController::searchControllerDidSelectedDevice(SearchController*, const SearchResult& result) {
  channelCount_ = result.chanNum;
  if (!result.uid.isEmpty())
    setType(1, result.uid);
  else
    setType(0, result.ip);
  textFieldName_->setText(result.name);
  textFieldPort_->setText(result.port);
  uid_ = result.uid;
  mac_ = result.mac;
  ipAddress_ = result.ip;
}

void DevicesWindowController::btnOKClick() {
  const int typeChosen = comboBoxType_->currentIndex() == 1 ? 1 : 0;
  if (!checkFields(typeChosen)) return;
  // Shown without a device: OK adds a new one.
  if (!device_) device_ = QXDevice::create();
  const QXDevicePtr device = device_;
  QXDeviceManager& manager = QXDeviceManager::shared();
  const std::vector<QXDevicePtr> all = manager.allDevices();
  const bool modify = manager.containDevice(device.get());
  // Only for the duplicate check: the copy never reaches the manager, the
  // device file or the secret store.
  const QXDevicePtr candidate = QXDevice::deviceWithDevice(device.get());

  const int type = comboBoxType_->currentIndex() == 1 ? 1 : 0;
  // Only the address of the chosen type is taken from the field. The other keeps its remembered
  // value, and commit() writes both to the device.
  if (type == 1)
    uid_ = textFieldHost_->text();
  else
    ipAddress_ = textFieldHost_->text();
  const QString host = ipAddress_, uid = uid_, mac = mac_, port = textFieldPort_->text();
  const QString user = textFieldUser_->text(), pass = textFieldPass_->text();
  candidate->setName(textFieldName_->text());
  candidate->setUser(user);
  candidate->setPass(pass);
  candidate->setHost(host);
  candidate->setPort(port);
  candidate->setUid(uid);
  candidate->setMac(mac);

  bool hostChanged = false, userChanged = false;
  if (modify) {
    // The comparison has to happen now, while the device still holds its old values; commit()
    // overwrites them. For a UID only the UID counts, for a host the address or the port. A new
    // device leaves both flags false.
    hostChanged = type == 1 ? uid != device->uid() : (host != device->host() || port != device->port());
    userChanged = user != device->user() || pass != device->pass();
  }

  for (const QXDevicePtr& d : all) {
    // The identify test skips the entry of the device being edited, which would otherwise be found
    // as its own duplicate. After the alert the dialog stays open with the input as typed, and the
    // device itself is untouched.
    if (d->identify() == candidate->identify() || !d->isSameHostWith(candidate.get())) continue;
    QMessageBox alert(this);
    alert.setObjectName(QStringLiteral("repeatedAlert"));
    alert.setIcon(QMessageBox::Warning);
    alert.setTextFormat(Qt::PlainText);
    alert.setText(QStringLiteral("Repeated"));
    alert.setInformativeText(QStringLiteral("You already have this device: \"%1\"").arg(d->name()));
    alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    alert.exec();
    return;
  }

  const QString base = textFieldName_->text();
  QString name = base;
  // Tries the plain name, then numbered ones: with "Door" and "Door (1)" taken, the result is
  // "Door (2)". The device's own entry is left out, so an edit can keep its name. The list is
  // finite, so the loop ends.
  for (int counter = 0;;) {
    const bool taken = std::any_of(all.begin(), all.end(), [&](const QXDevicePtr& d) {
      return d.get() != device.get() && d->name() == name;
    });
    if (!taken) break;
    // Both values go in through one arg() call; with chained calls, a "%2" typed into the name
    // would be taken for a placeholder.
    name = QStringLiteral("%1 (%2)").arg(base, QString::number(++counter));
  }
  textFieldName_->setText(name);

  // Filled by position, so the order must match the members of Edit; two swapped strings or flags
  // would still compile. The copy is needed because the keyring may answer after this method has
  // returned.
  const Edit edit{device, modify, hostChanged, userChanged, type, name, user, pass, host, port, uid, mac};
  QXDevice::PassState state = device->passState();
  // The typed password is put into a local state to ask whether it needs storing, without changing
  // the device yet. If not, the commit follows at once.
  state.pass = pass;
  if (!state.storeNeeded()) {
    // No password at all: nothing for the keyring, now or at later writes.
    if (pass.isEmpty() && !state.stored) device->setUnsavedPass(QString());
    commit(edit);
    return;
  }
  // The keyring may ask its user and take its time: the dialog stays
  // responsive and commits when the answer comes back.
  setSavingPassword(true);
  // The pointer turns null if the dialog is destroyed while the keyring is busy; the answer is
  // then dropped and nothing is committed.
  QPointer<DevicesWindowController> self(this);
  manager.storePassword(device, pass, [self, edit](const SecretStoreResult& result) {
    if (self) self->passwordStoreEnded(edit, result);
  });
}

void DevicesWindowController::passwordStoreEnded(const Edit& edit, const SecretStoreResult& result) {
  // Must come first: commit() ends in accept(), which goes through done(), and done() does nothing
  // while savingPassword_ is set.
  setSavingPassword(false);
  if (result.ok()) {
    edit.device->setPassAndStoredPass(edit.pass);
    commit(edit);
    return;
  }
  // Never a copy in clear anywhere: the user keeps the device with the
  // password for this run only, or goes back to the dialog.
  QMessageBox alert(this);
  preparePasswordNotKeptAlert(
      alert, result,
      QStringLiteral("The device can be kept without its password: it is used until the program quits, and you "
                     "type it again in \"Device Modify\" after each start."));
  QPushButton* keep = alert.addButton(QStringLiteral("Keep Device"), QMessageBox::AcceptRole);
  alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  alert.setDefaultButton(keep);
  alert.exec();
  // Anything but Keep Device, closing the alert included, returns to the open dialog without a
  // commit.
  if (alert.clickedButton() != keep) return;
  // Read before setUnsavedPass() touches the password state, so the answer is about what was
  // stored earlier.
  const bool hadStored = edit.device->storedPass().has_value();
  edit.device->setUnsavedPass(edit.pass);
  // An older password left in the keyring would be used at the next start.
  if (hadStored) QXDeviceManager::shared().removeStoredPassword(edit.device);
  commit(edit);
}

void DevicesWindowController::setSavingPassword(bool saving) {
  savingPassword_ = saving;
  savingLabel_->setVisible(saving);
  for (QWidget* w : std::initializer_list<QWidget*>{textFieldName_, comboBoxType_, textFieldHost_, textFieldUser_,
                                                    textFieldPass_, btnSearch_, btnOK_, btnCancel_, searchController_})
    w->setEnabled(!saving);
  // The port is left out of the loop because it depends on the type as well: after a failed save
  // of a UID device it has to stay disabled.
  textFieldPort_->setEnabled(!saving && comboBoxType_->currentIndex() != 1);
}

// The one place where the edited values reach the device. The order is fields first, then the
// manager, then the notification, so observers find the finished device; closing comes last.
void DevicesWindowController::commit(const Edit& edit) {
  const QXDevicePtr& device = edit.device;
  QXDeviceManager& manager = QXDeviceManager::shared();
  device->setConnectType(edit.type);
  device->setName(edit.name);
  device->setUser(edit.user);
  device->setPass(edit.pass);  // kept by the manager in the secret store, nowhere else
  device->setHost(edit.host);
  device->setPort(edit.port);
  device->setUid(edit.uid);
  device->setMac(edit.mac);
  // Runs only after a search result with a count above zero was picked; the upper bound limits
  // what a reply from the network can ask for.
  if (channelCount_ > 0) device->resetChannelsNumber(std::min(channelCount_, SearchResult::kMaxChannels));
  if (edit.modify)
    manager.writeUserDevicesMessageToFile();
  else
    manager.addDevice(device);

  // Add and modify are always opposites. The host and user flags can be true only for an edit, as
  // btnOKClick() leaves them false for a new device.
  NotificationCenter::defaultCenter().post(QXNotification::DevicesWindowDidAddNewDevice, nullptr,
                                           {{QXNotification::KeyDeviceAdd, !edit.modify},
                                            {QXNotification::KeyDeviceModify, edit.modify},
                                            {QXNotification::KeyDeviceHostChanged, edit.hostChanged},
                                            {QXNotification::KeyDeviceUserChanged, edit.userChanged},
                                            {QXNotification::KeyDeviceIdentify, device->identify()}});
  accept();
}

void DevicesWindowController::btnCancelClick() { reject(); }

// accept() and reject() both end up here, so this is the common exit for OK, Cancel, Escape and
// the close button.
void DevicesWindowController::done(int result) {
  // Escape and the close button wait, like Cancel, for the keyring's answer.
  if (savingPassword_) return;
  QDialog::done(result);
  // Without this, the next showWindow() with no device set would edit the previous one again
  // instead of offering a new one.
  device_.reset();
  // The typed password does not stay behind in the closed window.
  textFieldPass_->clear();
}
