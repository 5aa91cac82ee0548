#pragma once
// The preset editor: names one preset and hands the record back by value to
// its delegate, then closes. It never talks to the device; the PTZ panel
// writes the result. Shown as a dialog kept above the window it serves.
//
// Thread use: GUI thread only.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "QXAlarmPtzRecords.h"

class PresetWindow;

class PresetWindowDelegate {
 public:
  virtual ~PresetWindowDelegate() = default;
  virtual void presetWindowPreset(PresetWindow* window, tagQX_PTZ_PRESET preset) = 0;
};

class PresetWindow : public QDialog {
  Q_OBJECT
 public:
  static inline const QString kEmptyNameAlert = QStringLiteral("Please enter the preset name.");

  explicit PresetWindow(QWidget* parent = nullptr);

  bool setPreset(const tagQX_PTZ_PRESET& preset);
  tagQX_PTZ_PRESET preset() const { return preset_; }
  void setPresetDelegate(PresetWindowDelegate* d) { presetDelegate_ = d; }

  void okBtnClicked();
  void cancelBtnClicked() { close(); }

  QLineEdit* idTextField() const { return idTextField_; }
  QLineEdit* nameTextField() const { return nameTextField_; }
  QLabel* alertMessage() const { return alertMessage_; }
  QPushButton* okButton() const { return okButton_; }

 signals:
  void windowWillClose(QWidget* window);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  tagQX_PTZ_PRESET preset_{};
  PresetWindowDelegate* presetDelegate_ = nullptr;
  QLineEdit* idTextField_ = nullptr;
  QLineEdit* nameTextField_ = nullptr;
  QLabel* alertMessage_ = nullptr;
  QPushButton* okButton_ = nullptr;
};

// Keeps a name field to what a device name may hold, on every user edit:
// the cursor stays where it was, and the field's own change does not come
// back through the filter.
void attachPtzNameFilter(QLineEdit* field);
