/*
 * Edits the name inside a private copy of a preset record. setPreset fills the copy and the
 * fields, okBtnClicked writes the typed name into the copy and passes it to the delegate, and OK
 * and Cancel both end in closeEvent, which announces the closing. Set the preset before showing
 * the window, as the fields start out empty.
 */
#include "PresetWindow.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstring>

#include "PtzNameText.h"

void attachPtzNameFilter(QLineEdit* field) {
  // textEdited comes from the user only, so setText here does not re-enter.
  QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
    const QString kept = PtzNameText::filterTyped(text);
    if (kept == text) return;
    // setText moves the cursor to the end, so its place is read first and put back, limited to the
    // shorter text: when five characters become four, position 3 stays 3 and position 5 becomes 4.
    const int cursor = field->cursorPosition();
    field->setText(kept);
    field->setCursorPosition(std::min(cursor, int(kept.size())));
  });
}

PresetWindow::PresetWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("presetWindow"));
  setWindowTitle(QStringLiteral("Preset"));
  idTextField_ = new QLineEdit(this);
  idTextField_->setObjectName(QStringLiteral("idTextField"));
  idTextField_->setReadOnly(true);
  nameTextField_ = new QLineEdit(this);
  nameTextField_->setObjectName(QStringLiteral("nameTextField"));
  attachPtzNameFilter(nameTextField_);
  alertMessage_ = new QLabel(kEmptyNameAlert, this);
  alertMessage_->setObjectName(QStringLiteral("alertMessage"));
  alertMessage_->setStyleSheet(QStringLiteral("color: #c00000"));
  alertMessage_->hide();
  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setObjectName(QStringLiteral("okButton"));
  // As the default button, OK is also what Enter in the name field presses.
  okButton_->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  connect(okButton_, &QPushButton::clicked, this, &PresetWindow::okBtnClicked);
  connect(cancel, &QPushButton::clicked, this, &PresetWindow::cancelBtnClicked);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Id:"), idTextField_);
  form->addRow(QStringLiteral("Name:"), nameTextField_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(alertMessage_, 1);
  buttons->addWidget(cancel);
  buttons->addWidget(okButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  resize(320, 120);
}

bool PresetWindow::setPreset(const tagQX_PTZ_PRESET& preset) {
  preset_ = preset;
  alertMessage_->hide();
  // The number shown counts from one, the record from zero: iPresetId 0 reads as 1. preset_ keeps
  // the original number, and only its name is changed later.
  idTextField_->setText(QString::number(preset.iPresetId + 1));
  nameTextField_->setText(PtzNameText::fromField(preset.name, sizeof preset.name));
  return true;
}

void PresetWindow::okBtnClicked() {
  if (nameTextField_->text().isEmpty()) {
    alertMessage_->show();
    return;
  }
  PtzNameText::toField(nameTextField_->text(), preset_.name, sizeof preset_.name);
  // The delegate must not delete the window inside this call, since close() still runs on it
  // afterwards.
  if (presetDelegate_) presetDelegate_->presetWindowPreset(this, preset_);
  close();
}

void PresetWindow::closeEvent(QCloseEvent* event) {
  // Sent for OK and Cancel alike, so it does not tell whether a name was accepted.
  emit windowWillClose(this);
  QDialog::closeEvent(event);
}
