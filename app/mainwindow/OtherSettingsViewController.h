// The "Other Settings" page of the preferences window: the download and
// snapshot folders and the auto-add switch. Each change is stored at once.
//
// Thread use: GUI thread only.
#pragma once

#include "PageViewController.h"
#include "PreferencesServices.h"

class QCheckBox;
class QLineEdit;

class OtherSettingsViewController : public PageViewController {
  Q_OBJECT
 public:
  explicit OtherSettingsViewController(PreferencesServices services, QWidget* parent = nullptr);

  void viewDidAppear_10_9() override;
  void btnDownloadBrowserClick();
  void btnDownloadOpenClick();
  void btnSnapPathBrowserClick();
  void btnOpenSnapClick();
  void autoAddButtonClick();
  // The default folders, and auto-add off: auto-add hands the stored
  // credentials to whatever answers the LAN search, so it stays a choice.
  void btnDefaultClick();

  QLineEdit* downloadField() const { return textFieldDownload_; }
  QLineEdit* snapPathField() const { return textFieldSnapPath_; }
  QCheckBox* autoAddButton() const { return useAutoAddButton_; }

 private:
  PreferencesServices services_;
  QLineEdit* textFieldDownload_ = nullptr;
  QLineEdit* textFieldSnapPath_ = nullptr;
  QCheckBox* useAutoAddButton_ = nullptr;
};
