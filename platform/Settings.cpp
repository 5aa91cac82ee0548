/*
 * Opens a QSettings on the one user INI file for each access; the writers sync before they return,
 * so the next reader finds the change.
 */
#include "Settings.h"

#include <QSettings>

namespace {
// QSettings cannot be copied; this works because the returned temporary is built directly in the
// caller's object.
QSettings open() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Tessarin", "Tessarin"); }
}  // namespace

namespace Settings {

QVariant value(const QString& key, const QVariant& defaultValue) { return open().value(key, defaultValue); }

void setValue(const QString& key, const QVariant& value) {
  QSettings s = open();
  s.setValue(key, value);
  s.sync();
}

void remove(const QString& key) {
  QSettings s = open();
  s.remove(key);
  s.sync();
}

bool contains(const QString& key) { return open().contains(key); }

QString filePath() { return open().fileName(); }

QString factoryDefaultPassword() { return value(kFactoryDefaultPasswordKey, QString()).toString(); }

}  // namespace Settings
