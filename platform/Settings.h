// User settings: an INI file under the XDG config folder
// ("Tessarin/Tessarin.ini"), read and written through QSettings, which
// replaces the file atomically on every sync.
//
// Thread use: any thread (QSettings objects are made per call).
#pragma once

#include <QString>
#include <QVariant>

namespace Settings {

QVariant value(const QString& key, const QVariant& defaultValue = {});
void setValue(const QString& key, const QVariant& value);
void remove(const QString& key);
bool contains(const QString& key);
// The file behind the settings.
QString filePath();

// The maker's factory-default device password that a new device is offered
// and that marks a device as unsafe while in use. Empty unless set.
constexpr const char* kFactoryDefaultPasswordKey = "QalvexFactoryDefaultPasswordKey";
QString factoryDefaultPassword();

}  // namespace Settings
