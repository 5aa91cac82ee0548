/*
 * Carries the launch and quit steps through to the model's shared managers and the desktop,
 * keeping no state of its own. Logic of its own is found in three places: reading the LAN search
 * addresses from the environment, wording the device list problem, and skipping the filing of
 * leftovers when there is no record folder. startModel comes first, because hasDevices and
 * deviceListProblem report on the list that it loads.
 */
#include "AppLaunchServices.h"

#include <arpa/inet.h>

#include <QDesktopServices>
#include <QDir>

#include "DeviceConnectionHelper.h"
#include "MainWindowLog.h"
#include "QXDeviceManager.h"
#include "QXLeftoverRecordings.h"
#include "QXLocalRecordManager.h"
#include "QXModelServices.h"
#include "QXModelStartup.h"
#include "SurveillanceSDK.h"

bool AppLaunchServices::parseHostPort(const QString& text, QString* host, uint16_t* port) {
  const qsizetype colon = text.lastIndexOf(':');
  if (colon <= 0) return false;
  const QString address = text.left(colon);
  const QString digits = text.mid(colon + 1);
  in_addr check{};
  if (::inet_pton(AF_INET, address.toLatin1().constData(), &check) != 1) return false;
  // Five digits keep the number at 99999 or less, so toInt cannot overflow before the 65535 test.
  // The digit test also refuses signs and spaces, which toInt alone would accept.
  if (digits.isEmpty() || digits.size() > 5) return false;
  for (QChar c : digits) {
    if (!c.isDigit()) return false;
  }
  const int value = digits.toInt();
  if (value > 65535) return false;
  *host = address;
  *port = uint16_t(value);
  return true;
}

// The two variables are judged separately: a bad probe address is logged and skipped, and the bind
// address is still applied.
bool AppLaunchServices::lanSearchFromEnvironment() {
  bool ok = true;
  QString host;
  uint16_t port = 0;
  const QString probe = qEnvironmentVariable("TESSARIN_LAN_SEARCH_PROBE");
  if (!probe.isEmpty()) {
    // Port 0 is refused here because a probe needs a real destination; for the bind address below
    // it is a valid choice.
    if (parseHostPort(probe, &host, &port) && port != 0) {
      sdkSetLanSearchProbe(host.toLatin1().constData(), port);
    } else {
      qCWarning(lcMainWindow) << "TESSARIN_LAN_SEARCH_PROBE is not an address:port; ignored";
      ok = false;
    }
  }
  const QString bind = qEnvironmentVariable("TESSARIN_LAN_SEARCH_BIND");
  if (!bind.isEmpty()) {
    if (parseHostPort(bind, &host, &port)) {
      sdkSetLanSearchBind(host.toLatin1().constData(), port);
    } else {
      qCWarning(lcMainWindow) << "TESSARIN_LAN_SEARCH_BIND is not an address:port; ignored";
      ok = false;
    }
  }
  return ok;
}

// The search addresses are set before the model starts. Neither a bad address nor an unreadable
// device list stops the launch; the load error stays available through deviceListProblem.
void AppLaunchServices::startModel(std::shared_ptr<QXModelServices> services) {
  lanSearchFromEnvironment();
  if (!qxModelStart(std::move(services))) {
    qCWarning(lcMainWindow).noquote() << "device list not read:" << QXDeviceManager::shared().lastLoadError();
  }
}

void AppLaunchServices::startConnectionTimer(double seconds, bool repeats) {
  DeviceConnectionHelper::sharedInstance().startConnectionTimerWithTimeInterval(seconds, repeats);
}

bool AppLaunchServices::hasDevices() const { return !QXDeviceManager::shared().allDevices().empty(); }

QString AppLaunchServices::deviceListProblem() const {
  const QXDeviceManager& m = QXDeviceManager::shared();
  const QString copy = QDir::toNativeSeparators(m.damagedCopyPath());
  const QStringList unread = m.unreadDevices();
  // Unread devices are named only when a copy was kept; without one the load error is returned.
  // Passing both texts to one arg call fills the places in a single pass, so a device name
  // containing "%2" is not taken for a placeholder.
  if (!copy.isEmpty() && !unread.isEmpty())
    return QStringLiteral("These devices could not be read from the device list and are missing: %1. The list as it "
                          "was is kept as %2.")
        .arg(unread.join(QStringLiteral(", ")), copy);
  if (!copy.isEmpty())
    return QStringLiteral("The device list was damaged; devices may be missing. The list as it was is kept as %1.")
        .arg(copy);
  return m.lastLoadError();
}

bool AppLaunchServices::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void AppLaunchServices::fileLeftoverRecordings(const QString& tempFolder) {
  const QString record = QXModelServices::current().recordPath();
  // Without a record folder there is nowhere to file to, so the recordings are left in the
  // temporary folder.
  if (record.isEmpty()) return;
  const int n = QXLeftoverRecordings::fileAll(tempFolder, record);
  if (n > 0) qCInfo(lcMainWindow) << n << "recordings of an earlier run filed";
}

void AppLaunchServices::startRecordSchedule() { QXLocalRecordManager::sharedRecordManager().startRecordSchedule(); }

void AppLaunchServices::startStorageMonitor() { QXLocalRecordManager::sharedRecordManager().startStorageMonitor(); }

void AppLaunchServices::stopStorageMonitor() { QXLocalRecordManager::sharedRecordManager().stopStorageMointor(); }

void AppLaunchServices::stopModel() { qxModelCloseDevices(); }

// The storage monitor is not stopped here: it runs from launch to exit, also
// while local recording is off (closing Preferences comes here then).
void AppLaunchServices::stopRecordSchedule() { QXLocalRecordManager::sharedRecordManager().stopRecordSchedule(); }
