// LAN replies: matching listed devices (R1-R4), auto-add, and the search
// helper's handlers, with crafted replies and with the responder on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceConnectionHelper.h"
#include "DeviceSearchHelper.h"
#include "ModelTestSupport.h"
#include "QXModelServices.h"
#include "QXNotifications.h"
#include "TimerSource.h"

namespace {

using namespace modeltest;

// Checks how discovery replies update listed devices or add new ones. Most tests hand a crafted
// reply straight to the connection helper; one also goes through the search callback, and the last
// runs searches against a local responder, driven by a manual clock. The helpers, device manager,
// services and timer source are shared by the whole process, so tests install what they need and
// put it back afterwards. Checks read the device list, the saved device file, notifications and
// the captured log.
DEVICE_LOCATION_DESC reply(const char* name, const char* ip, int port, const char* uid, const char* mac,
                           int channels = 4) {
  DEVICE_LOCATION_DESC r{};
  // snprintf cuts long text and terminates it, so replies from here are well formed. Tests that
  // need a broken field overwrite it afterwards.
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::snprintf(r.ip, sizeof r.ip, "%s", ip);
  r.port = port;
  std::snprintf(r.uid, sizeof r.uid, "%s", uid);
  std::snprintf(r.mac, sizeof r.mac, "%s", mac);
  r.channelCount = channels;
  return r;
}

class AutoAddServices : public QXModelServices {
 public:
  // Reads the flag on each call, so a test can switch auto-add off after installing the object.
  bool isAutoAddDevice() const override { return on; }
  QString usernameForAutoAdd() const override { return "admin"; }
  // A distinctive value, so that a search of the log or the saved file can tell whether it leaked.
  QString passwordForAutoAdd() const override { return "auto-pw-31"; }
  bool on = true;
};

class LanMatch : public ModelFixture {
 protected:
  // Installed services outlive the fixture object, so without this reset a later test could start
  // with auto-add on.
  void TearDown() override {
    QXModelServices::install(nullptr);
    ModelFixture::TearDown();
  }
  QXDevicePtr listed(int type, const char* uid, const char* mac, const char* host, const char* port) {
    auto d = QXDevice::create();
    d->setConnectType(type);
    d->setUid(uid);
    d->setMac(mac);
    d->setHost(host);
    d->setPort(port);
    QXDeviceManager::shared().addDevice(d);
    return d;
  }
  // Skips the network and the search callback. The callback is what terminates the fields, so a
  // reply passed here must already be terminated.
  void found(const DEVICE_LOCATION_DESC& r) {
    DeviceConnectionHelper::sharedInstance().deviceSearchHelperDidFoundDevice(&DeviceSearchHelper::sharedInstance(), &r);
  }
  // A missing file and an empty one both give an empty array, so "not empty" means that something
  // was saved.
  QByteArray file() const {
    QFile f(QXDeviceManager::shared().userDevicesMessageFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(LanMatch, RepliesMarkDevicesLocalButNeverMoveTheirLogin) {
  // The fields before r describe the listed device, r is the reply, and the rest is what the
  // device must look like afterwards. written tells whether the reply caused a save.
  struct Case {
    const char* what;
    int type;
    const char *uid, *mac, *host, *port;
    DEVICE_LOCATION_DESC r;
    bool local;
    const char *uidAfter, *macAfter, *hostAfter, *portAfter;
    int typeAfter;
    bool written;
  };
  const Case cases[] = {
      {"R1 by UID, logs in by UID", 1, "U1", "aa", "old", "1", reply("n", "10.0.0.9", 7000, "U1", "bb"), true, "U1",
       "aa", "10.0.0.9", "7000", 1, false},
      {"R1 other UID: passed over", 1, "U1", "aa", "old", "1", reply("n", "10.0.0.9", 7000, "U2", "aa"), false, "U1",
       "aa", "old", "1", 1, false},
      {"R2 sets the MAC", 1, "U2", "", "old", "1", reply("n", "10.0.0.8", 7001, "U2", "cc"), true, "U2", "cc",
       "10.0.0.8", "7001", 1, true},
      {"R2 of an address device keeps its host", 0, "U3", "", "cam.lan", "6000",
       reply("n", "10.6.6.6", 6000, "U3", "dd"), true, "U3", "dd", "cam.lan", "6000", 0, true},
      {"R3 takes no UID and no host", 0, "", "ee", "cam2", "6000", reply("n", "10.6.6.7", 6000, "EVIL", "ee"), true, "",
       "ee", "cam2", "6000", 0, false},
      {"R4 takes the MAC, not the UID", 0, "", "", "10.0.0.5", "6000", reply("n", "10.0.0.5", 6000, "EVIL", "ff"),
       true, "", "ff", "10.0.0.5", "6000", 0, true},
      {"R4 other port: passed over", 0, "", "", "10.0.0.5", "6000", reply("n", "10.0.0.5", 6001, "EVIL", "ff"), false,
       "", "", "10.0.0.5", "6000", 0, false},
      {"matching is case-sensitive", 1, "u1", "", "h", "1", reply("n", "10.0.0.9", 1, "U1", ""), false, "u1", "", "h",
       "1", 1, false},
  };
  QXModelServices::install(std::make_shared<AutoAddServices>());
  // The cast relies on the install just above. Auto-add must be off, or the rows that match
  // nothing would add a second device and break the count at the end of the loop.
  static_cast<AutoAddServices&>(QXModelServices::current()).on = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QXDeviceManager::shared().removeAllDevices();
    auto d = listed(c.type, c.uid, c.mac, c.host, c.port);
    // Removed after the device is listed, so anything found in the file later was written because
    // of the reply.
    QFile::remove(QXDeviceManager::shared().userDevicesMessageFilePath());
    found(c.r);
    EXPECT_EQ(d->isLocal(), c.local);
    EXPECT_EQ(d->uid(), c.uidAfter);
    EXPECT_EQ(d->mac(), c.macAfter);
    EXPECT_EQ(d->host(), c.hostAfter);
    EXPECT_EQ(d->port(), c.portAfter);
    EXPECT_EQ(d->connectType(), c.typeAfter);
    EXPECT_EQ(!file().isEmpty(), c.written);
    EXPECT_EQ(QXDeviceManager::shared().allDevices().size(), 1u);  // auto-add is off
  }
}

TEST_F(LanMatch, UndecodableRepliesAreDropped) {
  auto services = std::make_shared<AutoAddServices>();
  QXModelServices::install(services);
  // Auto-add is on and the UID is new, so only the undecodable name keeps this reply from being
  // added.
  DEVICE_LOCATION_DESC r = reply("x", "10.0.0.1", 1, "NEW", "");
  r.name[0] = '\x81';  // a GB18030 lead byte with nothing after it
  r.name[1] = '\0';
  found(r);
  DEVICE_LOCATION_DESC unterminated = reply("y", "10.0.0.2", 1, "NEW2", "");
  std::memset(unterminated.ip, '1', sizeof unterminated.ip);  // no terminator in the field
  // Through the plain callback, which terminates every field inside it.
  DeviceSearchHelper::sharedInstance().addDeviceSearchHandler(
      std::shared_ptr<DeviceSearchDelegate>(&DeviceConnectionHelper::sharedInstance(), [](DeviceSearchDelegate*) {}));
  // The second argument is the helper whose handlers get the reply, which is why the connection
  // helper was registered with it first.
  searchResultCallback(&unterminated, &DeviceSearchHelper::sharedInstance());
  // The handler was registered with a deleter that does nothing, because the singleton is not
  // owned here. Left registered, it would go on receiving replies in later tests.
  DeviceSearchHelper::sharedInstance().removeDeviceSearchHandler(&DeviceConnectionHelper::sharedInstance());
  auto all = QXDeviceManager::shared().allDevices();
  // One device means that the first reply was dropped and the second accepted. Its host field was
  // filled to the last byte, and the terminator took one, leaving 255 characters.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->host().size(), 255);
}

TEST_F(LanMatch, AutoAddIsOffByDefault) {
  // With nothing installed, the default services apply. The reply below has a new MAC and address,
  // so only the default setting keeps it out of the list.
  QXModelServices::install(nullptr);
  EXPECT_FALSE(QXModelServices::current().isAutoAddDevice());
  found(reply("Cam", "10.0.0.1", 6000, "", "11"));
  EXPECT_TRUE(QXDeviceManager::shared().allDevices().empty());
}

TEST_F(LanMatch, AutoAddNamesUniquelySkipsKnownHostsAndIsBoundedPerSearch) {
  QXModelServices::install(std::make_shared<AutoAddServices>());
  // Takes "Camera" and, with the next line, "Camera (1)", so the first free name for a reply
  // called "Camera" is "Camera (2)".
  listed(1, "", "", "h1", "1")->setName("Camera");
  listed(1, "", "", "h2", "2")->setName("Camera (1)");
  NotificationLog added({QXNotification::DevicesWindowDidAddNewDevice});
  // Created before the first reply, so it covers every automatic add that the password check below
  // is about.
  CapturedLog log;
  // The bound counts per search and the helper is shared, so a new round keeps adds from earlier
  // tests out of the count.
  DeviceConnectionHelper::sharedInstance().newSearchRound();
  found(reply("Camera", "10.0.0.1", 6000, "UID-NEW", "01", 2));
  auto d = QXDeviceManager::shared().allDevices().back();
  EXPECT_EQ(d->name(), "Camera (2)");
  EXPECT_EQ(d->uid(), "UID-NEW");
  // The reply carried a UID, so the new device logs in by UID, which is type 1.
  EXPECT_EQ(d->connectType(), 1);
  EXPECT_EQ(d->pass(), "auto-pw-31");
  EXPECT_EQ(d->channelCount(), 2);
  ASSERT_EQ(added.all().size(), 1u);
  EXPECT_EQ(added.all()[0].userInfo.value(QXNotification::KeyDeviceIdentify).toString(), d->identify());
  EXPECT_TRUE(added.all()[0].userInfo.value(QXNotification::KeyDeviceAdd).toBool());
  // The same MAC under another address: already known.
  found(reply("Other", "10.0.0.2", 6000, "", "01"));
  // Two listed by hand and one added; the reply with the known MAC added nothing.
  EXPECT_EQ(QXDeviceManager::shared().allDevices().size(), 3u);
  // A flood of new MACs adds no more than the bound.
  for (int i = 0; i < 40; ++i) found(reply("Flood", "10.0.1.1", 6000 + i, "", QString("m%1").arg(i).toUtf8()));
  // The 2 are the devices listed by hand. "Camera (2)" was added in the same round and counts
  // towards the bound, so the flood can only fill what is left of it.
  EXPECT_EQ(QXDeviceManager::shared().allDevices().size(), 2u + DeviceConnectionHelper::kMaxAutoAddPerSearch);
  EXPECT_EQ(log.text().find("auto-pw-31"), std::string::npos) << log.text();
  EXPECT_FALSE(file().contains("auto-pw-31"));
}

TEST_F(LanMatch, RepliesFromTheResponderReachHandlersAndAutoAddThroughTheTimer) {
  auto clock = std::make_shared<ManualTimerSource>();
  // Set before the helper starts its timer, so that later ticks come only from advance() and not
  // from real time.
  TimerSource::setCurrent(clock);
  QXModelServices::install(std::make_shared<AutoAddServices>());
  DeviceConnectionHelper& helper = DeviceConnectionHelper::sharedInstance();
  helper.start();

  // Replies can arrive on another thread, so the names are guarded by a mutex and the test waits
  // on the condition, for at most 5 seconds.
  class Collect : public DeviceSearchDelegate {
   public:
    void deviceSearchHelperDidFoundDevice(DeviceSearchHelper*, const DEVICE_LOCATION_DESC* f) override {
      std::lock_guard<std::mutex> lock(m);
      names.push_back(f->name);
      cv.notify_all();
    }
    bool waitFor(size_t n) {
      std::unique_lock<std::mutex> lock(m);
      return cv.wait_for(lock, 5s, [&] { return names.size() >= n; });
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> names;
  };
  auto collect = std::make_shared<Collect>();
  DeviceSearchHelper::sharedInstance().addDeviceSearchHandler(collect);
  DeviceSearchHelper::sharedInstance().addDeviceSearchHandler(collect);  // held once
  // Stays registered throughout. Once the other handler is removed, this one tells the test when
  // the second search has been answered.
  auto stays = std::make_shared<Collect>();
  DeviceSearchHelper::sharedInstance().addDeviceSearchHandler(stays);

  // A listed device the responder also answers for, and an unknown one.
  // Both log in by address to closed ports of 127.0.0.1, which fail at once.
  auto known = listed(0, "", "", "127.0.0.1", "1");
  qxsim::SimLanDevice a, b;
  a.name = "Known";
  a.uid = "";
  a.port = 1;
  b.name = "Porch";
  b.uid = "";
  b.port = 2;
  // Sets the last MAC byte, which gives the expected "02:00:00:00:00:09".
  b.mac[5] = 9;
  b.channelCount = 1;
  lanResponder().setDevices({a, b});
  NotificationLog added({QXNotification::DevicesWindowDidAddNewDevice});

  helper.startConnectionTimerWithTimeInterval(15, true);  // ticks at once: a search
  ASSERT_TRUE(collect->waitFor(2));
  // Waited for separately, because the collector hearing both replies does not prove that the
  // auto-add has finished.
  ASSERT_TRUE(added.waitFor([](const auto& v) { return !v.empty(); }));
  EXPECT_TRUE(known->isLocal());
  auto all = QXDeviceManager::shared().allDevices();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1]->name(), "Porch");
  EXPECT_EQ(all[1]->mac(), "02:00:00:00:00:09");
  EXPECT_EQ(all[1]->channelCount(), 1);
  // Two replies and two names, although the collector was registered twice.
  EXPECT_EQ(collect->names.size(), 2u);

  // A removed handler hears nothing of the next search.
  DeviceSearchHelper::sharedInstance().removeDeviceSearchHandler(collect.get());
  // Moves the clock by one full interval, which fires the repeating timer and starts the second
  // search.
  clock->advance(15);
  // Two replies from the first search and two from the second make 4. Without this wait, the later
  // check on the removed handler could pass before any reply had come.
  ASSERT_TRUE(stays->waitFor(4));  // the second search's replies
  DeviceSearchHelper::sharedInstance().stopDeviceSearch();
  lanResponder().setDevices({});
  helper.stop();
  TimerSource::setCurrent(nullptr);
  // Lets login work already queued for the devices finish before the test ends.
  for (const auto& d : QXDeviceManager::shared().allDevices()) d->deviceRequestQueue().sync([] {});
  EXPECT_EQ(collect->names.size(), 2u);
  DeviceSearchHelper::sharedInstance().removeDeviceSearchHandler(stays.get());
}

}  // namespace
