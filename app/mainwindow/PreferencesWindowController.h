// The local preferences window: a toolbar over the pages "Local Record",
// "Other Settings" and "Search Settings". Switching pages animates the
// window to the page's height with its top edge kept in place. Every
// opening loads the pages; closing a shown window stores the pages that
// keep their values until then (Local Record, Search Settings). A changed
// auto-add password goes to the keyring first: the window stays open,
// painting, until the keyring answers, and closes then (or, when the
// keyring refused it, as the user chooses in the alert).
//
// Thread use: GUI thread only.
#pragma once

#include <QMainWindow>

#include "PreferencesServices.h"

class LocalRecordViewController;
class OtherSettingsViewController;
class QAction;
class QPropertyAnimation;
class QStackedWidget;
class QToolBar;
class SearchSettingsViewController;

class PreferencesWindowController : public QMainWindow {
  Q_OBJECT
 public:
  // Toolbar item tags.
  static constexpr int kLocalRecordTag = 1000;
  static constexpr int kOtherSettingsTag = 1001;
  static constexpr int kSearchSettingsTag = 1002;
  // Window frame heights of the pages.
  static constexpr int kLocalRecordHeight = 520;
  static constexpr int kOtherSettingsHeight = 240;
  static constexpr int kSearchSettingsHeight = 240;

  explicit PreferencesWindowController(PreferencesServices services, QWidget* parent = nullptr);

  // Shows and centres the window, then loads every page.
  void showWindow();
  // The action of every toolbar item; anything that is not one of them
  // is ignored.
  void btnToolbarItemClick(QAction* sender);

  LocalRecordViewController* localRecordViewController() const { return localRecordViewController_; }
  OtherSettingsViewController* otherSettingsViewController() const { return otherSettingsViewController_; }
  SearchSettingsViewController* searchSettingsViewController() const { return searchSettingsViewController_; }
  QToolBar* toolbar() const { return toolbar_; }
  QAction* localRecordToolbarItem() const { return localRecordToolbarItem_; }
  QAction* otherSettingsToolbarItem() const { return otherSettingsToolbarItem_; }
  QAction* searchSettingsToolbarItem() const { return searchSettingsToolbarItem_; }
  QStackedWidget* pages() const { return pages_; }
  // The height change under way; null when none runs.
  QPropertyAnimation* resizeAnimation() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* addToolbarItem(const QString& title, int tag);
  void showPage(QWidget* page);

  QToolBar* toolbar_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  LocalRecordViewController* localRecordViewController_ = nullptr;
  OtherSettingsViewController* otherSettingsViewController_ = nullptr;
  SearchSettingsViewController* searchSettingsViewController_ = nullptr;
  QAction* localRecordToolbarItem_ = nullptr;
  QAction* otherSettingsToolbarItem_ = nullptr;
  QAction* searchSettingsToolbarItem_ = nullptr;
  QPropertyAnimation* animation_ = nullptr;
  bool closePending_ = false;   // a close waits for the keyring
  bool closingStored_ = false;  // the close after the keyring's answer: stored already
};
