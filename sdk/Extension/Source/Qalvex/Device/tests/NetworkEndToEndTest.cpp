// Network, mail, FTP and Wi-Fi settings end to end: the public device object
// against the simulated device, in both protocol generations. Reads give the
// device's values and an unedited write gives it back what it sent; edits
// reach the device, the two-step legacy writes changing only their fields;
// the mail, FTP and Wi-Fi tests go out only when asked and report the
// device's answer; a scan reports the access points; no password or key of
// any setting reaches the log.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Device/tests/ConfigEndToEnd.h"
#include "Protocol/QxCommand.h"
#include "QXConfigRecords.h"
#include "simulator/NetworkDeviceSide.h"
#include "util/ByteOrder.h"

namespace {

class NetworkEndToEnd : public ConfigEndToEnd {
 protected:
  void installSides() override { side = std::make_unique<qxsim::NetworkDeviceSide>(sim); }

  template <typename T>
  std::unique_ptr<T> readAs(int cmd, int channel = -1) {
    std::vector<uint8_t> data;
    auto r = std::make_unique<T>();
    std::memset(static_cast<void*>(r.get()), 0, sizeof *r);
    EXPECT_EQ(read(cmd, &data, 0, channel), 0) << cmd;
    EXPECT_EQ(data.size(), sizeof(T)) << cmd;
    if (data.size() == sizeof(T)) std::memcpy(static_cast<void*>(r.get()), data.data(), sizeof(T));
    return r;
  }
  template <typename T>
  int writeAs(int cmd, const T& record, int channel = -1) {
    return write(cmd, &record, sizeof record, nullptr, channel);
  }

  void captureLog() {
    qx::setLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> l(logMutex);
      logLines.push_back(line);
    });
  }

  std::unique_ptr<qxsim::NetworkDeviceSide> side;
  std::mutex logMutex;
  std::vector<std::string> logLines;
};

struct Setting {
  const char* name;
  int get, set;
  size_t size;
  uint32_t readV10, writeV10, writeV20;
  int channel;
};

const Setting kSettings[] = {
    {"LAN", E_QX_CMD_GET_NETWORK_CFG, E_QX_CMD_SET_NETWORK_CFG, sizeof(tagQX_LOCAL_CFG), 89, 90, 77, -1},
    {"UPnP", E_QX_CMD_GET_UPNP, E_QX_CMD_SET_UPNP, sizeof(tagQX_UPNP_CFG), 110, 111, 98, -1},
    {"ports", E_QX_CMD_GET_NET_NORMAL_PORT, E_QX_CMD_SET_NET_NORMAL_PORT, sizeof(tagQX_NET_NORMAL_PORT), 43, 42, 36,
     -1},
    {"ONVIF port", E_QX_CMD_GET_ONVIF_PORT, E_QX_CMD_SET_ONVIF_PORT, sizeof(tagQX_NET_ONVIF_PORT), 127, 128, 36, -1},
    {"NTP", E_QX_CMD_GET_NTP, E_QX_CMD_SET_NTP, sizeof(tagQX_NTPPARA), 44, 45, 39, -1},
    {"DDNS", E_QX_CMD_GET_DDNS, E_QX_CMD_SET_DDNS, sizeof(tagQX_DDNS_CFG), 46, 47, 41, -1},
    {"mail", E_QX_CMD_GET_EMAIL_CFG, E_QX_CMD_SET_EMAIL_CFG, sizeof(tagQX_EMAIL_CFG), 50, 51, 43, -1},
    {"FTP", E_QX_CMD_GET_FTP_CFG, E_QX_CMD_SET_FTP_CFG, sizeof(tagQX_FTP_CFG), 77, 78, 69, -1},
    {"FTP schedule", E_QX_CMD_GET_FTP_TASK, E_QX_CMD_SET_FTP_TASK, sizeof(tagQX_FTP_TASK), 79, 80, 71, 1},
    {"Wi-Fi", E_QX_CMD_GET_WIFI_CFG, E_QX_CMD_SET_WIFI_CFG, sizeof(tagQX_WIFI_CFG), 130, 131, 117, -1},
};

