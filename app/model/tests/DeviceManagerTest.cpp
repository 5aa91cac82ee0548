// The registry and the device file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "HeldSecretStore.h"
#include "ModelTestSupport.h"
#include "QXDeviceFile.h"
#include "QXNotifications.h"

namespace {

using namespace modeltest;

// The secret service, counted; can be told to refuse.
class CountingStore : public SecretStore {
 public:
  bool store(const std::string& account, const std::string& secret) override {
    ++stores;
    if (refuse) return false;
    return real.store(account, secret);
  }
  std::optional<std::string> lookup(const std::string& account) override { return real.lookup(account); }
  bool remove(const std::string& account) override { return real.remove(account); }
  LibsecretStore real;
  int stores = 0;
  bool refuse = false;
};

// Keeps nothing; for the writer child, which must not fill the keyring.
class NullStore : public SecretStore {
 public:
  bool store(const std::string&, const std::string&) override { return true; }
  std::optional<std::string> lookup(const std::string&) override { return std::nullopt; }
  bool remove(const std::string&) override { return true; }
};

class DeviceManager : public ModelFixture {
 protected:
  void SetUp() override {
    ModelFixture::SetUp();
    store = std::make_shared<CountingStore>();
    QXDeviceManager::shared().setSecretStore(store);
  }
  QString filePath() const { return QXDeviceManager::shared().userDevicesMessageFilePath(); }
  QByteArray fileBytes() const {
    QFile f(filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Forget everything in memory, then load the file again.
  bool reload() {
    QXDeviceManager::shared().removeAllDevices();
    return QXDeviceManager::shared().initAllUserDevices();
  }
  QXDevicePtr addIpDevice(const QString& name, const QString& pass, int channels) {
    auto d = QXDevice::create();
    d->setName(name);
    d->setConnectType(0);
    d->setHost("127.0.0.1");
    d->setPort("6000");
    d->setPass(pass);
    QXDeviceManager::shared().addDevice(d);
    d->resetChannelsNumber(channels);
    QXDeviceManager::shared().waitForSecretRequests();
    return d;
  }
  std::shared_ptr<CountingStore> store;
};

TEST_F(DeviceManager, TheFileRoundTripsWithoutPasswordsAndKeepsVirtualChannelsThatExist) {
  QXDeviceManager& m = QXDeviceManager::shared();
  auto a = addIpDevice("Hall", "pw-hall-1", 4);
  auto b = addIpDevice("Yard", "pw-yard-2", 2);
  a->setUid("uid-a");
  a->channelAt(0)->setUsedInLive(true);
  a->channelAt(2)->setUsedInLive(true);
  b->channelAt(1)->setUsedInLive(true);
  b->channelAt(1)->setStreamType(2);
  auto v = std::make_shared<QXVirtualDevice>();
  v->setName("Mixed");
  v->setChannels({a->channelAt(3), b->channelAt(1)});
  ASSERT_TRUE(m.addVirtualDevice(v));
  m.resetLiveChannelsIndex();
  EXPECT_EQ(a->channelAt(0)->liveIndex(), 0);
  EXPECT_EQ(a->channelAt(2)->liveIndex(), 1);
  EXPECT_EQ(b->channelAt(1)->liveIndex(), 2);
  EXPECT_EQ(a->channelAt(1)->liveIndex(), -1);
  ASSERT_TRUE(m.writeUserDevicesMessageToFile());
  EXPECT_EQ(m.sortArray().front(), v->identify());  // virtual devices go first

  const QByteArray bytes = fileBytes();
  EXPECT_FALSE(bytes.contains("pw-hall-1"));
  EXPECT_FALSE(bytes.contains("\"Pass\""));

  // The yard recorder now reports one channel: the virtual device loses channel 1.
  {
    QJsonObject root = QJsonDocument::fromJson(bytes).object();
    QJsonObject devices = root["Devices"].toObject();
    QJsonObject yard = devices[b->identify()].toObject();
    QJsonArray chans = yard["Channels"].toArray();
    chans.removeAt(1);
    yard["Channels"] = chans;
    devices[b->identify()] = yard;
    root["Devices"] = devices;
    QFile f(filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(root).toJson());
  }
  ASSERT_TRUE(reload()) << m.lastLoadError().toStdString();
  auto a2 = m.deviceWithIdentify(a->identify());
  auto b2 = m.deviceWithIdentify(b->identify());
  ASSERT_TRUE(a2 && b2);
  EXPECT_NE(a2, a);
  EXPECT_EQ(a2->name(), "Hall");
  EXPECT_EQ(a2->uid(), "uid-a");
  // From the secret store, on each device's queue ahead of its login.
  a2->deviceRequestQueue().sync([] {});
  b2->deviceRequestQueue().sync([] {});
  EXPECT_EQ(a2->pass(), "pw-hall-1");
  EXPECT_EQ(b2->pass(), "pw-yard-2");
  EXPECT_EQ(a2->channelCount(), 4);
  EXPECT_EQ(b2->channelCount(), 1);
  EXPECT_EQ(a2->pushHandle(), -1);
  EXPECT_EQ(a2->channelAt(2)->liveIndex(), 1);
  auto v2 = m.virtualDeviceWithIdentify(v->identify());
  ASSERT_TRUE(v2);
  ASSERT_EQ(v2->channels().size(), 1u);
  EXPECT_EQ(v2->channels()[0], a2->channelAt(3));  // the device's own channel object
  std::vector<QString> order;
  for (const auto& d : m.allDevices()) order.push_back(d->name());
  EXPECT_EQ(order, (std::vector<QString>{"Hall", "Yard"}));
}

TEST_F(DeviceManager, AnOldFilesPassMovesIntoTheStoreAndLeavesTheFileAfterwards) {
  auto a = addIpDevice("Old", "", 1);
  QJsonObject root = QJsonDocument::fromJson(fileBytes()).object();
  QJsonObject devices = root["Devices"].toObject();
  QJsonObject old = devices[a->identify()].toObject();
  old["Pass"] = "legacy-pw-77";
  old.remove("UID");
  old.remove("DeviceType");
  old.remove("PushHandle");
  devices[a->identify()] = old;
  root["Devices"] = devices;
  auto writeRoot = [&] {
    QFile f(filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(root).toJson());
  };
  writeRoot();
  CapturedLog log;

  // A store that refuses keeps the password where it was.
  store->refuse = true;
  ASSERT_TRUE(reload());
  QXDeviceManager::shared().waitForSecretRequests();
  EXPECT_EQ(QXDeviceManager::shared().deviceWithIdentify(a->identify())->pass(), "legacy-pw-77");
  EXPECT_TRUE(fileBytes().contains("legacy-pw-77"));

  store->refuse = false;
  writeRoot();
  ASSERT_TRUE(reload());
  // The store runs on its own queue; the write it schedules drops the copy.
  QXDeviceManager::shared().waitForSecretRequests();
  auto d = QXDeviceManager::shared().deviceWithIdentify(a->identify());
  EXPECT_EQ(d->pass(), "legacy-pw-77");
  EXPECT_EQ(d->uid(), "127.0.0.1");  // no "UID": the host
  EXPECT_EQ(d->deviceType(), 1);
  EXPECT_EQ(d->pushHandle(), -1);
  EXPECT_FALSE(fileBytes().contains("legacy-pw-77"));
  EXPECT_FALSE(fileBytes().contains("\"Pass\""));
  EXPECT_EQ(store->real.lookup(a->identify().toStdString()).value_or("-"), "legacy-pw-77");
  EXPECT_EQ(log.text().find("legacy-pw-77"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("moved into the secret store"), std::string::npos);
}

TEST_F(DeviceManager, PasswordsAreLookedUpOnEachDevicesQueueNotByTheLoad) {
  auto a = addIpDevice("A", "one", 1);
  auto b = addIpDevice("B", "two", 1);
  auto held = std::make_shared<HeldSecretStore>();
  for (const QXDevicePtr& d : {a, b}) held->entries[d->identify().toStdString()] = "pw-" + d->identify().toStdString().substr(0, 4);
  // The adds' own stores go to the store they were made for.
  QXDeviceManager::shared().waitForSecretRequests();
  // Whether each look-up runs on the queue of the device it is for.
  std::atomic<bool> onOwnQueue{true};
  held->onAsk = [&](const std::string& account) {
    const QXDevicePtr d = QXDeviceManager::shared().deviceWithIdentify(QString::fromStdString(account));
    if (!d || !d->deviceRequestQueue().isCurrent()) onOwnQueue = false;
  };
  QXDeviceManager::shared().setSecretStore(held);
  // The load returns while the keyring still holds both answers.
  ASSERT_TRUE(reload());
  const QXDevicePtr a2 = QXDeviceManager::shared().deviceWithIdentify(a->identify());
  const QXDevicePtr b2 = QXDeviceManager::shared().deviceWithIdentify(b->identify());
  ASSERT_TRUE(a2 && b2);
  ASSERT_TRUE(held->waitAsked(2, std::chrono::seconds(5)));
  EXPECT_EQ(a2->pass(), "");
  // Work queued for a device after the load, its login, runs after its look-up.
  bool loginSawPassword = false;
  a2->deviceRequestQueue().async([&] { loginSawPassword = !a2->pass().isEmpty(); });
  held->release();
  a2->deviceRequestQueue().sync([] {});
  b2->deviceRequestQueue().sync([] {});
  EXPECT_TRUE(loginSawPassword);
  EXPECT_TRUE(onOwnQueue);
  EXPECT_EQ(a2->pass(), QString::fromStdString("pw-" + a->identify().toStdString().substr(0, 4)));
  EXPECT_EQ(a2->storedPass(), a2->pass());
  QXDeviceManager::shared().setSecretStore(store);
}

// A write of the list while the keyring still looks the passwords up (it
// may be waiting for its user to unlock it) stores nothing: the devices
// have no password yet, and storing that would wipe the keyring's.
TEST_F(DeviceManager, AWriteDuringThePasswordLookUpsLeavesTheKeyringAlone) {
  auto a = addIpDevice("A", "one", 1);
  QXDeviceManager::shared().waitForSecretRequests();
  auto held = std::make_shared<HeldSecretStore>();
  held->holdStores = false;
  const std::string account = a->identify().toStdString();
  held->entries[account] = "pw-kept";
  QXDeviceManager::shared().setSecretStore(held);
  ASSERT_TRUE(reload());
  ASSERT_TRUE(held->waitAsked(1, std::chrono::seconds(5)));
  ASSERT_TRUE(QXDeviceManager::shared().writeUserDevicesMessageToFile());
  QXDeviceManager::shared().waitForSecretRequests();
  held->release();
  const QXDevicePtr a2 = QXDeviceManager::shared().deviceWithIdentify(a->identify());
  ASSERT_TRUE(a2);
  a2->deviceRequestQueue().sync([] {});
  {
    std::lock_guard<std::mutex> lock(held->mutex);
    EXPECT_EQ(held->entries[account], "pw-kept");
  }
  EXPECT_EQ(a2->pass(), "pw-kept");
  EXPECT_EQ(a2->storedPass(), a2->pass());
  QXDeviceManager::shared().setSecretStore(store);
}

TEST_F(DeviceManager, PasswordsAreStoredOnlyWhenTheyChangedAndCopiesNeverWriteThrough) {
  auto a = addIpDevice("A", "one", 2);
  auto b = addIpDevice("B", "two", 2);
  QXDeviceManager::shared().waitForSecretRequests();
  const int after = store->stores;
  QXDeviceManager::shared().writeUserDevicesMessageToFile();
  a->resetChannelsNumber(3);  // writes the file again
  QXDeviceManager::shared().waitForSecretRequests();
  EXPECT_EQ(store->stores, after);

  auto copy = QXDevice::deviceWithDevice(a.get());
  EXPECT_EQ(copy->identify(), a->identify());
  copy->setPass("edited");
  copy->setName("Edited");
  copy->resetChannelsNumber(1);
  QXDeviceManager::shared().waitForScheduledWrites();
  QXDeviceManager::shared().writeUserDevicesMessageToFile();
  QXDeviceManager::shared().waitForSecretRequests();
  EXPECT_EQ(a->pass(), "one");
  EXPECT_EQ(a->channelCount(), 3);
  EXPECT_EQ(store->real.lookup(a->identify().toStdString()).value_or("-"), "one");
  EXPECT_EQ(store->stores, after);
  EXPECT_EQ(copy->channelAt(0)->device(), copy);

  ASSERT_TRUE(QXDeviceManager::shared().improveDevice(a, copy.get()));
  QXDeviceManager::shared().waitForSecretRequests();
  EXPECT_EQ(a->name(), "Edited");
  EXPECT_EQ(a->channelCount(), 1);
  EXPECT_EQ(store->stores, after + 1);
  EXPECT_EQ(store->real.lookup(a->identify().toStdString()).value_or("-"), "edited");
  (void)b;
}

// Every login reports the device's records again: the file is rewritten only
// when what it keeps of them changed (its type, alarm and push support).
TEST_F(DeviceManager, RecordsOfALoginRewriteTheFileOnlyWhenWhatItKeepsChanged) {
  QXDeviceManager& m = QXDeviceManager::shared();
  auto d = addIpDevice("Gate", "pw", 2);
  m.waitForScheduledWrites();
  auto fileId = [&] {
    struct stat st {};
    return ::stat(filePath().toLocal8Bit().constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  auto filed = [&] { return QJsonDocument::fromJson(fileBytes()).object()["Devices"].toObject()[d->identify()].toObject(); };
  tagQX_DEVICE_INFO info = d->deviceInfo();
  tagQX_ABILITY_INFO ability = d->abilityInfo();

  struct Step {
    const char* what;
    std::function<void()> change;
    bool rewritten;
  };
  // As the ability answer's handler does.
  auto setAbility = [&] {
    if (d->setAbilityInfo(&ability)) m.scheduleWriteUserDevicesMessageToFile();
  };
  const Step steps[] = {
      {"the same device record", [&] { d->setDeviceInfo(&info); }, false},
      {"a new serial number, which the file does not keep", [&] {
         std::snprintf(info.cSerialNumber, sizeof info.cSerialNumber, "SN-NEW");
         d->setDeviceInfo(&info);
       }, false},
      {"another type", [&] {
         info.eType = 5;
         d->setDeviceInfo(&info);
       }, true},
      {"the same ability record", setAbility, false},
      {"push support in the ability record", [&] {
         ability.iPushAlarm = 1;
         setAbility();
       }, true},
      {"RF alarms in the device record", [&] {
         info.iRfAlarmAbility = 1;
         d->setDeviceInfo(&info);
       }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const ino_t before = fileId();
    ASSERT_NE(before, ino_t(0));
    step.change();
    m.waitForScheduledWrites();
    EXPECT_EQ(fileId() != before, step.rewritten);
  }
  const QJsonObject o = filed();
  EXPECT_EQ(o["DeviceType"].toInt(), 5);
  EXPECT_TRUE(o["SupportRF"].toBool());
  EXPECT_TRUE(o["SupportPush"].toBool());
}

TEST_F(DeviceManager, ADamagedOrForeignFileIsKeptAsABackupAndNeverReplacedByAnEmptyList) {
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"truncated", QByteArray("{\"Format\": \"Tessarin device list\", \"Version\": 1, \"Dev")},
      {"foreign", QByteArray("{\"Devices\": {}}")},
      {"newer", QByteArray("{\"Format\": \"Tessarin device list\", \"Version\": 9}")},
      {"binary", QByteArray("bplist00\x01\x02\x03", 11)},
      {"bad entry", QByteArray("{\"Format\": \"Tessarin device list\", \"Version\": 1, \"Devices\": {\"X\": 5}}")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(folder()).removeRecursively();
    QDir().mkpath(folder());
    {
      QFile f(filePath());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.bytes);
    }
    EXPECT_FALSE(reload());
    EXPECT_TRUE(QXDeviceManager::shared().lastLoadError().contains("could not be read"));
    EXPECT_TRUE(QXDeviceManager::shared().allDevices().empty());
    QFile backup(filePath() + ".damaged");
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), c.bytes);
    // The next change writes a new list; the backup stays.
    addIpDevice("New", "x", 1);
    EXPECT_TRUE(QFile::exists(filePath() + ".damaged"));
  }
}

// One flipped byte in one entry costs that entry only: the others load, the
// file as it was is kept beside the list, and the lost entry is named.
TEST_F(DeviceManager, AListWithOneBadEntryKeepsTheOthers) {
  std::vector<QXDevicePtr> ds;
  for (const char* name : {"Hall", "Yard", "Gate"}) ds.push_back(addIpDevice(name, "", 2));
  std::sort(ds.begin(), ds.end(), [](const QXDevicePtr& a, const QXDevicePtr& b) { return a->identify() < b->identify(); });
  const QXDevicePtr last = ds.back();  // the file holds the entries by identify
  const QByteArray good = fileBytes();
  const qsizetype entry = good.indexOf("\"" + last->identify().toUtf8() + "\": {");
  ASSERT_GT(entry, 0);
  struct Case {
    const char* what;
    QByteArray from, to;  // the first occurrence within the last entry
    bool named;           // the entry still tells its name
  };
  const Case cases[] = {
      {"a value", "\"QXDevice\"", "\"QXDevicf\"", true},
      {"the syntax", "\"Host\"", "xHost\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray bad = good;
    const qsizetype at = bad.indexOf(c.from, entry);
    ASSERT_GT(at, entry);
    bad.replace(at, c.from.size(), c.to);
    QFile::remove(filePath() + ".damaged");
    {
      QFile f(filePath());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(bad);
    }
    EXPECT_FALSE(reload());
    QStringList names;
    for (const auto& d : QXDeviceManager::shared().allDevices()) names << d->name();
    names.sort();
    QStringList expected;
    for (size_t i = 0; i + 1 < ds.size(); ++i) expected << ds[i]->name();
    expected.sort();
    EXPECT_EQ(names, expected);
    const QString copy = QXDeviceManager::shared().damagedCopyPath();
    EXPECT_EQ(copy, filePath() + ".damaged");
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bad);
    if (c.named) {
      ASSERT_EQ(QXDeviceManager::shared().unreadDevices().size(), 1);
      EXPECT_TRUE(QXDeviceManager::shared().unreadDevices()[0].contains(last->name()));
      EXPECT_TRUE(QXDeviceManager::shared().lastLoadError().contains(last->name()));
    }
    EXPECT_TRUE(QXDeviceManager::shared().lastLoadError().contains(copy));
    // The next write keeps the devices that were read; the copy stays.
    ASSERT_TRUE(QXDeviceManager::shared().writeUserDevicesMessageToFile());
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(reload());
    EXPECT_EQ(QXDeviceManager::shared().allDevices().size(), ds.size() - 1);
    // Back to the whole list for the next case.
    QFile f(filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(good);
  }
}

// A list the program may not read is not damaged: it stays where and as it
// is, nothing is written over it, and the reason is given.
TEST_F(DeviceManager, AnUnreadableListIsLeftAsItIs) {
  addIpDevice("Hall", "", 1);
  const QByteArray good = fileBytes();
  ASSERT_FALSE(good.isEmpty());
  // A folder anyone may write in, so that only the file's own mode stops us.
  ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0777), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(filePath()).constData(), 0), 0);
  // Root reads whatever the mode: the load runs as another user.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    QXDeviceManager& m = QXDeviceManager::shared();
    m.setSecretStore(std::make_shared<NullStore>());
    m.removeAllDevices();
    if (m.initAllUserDevices()) _exit(11);
    if (!m.lastLoadError().contains("Permission denied")) _exit(12);
    if (!m.damagedCopyPath().isEmpty()) _exit(13);
    // A change in the run writes nothing over the file.
    auto d = QXDevice::create();
    d->setName("Other");
    m.addDevice(d);
    if (m.writeUserDevicesMessageToFile()) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::chmod(QFile::encodeName(filePath()).constData(), 0600);
  EXPECT_EQ(fileBytes(), good);
  EXPECT_FALSE(QFile::exists(filePath() + ".damaged"));
}

TEST_F(DeviceManager, OrderIsStableWithMissingIdentifiesLast) {
  QXDeviceManager& m = QXDeviceManager::shared();
  std::vector<QXDevicePtr> ds;
  for (int i = 0; i < 6; ++i) ds.push_back(addIpDevice(QString("D%1").arg(i), "", 0));
  EXPECT_TRUE(m.addDevice(ds[0]));  // again: one entry, one place
  EXPECT_EQ(m.sortArray().size(), 6);
  // An order naming only some of them (a file edited by hand).
  QJsonObject root = QJsonDocument::fromJson(fileBytes()).object();
  root["SortArray"] = QJsonArray{ds[4]->identify(), ds[1]->identify(), "gone"};
  {
    QFile f(filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(root).toJson());
  }
  ASSERT_TRUE(reload());
  auto all = m.allDevices();
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0]->identify(), ds[4]->identify());
  EXPECT_EQ(all[1]->identify(), ds[1]->identify());
  auto again = m.allDevices();
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], again[i]);
}

