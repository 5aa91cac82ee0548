// Firmware upgrade, configuration import, export and log, alarm reports,
// device reports and push registration end to end: the public device object
// against the simulated device on 127.0.0.1, in both protocol generations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Device/tests/DeviceTestSupport.h"
#include "Protocol/QxCommand.h"
#include "QXFileRecords.h"
#include "device/QalvexComponentFactory.h"
#include "device/SurveillanceDevice.h"
#include "simulator/FileTransferDeviceSide.h"
#include "simulator/LoginDeviceSide.h"
#include "simulator/SessionDeviceSide.h"
#include "util/ByteOrder.h"

namespace {

using namespace std::chrono_literals;

// Temporary folder that lives as long as the object. If it cannot be created, path stays empty and
// the destructor removes nothing. The destructor deletes the folder, so an instance must not be
// copied: the first copy to go would take the files away from the other.
struct Dir {
  std::string path;
  Dir() {
    // mkdtemp writes the generated name over the six X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char t[] = "/tmp/qxfileXXXXXX";
    if (mkdtemp(t)) path = t;
  }
  ~Dir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// A fixed seed gives the same bytes on each run, so a failure can be repeated. Each byte is the
// low eight bits of one generator step.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Replaces earlier content; empty data leaves an empty file, which the zero-length firmware case
// relies on.
void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so comparisons
// are meaningful only against data that is not empty.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Connects a real device object to the simulator for one generation. A test sends a command with
// write(), waits for its outcome with event() and then looks at what side recorded. The log is
// never cleared during a test, so the n passed to event() counts from the start of the test,
// separately for each command.
class FileTransferEndToEnd : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    QalvexComponentFactory::resetCreators();
    qxsim::SimLoginDevice login;
    login.behaviour = GetParam() == 2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
    // The login, heartbeat and transfer handlers are in place before the simulator starts, so the
    // first connection already finds them. The port is asked for only after the start.
    qxsim::serveLogin(sim, login);
    qxsim::answerHeartbeats(sim);
    side = std::make_unique<qxsim::FileTransferDeviceSide>(sim, options());
    ASSERT_EQ(sim.start(), 0);
    ASSERT_EQ(dev.open(0, "127.0.0.1", sim.portText().c_str(), login.user.c_str(), login.password.c_str(), 0,
                       &EventLog::callback, &events),
              0);
    ASSERT_EQ(dev.openConfig(), 0);
  }
  // Undoes the setup in reverse: configuration first, then the device, and the simulator last, so
  // that both closes still have a peer. gtest also runs this when SetUp has failed halfway.
  void TearDown() override {
    dev.closeConfig();
    dev.close();
    sim.stop();
  }
  // SetUp calls this, not a constructor, so an override in a derived fixture takes effect.
  virtual qxsim::SimTransferOptions options() { return {}; }

  // Wraps the record in a CONFIG_PARAM and hands it over. The return value only says whether the
  // command was accepted; its outcome arrives as an event with the same cmd. The size is not
  // checked here, so the caller must stay within the data field.
  int write(int cmd, const void* data, size_t size) {
    auto p = std::make_unique<CONFIG_PARAM>();
    std::memset(p.get(), 0, sizeof *p);
    p->cmd = cmd;
    p->channel = -1;
    p->length = int32_t(size);
    // Commands without a record pass nullptr with size 0, and memcpy must not be given a null
    // pointer.
    if (size) std::memcpy(p->data, data, size);
    return dev.configSet(p.get());
  }

  // The n-th (0-based) event of cmd, waited for.
  std::optional<EventLog::Event> event(int cmd, int n = 0, std::chrono::milliseconds limit = 10s) {
    // n counts from 0, so n = 1 waits for two events and returns the second. In the loop below,
    // seen grows only on a matching cmd, because the right side of && is skipped otherwise.
    if (!events.waitCount(cmd, n + 1, limit)) return std::nullopt;
    int seen = 0;
    for (auto& e : events.snapshot())
      if (e.cmd == cmd && seen++ == n) return e;
    return std::nullopt;
  }
  // Takes what the log holds now without waiting. To get complete progress, wait for the command's
  // final event first.
  std::vector<EventLog::Event> all(int cmd) {
    std::vector<EventLog::Event> out;
    for (auto& e : events.snapshot())
      if (e.cmd == cmd) out.push_back(e);
    return out;
  }

