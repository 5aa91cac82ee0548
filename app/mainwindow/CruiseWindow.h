#pragma once
// The cruise editor: the name and the 16 key positions of one cruise,
// each set through the key position editor (a dialog kept above this one),
// cleared one by one or all at once. OK hands the record back by value to
// the delegate and closes; the PTZ panel writes it.
//
// Thread use: GUI thread only.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "KeyPosSetWindow.h"
#include "PtzPresetList.h"

class CruiseWindow;
class TextTableModel;

class CruiseWindowDelegate {
 public:
  virtual ~CruiseWindowDelegate() = default;
  virtual void cruiseWindowCruise(CruiseWindow* window, tagQX_PTZ_CRUISE cruise) = 0;
};

class CruiseWindow : public QDialog, public KeyPosSetWindowDelegate {
  Q_OBJECT
 public:
  static inline const QString kEmptyNameAlert = QStringLiteral("Please enter the cruise name.");

  explicit CruiseWindow(QWidget* parent = nullptr);

  bool setCruise(const tagQX_PTZ_CRUISE& cruise);
  bool setPreset(const PtzPresetList& presets);
  tagQX_PTZ_CRUISE cruise() const { return cruise_; }
  void setCruiseDelegate(CruiseWindowDelegate* d) { cruiseDelegate_ = d; }

  void setKeyPosBtnClicked();
  void clearKeyPosBtnClicked();
  void clearAllBtnClicked();
  void okBtnClicked();
  void cancelBtnClicked() { close(); }

  // KeyPosSetWindowDelegate
  void keyPosSetWindowKeyPosCfg(KeyPosSetWindow* window, tagQX_PTZ_CRUISE cruise, int index) override;

  // The text of a key position cell (columns "KeyPos", "PresetId", "DwellTime", "Speed").
  QString cellText(int row, int column) const;

  QTableView* tableView() const { return tableView_; }
  QLineEdit* idTextField() const { return idTextField_; }
  QLineEdit* nameTextField() const { return nameTextField_; }
  QLabel* alertMessage() const { return alertMessage_; }
  KeyPosSetWindow* keyPosSetWindow() const { return keyPosSetWindow_; }
  QPushButton* button(const char* name) const;

 signals:
  void windowWillClose(QWidget* window);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  int selectedRow() const;
  void reload();

  tagQX_PTZ_CRUISE cruise_{};
  PtzPresetList preset_{};
  CruiseWindowDelegate* cruiseDelegate_ = nullptr;
  TextTableModel* model_ = nullptr;
  QTableView* tableView_ = nullptr;
  QLineEdit* idTextField_ = nullptr;
  QLineEdit* nameTextField_ = nullptr;
  QLabel* alertMessage_ = nullptr;
  KeyPosSetWindow* keyPosSetWindow_ = nullptr;
};
