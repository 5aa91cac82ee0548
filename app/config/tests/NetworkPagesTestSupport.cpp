#include "NetworkPagesTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPainter>

#include "DDNSViewController.h"
#include "DSTViewController.h"
#include "EmailConfigViewController.h"
#include "FtpViewController.h"
#include "HDDConfigViewController.h"
#include "NTPViewController.h"
#include "NetOthersViewController.h"
#include "NetworkSettingViewController.h"
#include "NetworkStatusViewController.h"
#include "WifiViewController.h"

namespace netpagetest {

void NetworkPagesFixture::SetUp() {
  DeviceManagerFixture::SetUp();
  qxsim::SimLoginDevice login;
  login.behaviour = qxsim::LoginBehaviour::Generation2;
  sim = std::make_unique<windowtest::SimDevice>(login);
  net = std::make_unique<qxsim::NetworkDeviceSide>(sim->sim);
  sys = std::make_unique<qxsim::SystemDeviceSide>(sim->sim);
  sys->setSupportDocument(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<Support version=\"1.1\"><IOInputPortNum>2"
      "</IOInputPortNum><IOOutputPortNum>1</IOOutputPortNum><diskNum>2</diskNum><channelNum>4</channelNum>"
      "<audioNum>1</audioNum><ptzMode>pt</ptzMode><autoUpdate>1</autoUpdate><pushAlarm>1</pushAlarm><ftp>1</ftp>"
      "<ftpTest>1</ftpTest><email>1</email><wifi>1</wifi><record>1</record><wifiTest>1</wifiTest><rtsp>1</rtsp>"
      "<onvif>1</onvif></Support>\n</body>\n");
  device = windowtest::loggedInDevice(*sim, QStringLiteral("network pages"));
  ASSERT_TRUE(device);
  // The abilities arrive after the login.
  ASSERT_TRUE(waitFor([&] { return device->canWifiTest(); }));
  window = std::make_unique<ConfigureWindowController>();
  window->setDevice(device);
}

void NetworkPagesFixture::TearDown() {
  for (auto& [title, page] : pages_) page->hide();
  settle();
  window.reset();
  windowtest::closeDevice(device);
  device.reset();
  DeviceManagerFixture::TearDown();
  sys.reset();
  net.reset();
  sim.reset();
}

RemoteConfigItemViewController* NetworkPagesFixture::pageFor(const QString& title) {
  auto it = pages_.find(title);
  if (it != pages_.end()) return it->second;
  ConfigureWindowController* w = window.get();
  RemoteConfigItemViewController* p = nullptr;
  if (title == "Wi-Fi") p = new WifiViewController(w, w);
  else if (title == "Email") p = new EmailConfigViewController(w, w);
  else if (title == "Network Status") p = new NetworkStatusViewController(w, w);
  else if (title == "Network Setting") p = new NetworkSettingViewController(w, w);
  else if (title == "Others Setting") p = new NetOthersViewController(w, w);
  else if (title == "DDNS") p = new DDNSViewController(w, w);
  else if (title == "NTP") p = new NTPViewController(w, w);
  else if (title == "FTP") p = new FtpViewController(w, w);
  else if (title == "HDD" || title == "SD Card") p = new HDDConfigViewController(w, w);
  else if (title == "DST") p = new DSTViewController(w, w);
  if (p) {
    p->setWindowFlag(Qt::Window);
    p->resize(720, 760);
    pages_[title] = p;
  }
  return p;
}

void NetworkPagesFixture::appear(RemoteConfigItemViewController* page, const QString& title) {
  page->setWindowTitle(title);
  page->show();
  page->viewDidAppear_10_9();
  QWidget* ready = page->saveButton();
  if (auto* ftp = dynamic_cast<FtpViewController*>(page)) ready = ftp->configSaveButton();
  if (ready) EXPECT_TRUE(waitFor([&] { return ready->isEnabled(); })) << title.toStdString();
  else settle();
}

QString NetworkPagesFixture::shownAlert(RemoteConfigItemViewController* page) {
  QLabel* a = page->alertMessage();
  return a && a->isVisible() ? a->text() : QString();
}

bool NetworkPagesFixture::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  return windowtest::pumpUntil(pred, timeout);
}

bool NetworkPagesFixture::waitIdle(RemoteConfigItemViewController* page) {
  return waitFor([page] { return !page->isSaving() && page->saveButton()->isEnabled(); });
}

bool NetworkPagesFixture::waitAlert(RemoteConfigItemViewController* page, const QString& text) {
  return waitFor([page, text] { return shownAlert(page) == text && !page->isSaving(); });
}

void NetworkPagesFixture::settle() {
  windowtest::pumpUntil([] { return false; }, 300ms);
}

void NetworkPagesFixture::clickButton(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == text) {
      b->click();
      return;
    }
  ADD_FAILURE() << "no button " << text.toStdString();
}

QString NetworkPagesFixture::decodeQr(const QImage& code) {
  const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  if (zbar.isEmpty() || code.isNull()) return {};
  QImage onWhite(code.size(), QImage::Format_RGB32);
  onWhite.fill(Qt::white);
  QPainter(&onWhite).drawImage(0, 0, code);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("code.png"));
  if (!onWhite.save(path)) return {};
  QProcess p;
  p.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::string NetworkPagesFixture::lastWrite(uint32_t msgId) const {
  std::string out;
  for (const auto& [id, body] : net->writes())
    if (id == msgId) out.assign(body.begin(), body.end());
  return out;
}

}  // namespace netpagetest
