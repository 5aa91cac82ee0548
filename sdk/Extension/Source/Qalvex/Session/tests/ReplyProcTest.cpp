// The reply frame and the login cases with crafted replies: which replies are
// processed, what each ends with, and what the login result holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Body/BodySplitter.h"
#include "Protocol/QxCommand.h"
#include "QXConfigRecords.h"
#include "Session/LoginSession.h"
#include "Session/QXResponsedProc.h"
#include "SessionTestSupport.h"
#include "simulator/DeviceSimulator.h"
#include "simulator/LoginDeviceSide.h"
#include "util/ByteOrder.h"

namespace {

using qxsim::Bytes;

// Drives QXResponsedProc with hand-made replies and checks what it leaves behind in the request
// slot, the queue and the delegate. A test picks the protocol generation on the queue, builds a
// request with makeSlot, wraps a generation-1 or generation-2 message with replySlot, and passes
// both to run. The outcome is then read from four places: the return value, the next slot state,
// the request's result and sizes, and the queue's login flag and version. This delegate records
// the channel count of each login it is told of, so a test can also prove that no login was
// announced.
class LoginDelegate : public QXSessionQueueDelegate {
 public:
  int sessionDidLogin(int channels) override {
    logins.push_back(channels);
    return 0;
  }
  void sessionDidLogout() override {}
  void sessionDidCompleteUpgrade(int) override {}
  void sessionDidCompleteLongTimeCmd() override {}
  void sessionDidCompleteExportConfig(int) override {}
  int sessionDidCompletePreview(uint32_t, int) override { return 0; }
  void sessionDidCompleteGetLog(int) override {}
  int sessionDidReceiveDownloadInfo(const uint8_t*, int) override { return 0; }
  int sessionDidReceiveDownloadTimeInfo(const uint8_t*, int) override { return 0; }
  std::vector<int> logins;
};

// A slot of its own memory: data header, request data, room for results.
struct Slot {
  // Owns the bytes that buf.data points into. Moving a Slot keeps the heap block, so the pointer
  // stays good when a builder returns one by value; a plain copy would still point at the source's
  // memory.
  std::vector<uint8_t> mem;
  SESSION_BUF buf{};
  uint64_t inSize() const { return qx::getLE64(buf.data + 8); }
  uint64_t outSize() const { return qx::getLE64(buf.data + 16); }
  // Results follow the request data, so their place depends on the input size word: with 4 bytes
  // of request data they start at 24 + 4 = 28.
  const uint8_t* result() const { return buf.data + 24 + inSize(); }
};

constexpr uint32_t kHandle = 0x05FFFFFFu;

// Builds a waiting request. The memory is zeroed, so the result size at offset 16 starts at 0, and
// capacity is larger than length so that the reply has room to append its result. The data must
// fit into capacity minus the 24 header bytes.
Slot makeSlot(uint32_t cmd, uint32_t step, const std::vector<uint8_t>& data, uint64_t capacity = 40020) {
  Slot s;
  s.mem.assign(capacity, 0);
  s.buf.handle = kHandle;
  s.buf.qxCmd = cmd;
  s.buf.step = step;
  s.buf.capacity = capacity;
  s.buf.data = s.mem.data();
  qx::putLE64(s.buf.data + 8, data.size());
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!data.empty()) std::memcpy(s.buf.data + 24, data.data(), data.size());
  s.buf.length = 24 + data.size();
  return s;
}

// Copies at most 63 characters into a zeroed record, so a name or password of that full length
// still has a zero byte after it.
std::vector<uint8_t> loginData(const char* user = "admin", const char* password = "secret") {
  std::vector<uint8_t> d(QX_LOGIN_DATA_SIZE, 0);
  std::strncpy(reinterpret_cast<char*>(d.data() + QX_LOGIN_USER_OFFSET), user, 63);
  std::strncpy(reinterpret_cast<char*>(d.data() + QX_LOGIN_PASSWORD_OFFSET), password, 63);
  return d;
}

