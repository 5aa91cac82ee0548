/*
 * Brings up a simulated device with a logged-in client and an open window, and gives the page
 * tests their waits. start() comes first, because it sets net and sys, which lastWrite() and the
 * tests use. Showing a page then goes through appear(), which clicks it and holds until it is
 * usable. The waits all end in waitFor(), which keeps events running so that answers can arrive
 * while a test waits.
 */
#include "NetworkPagesTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "FtpViewController.h"

namespace netpagetest {

// The order matters: the first login creates the device, the sides are added to it, and the second
// login reads the abilities from them.
void NetworkPagesFixture::start(int deviceType) {
  qxsim::SimLoginDevice login = configtest::recorderLogin();
  login.behaviour = qxsim::LoginBehaviour::Generation2;
  login.deviceType = deviceType;
  if (deviceType != 1) login.channels = 1;
  startDevice(login);
  net = &addSide<qxsim::NetworkDeviceSide>();
  sys = &addSide<qxsim::SystemDeviceSide>();
  sys->setSupportDocument(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<Support version=\"1.1\"><IOInputPortNum>2"
      "</IOInputPortNum><IOOutputPortNum>1</IOOutputPortNum><diskNum>2</diskNum><channelNum>4</channelNum>"
      "<audioNum>1</audioNum><ptzMode>pt</ptzMode><autoUpdate>1</autoUpdate><pushAlarm>1</pushAlarm><ftp>1</ftp>"
      "<ftpTest>1</ftpTest><email>1</email><wifi>1</wifi><record>1</record><wifiTest>1</wifiTest><rtsp>1</rtsp>"
      "<onvif>1</onvif></Support>\n</body>\n");
  // The abilities are asked for at login: log in again with the sides there.
  windowtest::closeDevice(device());
  device()->openAsync();
  // canWifiTest() becomes part of the wait because the abilities may arrive after the login itself
  // has succeeded.
  ASSERT_TRUE(waitFor([&] { return device()->deviceStatus() == QXDeviceStatusOpenSuccess && device()->canWifiTest(); }));
  // The login's own UID read (and one left from the first login) must end
  // first: a page's read of a setting being read is refused.
  ASSERT_TRUE(waitFor([&] {
    const QXDevicePtr d = device();
    return d->uidInfoStatus() != QXRemoteConfigStatusReading && d->netNormalPortStatus() != QXRemoteConfigStatusReading &&
           d->netOnvifPortStatus() != QXRemoteConfigStatusReading && d->upnpCfgStatus() != QXRemoteConfigStatusReading;
  }));
  openWindow();
}

void NetworkPagesFixture::appear(RemoteConfigItemViewController* page, const QString& title) {
  ASSERT_TRUE(clickPage(title)) << title.toStdString();
  QWidget* ready = page->saveButton();
  // The FTP page has two save buttons; the one of the server half decides here.
  if (auto* ftp = qobject_cast<FtpViewController*>(page)) ready = ftp->configSaveButton();
  if (ready) {
    EXPECT_TRUE(waitFor([&] { return ready->isEnabled(); })) << title.toStdString();
  } else {
    EXPECT_TRUE(pageIdle(page)) << title.toStdString();
  }
}

bool NetworkPagesFixture::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  return windowtest::pumpUntil(pred, timeout);
}

bool NetworkPagesFixture::waitIdle(RemoteConfigItemViewController* page) {
  return waitFor([page] { return !page->isSaving() && page->saveButton()->isEnabled(); });
}

bool NetworkPagesFixture::waitAlert(RemoteConfigItemViewController* page, const QString& text) {
  // The text alone is not enough, as it may appear while a save is still running.
  return waitFor([page, text] { return shownMessage(page) == text && !page->isSaving(); });
}

void NetworkPagesFixture::clickButton(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == text) {
      b->click();
      return;
    }
  }
  ADD_FAILURE() << "no button " << text.toStdString();
}

QString NetworkPagesFixture::decodeQr(const QImage& code) {
  const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  if (zbar.isEmpty() || code.isNull()) return {};
  // The code may have transparent parts, which would leave the reader without contrast. The
  // painter is a temporary, so it has finished before the picture is saved.
  QImage onWhite(code.size(), QImage::Format_RGB32);
  onWhite.fill(Qt::white);
  QPainter(&onWhite).drawImage(0, 0, code);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("code.png"));
  if (!onWhite.save(path)) return {};
  QProcess p;
  p.start(zbar, {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
  p.waitForFinished(30000);
  // The reader ends its output with a line break, which trimmed() removes.
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::string NetworkPagesFixture::lastWrite(uint32_t msgId) const {
  std::string out;
  // Later matches overwrite earlier ones; with no match the result is empty.
  for (const auto& [id, body] : net->writes()) {
    if (id == msgId) out.assign(body.begin(), body.end());
  }
  return out;
}

}  // namespace netpagetest