const char* const kSecrets[] = {"ddns-secret-1", "mail-secret-2", "ftp-secret-3",   "wifi-secret-4",
                                "pppoe-secret-5", "net3g-secret-6", "N3w-mail-pw", "N3w-wifi-key"};

TEST_P(NetworkEndToEnd, UneditedWritesGiveTheDeviceBackWhatItSentAndNoSecretIsLogged) {
  captureLog();
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> first, second;
    ASSERT_EQ(read(s.get, &first, 0, s.channel), 0);
    ASSERT_EQ(first.size(), s.size);
    const uint32_t channel = s.channel < 0 ? 0 : uint32_t(s.channel);
    const qxsim::Bytes before = side->recordV10(s.readV10, channel);
    ASSERT_EQ(write(s.set, first.data(), first.size(), nullptr, s.channel), 0);
    if (generation() == 1) {
      EXPECT_EQ(side->countWrites(s.writeV10), 1u);
      EXPECT_EQ(side->recordV10(s.readV10, channel), before);
    } else {
      EXPECT_EQ(side->countWrites(s.writeV20), s.writeV20 == 36 && s.get == E_QX_CMD_GET_ONVIF_PORT ? 2u : 1u);
    }
    ASSERT_EQ(read(s.get, &second, 0, s.channel), 0);
    EXPECT_EQ(first, second);
  }
  // Values as the device holds them.
  const auto lan = readAs<tagQX_LOCAL_CFG>(E_QX_CMD_GET_NETWORK_CFG);
  EXPECT_STREQ(lan->cIp, "192.168.1.64");
  EXPECT_STREQ(lan->cMac, "00:1a:2b:3c:4d:5e");
  const auto ports = readAs<tagQX_NET_NORMAL_PORT>(E_QX_CMD_GET_NET_NORMAL_PORT);
  EXPECT_EQ(ports->iSurvPort, 9000);
  EXPECT_EQ(ports->iHttpsPort, generation() == 1 ? 0 : -1);
  const auto onvif = readAs<tagQX_NET_ONVIF_PORT>(E_QX_CMD_GET_ONVIF_PORT);
  EXPECT_EQ(onvif->iOnvifPort, 8899);
  EXPECT_EQ(onvif->iRtspPort, 554);
  EXPECT_STREQ(readAs<tagQX_UID_INFO>(E_QX_CMD_GET_UID_INFO)->cUid, "SIMUID00000000000001");
  EXPECT_STREQ(readAs<tagQX_DDNS_CFG>(E_QX_CMD_GET_DDNS)->cPassword, "ddns-secret-1");
  const auto mail = readAs<tagQX_EMAIL_CFG>(E_QX_CMD_GET_EMAIL_CFG);
  EXPECT_STREQ(mail->sender.byPassword, "mail-secret-2");
  EXPECT_EQ(mail->iSmtpPort, 465);
  const auto task = readAs<tagQX_FTP_TASK>(E_QX_CMD_GET_FTP_TASK, 1);
  EXPECT_EQ(task->iInvalid, 32768);
  EXPECT_EQ(task->iTimeTable[1][8], 1);
  EXPECT_EQ(task->iTimeTable[1][7], 32768);
  const auto wifi = readAs<tagQX_WIFI_CFG>(E_QX_CMD_GET_WIFI_CFG);
  EXPECT_STREQ(wifi->key, "wifi-secret-4");
  EXPECT_EQ(wifi->udidList.size, generation() == 1 ? 0 : 2);

  // Edited passwords and keys, and the tests that carry them.
  auto editedMail = readAs<tagQX_EMAIL_CFG>(E_QX_CMD_GET_EMAIL_CFG);
  std::strcpy(editedMail->sender.byPassword, "N3w-mail-pw");
  ASSERT_EQ(writeAs(E_QX_CMD_SET_EMAIL_CFG, *editedMail), 0);
  ASSERT_EQ(writeAs(E_QX_CMD_EMAIL_TEST, *editedMail), 0);
  auto editedWifi = readAs<tagQX_WIFI_CFG>(E_QX_CMD_GET_WIFI_CFG);
  std::strcpy(editedWifi->key, "N3w-wifi-key");
  ASSERT_EQ(writeAs(E_QX_CMD_SET_WIFI_CFG, *editedWifi), 0);
  if (generation() == 2) {
    ASSERT_EQ(writeAs(E_QX_CMD_WIFI_TEST, *editedWifi), 0);
    ASSERT_EQ(writeAs(E_QX_CMD_FTP_TEST, *readAs<tagQX_FTP_CFG>(E_QX_CMD_GET_FTP_CFG)), 0);
  }
  EXPECT_STREQ(readAs<tagQX_EMAIL_CFG>(E_QX_CMD_GET_EMAIL_CFG)->sender.byPassword, "N3w-mail-pw");
  EXPECT_STREQ(readAs<tagQX_WIFI_CFG>(E_QX_CMD_GET_WIFI_CFG)->key, "N3w-wifi-key");
  // A DDNS password the legacy field cannot hold is refused unsent.
  auto ddns = readAs<tagQX_DDNS_CFG>(E_QX_CMD_GET_DDNS);
  std::strcpy(ddns->cPassword, "a-password-of-22-chars");
  const size_t ddnsWrites = side->countWrites(generation() == 1 ? 47 : 41);
  EXPECT_EQ(writeAs(E_QX_CMD_SET_DDNS, *ddns) == 0, generation() == 2);
  EXPECT_EQ(side->countWrites(generation() == 1 ? 47 : 41), ddnsWrites + (generation() == 2 ? 1 : 0));

  qx::setLogSink({});
  std::lock_guard<std::mutex> l(logMutex);
  ASSERT_FALSE(logLines.empty()) << "the run logs (the refused password at least)";
  for (const std::string& line : logLines)
    for (const char* secret : kSecrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  for (const std::string& line : logLines) EXPECT_EQ(line.find("a-password-of-22"), std::string::npos) << line;
}