// A reply slot as the queue makes one: data header, then the message.
Slot replySlot(const Bytes& message, uint32_t handle = kHandle) {
  Slot s;
  s.mem.assign(24 + message.size(), 0);
  s.buf.handle = handle;
  s.buf.qxCmd = 0xFFFFFFFFu;
  // Capacity equals length because nothing is appended to a reply; results go into the request
  // slot.
  s.buf.capacity = s.mem.size();
  s.buf.length = s.mem.size();
  s.buf.data = s.mem.data();
  qx::putLE64(s.buf.data + 8, message.size());
  std::memcpy(s.buf.data + 24, message.data(), message.size());
  return s;
}

// A generation-2 reply as the device object hands it on: header, then the
// body's parameters as records.
Bytes v20Reply(uint32_t msgId, uint32_t status, const std::string& xml, const Bytes& extraRecords = {},
               uint32_t handle = kHandle) {
  // Starts at the largest size a record list may have, since the XML conversion writes into this
  // buffer and reports the bytes used in buf.used.
  std::vector<uint8_t> records(PARAM_LIST_MAX_BYTES);
  PARAM_BUF buf{records.size(), 0, records.data()};
  PARAM_DESC descs[PARAM_DESC_MAX] = {};
  PARAM_BUF text{0, xml.size(), reinterpret_cast<uint8_t*>(const_cast<char*>(xml.data()))};
  // With no XML the conversion is skipped and buf.used stays 0, which gives a reply of a bare
  // header plus whatever extra records the caller passes.
  if (!xml.empty()) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions can be used only in functions
    // that return void.
    EXPECT_GE(cgi_body_x2s(nullptr, 0, descs, PARAM_DESC_MAX, &buf, text), 0);
  }
  // Cut to the bytes written before the extra records are added; otherwise they would sit behind
  // the unused rest of the buffer.
  records.resize(buf.used);
  records.insert(records.end(), extraRecords.begin(), extraRecords.end());
  Bytes m(24, 0);
  // The third word is the body length and is taken from the finished records, so a message is
  // consistent unless a test overwrites it at offset 8.
  const uint32_t words[6] = {QX_NET_MSG_MAGIC, msgId, uint32_t(records.size()), handle, status, 0};
  for (int i = 0; i < 6; ++i) qx::putLE32(m.data() + 4 * i, words[i]);
  m.insert(m.end(), records.begin(), records.end());
  return m;
}

// Member order matters here: the queue is constructed from clock and commands, so both are
// declared before it and are destroyed after it.
class ReplyProcTest : public ::testing::Test {
 protected:
  ReplyProcTest() : queue(commands, clock) {
    queue.setRunningForTest(true);
    queue.QXSessionSetDelegate(&delegate);
  }
  // The wait bound is set through a free function and not on the queue, so a test that shortens it
  // must not leave the short value to the tests that follow.
  ~ReplyProcTest() override { qx::setVersionSwitchWaitMs(5000); }

  // Runs the frame; returns its result and the request's next state.
  int run(Slot& request, Slot& reply, uint32_t* state) {
    *state = 0xDEAD;
    // The state is preset to 0xDEAD, so a caller can tell a reply that was turned away without a
    // new state from one that set it.
    return QXResponsedProc(&queue, &request.buf, &reply.buf, state);
  }

  tagQX_DEVICE_INFO info(const Slot& s) const {
    tagQX_DEVICE_INFO i;
    std::memcpy(&i, s.result(), sizeof i);
    return i;
  }
  // Copies the table into one fixture member and returns a reference to it, so a second call
  // overwrites what the first one returned.
  tagQX_ENC_PROFILE_TABLE& table(const Slot& s) {
    std::memcpy(&table_, s.result() + QX_LOGIN_RESULT_ENC_TABLE_OFFSET, sizeof table_);
    return table_;
  }

  FakeClock clock;
  FakeCommands commands;
  LoginDelegate delegate;
  QXSessionQueue queue;
  tagQX_ENC_PROFILE_TABLE table_{};
};