// The list rows read one by one: shared while nothing changes, made anew
// (in the new order) after every change, never changed under a holder.
TEST_F(DeviceManager, TheSortedListIsSharedUntilTheRegistryOrItsOrderChanges) {
  QXDeviceManager& m = QXDeviceManager::shared();
  auto names = [](const QXDeviceManager::DeviceList& list) {
    QStringList out;
    for (const auto& d : *list) out << d->name();
    return out;
  };
  const QXDevicePtr a = addIpDevice("A", "", 0), b = addIpDevice("B", "", 0);
  const QXDeviceManager::DeviceList first = m.sortedDevices();
  EXPECT_EQ(m.sortedDevices(), first);
  const uint64_t generation = m.devicesGeneration();

  // Each change: the list and the generation move on; the old list stays.
  struct Change {
    const char* what;
    std::function<void()> change;
    QStringList expected;
  };
  QXDevicePtr c;
  auto virtualDevice = std::make_shared<QXVirtualDevice>();
  const std::vector<Change> changes = {
      {"add", [&] { c = addIpDevice("C", "", 0); }, {"A", "B", "C"}},
      {"add a virtual device in front", [&] { m.addVirtualDevice(virtualDevice); }, {"A", "B", "C"}},
      {"delete", [&] { m.deleteDevice(a); }, {"B", "C"}},
      {"delete by identify", [&] { m.deleteDeviceWithIdentify(c->identify()); }, {"B"}},
      {"load the file again",
       [&] {
         ASSERT_TRUE(reload());
         // The password look-ups on the loaded devices' queues end here,
         // so no queue is left to end its own thread.
         for (const auto& d : *m.sortedDevices()) d->deviceRequestQueue().sync([] {});
       },
       {"B"}},
      {"forget everything", [&] { m.removeAllDevices(); }, {}},
  };
  QXDeviceManager::DeviceList before = first;
  uint64_t generationBefore = generation;
  for (const Change& step : changes) {
    SCOPED_TRACE(step.what);
    step.change();
    const QXDeviceManager::DeviceList now = m.sortedDevices();
    EXPECT_NE(now, before);
    EXPECT_GT(m.devicesGeneration(), generationBefore);
    EXPECT_EQ(names(now), step.expected);
    std::vector<QXDevicePtr> copy = m.allDevices();
    EXPECT_EQ(copy, *now);
    before = now;
    generationBefore = m.devicesGeneration();
  }
  EXPECT_EQ(names(first), (QStringList{"A", "B"}));
  // What the removals queued on the devices (their closes) has run.
  for (const auto& d : {a, b, c}) d->deviceRequestQueue().sync([] {});
}