TEST_P(NetworkEndToEnd, EditsReachTheDeviceAndTwoStepWritesChangeOnlyTheirFields) {
  auto ports = readAs<tagQX_NET_NORMAL_PORT>(E_QX_CMD_GET_NET_NORMAL_PORT);
  ports->iSurvPort = 9100;
  ports->iHttpPort = 8080;
  auto onvif = readAs<tagQX_NET_ONVIF_PORT>(E_QX_CMD_GET_ONVIF_PORT);
  onvif->iOnvifPort = 8000;
  onvif->iRtspPort = 1554;
  auto mail = readAs<tagQX_EMAIL_CFG>(E_QX_CMD_GET_EMAIL_CFG);
  std::strcpy(mail->bySmtpServer, "smtp2.mail.example");
  mail->iSmtpPort = 587;
  const qxsim::Bytes portsBefore = side->recordV10(43), onvifBefore = side->recordV10(127),
                     mailBefore = side->recordV10(50);
  ASSERT_EQ(writeAs(E_QX_CMD_SET_NET_NORMAL_PORT, *ports), 0);
  ASSERT_EQ(writeAs(E_QX_CMD_SET_ONVIF_PORT, *onvif), 0);
  ASSERT_EQ(writeAs(E_QX_CMD_SET_EMAIL_CFG, *mail), 0);
  if (generation() == 1) {
    // Exactly the bytes of the edited fields changed.
    const auto changed = [](const qxsim::Bytes& a, const qxsim::Bytes& b) {
      std::vector<size_t> at;
      for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) at.push_back(i);
      return at;
    };
    const auto portBytes = changed(portsBefore, side->recordV10(43));
    for (size_t i : portBytes) EXPECT_TRUE((i >= 288 && i < 292) || (i >= 948 && i < 952)) << i;
    EXPECT_EQ(qx::getLE32(side->recordV10(43).data() + 288), 9100u);
    EXPECT_EQ(qx::getLE32(side->recordV10(43).data() + 948), 8080u);
    for (size_t i : changed(onvifBefore, side->recordV10(127))) EXPECT_LT(i, 4u) << i;
    for (size_t i : changed(mailBefore, side->recordV10(50)))
      EXPECT_TRUE((i >= 64 && i < 112) || (i >= 256 && i < 260)) << i;
    EXPECT_EQ(side->recordV10(50)[263], 0x5A) << "the device's own last byte goes back";
  } else {
    EXPECT_NE(side->elementV20("ServerPort").find("9100"), std::string::npos);
    EXPECT_NE(side->elementV20("RtspPort").find("1554"), std::string::npos);
    EXPECT_NE(side->elementV20("OnvifPort").find("8000"), std::string::npos) << "the ONVIF port is not dropped";
    EXPECT_NE(side->elementV20("Email").find("smtp2.mail.example"), std::string::npos);
  }
  const auto back = readAs<tagQX_NET_ONVIF_PORT>(E_QX_CMD_GET_ONVIF_PORT);
  EXPECT_EQ(back->iOnvifPort, 8000);
  EXPECT_EQ(back->iRtspPort, 1554);
  EXPECT_EQ(readAs<tagQX_NET_NORMAL_PORT>(E_QX_CMD_GET_NET_NORMAL_PORT)->iHttpPort, 8080);

  auto task = readAs<tagQX_FTP_TASK>(E_QX_CMD_GET_FTP_TASK, 2);
  task->iTimeTable[3][10] = 5;
  task->bEnable = true;
  ASSERT_EQ(writeAs(E_QX_CMD_SET_FTP_TASK, *task, 2), 0);
  const auto taskBack = readAs<tagQX_FTP_TASK>(E_QX_CMD_GET_FTP_TASK, 2);
  EXPECT_EQ(taskBack->iTimeTable[3][10], 5);
  EXPECT_EQ(std::memcmp(taskBack->iTimeTable, task->iTimeTable, sizeof task->iTimeTable), 0);
  // The other channel kept its schedule.
  EXPECT_EQ(readAs<tagQX_FTP_TASK>(E_QX_CMD_GET_FTP_TASK, 1)->iTimeTable[3][10], 32768);

  // An address the caller got wrong never reaches the device.
  auto lan = readAs<tagQX_LOCAL_CFG>(E_QX_CMD_GET_NETWORK_CFG);
  std::strcpy(lan->cGateway, "192.168.1.300");
  EXPECT_EQ(writeAs(E_QX_CMD_SET_NETWORK_CFG, *lan), QX_SESSION_FAILED);
  EXPECT_EQ(side->countWrites(generation() == 1 ? 90 : 77), 0u);
  std::strcpy(lan->cGateway, "192.168.1.254");
  lan->eIpObtain = 1;
  ASSERT_EQ(writeAs(E_QX_CMD_SET_NETWORK_CFG, *lan), 0);
  const auto lanBack = readAs<tagQX_LOCAL_CFG>(E_QX_CMD_GET_NETWORK_CFG);
  EXPECT_STREQ(lanBack->cGateway, "192.168.1.254");
  EXPECT_EQ(lanBack->eIpObtain, 1);
}