// Covers the rules that hold for any command. Status 300 counts as success, while 500 finishes the
// request as failed. A reply id without its own case finishes a request at step 0 but queues one
// at step 1 for its next message. A reply with another handle returns -1 and changes neither state
// nor result.
TEST_F(ReplyProcTest, FrameChecksAndEndsOfBothGenerations) {
  struct Case {
    const char* name;
    int generation;
    uint32_t cmd, step, msgId, status;
    bool otherHandle;
    int expectedReturn;
    uint32_t expectedState, expectedResult;
  } cases[] = {
      {"300 is done", 1, 2002, 0, 7, 300, false, 0, SESSION_SLOT_FINISHED, E_QX_SESSION_OK},
      {"500 fails a read", 1, 2001, 0, 7, 500, false, 0, SESSION_SLOT_FINISHED, E_QX_SESSION_FAILED},
      {"no case, one step", 1, 2002, 0, 250, 200, false, 0, SESSION_SLOT_FINISHED, E_QX_SESSION_OK},
      {"no case, next step", 1, 2094, 1, 250, 200, false, 0, SESSION_SLOT_QUEUED, E_QX_SESSION_OK},
      {"progress keeps waiting", 1, 2094, 1, 137, 200, false, 0, SESSION_SLOT_AWAITING, 77},
      {"another handle", 1, 2001, 0, 7, 200, true, -1, 0xDEAD, 77},
      {"gen-2 done", 2, 2002, 0, 7, 200, false, 0, SESSION_SLOT_FINISHED, E_QX_SESSION_OK},
      {"gen-2 500", 2, 2001, 0, 7, 500, false, 0, SESSION_SLOT_FINISHED, E_QX_SESSION_FAILED},
      {"gen-2 another handle", 2, 2001, 0, 7, 200, true, -1, 0xDEAD, 77},
  };
  for (const auto& c : cases) {
    queue.QXSessionSetNetVersion(c.generation);
    Slot req = makeSlot(c.cmd, c.step, {1, 2, 3, 4});
    // 77 marks a result nobody has written: the progress reply and the replies for another handle
    // must leave it in place.
    req.buf.result = 77;
    const uint32_t handle = c.otherHandle ? kHandle + 1 : kHandle;
    Bytes msg = c.generation == 2 ? v20Reply(c.msgId, c.status, "", {}, handle)
                                  : qxsim::frameV10(c.msgId, handle, c.status, Bytes(8, 9));
    Slot rsp = replySlot(msg);
    uint32_t state;
    EXPECT_EQ(run(req, rsp, &state), c.expectedReturn) << c.name;
    EXPECT_EQ(state, c.expectedState) << c.name;
    EXPECT_EQ(req.buf.result, c.expectedResult) << c.name;
    EXPECT_EQ(req.outSize(), 0u) << c.name;
    // The four request bytes must survive in every case, because a queued request still needs them
    // for its next step.
    EXPECT_EQ(req.inSize(), 4u) << c.name;
  }
}

TEST_F(ReplyProcTest, Generation2MessageMustMatchItsLength) {
  queue.QXSessionSetNetVersion(2);
  Slot req = makeSlot(2001, 0, {});
  Bytes msg = v20Reply(7, 200, "");
  // The message is 24 bytes with a body length of 0; writing 16 makes it claim 40 bytes in all.
  qx::putLE32(msg.data() + 8, 16);  // announces a body that is not there
  Slot rsp = replySlot(msg);
  uint32_t state;
  EXPECT_EQ(run(req, rsp, &state), -1);
  // Twenty bytes are less than the 24-byte generation-2 header, so there is no complete header to
  // read.
  Slot shortReply = replySlot(Bytes(20, 0));
  EXPECT_EQ(run(req, shortReply, &state), -1);
  // Records that do not split leave the request waiting too.
  Bytes bad = v20Reply(7, 200, "", Bytes{1, 0, 0, 0, 50, 0, 0, 0, 1});
  // The nine extra bytes are a record header with id 1 and length 50, followed by a single byte.
  // The message length itself is right, so it is the splitting that fails.
  Slot badRsp = replySlot(bad);
  EXPECT_EQ(run(req, badRsp, &state), -1);
}

