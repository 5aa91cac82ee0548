// The push server's reply check: replies scrambled the way the server does
// it (the inverse of the descrambling), against a device in the manager
// whose push flag and device file show whether the reply was taken; and
// replies that are short, cut, unscrambled or scrambled with another key.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <initializer_list>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "QXPushServerReply.h"
#include "Settings.h"

namespace {

using namespace modeltest;

const QXPushServerKey kKey = {0x3a, 0x91, 0x07, 0xc4, 0x5e, 0xf2, 0x68, 0x1d};
const char* const kKeyText = "3a9107c45ef2681d";

// What the server sends for a payload: rotated right by 5 bits, then XORed
// with the key, behind a 16-byte header.
QByteArray scramble(const std::string& payload, const QXPushServerKey& key) {
  std::vector<uint8_t> p(payload.begin(), payload.end());
  std::vector<uint8_t> s(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    const uint8_t before = p[(i + p.size() - 1) % p.size()];
    s[i] = uint8_t(p[i] >> 5 | before << 3) ^ key[i % 8];
  }
  QByteArray reply(16, '\x55');
  reply.append(reinterpret_cast<const char*>(s.data()), qsizetype(s.size()));
  return reply;
}

QByteArray plain(const std::string& payload) {
  QByteArray reply(16, '\x55');
  reply.append(payload.data(), qsizetype(payload.size()));
  return reply;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PushServerReply : public ModelFixture {
 protected:
  // The key setting lives in a settings file of this test's own: the cases
  // run as processes side by side, and each sets the key its own way.
  void SetUp() override {
    ModelFixture::SetUp();
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder().toUtf8() + "/config");
    Settings::setValue(kQXPushServerReplyKeySetting, kKeyText);
  }
  void TearDown() override {
    if (hadConfig_)
      qputenv("XDG_CONFIG_HOME", oldConfig_);
    else
      qunsetenv("XDG_CONFIG_HOME");
    ModelFixture::TearDown();
  }
  // A device with push on, in the manager and its file.
  QXDevicePtr pushingDevice() {
    auto d = QXDevice::create();
    d->setPush(true);
    EXPECT_TRUE(QXDeviceManager::shared().addDevice(d));
    QXDeviceManager::shared().waitForScheduledWrites();
    EXPECT_TRUE(QXDeviceManager::shared().writeUserDevicesMessageToFile());
    return d;
  }
  QByteArray oldConfig_;
  bool hadConfig_ = false;
};

TEST_F(PushServerReply, RepliesTakenOrLeft) {
  const QXPushServerKey otherKey = {1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    const char* name;
    QByteArray reply;
    bool taken;
  } cases[] = {
      {"success", scramble("<rsp><rspcode>0</rspcode><msg>ok</msg></rsp>", kKey), true},
      {"success ending the payload", scramble("xx<rspcode>0</rspcode>", kKey), true},
      {"success alone", scramble("<rspcode>0</rspcode>", kKey), true},
      {"another code", scramble("<rsp><rspcode>1</rspcode></rsp>", kKey), false},
      {"code 00", scramble("<rspcode>00</rspcode>", kKey), false},
      {"cut before its end", scramble("<rsp><rspcode>0</rspcode", kKey), false},
      {"sent in clear", plain("<rspcode>0</rspcode>"), false},
      {"another key", scramble("<rspcode>0</rspcode>", otherKey), false},
      {"header only", QByteArray(16, 'x'), false},
      {"shorter than a header", QByteArray(15, 'x'), false},
      {"empty", QByteArray(), false},
      {"one byte", scramble("<", kKey), false},
      {"success in the header only", QByteArray("<rspcode>0</rspcode>"), false},
  };
  const QString file = QXDeviceManager::shared().userDevicesMessageFilePath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = pushingDevice();
    const QByteArray before = readAll(file);
    ASSERT_FALSE(before.isEmpty());
    parsePushServerReply(nullptr, 0, nullptr, &c.reply, d.get());
    EXPECT_EQ(d->push(), !c.taken);
    if (c.taken) {
      EXPECT_NE(readAll(file), before) << "the device file was not written";
    } else {
      EXPECT_EQ(readAll(file), before);
    }
    QXDeviceManager::shared().deleteDevice(d);
  }
}

TEST_F(PushServerReply, DescramblingIsTheXorThenAFiveBitRotation) {
  // One byte: the XOR with the key's first byte, rotated within itself.
  const uint8_t reply1[17] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA7};
  const auto one = qxDescramblePushServerReply(reply1, sizeof reply1, kKey);
  ASSERT_EQ(one.size(), 1u);
  const uint8_t x = 0xA7 ^ kKey[0];
  EXPECT_EQ(one[0], uint8_t(x << 5 | x >> 3));
  // Nine bytes: the key wraps at the ninth, the last byte takes the first's top bits.
  std::vector<uint8_t> reply(16, 0);
  const std::vector<uint8_t> payload = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90};
  reply.insert(reply.end(), payload.begin(), payload.end());
  const auto got = qxDescramblePushServerReply(reply.data(), reply.size(), kKey);
  ASSERT_EQ(got.size(), payload.size());
  std::vector<uint8_t> x9(payload.size());
  for (size_t i = 0; i < payload.size(); ++i) x9[i] = payload[i] ^ kKey[i % 8];
  for (size_t i = 0; i < payload.size(); ++i)
    EXPECT_EQ(got[i], uint8_t(x9[i] << 5 | x9[(i + 1) % x9.size()] >> 3)) << i;
  EXPECT_TRUE(qxDescramblePushServerReply(reply.data(), 16, kKey).empty());
  EXPECT_TRUE(qxDescramblePushServerReply(nullptr, 40, kKey).empty());
}

TEST_F(PushServerReply, WithoutAWellFormedKeySettingNoReplyIsTaken) {
  const QByteArray good = scramble("<rspcode>0</rspcode>", kKey);
  for (const char* setting : std::initializer_list<const char*>{"", "3a9107c45ef2681", "3a9107c45ef2681d00",
                                                                  "3a9107c45ef2681g", nullptr}) {
    SCOPED_TRACE(setting ? setting : "(unset)");
    if (setting)
      Settings::setValue(kQXPushServerReplyKeySetting, setting);
    else
      Settings::remove(kQXPushServerReplyKeySetting);
    EXPECT_FALSE(qxPushServerKey().has_value());
    auto d = pushingDevice();
    parsePushServerReply(nullptr, 0, nullptr, &good, d.get());
    EXPECT_TRUE(d->push());
    QXDeviceManager::shared().deleteDevice(d);
  }
  Settings::setValue(kQXPushServerReplyKeySetting, QString(kKeyText).toUpper());
  ASSERT_TRUE(qxPushServerKey().has_value());
  EXPECT_EQ(*qxPushServerKey(), kKey);
  // A null reply or device is no reply.
  auto d = pushingDevice();
  parsePushServerReply(nullptr, 0, nullptr, nullptr, d.get());
  parsePushServerReply(nullptr, 0, nullptr, &good, nullptr);
  EXPECT_TRUE(d->push());
}

}  // namespace
