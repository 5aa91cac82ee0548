#pragma once
// The key position editor: which preset one key position of a cruise goes
// to, how long the camera stays there (0-30, at least 1 once editing ends)
// and how fast it moves (0-64). It edits a copy of the cruise and hands the
// whole record back by value with the position's index, then closes.
//
// Thread use: GUI thread only.
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "PtzPresetList.h"

class KeyPosSetWindow;

class KeyPosSetWindowDelegate {
 public:
  virtual ~KeyPosSetWindowDelegate() = default;
  virtual void keyPosSetWindowKeyPosCfg(KeyPosSetWindow* window, tagQX_PTZ_CRUISE cruise, int index) = 0;
};

class KeyPosSetWindow : public QDialog {
  Q_OBJECT
 public:
  explicit KeyPosSetWindow(QWidget* parent = nullptr);

  // NO for an index above 15 (nothing changes).
  bool setKeyPos(const tagQX_PTZ_CRUISE& cruise, const PtzPresetList& presets, int index);
  void setKeyPosSetdelegate(KeyPosSetWindowDelegate* d) { keyPosSetdelegate_ = d; }
  int keyPosIndex() const { return keyPosIndex_; }
  tagQX_PTZ_CRUISE cruise() const { return cruise_; }

  // The label of preset id index in the combo box; "" above 127.
  QString presetItemText(int index) const;

  void okBtnClicked();
  void cancelBtnClicked() { close(); }

  QLineEdit* keyPosTextField() const { return keyPosTextField_; }
  QComboBox* presetIdComboBox() const { return presetIdComboBox_; }
  QLineEdit* dwellTimeTextField() const { return dwellTimeTextField_; }
  QLineEdit* speedTextField() const { return speedTextField_; }
  QPushButton* okButton() const { return okButton_; }

 private:
  void reloadPresetItems();

  int keyPosIndex_ = 0;
  tagQX_PTZ_CRUISE cruise_{};
  PtzPresetList preset_{};
  KeyPosSetWindowDelegate* keyPosSetdelegate_ = nullptr;
  QLineEdit* keyPosTextField_ = nullptr;
  QComboBox* presetIdComboBox_ = nullptr;
  QLineEdit* dwellTimeTextField_ = nullptr;
  QLineEdit* speedTextField_ = nullptr;
  QPushButton* okButton_ = nullptr;
};