TEST_F(DeviceManager, RemovalObserversMayUseTheManagerFromAnotherThread) {
  auto a = addIpDevice("A", "", 1);
  std::vector<QString> seen;
  NotificationObservation will(QXNotification::DeviceWillBeRemoved, &QXDeviceManager::shared(), [&](const Notification&) {
    // Waits for a thread that needs the manager: no deadlock, the lock is not held.
    std::thread t([&] { seen.push_back(QString::number(QXDeviceManager::shared().allDevices().size())); });
    t.join();
  });
  NotificationObservation did(QXNotification::DeviceDidBeRemoved, &QXDeviceManager::shared(), [&](const Notification&) {
    std::thread t([&] {
      seen.push_back(QString::number(QXDeviceManager::shared().allDevices().size()));
      seen.push_back(QString::fromUtf8(fileBytes()).contains(a->identify()) ? "in file" : "not in file");
    });
    t.join();
  });
  ASSERT_TRUE(QXDeviceManager::shared().deleteDevice(a));
  EXPECT_EQ(seen, (std::vector<QString>{"1", "0", "not in file"}));
}

// The child half of the next test: writes the list over and over until killed.
TEST(DeviceFileWriterChild, WritesUntilKilled) {
  const char* folder = std::getenv("TESSARIN_WRITER_CHILD");
  if (folder == nullptr) GTEST_SKIP() << "runs only as the writer child";
  QXDeviceManager& m = QXDeviceManager::shared();
  m.setUserDevicesMessageFolderPath(folder);
  m.setSecretStore(std::make_shared<NullStore>());
  for (int i = 0; i < 40; ++i) {
    auto d = QXDevice::create();
    d->setName(QString("Device %1 ").arg(i) + QString(4000, 'x'));
    m.addDevice(d);
  }
  if (::write(STDOUT_FILENO, "ready\n", 6) != 6) return;
  for (;;) m.writeUserDevicesMessageToFile();
}

TEST_F(DeviceManager, AWriterKilledMidWriteLeavesALoadableFile) {
  addIpDevice("Before", "", 1);
  const QByteArray before = fileBytes();
  for (int round = 0; round < 5; ++round) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::setenv("TESSARIN_WRITER_CHILD", folder().toUtf8().constData(), 1);
      char self[4096];
      const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
      self[n > 0 ? n : 0] = '\0';
      ::execl(self, self, "--gtest_filter=DeviceFileWriterChild.WritesUntilKilled", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // Wait until the child writes in a loop, then let it run a varying while.
    std::string got;
    char buf[256];
    while (got.find("ready") == std::string::npos) {
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, size_t(n));
    }
    ASSERT_NE(got.find("ready"), std::string::npos);
    struct timespec pause {0, 3000000L * (round + 1)};
    ::nanosleep(&pause, nullptr);  // only varies where the write is cut; the check does not depend on it
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    QString error;
    auto contents = QXDeviceFile::read(fileBytes(), &error);
    ASSERT_TRUE(contents) << error.toStdString();
    EXPECT_TRUE(contents->devices.size() == 40 || contents->devices.size() == 41 || fileBytes() == before);
  }
}

}  // namespace