// Status 200 to the first login message ends the login without a second step: the step drops from
// 1 to 0, the queue becomes generation 1 and logged in, and the delegate hears the channel count.
TEST_F(ReplyProcTest, Generation1LoginAcceptedAtOnce) {
  qxsim::SimLoginDevice dev;
  dev.channels = 8;
  dev.norm = 1;
  dev.profiles.clear();
  Bytes body = qxsim::loginBodyV10(dev);  // 132 bytes, no profile
  // 0x85 is 0x80 + 5: the low bits give iAlarmInPortNum 5 and the top bit gives iRfAlarmAbility 1,
  // as checked below.
  body[48] = 0x85;                         // 5 inputs, RF alarm
  body[49] = 0xFF;                         // read signed
  body.resize(131);                        // the shortest old device
  Slot req = makeSlot(E_QX_CMD_LOGIN, 1, loginData());
  Slot rsp = replySlot(qxsim::frameV10(1, kHandle, 200, body));
  uint32_t state;
  // Fatal on failure, since the checks after it read a result record that exists only if the reply
  // was processed.
  ASSERT_EQ(run(req, rsp, &state), 0);
  EXPECT_EQ(state, SESSION_SLOT_FINISHED);
  EXPECT_EQ(req.buf.result, E_QX_SESSION_OK);
  EXPECT_EQ(req.buf.step, 0u);
  EXPECT_EQ(queue.QXSessionGetNetVersion(), 1);
  EXPECT_TRUE(queue.isLoggedIn());
  EXPECT_EQ(delegate.logins, std::vector<int>{8});
  ASSERT_EQ(req.outSize(), uint64_t(QX_LOGIN_RESULT_SIZE));
  // The result is appended behind the request data, so length grows by exactly the result size and
  // the login data stays where it was.
  EXPECT_EQ(req.buf.length, 24 + QX_LOGIN_DATA_SIZE + QX_LOGIN_RESULT_SIZE);
  const tagQX_DEVICE_INFO i = info(req);
  EXPECT_STREQ(i.cSerialNumber, "SIM-000123");
  EXPECT_EQ(i.iChannelNum, 8);
  EXPECT_EQ(i.iAlarmInPortNum, 5);
  EXPECT_EQ(i.iRfAlarmAbility, 1);
  EXPECT_EQ(i.iAlarmOutPortNum, -1);
  EXPECT_EQ(i.iPtzMode, 2);
  EXPECT_EQ(i.iNorm, 1);
  EXPECT_EQ(table(req).profileNum, 0);
}

