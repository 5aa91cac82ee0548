/*
 * Edits the mail settings of the device and can have it send a test mail with the settings as they
 * stand in the form. A read fills emailConfig_ and the controls; recordFromControls later lays the
 * controls over a copy of it. Save and test share the write hooks and are told apart by the
 * command: a save travels in pending_ and becomes emailConfig_ on success, a test travels in
 * cfgForTest_ and leaves emailConfig_ alone. The shown values let a save keep device values the
 * lists cannot express.
 */
#include "EmailConfigViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

#include "ConfigFieldText.h"
#include "ConfigPageLayout.h"

using configtext::Encoding;

EmailConfigViewController::EmailConfigViewController(ConfigureWindowController* window, QWidget* parent)
    : RemoteConfigItemViewController(window, parent) {
  sslOrTls_ = new QCheckBox(tr("SSL/TLS"), this);
  smtpServer_ = new QLineEdit(this);
  smtpPort_ = new QLineEdit(this);
  senderAddress_ = new QLineEdit(this);
  password_ = new QLineEdit(this);
  password_->setEchoMode(QLineEdit::Password);
  for (auto& r : receiveAddress_) r = new QLineEdit(this);
  attachment_ = new QComboBox(this);
  attachment_->addItems({tr("No attachment"), tr("Picture"), tr("Video")});
  picOnlyTextField_ = new QLabel(tr("Picture only"), this);
  picOnlyButton_ = new QCheckBox(this);
  interval_ = new QComboBox(this);
  // The items must stay in the order of kIntervals, since only the index connects the two.
  interval_->addItems({tr("3 minutes"), tr("6 minutes"), tr("30 minutes"), tr("60 minutes")});
  btnEmailTest_ = new QPushButton(tr("Test"), this);
  auto* save = new QPushButton(tr("Save"), this);
  auto* alert = new QLabel(this);
  setSaveButton(save);
  setAlertMessage(alert);

  configpage::filterPort(smtpPort_);
  configpage::filterAscii(smtpServer_, 127);
  configpage::filterAscii(senderAddress_, 127);
  configpage::filterAscii(password_, 31);
  for (QLineEdit* r : receiveAddress_) configpage::filterAscii(r, 127);

  auto* picRow = new QHBoxLayout;
  picRow->addWidget(attachment_, 1);
  picRow->addWidget(picOnlyTextField_);
  picRow->addWidget(picOnlyButton_);
  auto* form = new QFormLayout;
  form->addRow(sslOrTls_);
  form->addRow(tr("SMTP server:"), smtpServer_);
  form->addRow(tr("SMTP port:"), smtpPort_);
  form->addRow(tr("Sender:"), senderAddress_);
  form->addRow(tr("Password:"), password_);
  for (int i = 0; i < 3; ++i) form->addRow(tr("Receiver %1:").arg(i + 1), receiveAddress_[size_t(i)]);
  form->addRow(tr("Attachment:"), picRow);
  form->addRow(tr("Interval:"), interval_);
  configpage::finishLayout(this, form, save, alert, {btnEmailTest_});

  connect(save, &QPushButton::clicked, this, &EmailConfigViewController::saveButtonClicked);
  connect(btnEmailTest_, &QPushButton::clicked, this, &EmailConfigViewController::emailTestButtonClicked);
  // activated reports choices of the user and not setCurrentIndex, which is why
  // didRemoteReadWithCmd calls showPicOnly itself.
  connect(attachment_, &QComboBox::activated, this, &EmailConfigViewController::attachmentSelected);
  // Until a read succeeds there is no device record for a save or a test to start from.
  setEnableView(false);
}

void EmailConfigViewController::viewDidAppear_10_9() {
  // Reading now would replace the fields while their content is being saved or tested.
  if (isSaving()) return;
  // Whether the device supports this choice is known only from the record, so it stays hidden
  // until showPicOnly has one to go by.
  picOnlyTextField_->hide();
  picOnlyButton_->hide();
  remoteReadWithWaitTimeout(6, kReadCmd, 0);
}