  // The size is the caller's claim and is not measured from the file, which lets a test announce
  // more or less than the file really holds.
  UPGRADE_PARAM upgradeOf(const std::string& path, uint32_t size) {
    UPGRADE_PARAM u;
    std::memset(&u, 0, sizeof u);
    std::snprintf(u.filePath, sizeof u.filePath, "%s", path.c_str());
    u.updateParameter = 1;
    u.fileSize = size;
    return u;
  }

  // 37876 bytes in generation 2 and 20480 in generation 1. The firmware test adds 100 again, so
  // its upper bounds are 37976 and 20580.
  size_t chunkLimit() const { return GetParam() == 2 ? 37976 - 100 : 20480; }

  // Members are destroyed from the bottom up, so the order matters: dev goes before events, whose
  // address it holds as callback context, and side goes before sim, which it was built on.
  qxsim::DeviceSimulator sim;
  std::unique_ptr<qxsim::FileTransferDeviceSide> side;
  EventLog events;
  SurveillanceDevice dev;
  Dir dir;
};

TEST_P(FileTransferEndToEnd, FirmwareArrivesInChunksWithProgressFromZero) {
  // An empty file, an exact multiple of the generation 1 chunk and one with a short tail: 54321 is
  // two chunks of 20480 and one of 13361.
  const size_t sizes[] = {0, 3 * 20480, 54321};
  int done = 0;
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const auto data = randomBytes(size, unsigned(size));
    const std::string path = dir.file("fw-" + std::to_string(size) + ".bin");
    writeFile(path, data);
    const UPGRADE_PARAM u = upgradeOf(path, uint32_t(size));
    // The log keeps the progress of the earlier sizes too, so this count marks where the current
    // upload's events begin.
    const size_t progressBefore = all(E_QX_CMD_UPGRADE_PROGRESS).size();
    ASSERT_EQ(write(E_QX_CMD_UPGRADE, &u, sizeof u), 0);
    auto end = event(E_QX_CMD_UPGRADE, done++, 30s);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->result, 0);
    const auto firmware = side->firmware();
    ASSERT_FALSE(firmware.empty());
    const qxsim::SimUpload& got = firmware.back();
    // The device is told the bare file name; the local folder is stripped from the path.
    EXPECT_EQ(got.name, "fw-" + std::to_string(size) + ".bin");
    EXPECT_EQ(got.announced, size);
    EXPECT_EQ(got.updateParameter, 1u);
    EXPECT_EQ(got.data, data);
    for (size_t i = 0; i < got.chunks.size(); ++i) {
      EXPECT_GT(got.chunks[i], 0u);
      // Generation 1 has to fill each chunk but the last to exactly 20480. For generation 2 only
      // the upper bound below is required.
      if (GetParam() != 2 && i + 1 < got.chunks.size()) {
        EXPECT_EQ(got.chunks[i], 20480u);
      }
      EXPECT_LE(got.chunks[i], chunkLimit() + 100);
    }
    if (GetParam() != 2) {
      // Division rounded up: 54321 gives 74800 / 20480 = 3, 61440 gives 81919 / 20480 = 3, and an
      // empty file gives 0 chunks.
      EXPECT_EQ(got.chunks.size(), (size + 20479) / 20480);
    }
    // One progress per acknowledgement: the header's first, at 0, then every chunk's.
    const auto progress = all(E_QX_CMD_UPGRADE_PROGRESS);
    // For the empty file this leaves a single event, the header's, and its 0 is then both the
    // first and the last value.
    ASSERT_EQ(progress.size() - progressBefore, got.chunks.size() + 1);
    uint32_t last = 0;
    for (size_t i = progressBefore; i < progress.size(); ++i) {
      ASSERT_EQ(progress[i].data.size(), sizeof(UPGRADE_PARAM));
      const uint32_t sent = qx::getLE32(progress[i].data.data() + offsetof(UPGRADE_PARAM, sentSize));
      if (i == progressBefore) {
        EXPECT_EQ(sent, 0u);
      }
      EXPECT_GE(sent, last);
      last = sent;
    }
    EXPECT_EQ(last, size);
  }
}

