// The readers of the device's reports: the channel report placed by channel,
// its state and stream words, the heartbeat's required children and the push
// answer.
#include <gtest/gtest.h>

#include <string>

#include "Body/EventBodies.h"
#include "Body/tests/BodyTestUtil.h"

namespace {

using bodytest::convertOne;

// The id is text so that a case can pass values such as -1 or 64; changed is fixed at 1.
std::string channel(const std::string& id, const std::string& state = "connect",
                    const std::string& streams = "mainStream") {
  return "<ChannelInfo><channelId>" + id + "</channelId><state>" + state + "</state><changed>1</changed>"
         "<streamSupport>" + streams + "</streamSupport></ChannelInfo>";
}

// Uses EXPECT because ASSERT needs a function returning void, hence the test of rc before params
// is touched. On failure the list comes back zeroed, so its slots read as channel 0.
CHANNEL_INFO_LIST channelList(const std::string& items) {
  auto c = convertOne("<ChannelInfoList version=\"1.1\">" + items + "</ChannelInfoList>");
  CHANNEL_INFO_LIST l{};
  EXPECT_EQ(c.rc, 1);
  if (c.rc == 1) {
    EXPECT_EQ(c.params[0].type, PARAM_TYPE_CHANNEL_INFO_LIST);
    EXPECT_EQ(c.params[0].bytes.size(), sizeof l);
    std::memcpy(&l, c.params[0].bytes.data(), sizeof l);
  }
  return l;
}

TEST(EventBodies, ChannelReportIsPlacedByChannelAndDropsIdsOutOfRange) {
  const CHANNEL_INFO_LIST l = channelList(channel("0") + channel("64") + channel("-1") + channel("3") +
                                          channel("3", "disconnect"));
  EXPECT_EQ(l.entries[0].channelId, 0);
  // A slot whose channel was not reported holds -1. The ids 64 and -1 have no slot and are
  // dropped, while the rest of the list is still read.
  EXPECT_EQ(l.entries[1].channelId, -1);
  EXPECT_EQ(l.entries[3].channelId, 3);
  EXPECT_EQ(l.entries[3].state, 0u);  // the later report of a channel replaces the earlier
  EXPECT_EQ(l.entries[63].channelId, -1);
  // An id that is not a number is treated differently from one out of range: it fails the whole
  // element.
  EXPECT_EQ(convertOne("<ChannelInfoList><ChannelInfo><channelId>x</channelId></ChannelInfo></ChannelInfoList>").rc,
            -1);
}

TEST(EventBodies, ChannelStateAndStreamWords) {
  // State and stream words match in either case, and the streams form a comma-separated list. An
  // unknown state such as online counts as not connected instead of failing.
  const struct {
    const char* state;
    const char* streams;
    uint32_t connected, main, sub, extern_;
  } cases[] = {
      {"Connect", "mainStream,subStream", 1, 1, 1, 0},
      {"DISCONNECT", "externStream", 0, 0, 0, 1},
      {"online", "MAINSTREAM", 0, 1, 0, 0},
      {"connect", "", 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const CHANNEL_INFO_LIST l = channelList(channel("2", c.state, c.streams));
    EXPECT_EQ(l.entries[2].state, c.connected);
    EXPECT_EQ(l.entries[2].changed, 1);
    EXPECT_EQ(l.entries[2].mainStream, c.main);
    EXPECT_EQ(l.entries[2].subStream, c.sub);
    EXPECT_EQ(l.entries[2].externStream, c.extern_);
  }
}

TEST(EventBodies, HeartBeatNeedsSecAndUsec) {
  auto ok = convertOne("<HeartBeat><size>3</size><sec>10</sec><usec>-1</usec></HeartBeat>");
  ASSERT_EQ(ok.rc, 1);
  // The temporary descriptor only borrows the bytes in ok.params; recordOf copies them out, so
  // their alignment does not matter.
  const auto hb = bodytest::recordOf<HEART_BEAT_INFO>(PARAM_DESC{ok.params[0].type, ok.params[0].bytes.size(),
                                                                  ok.params[0].bytes.data()});
  EXPECT_EQ(hb.size, 3);
  EXPECT_EQ(hb.sec, 10);
  EXPECT_EQ(hb.usec, 0xFFFFFFFFll);  // widened without its sign
  // Refused in turn: a missing usec, a negative sec, and both children missing.
  EXPECT_EQ(convertOne("<HeartBeat><sec>10</sec></HeartBeat>").rc, -1);
  EXPECT_EQ(convertOne("<HeartBeat><sec>-1</sec><usec>0</usec></HeartBeat>").rc, -1);
  EXPECT_EQ(convertOne("<HeartBeat></HeartBeat>").rc, -1);
}

TEST(EventBodies, PushAnswerFields) {
  auto c = convertOne("<PushRspInfo version=\"1.1\"><registerHandle>9</registerHandle><uid>ABC</uid>"
                      "<uidKey>k3y</uidKey></PushRspInfo>");
  ASSERT_EQ(c.rc, 1);
  ASSERT_EQ(c.params[0].bytes.size(), sizeof(PUSH_RSP_INFO));
  PUSH_RSP_INFO r;
  std::memcpy(&r, c.params[0].bytes.data(), sizeof r);
  EXPECT_EQ(r.registerHandle, 9);
  EXPECT_STREQ(r.uid, "ABC");
  EXPECT_STREQ(r.uidKey, "k3y");
  // A uid of 128 characters fails the element rather than being cut short.
  EXPECT_EQ(convertOne("<PushRspInfo><uid>" + std::string(128, 'u') + "</uid></PushRspInfo>").rc, -1);
}

}  // namespace
