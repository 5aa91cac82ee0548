// What the model needs of the application around it: the auto-add settings
// and the default texts. The application installs its own implementation at
// start-up; the default one reads the settings and the secret store.
//
// Thread use: any thread (the LAN search thread reads the auto-add values).
#pragma once

#include <QString>
#include <memory>

class QXModelServices {
 public:
  virtual ~QXModelServices() = default;

  // "QalvexIsAutoAddDevicesKey": off unless the user turned it on, because
  // auto-add offers the auto-add password to whatever answers the search.
  virtual bool isAutoAddDevice() const;
  // "QalvexUsernameForAutoAddKey", "admin" when unset.
  virtual QString usernameForAutoAdd() const;
  // The auto-add password, from the secret store ("" when none).
  virtual QString passwordForAutoAdd() const;
  // The text of "common_default_device_name".
  virtual QString defaultDeviceName() const;

  static QXModelServices& current();
  static void install(std::shared_ptr<QXModelServices> services);  // null: the default

  static constexpr const char* kAutoAddPasswordAccount = "QalvexPasswordForAutoAddKey";
};