TEST_P(FileTransferEndToEnd, ImportSendsTheFileAndReportsItsProgress) {
  const auto data = randomBytes(30000, 7);
  const std::string path = dir.file("config.tgz");
  writeFile(path, data);
  FILE_TRANSFER_PARAM t;
  std::memset(&t, 0, sizeof t);
  std::snprintf(t.srcPath, sizeof t.srcPath, "%s", path.c_str());
  t.fileSize = uint32_t(data.size());
  ASSERT_EQ(write(E_QX_CMD_IMPORT_CONFIG, &t, sizeof t), 0);
  auto end = event(E_QX_CMD_IMPORT_CONFIG, 0, 20s);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->result, 0);
  ASSERT_EQ(side->imports().size(), 1u);
  EXPECT_EQ(side->imports()[0].data, data);
  // An import travels like a firmware upload but with the update parameter 0, where upgradeOf sets
  // 1.
  EXPECT_EQ(side->imports()[0].updateParameter, 0u);
  const auto progress = all(E_QX_CMD_IMPORT_PROGRESS);
  ASSERT_FALSE(progress.empty());
  // Byte 516 of the record holds the size transferred so far; it must start at 0 and end at the
  // full 30000.
  EXPECT_EQ(qx::getLE32(progress.front().data.data() + 516), 0u);
  EXPECT_EQ(qx::getLE32(progress.back().data.data() + 516), data.size());
}

// A file that changed size after it was measured ends the upload as failed,
// and no byte beyond the announced size reaches the device.
TEST_P(FileTransferEndToEnd, AFileThatGrewOrShrankFailsCleanly) {
  const auto data = randomBytes(50000, 3);
  const std::string path = dir.file("grown.bin");
  writeFile(path, data);
  const struct {
    const char* name;
    // The file holds 50000 bytes in both cases. Announcing 40000 makes it look grown, and 60000
    // makes it look shrunk.
    uint32_t announced;
  } cases[] = {{"grew", 40000}, {"shrank", 60000}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UPGRADE_PARAM u = upgradeOf(path, c.announced);
    ASSERT_EQ(write(E_QX_CMD_UPGRADE, &u, sizeof u), 0);
    auto end = event(E_QX_CMD_UPGRADE, n++, 20s);
    ASSERT_TRUE(end);
    EXPECT_NE(end->result, 0);
    ASSERT_FALSE(side->firmware().empty());
    // For the grown file this is the important limit: the 10000 bytes beyond the announced 40000
    // must not be sent.
    EXPECT_LE(side->firmware().back().data.size(), c.announced);
  }
}

TEST_P(FileTransferEndToEnd, ABareFileNameIsRefusedBeforeAnythingIsSent) {
  // The path has no folder part. The write is still accepted, and the refusal comes as the
  // command's event.
  const UPGRADE_PARAM u = upgradeOf("firmware.bin", 10);
  ASSERT_EQ(write(E_QX_CMD_UPGRADE, &u, sizeof u), 0);
  auto end = event(E_QX_CMD_UPGRADE);
  ASSERT_TRUE(end);
  EXPECT_NE(end->result, 0);
  EXPECT_TRUE(side->firmware().empty());
}

// The local target goes into fileName, whereas an import puts its local path into srcPath. Mixing
// up the two fields would leave the transfer without a path.
FILE_TRANSFER_PARAM fetchTo(const std::string& path) {
  FILE_TRANSFER_PARAM t;
  std::memset(&t, 0, sizeof t);
  std::snprintf(t.fileName, sizeof t.fileName, "%s", path.c_str());
  return t;
}

