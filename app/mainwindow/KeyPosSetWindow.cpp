/*
 * Loads one slot of a cruise into a dialog and writes the edited slot back into the dialog's own
 * copy of the cruise. setKeyPos takes the records and fills the controls; okBtnClicked puts the
 * control values into the same slot and passes the whole record to the delegate. A combo row
 * number is the preset id itself, so neither direction needs a lookup. The number fields are held
 * in range during typing, while the dwell time's lower limit waits until editing ends or OK.
 */
#include "KeyPosSetWindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "PtzNameText.h"
#include "RangeFieldFilter.h"

namespace {

constexpr int kDwellMax = 30;
constexpr int kSpeedMax = 64;

void attachRangeFilter(QLineEdit* field, int maximum) {
  // textEdited comes from the user's edits and not from setText, so the correction below does not
  // call this handler again.
  QObject::connect(field, &QLineEdit::textEdited, field, [field, maximum](const QString& text) {
    const QString kept = RangeFieldFilter::filter(text, 0, maximum);
    if (kept == text) return;
    const int cursor = field->cursorPosition();
    field->setText(kept);
    // setText moves the cursor to the end, so it is put back, limited to the length left: cursor 3
    // with two characters kept becomes 2.
    field->setCursorPosition(std::min(cursor, int(kept.size())));
  });
}

}  // namespace

KeyPosSetWindow::KeyPosSetWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("keyPosSetWindow"));
  setWindowTitle(QStringLiteral("Key Position"));
  keyPosTextField_ = new QLineEdit(this);
  keyPosTextField_->setObjectName(QStringLiteral("keyPosTextField"));
  keyPosTextField_->setReadOnly(true);
  presetIdComboBox_ = new QComboBox(this);
  presetIdComboBox_->setObjectName(QStringLiteral("presetIdComboBox"));
  presetIdComboBox_->setMaxVisibleItems(16);
  dwellTimeTextField_ = new QLineEdit(this);
  dwellTimeTextField_->setObjectName(QStringLiteral("dwellTimeTextField"));
  speedTextField_ = new QLineEdit(this);
  speedTextField_->setObjectName(QStringLiteral("speedTextField"));
  attachRangeFilter(dwellTimeTextField_, kDwellMax);
  attachRangeFilter(speedTextField_, kSpeedMax);
  // A stay of no time at all is one second.
  connect(dwellTimeTextField_, &QLineEdit::editingFinished, this, [this] {
    if (RangeFieldFilter::value(dwellTimeTextField_->text()) <= 0) dwellTimeTextField_->setText(QStringLiteral("1"));
  });
  okButton_ = new QPushButton(QStringLiteral("OK"), this);
  okButton_->setObjectName(QStringLiteral("okButton"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  connect(okButton_, &QPushButton::clicked, this, &KeyPosSetWindow::okBtnClicked);
  connect(cancel, &QPushButton::clicked, this, &KeyPosSetWindow::cancelBtnClicked);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Key Position:"), keyPosTextField_);
  form->addRow(QStringLiteral("Preset:"), presetIdComboBox_);
  form->addRow(QStringLiteral("Dwell Time (s):"), dwellTimeTextField_);
  form->addRow(QStringLiteral("Speed:"), speedTextField_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(okButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  reloadPresetItems();
  resize(320, 180);
}

QString KeyPosSetWindow::presetItemText(int index) const {
  if (index < 0 || index >= PtzKeyPos::kPresets) return QString();
  const PtzPresetListEntry& e = preset_.preset[index];
  const QString name = PtzNameText::fromField(e.name, sizeof e.name);
  const char* state = e.iValid ? "(set)" : "(no set)";
  // Both parts go in with one arg call, so a preset name that contains %2 stays as it is.
  if (!name.isEmpty()) return QStringLiteral("%1 %2").arg(name, QLatin1String(state));
  // Ids count from 0 and labels from 1: id 4, unnamed and not valid, reads "preset5 (no set)".
  return QStringLiteral("preset%1 %2").arg(index + 1).arg(QLatin1String(state));
}

void KeyPosSetWindow::reloadPresetItems() {
  // clear drops the selection and the first addItem selects row 0, so the old row is set again at
  // the end. In the constructor it is -1, which leaves the box unselected.
  const int selected = presetIdComboBox_->currentIndex();
  presetIdComboBox_->clear();
  for (int i = 0; i < PtzKeyPos::kPresets; ++i) presetIdComboBox_->addItem(presetItemText(i));
  presetIdComboBox_->setCurrentIndex(selected);
}

bool KeyPosSetWindow::setKeyPos(const tagQX_PTZ_CRUISE& cruise, const PtzPresetList& presets, int index) {
  if (index < 0 || index >= PtzKeyPos::kCount) return false;
  keyPosIndex_ = index;
  cruise_ = cruise;
  preset_ = presets;
  reloadPresetItems();
  keyPosTextField_->setText(QString::number(index + 1));
  const int id = cruise.iPresetId[index];
  // An id outside the preset range selects nothing and offers 1 for time and speed in place of the
  // record's values.
  if (id >= 0 && id < PtzKeyPos::kPresets) {
    presetIdComboBox_->setCurrentIndex(id);
    dwellTimeTextField_->setText(QString::number(cruise.iTime[index]));
    speedTextField_->setText(QString::number(cruise.iSpeed[index]));
  } else {
    presetIdComboBox_->setCurrentIndex(-1);
    dwellTimeTextField_->setText(QStringLiteral("1"));
    speedTextField_->setText(QStringLiteral("1"));
  }
  return true;
}

void KeyPosSetWindow::okBtnClicked() {
  if (keyPosIndex_ < 0 || keyPosIndex_ >= PtzKeyPos::kCount) {
    close();
    return;
  }
  // setKeyPos can load a time of 0 without editingFinished ever firing, so the lower limit is
  // applied again before the value is read.
  if (RangeFieldFilter::value(dwellTimeTextField_->text()) <= 0) dwellTimeTextField_->setText(QStringLiteral("1"));
  cruise_.iPresetId[keyPosIndex_] = presetIdComboBox_->currentIndex();
  cruise_.iTime[keyPosIndex_] = RangeFieldFilter::value(dwellTimeTextField_->text());
  cruise_.iSpeed[keyPosIndex_] = RangeFieldFilter::value(speedTextField_->text());
  if (keyPosSetdelegate_) keyPosSetdelegate_->keyPosSetWindowKeyPosCfg(this, cruise_, keyPosIndex_);
  close();
}
