#pragma once
// The fixture of the network, disk and daylight-saving page tests: a
// simulated recorder on 127.0.0.1 (generation 2, with the Wi-Fi and FTP
// tests) serving the network and system settings, a model device logged in
// to it, the configuration window for it and its pages shown as a user
// meets them, plus the waits and checks these tests share.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "../../mainwindow/tests/DeviceWindowsTestSupport.h"
#include "ConfigureWindowController.h"
#include "RemoteConfigItemViewController.h"
#include "simulator/NetworkDeviceSide.h"
#include "simulator/SystemDeviceSide.h"

class QMessageBox;

namespace netpagetest {

using namespace std::chrono_literals;

class NetworkPagesFixture : public windowtest::DeviceManagerFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The window's page of that title, shown and read; waits until its first
  // read has filled it.
  template <class Page>
  Page* showPage(const QString& title) {
    auto* page = dynamic_cast<Page*>(pageFor(title));
    EXPECT_NE(page, nullptr) << title.toStdString();
    if (page) appear(page, title);
    return page;
  }

  // The status line's text while it is shown, else empty.
  static QString shownAlert(RemoteConfigItemViewController* page);
  static bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s);
  // No save running and the page enabled again.
  static bool waitIdle(RemoteConfigItemViewController* page);
  static bool waitAlert(RemoteConfigItemViewController* page, const QString& text);
  // Lets anything that was (wrongly) started reach the device.
  static void settle();
  static void clickButton(QMessageBox* box, const QString& text);
  // The text a reader gets from the code composited on white.
  static QString decodeQr(const QImage& code);
  // The payload of the last write of that message id, as text.
  std::string lastWrite(uint32_t msgId) const;

  std::unique_ptr<windowtest::SimDevice> sim;
  std::unique_ptr<qxsim::NetworkDeviceSide> net;
  std::unique_ptr<qxsim::SystemDeviceSide> sys;
  QXDevicePtr device;
  std::unique_ptr<ConfigureWindowController> window;

 private:
  RemoteConfigItemViewController* pageFor(const QString& title);
  void appear(RemoteConfigItemViewController* page, const QString& title);
  std::map<QString, RemoteConfigItemViewController*> pages_;
};

}  // namespace netpagetest