TEST_F(ReplyProcTest, Generation1ProfilesSortedAndCapped) {
  qxsim::SimLoginDevice dev;
  dev.profiles.clear();
  // Twelve profiles: only ten are read; areas out of order, two equal pairs.
  const uint32_t mainCodes[12] = {3, 15, 6, 15, 0, 8, 6, 31, 5, 19, 41, 41};
  for (uint32_t i = 0; i < 12; ++i) {
    qxsim::SimProfile p;
    // Each profile gets its own bit, which works as a tag: after sorting, the bits show which
    // input position an entry came from.
    p.channelBits = 1u << i;
    p.mainCode = mainCodes[i];
    p.subCode = 3;
    dev.profiles.push_back(p);
  }
  Slot req = makeSlot(E_QX_CMD_LOGIN, 1, loginData());
  Slot rsp = replySlot(qxsim::frameV10(1, kHandle, 200, qxsim::loginBodyV10(dev)));
  uint32_t state;
  ASSERT_EQ(run(req, rsp, &state), 0);
  ASSERT_EQ(req.buf.result, E_QX_SESSION_OK);
  auto& t = table(req);
  ASSERT_EQ(t.profileNum, 10);
  // Expected order by falling main stream area. Inputs 1 and 3 share code 15 and inputs 2 and 6
  // share code 6; each pair keeps its input order, so the sort must be stable. Inputs 10 and 11
  // use code 41, which is 2560*1440 and would lead the list if they were read.
  const uint32_t expectedBits[10] = {1u << 1, 1u << 3, 1u << 5, 1u << 7, 1u << 2, 1u << 6, 1u << 8, 1u << 9,
                                     1u << 4, 1u << 0};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(uint32_t(t.profile[i].iChnBits), expectedBits[i]) << i;
    if (i) {
      // Greater or equal, because the equal pairs give neighbours with the same area.
      EXPECT_GE(int64_t(t.profile[i - 1].mainstream.iWidth) * t.profile[i - 1].mainstream.iHigh,
                int64_t(t.profile[i].mainstream.iWidth) * t.profile[i].mainstream.iHigh);
    }
  }
  const tagQX_RESO_PROFILE& top = t.profile[0].mainstream;
  EXPECT_EQ(top.eResolution, 15);
  EXPECT_EQ(top.iWidth, 1920);
  EXPECT_STREQ(top.cResolutionName, "1080P");
  EXPECT_EQ(top.lDefFrameRate, 25);
  EXPECT_EQ(top.lFrameRate[24], 25);
  EXPECT_EQ(top.lBitRate[15], 4096);
  EXPECT_EQ(t.profile[0].substream.iHigh, 288);  // CIF on a PAL device
  EXPECT_EQ(t.profile[0].substream.lBitRate[0], 64);
  EXPECT_EQ(info(req).iIframePreview, 0);
}

TEST_F(ReplyProcTest, Generation1ProfilesStopAtAnEmptyOneAndAbilityBlockNeedsExactSize) {
  qxsim::SimLoginDevice dev;
  dev.profiles.assign(10, qxsim::SimProfile{});
  Bytes body = qxsim::loginBodyV10(dev);
  // Profiles start at byte 132 and take 420 bytes each, so the fourth begins at 132 + 1260 = 1392
  // and its frame rate field is at 1440. Reading stops there although six filled profiles follow,
  // which leaves three.
  qx::putLE32(body.data() + 132 + 420 * 3 + 48, 0);  // fourth profile: no frame rate
  // Ten profiles end at 132 + 4200 = 4332, so a body of 6404 bytes leaves 2072 for the ability
  // block.
  body.resize(6404, 0);                             // the ability block follows
  body[132 + 4200 + 265] = 1;
  // The value 2 checks that a non-zero byte is reported as 1 and not copied as it stands.
  body[132 + 4200 + 520] = 2;
  Slot req = makeSlot(E_QX_CMD_LOGIN, 1, loginData());
  Slot rsp = replySlot(qxsim::frameV10(1, kHandle, 200, body));
  uint32_t state;
  ASSERT_EQ(run(req, rsp, &state), 0);
  EXPECT_EQ(table(req).profileNum, 3);
  EXPECT_EQ(info(req).iIframeReplay, 1);
  EXPECT_EQ(info(req).iIframePreview, 1);

  body.push_back(0);  // one byte more: no ability block
  // A fresh request is needed, since the first one is finished and already holds a result.
  Slot req2 = makeSlot(E_QX_CMD_LOGIN, 1, loginData());
  Slot rsp2 = replySlot(qxsim::frameV10(1, kHandle, 200, body));
  ASSERT_EQ(run(req2, rsp2, &state), 0);
  EXPECT_EQ(info(req2).iIframeReplay, 0);
  EXPECT_EQ(info(req2).iIframePreview, 0);
}

