// The desktop's notification bubbles, through the freedesktop notification
// service (org.freedesktop.Notifications on the session bus). Without a
// session bus or without that service nothing is shown and nothing waits.
// The ids of the notifications this process showed are kept, so that they
// can be withdrawn.
//
// Thread use: GUI thread (the session bus connection of the application).
#pragma once

#include <QList>
#include <QString>

namespace DesktopNotifications {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Shows a notification with one button titled closeTitle; its id, or 0 when
// there is no service or it refused.
uint deliver(const QString& title, const QString& text, const QString& closeTitle);
// Withdraws every notification delivered by this process.
void removeAllDelivered();
QList<uint> delivered();

}  // namespace DesktopNotifications
