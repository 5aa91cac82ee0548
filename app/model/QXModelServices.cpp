#include "QXModelServices.h"

#include <mutex>

#include "SecretStore.h"
#include "Settings.h"

namespace {
std::mutex gMutex;
std::shared_ptr<QXModelServices> gServices;
}  // namespace

bool QXModelServices::isAutoAddDevice() const { return Settings::value("QalvexIsAutoAddDevicesKey", false).toBool(); }

QString QXModelServices::usernameForAutoAdd() const {
  return Settings::value("QalvexUsernameForAutoAddKey", "admin").toString();
}

QString QXModelServices::passwordForAutoAdd() const {
  auto secret = SecretStore::shared()->lookup(kAutoAddPasswordAccount);
  return secret ? QString::fromStdString(*secret) : QString();
}

QString QXModelServices::defaultDeviceName() const { return QStringLiteral("Device"); }

QXModelServices& QXModelServices::current() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gServices) gServices = std::make_shared<QXModelServices>();
  return *gServices;
}

void QXModelServices::install(std::shared_ptr<QXModelServices> services) {
  std::lock_guard<std::mutex> lock(gMutex);
  gServices = std::move(services);
}