TEST_P(NetworkEndToEnd, TestsGoOutOnlyWhenAskedAndReportTheDevicesAnswer) {
  const uint32_t mailTest = generation() == 1 ? 149 : 141;
  auto mail = readAs<tagQX_EMAIL_CFG>(E_QX_CMD_GET_EMAIL_CFG);
  auto ftp = readAs<tagQX_FTP_CFG>(E_QX_CMD_GET_FTP_CFG);
  auto wifi = readAs<tagQX_WIFI_CFG>(E_QX_CMD_GET_WIFI_CFG);
  ASSERT_EQ(writeAs(E_QX_CMD_SET_EMAIL_CFG, *mail), 0);
  ASSERT_EQ(writeAs(E_QX_CMD_SET_FTP_CFG, *ftp), 0);
  ASSERT_EQ(writeAs(E_QX_CMD_SET_WIFI_CFG, *wifi), 0);
  for (uint32_t id : {149u, 141u, 194u, 200u}) EXPECT_EQ(side->countWrites(id), 0u) << id;

  ASSERT_EQ(writeAs(E_QX_CMD_EMAIL_TEST, *mail), 0);
  EXPECT_EQ(side->countWrites(mailTest), 1u);
  side->setTestStatus(mailTest, 400);
  EXPECT_EQ(writeAs(E_QX_CMD_EMAIL_TEST, *mail), QX_SESSION_FAILED);
  EXPECT_EQ(side->countWrites(mailTest), 2u);
  if (generation() == 1) {
    // The legacy test carries the mail record itself.
    const auto writes = side->writes();
    EXPECT_EQ(writes.back().second.size(), 264u);
    // The FTP and Wi-Fi tests exist only in the XML generation.
    EXPECT_NE(writeAs(E_QX_CMD_FTP_TEST, *ftp), 0);
    EXPECT_NE(writeAs(E_QX_CMD_WIFI_TEST, *wifi), 0);
    EXPECT_EQ(side->writes().size(), writes.size());
    return;
  }
  ASSERT_EQ(writeAs(E_QX_CMD_FTP_TEST, *ftp), 0);
  ASSERT_EQ(writeAs(E_QX_CMD_WIFI_TEST, *wifi), 0);
  EXPECT_EQ(side->countWrites(194), 1u);
  EXPECT_EQ(side->countWrites(200), 1u);
  side->setTestStatus(194, 500);
  EXPECT_EQ(writeAs(E_QX_CMD_FTP_TEST, *ftp), QX_SESSION_FAILED);
  const auto writes = side->writes();
  const std::string ftpTest(writes.back().second.begin(), writes.back().second.end());
  EXPECT_NE(ftpTest.find("<server>ftp.example</server>"), std::string::npos) << ftpTest;
  EXPECT_EQ(ftpTest.find("supportTest"), std::string::npos);
}

