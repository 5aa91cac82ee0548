#pragma once
// The fixture of the network, disk and daylight-saving page tests: the
// configuration window's fixture with the simulator's network and system
// sides, in generation 2 (which has the Wi-Fi scan and the Wi-Fi and FTP
// tests) with the tests among the device's abilities, plus the waits and
// checks these tests share.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <chrono>
#include <functional>
#include <string>

#include "ConfigPageFixture.h"
#include "simulator/NetworkDeviceSide.h"
#include "simulator/SystemDeviceSide.h"

class QMessageBox;

namespace netpagetest {

using namespace std::chrono_literals;

class NetworkPagesFixture : public configtest::ConfigPageFixture {
 protected:
  // A generation-2 device of the type (1 a recorder, 4 a camera with
  // Wi-Fi), logged in with the sides in place, and the window open.
  void start(int deviceType = 1);

  // The window's page of that title, clicked in the outline; waits until
  // its first read has filled it.
  template <class Page>
  Page* showPage(const QString& title) {
    auto* p = page<Page>(title);
    EXPECT_NE(p, nullptr) << title.toStdString();
    if (p) appear(p, title);
    return p;
  }

  // The status line's text while it is shown, else empty.
  static QString shownAlert(RemoteConfigItemViewController* page) { return shownMessage(page); }
  static bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s);
  // No save running and the page enabled again.
  static bool waitIdle(RemoteConfigItemViewController* page);
  static bool waitAlert(RemoteConfigItemViewController* page, const QString& text);
  static void clickButton(QMessageBox* box, const QString& text);
  // The text a reader gets from the code composited on white.
  static QString decodeQr(const QImage& code);
  // The payload of the last write of that message id the device side kept, as text.
  std::string lastWrite(uint32_t msgId) const;

  qxsim::NetworkDeviceSide* net = nullptr;
  qxsim::SystemDeviceSide* sys = nullptr;

 private:
  void appear(RemoteConfigItemViewController* page, const QString& title);
};

}  // namespace netpagetest
