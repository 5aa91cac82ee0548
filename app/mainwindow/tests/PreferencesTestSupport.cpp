/*
 * Builds a preferences window whose outside calls end in the rig: the chooser takes the next
 * queued answer, or cancels when none is left, and folder openings and schedule calls are appended
 * to lists. The callbacks hold the rig's address, so the rig must stay in place while the window
 * lives. The window is the last member and is therefore destroyed first, before the settings and
 * lists it uses.
 */
#include "PreferencesTestSupport.h"

#include <QPropertyAnimation>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "Settings.h"
#include "WaitFor.h"

PreferencesRig::PreferencesRig() {
  PreferencesServices services;
  services.settings = &settings;
  services.chooseFolder = [this](QWidget*, const QString&) {
    return chosenFolders.isEmpty() ? QString() : chosenFolders.takeFirst();
  };
  services.openFolder = [this](const QUrl& url) {
    opened << url;
    return true;
  };
  services.startRecordSchedule = [this] { scheduleCalls << "start"; };
  services.stopRecordSchedule = [this] { scheduleCalls << "stop"; };
  window = std::make_unique<PreferencesWindowController>(std::move(services));
}

QStringList PreferencesRig::settingsKeys() const {
  QSettings file(Settings::filePath(), QSettings::IniFormat);
  return file.allKeys();
}

QVariantMap PreferencesRig::storedLocalRecord() const {
  return Settings::value(AppDelegateSettings::kLocalRecordSettingsKey).toMap();
}

void PreferencesRig::switchTo(QAction* item) {
  auto* button = qobject_cast<QToolButton*>(window->toolbar()->widgetForAction(item));
  if (button && button->isVisible()) {
    QTest::mouseClick(button, Qt::LeftButton);
  } else {
    // A button the toolbar has no room to show cannot be clicked.
    item->trigger();
  }
  // Over once the animation ended and the window has the height it ran to
  // (a top-level's geometry comes back from the display server).
  const QPropertyAnimation* running = window->resizeAnimation();
  const QRect target = running ? running->endValue().toRect() : window->geometry();
  testsupport::waitFor([&] { return !window->resizeAnimation() && window->geometry() == target; });
}