int EmailConfigViewController::remoteConfigStatusWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d ? d->mailCfgStatus() : 0;
}

void EmailConfigViewController::willRemoteReadWithCmd(int, int) {
  setEnableView(false);
  hideAlertMessage();
}

bool EmailConfigViewController::remoteReadWithCmd(int, int) {
  const QXDevicePtr d = device();
  return d && d->remoteGetMailCfgParam();
}

void EmailConfigViewController::didRemoteReadWithCmd(int, int) {
  if (readCompletionIgnored()) return;
  const QXDevicePtr d = device();
  const auto cfg = d ? d->mailCfgParam() : nullptr;
  const bool ok = d && d->mailCfgStatus() == QXRemoteConfigStatusReadSuccess && cfg;
  emailConfig_ = ok ? *cfg : tagQX_EMAIL_CFG{};
  int item = -1;
  // With ok in the condition a failed read selects nothing, whatever the zeroed interval would
  // match.
  for (size_t i = 0; ok && i < kIntervals.size(); ++i)
    if (kIntervals[i] == emailConfig_.byMailInterval) item = int(i);
  // An interval the list does not hold selects nothing and is kept on save.
  interval_->setCurrentIndex(item);
  shownInterval_ = item;
  sslOrTls_->setChecked(emailConfig_.bSSL);
  smtpServer_->setText(configtext::fieldText(emailConfig_.bySmtpServer, Encoding::Utf8));
  senderAddress_->setText(configtext::fieldText(emailConfig_.sender.byAccount, Encoding::Utf8));
  password_->setText(configtext::fieldText(emailConfig_.sender.byPassword, Encoding::Utf8));
  for (size_t i = 0; i < 3; ++i)
    receiveAddress_[i]->setText(configtext::fieldText(emailConfig_.receiver[i].byAddress, Encoding::Utf8));
  smtpPort_->setText(QString::number(emailConfig_.iSmtpPort));
  const int32_t a = emailConfig_.iAttachment;
  // A value outside 0 to 2 is shown as item 0.
  attachment_->setCurrentIndex(a >= 0 && a <= 2 ? a : 0);
  // Notes the item and not the value: for iAttachment 5 it is 0, so an untouched list keeps 5 on
  // save, while picking item 1 writes 1.
  shownAttachment_ = attachment_->currentIndex();
  // Depends on both emailConfig_ and the selected attachment, so it comes after they are set.
  showPicOnly();
  // The meaning is inverted: 0 ticks the box, any other value clears it.
  picOnlyButton_->setChecked(emailConfig_.iWithText == 0);
  // If iWithText were 2, the box would be clear, and an untouched box would leave the 2 in place
  // instead of turning it into 1.
  shownPicOnly_ = picOnlyButton_->isChecked();
  if (ok) setEnableView(true);
}

void EmailConfigViewController::attachmentSelected() { showPicOnly(); }

void EmailConfigViewController::showPicOnly() {
  // Item 1 is "Picture"; with the other attachments the choice is hidden even on a device that
  // supports it.
  const bool show = emailConfig_.bSupportTextType && attachment_->currentIndex() == 1;
  picOnlyTextField_->setVisible(show);
  picOnlyButton_->setVisible(show);
}