// The same status means different things by step. At step 1 a 400 or an unlisted 0x66 status fixes
// generation 1 and queues the second message; at step 0 there is nothing left to try, so the login
// finishes as refused or failed.
TEST_F(ReplyProcTest, Generation1NegotiationByStatusAndStep) {
  struct Case {
    const char* name;
    uint32_t step, status;
    uint32_t expectedState, expectedResult;
    int expectedVersion;
  } cases[] = {
      {"400 to the first message", 1, 400, SESSION_SLOT_QUEUED, E_QX_SESSION_OK, 1},
      {"400 to the second", 0, 400, SESSION_SLOT_FINISHED, E_QX_SESSION_LOGIN_REFUSED, 0},
      {"other 0x66 stays gen-1", 1, 0x660A0000u, SESSION_SLOT_QUEUED, E_QX_SESSION_OK, 1},
      {"unknown status", 1, 500, SESSION_SLOT_FINISHED, E_QX_SESSION_FAILED, 0},
      {"0x66 to the second", 0, 0x66140000u, SESSION_SLOT_FINISHED, E_QX_SESSION_FAILED, 0},
  };
  for (const auto& c : cases) {
    // Reset for each row, because a row that settles on generation 1 would otherwise hide that a
    // later one leaves the version at 0.
    queue.QXSessionSetNetVersion(0);
    Slot req = makeSlot(E_QX_CMD_LOGIN, c.step, loginData());
    Slot rsp = replySlot(qxsim::frameV10(1, kHandle, c.status));
    uint32_t state;
    ASSERT_EQ(run(req, rsp, &state), 0) << c.name;
    EXPECT_EQ(state, c.expectedState) << c.name;
    EXPECT_EQ(req.buf.result, c.expectedResult) << c.name;
    EXPECT_EQ(queue.QXSessionGetNetVersion(), c.expectedVersion) << c.name;
    EXPECT_FALSE(queue.isLoggedIn()) << c.name;
    EXPECT_EQ(req.outSize(), 0u) << c.name;
  }
  EXPECT_TRUE(delegate.logins.empty());
}

