/*
 * Builds a settings page of two folder rows and a checkbox, with the settings object behind
 * services_ as the one source of what is shown. The constructor lays out the widgets but leaves
 * the values unset; viewDidAppear_10_9 fills them in. The handlers write to the settings or open a
 * folder, and those that change a folder call viewDidAppear_10_9 again, so the page shows what the
 * settings now hold.
 */
#include "OtherSettingsViewController.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AppDelegateSettings.h"

OtherSettingsViewController::OtherSettingsViewController(PreferencesServices services, QWidget* parent)
    : PageViewController(parent), services_(std::move(services)) {
  setObjectName("otherSettingsViewController");
  auto* grid = new QGridLayout(this);
  // Builds one row of label, path, Browse and Open; field is a reference to the member pointer, so
  // the call also sets textFieldDownload_ or textFieldSnapPath_.
  const auto row = [&](int r, const QString& label, QLineEdit*& field, const char* name, const char* browseName,
                       const char* openName, void (OtherSettingsViewController::*browse)(),
                       void (OtherSettingsViewController::*open)()) {
    grid->addWidget(new QLabel(label, this), r, 0);
    field = new QLineEdit(this);
    field->setObjectName(name);
    field->setReadOnly(true);
    grid->addWidget(field, r, 1);
    auto* b = new QPushButton("Browse...", this);
    b->setObjectName(browseName);
    connect(b, &QPushButton::clicked, this, browse);
    grid->addWidget(b, r, 2);
    auto* o = new QPushButton("Open", this);
    o->setObjectName(openName);
    connect(o, &QPushButton::clicked, this, open);
    grid->addWidget(o, r, 3);
  };
  row(0, "Download path:", textFieldDownload_, "textFieldDownload", "btnDownloadBrowser", "btnDownloadOpen",
      &OtherSettingsViewController::btnDownloadBrowserClick, &OtherSettingsViewController::btnDownloadOpenClick);
  row(1, "Snapshot path:", textFieldSnapPath_, "textFieldSnapPath", "btnSnapPathBrowser", "btnOpenSnap",
      &OtherSettingsViewController::btnSnapPathBrowserClick, &OtherSettingsViewController::btnOpenSnapClick);
  useAutoAddButton_ = new QCheckBox("Add devices found on the LAN automatically", this);
  useAutoAddButton_->setObjectName("useAutoAddButton");
  // Connected to clicked and not toggled: setChecked in viewDidAppear_10_9 does not emit clicked,
  // so loading the page never writes the setting back.
  connect(useAutoAddButton_, &QAbstractButton::clicked, this, &OtherSettingsViewController::autoAddButtonClick);
  grid->addWidget(useAutoAddButton_, 2, 0, 1, 4);
  auto* defaults = new QPushButton("Defaults", this);
  defaults->setObjectName("btnDefault");
  connect(defaults, &QPushButton::clicked, this, &OtherSettingsViewController::btnDefaultClick);
  grid->addWidget(defaults, 3, 3);
  // The empty row 4 takes the spare height and keeps the rows above together at the top.
  grid->setRowStretch(4, 1);
}

void OtherSettingsViewController::viewDidAppear_10_9() {
  const AppDelegateSettings& s = *services_.settings;
  // The tilde form is for display; the handlers take the full path from the settings, never from
  // these fields.
  textFieldDownload_->setText(PreferencesServices::abbreviatingWithTildeInPath(s.downloadPath()));
  textFieldSnapPath_->setText(PreferencesServices::abbreviatingWithTildeInPath(s.snapPath()));
  useAutoAddButton_->setChecked(s.isAutoAddDevice());
  // The start of a long path is the part that tells folders apart.
  textFieldDownload_->setCursorPosition(0);
  textFieldSnapPath_->setCursorPosition(0);
}

void OtherSettingsViewController::btnDownloadBrowserClick() {
  const QString chosen = services_.runFolderChooser(window(), services_.settings->downloadPath());
  // An empty answer leaves the stored folder as it is.
  if (chosen.isEmpty()) return;
  services_.settings->setDownloadPath(chosen);
  viewDidAppear_10_9();
}

void OtherSettingsViewController::btnSnapPathBrowserClick() {
  const QString chosen = services_.runFolderChooser(window(), services_.settings->snapPath());
  if (chosen.isEmpty()) return;
  services_.settings->setSnapPath(chosen);
  viewDidAppear_10_9();
}

void OtherSettingsViewController::btnDownloadOpenClick() {
  const QString folder = services_.settings->downloadPath();
  // Comes before the open call, as the stored folder may not exist on disk yet.
  PreferencesServices::makeFolderIfMissing(folder);
  services_.runOpenFolder(folder);
}

void OtherSettingsViewController::btnOpenSnapClick() {
  const QString folder = services_.settings->snapPath();
  PreferencesServices::makeFolderIfMissing(folder);
  services_.runOpenFolder(folder);
}

void OtherSettingsViewController::autoAddButtonClick() {
  // Qt has already flipped the box when clicked arrives, so isChecked is the new state.
  services_.settings->setIsAutoAddDevice(useAutoAddButton_->isChecked());
}

void OtherSettingsViewController::btnDefaultClick() {
  const AppDelegateSettings& s = *services_.settings;
  s.setDownloadPath(s.downloadDefaultPath());
  s.setSnapPath(s.snapDefaultPath());
  s.setIsAutoAddDevice(false);
  // The three stores bypass the widgets, so the page has to be read again.
  viewDidAppear_10_9();
}
