/*
 * Sends notifications to the desktop's notification service over the session bus and withdraws
 * them later. Showing and withdrawing both check first that the service is registered, then make
 * blocking calls with a bounded wait. The ids the service hands back collect in one list behind a
 * mutex, which withdrawal empties and the query copies.
 */
#include "DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QVariantMap>
#include <mutex>

#include "MainWindowLog.h"

namespace {

std::mutex gMutex;
QList<uint> gDelivered;

// A service that does not answer within this time is taken as absent.
constexpr int kCallTimeoutMs = 2000;

bool serviceAvailable(QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* daemon = bus.interface();
  return daemon && daemon->isServiceRegistered(DesktopNotifications::kService).value();
}

}  // namespace

namespace DesktopNotifications {

uint deliver(const QString& title, const QString& text, const QString& closeTitle) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!serviceAvailable(bus)) return 0;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
  // D-Bus matches arguments by type, hence the explicit uint and int. Id 0 asks for a new
  // notification instead of replacing one, and -1 leaves the display time to the service.
  call << QGuiApplication::applicationDisplayName() << uint(0) << QString() << title << text
       << QStringList{QStringLiteral("close"), closeTitle} << QVariantMap() << int(-1);
  const QDBusReply<uint> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (!reply.isValid()) {
    qCInfo(lcMainWindow) << "notification not shown:" << reply.error().name();
    return 0;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  gDelivered << reply.value();
  return reply.value();
}

void removeAllDelivered() {
  QList<uint> ids;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Taking the whole list at once keeps the lock from being held during the blocking calls
    // below. The ids are dropped from the list even when the service turns out to be gone.
    ids.swap(gDelivered);
  }
  if (ids.isEmpty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!serviceAvailable(bus)) return;
  for (uint id : ids) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    call << id;
    bus.call(call, QDBus::Block, kCallTimeoutMs);
  }
}

QList<uint> delivered() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gDelivered;
}

}  // namespace DesktopNotifications