TEST_F(ReplyProcTest, SwitchToGeneration2WaitsForTheReceivePathAndTakesTheNonce) {
  const std::string xml =
      "<body><Encryption version=\"1.1\"><type>md5</type><nonce>0123456789</nonce></Encryption></body>";
  // Sixty characters leave space for just two more: the name ends with the nonce's first two
  // digits, "01", while the shorter password takes all ten.
  const std::string user60(60, 'u');
  Slot req = makeSlot(E_QX_CMD_LOGIN, 1, loginData(user60.c_str(), "secret"));
  Slot rsp = replySlot(qxsim::frameV10(1, kHandle, 0x66140000u, qxsim::toBytes(xml)));
  // Stands in for the receive thread: clears the flag once its read is over.
  std::atomic<bool> stop{false};
  std::atomic<bool> sawFlag{false};
  // The lambda captures the queue and both flags by reference, so the thread has to be joined
  // before they go out of scope.
  std::thread receiver([&] {
    while (!stop) {
      if (queue.versionSwitchWait()) {
        sawFlag = true;
        // Holding the flag for 30 ms makes run really wait for it to clear and not just find it
        // already clear.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        queue.setVersionSwitchWait(false);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  uint32_t state;
  ASSERT_EQ(run(req, rsp, &state), 0);
  stop = true;
  receiver.join();
  EXPECT_TRUE(sawFlag);
  EXPECT_EQ(state, SESSION_SLOT_QUEUED);
  EXPECT_EQ(req.buf.result, E_QX_SESSION_OK);
  EXPECT_EQ(queue.QXSessionGetNetVersion(), 2);
  const char* user = reinterpret_cast<const char*>(req.buf.data + 24 + QX_LOGIN_USER_OFFSET);
  const char* pass = reinterpret_cast<const char*>(req.buf.data + 24 + QX_LOGIN_PASSWORD_OFFSET);
  EXPECT_EQ(std::string(user), user60 + "01");
  EXPECT_STREQ(pass, "secret0123456789");
  // Switching generation is only half of the login: the request is queued again, now with the
  // nonce in its data, and the flag stays clear until the next reply.
  EXPECT_FALSE(queue.isLoggedIn());
}

TEST_F(ReplyProcTest, SwitchWithoutAReceivePathEndsWithinItsBound) {
  // Shortens the wait to 100 ms, since nobody clears the flag in this test; the fixture's
  // destructor sets 5000 again.
  qx::setVersionSwitchWaitMs(100);
  Slot req = makeSlot(E_QX_CMD_LOGIN, 1, loginData());
  Slot rsp = replySlot(qxsim::frameV10(1, kHandle, 0x66140000u));
  const auto t0 = std::chrono::steady_clock::now();
  uint32_t state;
  ASSERT_EQ(run(req, rsp, &state), 0);
  // Two seconds is generous for a slow machine yet well under the 5000 ms bound, so it also shows
  // that the short bound was used.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_EQ(state, SESSION_SLOT_FINISHED);
  EXPECT_EQ(req.buf.result, E_QX_SESSION_FAILED);
  // The flag must be taken back after the timeout, or a later receive path would see a switch that
  // is no longer going on.
  EXPECT_FALSE(queue.versionSwitchWait());
}

// Each row breaks one condition of an accepted login: a delegate to tell, room for the whole
// result, a body that reaches the channel count, and a request that is a login. The reply still
// counts as processed, so run returns 0 and the failure shows in the result alone.
TEST_F(ReplyProcTest, Generation1LoginFailuresLeaveTheFlagClear) {
  struct Case {
    const char* name;
    bool delegate;
    uint64_t capacity;
    size_t bodyLen;
    uint32_t cmd;
  } cases[] = {
      {"no delegate", false, 40020, 132, E_QX_CMD_LOGIN},
      {"no room", true, 24 + QX_LOGIN_DATA_SIZE + 1000, 132, E_QX_CMD_LOGIN},
      {"no channel count", true, 40020, 52, E_QX_CMD_LOGIN},
      {"not a login", true, 40020, 132, 2001},
  };
  for (const auto& c : cases) {
    queue.QXSessionSetDelegate(c.delegate ? &delegate : nullptr);
    Slot req = makeSlot(c.cmd, 1, loginData(), c.capacity);
    Slot rsp = replySlot(qxsim::frameV10(1, kHandle, 200, Bytes(c.bodyLen, 1)));
    uint32_t state;
    ASSERT_EQ(run(req, rsp, &state), 0) << c.name;
    EXPECT_EQ(state, SESSION_SLOT_FINISHED) << c.name;
    EXPECT_EQ(req.buf.result, E_QX_SESSION_FAILED) << c.name;
    EXPECT_FALSE(queue.isLoggedIn()) << c.name;
    EXPECT_EQ(req.outSize(), 0u) << c.name;
  }
  EXPECT_TRUE(delegate.logins.empty());
}

TEST_F(ReplyProcTest, Generation2LoginResult) {
  queue.QXSessionSetNetVersion(2);
  qxsim::SimLoginDevice dev;
  dev.channels = 16;
  dev.norm = 1;
  qxsim::SimProfile small;
  small.width = 640;
  small.height = 360;
  qxsim::SimProfile big;
  big.width = 2560;
  big.height = 1440;
  // Given out of order on purpose: the 2560x1440 profile must come first, the default one with
  // code 15 second, and 640x360, code 21, last.
  dev.profiles = {small, big, qxsim::SimProfile{}};
  struct Case {
    const char* type;
    int ptz;
  } cases[] = {{"nvr", 2}, {"ipc", 1}};
  for (const auto& c : cases) {
    std::string xml = qxsim::loginBodyV20(dev);
    // 16 is the length of "<type>nvr</type>", so the whole element is swapped for the type under
    // test.
    xml.replace(xml.find("<type>nvr</type>"), 16, std::string("<type>") + c.type + "</type>");
    Slot req = makeSlot(E_QX_CMD_LOGIN, 0, loginData());
    Slot rsp = replySlot(v20Reply(1, 200, xml));
    uint32_t state;
    // Cleared before each pass, so that the second login has to set it again.
    queue.setLoggedIn(false);
    ASSERT_EQ(run(req, rsp, &state), 0) << c.type;
    EXPECT_EQ(state, SESSION_SLOT_FINISHED);
    ASSERT_EQ(req.buf.result, E_QX_SESSION_OK) << c.type;
    EXPECT_TRUE(queue.isLoggedIn());
    const tagQX_DEVICE_INFO i = info(req);
    EXPECT_EQ(i.iChannelNum, 16);
    EXPECT_EQ(i.iPtzMode, c.ptz) << c.type;
    EXPECT_EQ(i.iNorm, 1);
    EXPECT_EQ(i.iIframePreview, 1);
    EXPECT_STREQ(i.cSerialNumber, "SIM-000123");
    EXPECT_EQ(queue.videoStandard(), 1);
    auto& t = table(req);
    ASSERT_EQ(t.profileNum, 3);
    EXPECT_EQ(t.profile[0].mainstream.iWidth, 2560);
    EXPECT_EQ(t.profile[0].mainstream.eResolution, 41);
    EXPECT_STREQ(t.profile[0].mainstream.cResolutionName, "2560*1440");
    EXPECT_EQ(t.profile[1].mainstream.eResolution, 15);
    EXPECT_EQ(t.profile[2].mainstream.eResolution, 21);
    EXPECT_EQ(t.profile[2].substream.eResolution, 3);
    EXPECT_EQ(t.profile[2].mainstream.lFrameRate[24], 25);
    EXPECT_EQ(t.profile[2].mainstream.lBitRate[15], 256 + 15);
  }
  // One entry for each of the two device types, so a login is announced exactly once.
  EXPECT_EQ(delegate.logins, (std::vector<int>{16, 16}));
}

TEST_F(ReplyProcTest, Generation2LoginFailures) {
  queue.QXSessionSetNetVersion(2);
  qxsim::SimLoginDevice dev;
  const std::string full = qxsim::loginBodyV20(dev);
  std::string noInfo = full;
  // The 13 added is the length of "</DeviceInfo>", so the closing tag goes too and the XML stays
  // well formed. The 17 for the stream list works the same way.
  noInfo.erase(noInfo.find("<DeviceInfo"), noInfo.find("</DeviceInfo>") + 13 - noInfo.find("<DeviceInfo"));
  std::string noStreams = full;
  noStreams.erase(noStreams.find("<StreamInfoList"),
                  noStreams.find("</StreamInfoList>") + 17 - noStreams.find("<StreamInfoList"));
  // A stream list record whose size is no whole number of entries.
  Bytes oddList(8 + 100, 0);
  // Record header with id 2801 and length 100. It is paired with the XML that lacks a stream list,
  // so this is the one list the login finds.
  qx::putLE32(oddList.data(), 2801);
  qx::putLE32(oddList.data() + 4, 100);
  struct Case {
    const char* name;
    uint32_t status;
    std::string xml;
    Bytes extra;
    uint32_t result;
  } cases[] = {
      {"refused", 401, "", {}, E_QX_SESSION_LOGIN_REFUSED},
      {"other status", 500, "", {}, E_QX_SESSION_FAILED},
      {"no DeviceInfo", 200, noInfo, {}, E_QX_SESSION_FAILED},
      {"no StreamInfoList", 200, noStreams, {}, E_QX_SESSION_FAILED},
      {"odd StreamInfoList", 200, noStreams, oddList, E_QX_SESSION_FAILED},
  };
  for (const auto& c : cases) {
    Slot req = makeSlot(E_QX_CMD_LOGIN, 0, loginData());
    Slot rsp = replySlot(v20Reply(1, c.status, c.xml, c.extra));
    uint32_t state;
    ASSERT_EQ(run(req, rsp, &state), 0) << c.name;
    EXPECT_EQ(state, SESSION_SLOT_FINISHED) << c.name;
    EXPECT_EQ(req.buf.result, c.result) << c.name;
    EXPECT_FALSE(queue.isLoggedIn()) << c.name;
    EXPECT_EQ(req.outSize(), 0u) << c.name;
  }
  // The delegate is set in all rows, so an empty list proves that a failed login is never
  // announced.
  EXPECT_TRUE(delegate.logins.empty());
}

}  // namespace