// Builds the record for a save as well as for a test, without changing any member. Whatever is not
// set below keeps the value last read or saved.
tagQX_EMAIL_CFG EmailConfigViewController::recordFromControls() const {
  tagQX_EMAIL_CFG r = emailConfig_;
  r.bSSL = sslOrTls_->isChecked();
  configtext::setFieldText(r.bySmtpServer, smtpServer_->text(), Encoding::Utf8);
  // The port is parsed only when its text differs from the one the read put there, so an untouched
  // field returns the device's number exactly.
  if (smtpPort_->text() != QString::number(emailConfig_.iSmtpPort))
    r.iSmtpPort = int32_t(configtext::leadingInteger(smtpPort_->text()));
  configtext::setFieldText(r.sender.byAccount, senderAddress_->text(), Encoding::Utf8);
  configtext::setFieldText(r.sender.byPassword, password_->text(), Encoding::Utf8);
  for (size_t i = 0; i < 3; ++i)
    configtext::setFieldText(r.receiver[i].byAddress, receiveAddress_[i]->text(), Encoding::Utf8);
  // Nothing selected, or the item the read chose for a value outside the
  // list: the device's attachment stays.
  if (attachment_->currentIndex() >= 0 && attachment_->currentIndex() != shownAttachment_)
    r.iAttachment = attachment_->currentIndex();
  // On a device without this support iWithText goes back as it came.
  if (emailConfig_.bSupportTextType && picOnlyButton_->isChecked() != shownPicOnly_)
    r.iWithText = picOnlyButton_->isChecked() ? 0 : 1;
  const int item = interval_->currentIndex();
  // With no selection the index is -1 and the device's interval stays in the record.
  if (item >= 0 && item < int(kIntervals.size())) r.byMailInterval = kIntervals[size_t(item)];
  return r;
}

bool EmailConfigViewController::needRemoteWriteWithCmd(int cmd, int) {
  // A test goes ahead even when nothing was edited. It has its own copy, so pending_ is not
  // disturbed.
  if (cmd == kTestCmd) {
    cfgForTest_ = recordFromControls();
    return true;
  }
  if (cmd != kWriteCmd) return false;
  pending_ = recordFromControls();
  // False when the form matches the last known record byte for byte, so there is nothing to save.
  return std::memcmp(&pending_, &emailConfig_, sizeof pending_) != 0;
}

void EmailConfigViewController::willRemoteWriteWithCmd(int, int) {
  setIsSaving(true);
  setEnableView(false);
}

bool EmailConfigViewController::remoteWriteWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  // Covers both commands, which need a device to call.
  if (!d) return false;
  if (cmd == kWriteCmd) return d->remoteWriteMailCfgParam(&pending_);
  if (cmd == kTestCmd) return d->remoteEmailTest(&cfgForTest_);
  return false;
}

void EmailConfigViewController::didRemoteWriteWithCmd(int cmd, int) {
  const QXDevicePtr d = device();
  // Save and test report through the same status, so one success value serves both.
  const int status = d ? d->mailCfgStatus() : 0;
  const bool ok = status == QXRemoteConfigStatusWriteSuccess;
  if (cmd == kTestCmd) {
    // A test does not reach finishSave, so the saving flag and the disabled controls set by
    // willRemoteWriteWithCmd are undone here. emailConfig_ stays as it was, and edits that were
    // only tested still count as changes at the next save.
    setIsSaving(false);
    setEnableView(true);
    showAlertMessage(ok ? QStringLiteral("Send email successful.") : QStringLiteral("Send email failed."));
    return;
  }
  if (ok) {
    emailConfig_ = pending_;
    // The shown values follow the saved record. Say the read showed item 0 and the user saved item
    // 1: with shownAttachment_ still 0, going back to item 0 would pass for untouched and
    // iAttachment would stay 1.
    shownAttachment_ = attachment_->currentIndex();
    shownPicOnly_ = picOnlyButton_->isChecked();
  }
  finishSave(status);
}

void EmailConfigViewController::setEnableView(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{saveButton(), btnEmailTest_, sslOrTls_, smtpServer_, smtpPort_,
                                                    senderAddress_, password_, receiveAddress_[0], receiveAddress_[1],
                                                    receiveAddress_[2], attachment_, picOnlyButton_, interval_})
    w->setEnabled(enabled);
}

void EmailConfigViewController::saveButtonClicked() {
  hideAlertMessage();
  remoteWriteWithWaitTimeout(6, kWriteCmd, 0);
}

void EmailConfigViewController::emailTestButtonClicked() {
  hideAlertMessage();
  // Takes the same path as a save, so the page is locked while the test runs, and the mail uses
  // the fields as typed, saved or not.
  remoteWriteWithWaitTimeout(kTestSeconds, kTestCmd, 0);
}