TEST_P(NetworkEndToEnd, ScanReportsTheAccessPointsWithinTheRecord) {
  if (generation() == 1) {
    std::vector<uint8_t> data;
    EXPECT_NE(read(E_QX_CMD_SCAN_AP, &data), 0) << "no scan in the legacy generation";
    return;
  }
  side->setAccessPoints({{"Home", 70}, {"Office", -40}, {"Cafe", 12}});
  auto scan = readAs<tagQX_SCAN_AP>(E_QX_CMD_SCAN_AP);
  ASSERT_EQ(scan->udidList.size, 3);
  EXPECT_STREQ(scan->udidList.udids[0].udid, "Home");
  EXPECT_EQ(scan->udidList.udids[1].iSignal, -40);
  EXPECT_STREQ(scan->udidList.udids[2].udid, "Cafe");

  std::vector<qxsim::SimAccessPoint> many;
  for (int i = 0; i < 200; ++i) many.push_back({"ap" + std::to_string(i), i});
  side->setAccessPoints(many);
  scan = readAs<tagQX_SCAN_AP>(E_QX_CMD_SCAN_AP);
  EXPECT_EQ(scan->udidList.size, 128);
  EXPECT_STREQ(scan->udidList.udids[127].udid, "ap127");
}

INSTANTIATE_TEST_SUITE_P(Generations, NetworkEndToEnd, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "V" + std::to_string(i.param) + "0"; });

}  // namespace