// Export and log round-trip byte for byte into the caller's path; the result
// names the device's file but nothing is written under that name.
TEST_P(FileTransferEndToEnd, ExportAndLogRoundTripIntoTheCallersFile) {
  // 40977 bytes make two full chunks and one of 17, the log has 14408 bytes, and 272 bytes fit
  // into one small chunk that must still be taken as data and not as a description.
  const struct {
    const char* name;
    int cmd;
    size_t size;
  } cases[] = {{"export", E_QX_CMD_EXPORT_CONFIG, 20480 * 2 + 17},
               {"log", E_QX_CMD_GET_LOG, 8 + 48 * 300},
               {"export of one description-sized chunk", E_QX_CMD_EXPORT_CONFIG, 272}};
  // Events are counted per command. Export comes up twice, so the third case has to wait for the
  // second export event and not find the first one again.
  std::map<int, int> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = randomBytes(c.size, unsigned(c.size));
    if (c.cmd == E_QX_CMD_EXPORT_CONFIG) side->setExport(data);
    else side->setLog(data);
    const std::string path = dir.file(std::string(c.name) + ".out");
    writeFile(path, {1, 2, 3});  // an earlier file is emptied first
    const FILE_TRANSFER_PARAM t = fetchTo(path);
    const size_t progressBefore = all(E_QX_CMD_EXPORT_PROGRESS).size();
    ASSERT_EQ(write(c.cmd, &t, sizeof t), 0);
    auto end = event(c.cmd, seen[c.cmd]++);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->result, 0);
    ASSERT_EQ(end->data.size(), sizeof(FILE_TRANSFER_PARAM));
    EXPECT_EQ(qx::getLE32(end->data.data() + 516), c.size);
    EXPECT_EQ(readFile(path), data);
    if (c.cmd == E_QX_CMD_EXPORT_CONFIG) {
      const auto progress = all(E_QX_CMD_EXPORT_PROGRESS);
      // Rounded up as for the upload: 40977 bytes give 3 events and 272 give 1. Unlike an upload,
      // an export has no extra event at 0.
      EXPECT_EQ(progress.size() - progressBefore, (c.size + 20479) / 20480);
      EXPECT_EQ(qx::getLE32(progress.back().data.data() + 516), c.size);
    }
  }
  // The device's names never became files.
  EXPECT_NE(access("config.tgz", F_OK), 0);
  // Both the working directory and the test folder are checked, as a name without a folder could
  // have ended up in either.
  EXPECT_NE(access(dir.file("config.tgz").c_str(), F_OK), 0);
}

TEST_P(FileTransferEndToEnd, AnExportThatCannotBeWrittenFails) {
  side->setExport(randomBytes(5000, 1));
  // The folder is never created, so the local file cannot be opened for writing.
  const FILE_TRANSFER_PARAM t = fetchTo(dir.file("missing-folder/config.tgz"));
  ASSERT_EQ(write(E_QX_CMD_EXPORT_CONFIG, &t, sizeof t), 0);
  auto end = event(E_QX_CMD_EXPORT_CONFIG);
  ASSERT_TRUE(end);
  EXPECT_NE(end->result, 0);
  // The record is free again: a second export runs.
  const FILE_TRANSFER_PARAM ok = fetchTo(dir.file("config.tgz"));
  ASSERT_EQ(write(E_QX_CMD_EXPORT_CONFIG, &ok, sizeof ok), 0);
  auto second = event(E_QX_CMD_EXPORT_CONFIG, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->result, 0);
}

TEST_P(FileTransferEndToEnd, AlarmAndChannelReportsReachTheEventCallback) {
  ASSERT_EQ(write(E_QX_CMD_START_ALARM_REPORT, nullptr, 0), 0);
  auto started = event(E_QX_CMD_START_ALARM_REPORT);
  ASSERT_TRUE(started);
  EXPECT_EQ(started->result, 0);
  EXPECT_EQ(side->alarmReportStarts(), 1);

  // Bits 0 and 5 of the mask must come out as ones in bytes 0 and 5 of a 32-byte table, with the
  // other bytes 0.
  ASSERT_TRUE(side->sendMotion((1u << 0) | (1u << 5)));
  auto motion = event(E_QX_CMD_MOTION_ALARM);
  ASSERT_TRUE(motion);
  ASSERT_EQ(motion->data.size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(motion->data[size_t(i)], (i == 0 || i == 5) ? 1 : 0) << i;

  std::vector<qxsim::FileTransferDeviceSide::ChannelReport> report = {
      {0, true, false, false}, {1, false, true, true}, {3, true, true, false}};
  ASSERT_TRUE(side->sendChannelReport(report));
  auto channels = event(E_QX_CMD_DEVICE_CHANNEL_INFO);
  ASSERT_TRUE(channels);
  EXPECT_EQ(channels->channel, -1);
  // The table has 32 rows of 16 bytes: the channel number at 0, connected at 4, changed at 8 and a
  // single byte for the extern stream at 12.
  ASSERT_EQ(channels->data.size(), 512u);
  const uint8_t* t = channels->data.data();
  // Channel 2 is missing on purpose of the check: rows are packed in report order and not indexed
  // by channel, so channel 3 sits in row 2.
  const int32_t expect[] = {0, 1, 3};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(qx::getLE32s(t + 16 * i), expect[i]);
    EXPECT_EQ(qx::getLE32(t + 16 * i + 4), report[size_t(i)].connected ? 1u : 0u);
    EXPECT_EQ(qx::getLE32(t + 16 * i + 8), report[size_t(i)].changed ? 1u : 0u);
    EXPECT_EQ(t[16 * i + 12], report[size_t(i)].externStream ? 1 : 0);
  }
  // The first unused row has channel -1. A zero there would read as channel 0.
  EXPECT_EQ(qx::getLE32s(t + 16 * 3), -1);
}

