// What the application delegate needs of the configuration window, which
// lives in its own library on top of this one. The program installs the
// factory at start-up; without it the configuration window's menu item and
// show call do nothing.
//
// Thread use: GUI thread; device() from any thread.
#pragma once

#include <functional>
#include <memory>

#include "QXDevice.h"

class ConfigureWindowHost {
 public:
  virtual ~ConfigureWindowHost() = default;
  // Opens the window for the device and returns when it closes.
  virtual void showConfigureWindowWithDevice(const QXDevicePtr& device) = 0;
  // The device being configured; null while the window is closed.
  virtual QXDevicePtr device() const = 0;

  using Factory = std::function<std::unique_ptr<ConfigureWindowHost>()>;
  // Installed by the program before the application delegate is made.
  static void installFactory(Factory factory);
  static const Factory& factory();
};