TEST_P(FileTransferEndToEnd, PushRegistrationResultReachesTheCaller) {
  PUSH_PARAM p;
  std::memset(&p, 0, sizeof p);
  std::snprintf(p.token, sizeof p.token, "token-123");
  std::snprintf(p.phoneType, sizeof p.phoneType, "desktop");
  ASSERT_EQ(write(E_QX_CMD_PUSH_ADD, &p, sizeof p), 0);
  auto added = event(E_QX_CMD_PUSH_ADD);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->result, 0);
  ASSERT_EQ(added->data.size(), sizeof(PUSH_REGISTER_RESULT));
  PUSH_REGISTER_RESULT r;
  std::memcpy(&r, added->data.data(), sizeof r);
  // The handle and both strings come from the simulator's reply, so matching them shows that the
  // answer was unpacked into the right fields.
  EXPECT_EQ(r.registerHandle, 77);
  EXPECT_STREQ(r.uid, "SIM-PUSH-UID");
  EXPECT_STREQ(r.uidKey, "sim-push-key");
  EXPECT_EQ(side->pushTokens(), std::vector<std::string>{"token-123"});
  ASSERT_EQ(write(E_QX_CMD_PUSH_REMOVE, &p, sizeof p), 0);
  auto removed = event(E_QX_CMD_PUSH_REMOVE);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->result, 0);
  EXPECT_TRUE(side->pushTokens().empty());
  // A record of another size never leaves.
  ASSERT_EQ(write(E_QX_CMD_PUSH_ADD, &p, sizeof p - 1), 0);
  // Index 1, because the successful registration above was the first event of this command.
  auto refused = event(E_QX_CMD_PUSH_ADD, 1);
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->result, 0);
}

size_t count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// The request holds 32 entries: the legacy list (room for 64) stops at an
// id above 63 or after the 32nd entry, the XML list at an id above 31.
TEST_P(FileTransferEndToEnd, IframeListsStopAtTheirBounds) {
  // The lists stop at an invalid id and do not skip it. With {0, 1, 40} the legacy list takes all
  // three while the XML list ends after two; with -1 first, both stay empty although a valid 1
  // follows. The 32 equal ids show that duplicates are not merged.
  const struct {
    const char* name;
    std::vector<uint32_t> ids;  // the rest of the 32 entries: -1
    size_t legacy, xml;
  } cases[] = {{"an id of 40 third", {0, 1, 40}, 3, 2},
               {"all 32 valid", std::vector<uint32_t>(32, 2), 32, 32},
               {"-1 first", {0xFFFFFFFFu, 1}, 0, 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IFRAME_PREVIEW_PARAM p;
    std::memset(&p, 0, sizeof p);
    // The memset left 0 in each entry, which is a valid channel, so the unused entries have to be
    // set to -1 to end the list.
    for (auto& item : p.items) item.channelId = 0xFFFFFFFFu;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      p.items[i].channelId = c.ids[i];
      p.items[i].supportSubStream = 1;
    }
    // Drops the messages of the previous case, which the wait below would otherwise match at once.
    sim.clearMessages();
    ASSERT_EQ(write(E_QX_CMD_SET_IFRAME_PREVIEW, &p, sizeof p), 0);
    auto end = event(E_QX_CMD_SET_IFRAME_PREVIEW, n++);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->result, 0);
    auto m = sim.waitForMessage([](const qxsim::SimMessage& x) { return x.header.msgId == 157 || x.header.msgId == 149; });
    ASSERT_TRUE(m);
    if (GetParam() == 2) {
      EXPECT_EQ(count(m->payloadText(), "<IframePreview>"), c.xml);
    } else {
      // 64 rows of 28 bytes. Each row starts with the channel id, and the substream flag is at
      // byte 8.
      ASSERT_EQ(m->body.size(), 1792u);
      size_t sent = 0;
      while (sent < 64 && qx::getLE32(m->body.data() + 28 * sent) != 0xFFFFFFFFu) ++sent;
      EXPECT_EQ(sent, c.legacy);
      if (sent > 0) {
        EXPECT_EQ(qx::getLE32(m->body.data() + 8), 1u);
      }
    }
  }
}

TEST_P(FileTransferEndToEnd, AlarmReportStartMessagesAndPushBody) {
  ASSERT_EQ(write(E_QX_CMD_START_ALARM_REPORT, nullptr, 0), 0);
  ASSERT_TRUE(event(E_QX_CMD_START_ALARM_REPORT));
  PUSH_PARAM p;
  std::memset(&p, 0, sizeof p);
  std::snprintf(p.token, sizeof p.token, "tok");
  std::snprintf(p.phoneType, sizeof p.phoneType, "pc");
  std::snprintf(p.extra, sizeof p.extra, "xtra");
  ASSERT_EQ(write(E_QX_CMD_PUSH_REMOVE, &p, sizeof p), 0);
  ASSERT_TRUE(event(E_QX_CMD_PUSH_REMOVE));
  std::vector<qxsim::SimMessage> alarm;
  std::optional<qxsim::SimMessage> push;
  // This is the whole history, including the login, so the messages are picked by id. If several
  // push messages matched, the last one would be kept.
  for (const auto& m : sim.messages()) {
    if (m.header.msgId == 35 || m.header.msgId == 192 || m.header.msgId == 31) alarm.push_back(m);
    if (m.header.msgId == 139 || m.header.msgId == 125) push = m;
  }
  ASSERT_TRUE(push);
  if (GetParam() == 2) {
    ASSERT_EQ(alarm.size(), 2u);
    // The builder hands 192 to the transport first; the transport's send
    // slots may let them leave in either order.
    EXPECT_EQ(alarm[0].header.msgId + alarm[1].header.msgId, 192u + 31u);
    // Both messages carry the same handle, which ties them to one request.
    EXPECT_EQ(alarm[0].header.msgHandle, alarm[1].header.msgHandle);
    EXPECT_TRUE(alarm[0].body.empty() && alarm[1].body.empty());
    EXPECT_NE(push->payloadText().find("<token>tok</token>"), std::string::npos);
    // The extra text is not part of the XML request; in generation 1 it is sent, at byte 640 of
    // the 768-byte body.
    EXPECT_EQ(push->payloadText().find("xtra"), std::string::npos);
  } else {
    ASSERT_EQ(alarm.size(), 1u);
    EXPECT_TRUE(alarm[0].body.empty());
    ASSERT_EQ(push->body.size(), 768u);
    EXPECT_STREQ(reinterpret_cast<const char*>(push->body.data() + 640), "xtra");
  }
}

// A device that refuses the second chunk.
class RefusedChunk : public FileTransferEndToEnd {
 protected:
  // SetUp of the base fixture asks for these options before it builds the device side, so the
  // refusal is in place from the first upload on. failChunk counts from 1.
  qxsim::SimTransferOptions options() override {
    qxsim::SimTransferOptions o;
    o.failChunk = 2;
    return o;
  }
};

TEST_P(RefusedChunk, AnErrorStatusAtAnyChunkFailsTheUpload) {
  // 100000 bytes need at least three chunks in either generation, five of 20480 or three of at
  // most 37976, so something is still unsent when the second chunk is refused.
  const auto data = randomBytes(100000, 11);
  const std::string path = dir.file("fw.bin");
  writeFile(path, data);
  const UPGRADE_PARAM u = upgradeOf(path, uint32_t(data.size()));
  ASSERT_EQ(write(E_QX_CMD_UPGRADE, &u, sizeof u), 0);
  auto end = event(E_QX_CMD_UPGRADE, 0, 20s);
  ASSERT_TRUE(end);
  EXPECT_NE(end->result, 0);
  ASSERT_EQ(side->firmware().size(), 1u);
  EXPECT_EQ(side->firmware()[0].chunks.size(), 2u);  // nothing after the refused one
}

// The derived fixture needs its own instantiation, and only the test declared for it runs here;
// those of the base fixture are not repeated.
INSTANTIATE_TEST_SUITE_P(Generations, RefusedChunk, ::testing::Values(1, 2),
                         [](const auto& info) { return "Gen" + std::to_string(info.param); });

INSTANTIATE_TEST_SUITE_P(Generations, FileTransferEndToEnd, ::testing::Values(1, 2),
                         [](const auto& info) { return "Gen" + std::to_string(info.param); });

}  // namespace
