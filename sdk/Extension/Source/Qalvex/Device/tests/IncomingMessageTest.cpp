/*
 * Feeds hand-built messages of both protocol generations into the device's dispatch and checks
 * where each one ends up: the session queue, the status callback, the stream sinks, or nowhere. A
 * test sets up stream, playback or download state directly, sends messages, then pops what reached
 * the queue or reads the logs. Generation 1 messages are expected in the queue byte for byte,
 * while generation 2 replies arrive there as a header with typed parameters. The net version set
 * on the session queue has to match the generation of the messages, so the XML tests switch it to
 * 2 before sending.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "Device/QalvexDevice.h"
#include "util/ByteOrder.h"

namespace {

// Sits in the top byte of the handle word, above the kind in bits 8 and up and the channel in the
// low bits. Channel 2 with kind 1 is therefore sent as 0x07000102, while the stream state holds
// 0x102 without this part.
constexpr uint32_t kSeq = 7u << 24;

// The device is given pointers to the sinks' factory and the event log, so it is declared last:
// members are destroyed in reverse order and the device goes before what it points to.
class IncomingTest : public ::testing::Test {
 protected:
  IncomingTest() : factory(&sinks), device(std::make_unique<OfflineLink>()) {
    device.sessionQueue().setRunningForTest(true);
    device.setSinkFactory(&factory);
    device.setStatusCallback(&EventLog::callback, &events);
    // Has to follow setSinkFactory, because the login is what asks the factory for delegates. Four
    // channels at three delegates each give the 12 that the first test counts.
    device.sessionDidLogin(4);
  }

  // Bytes of the reply the queue received (after its 24-byte data header), empty for none.
  std::vector<uint8_t> queued() {
    // Slots 0 to 3 are not searched, so a reply lying there would count as none. The first reply
    // found in slot order is returned and popped, which lets a test call this again to see the
    // next one or to prove that nothing more came.
    for (int i = 4; i < QXSessionQueue::kSlotCount; ++i) {
      SESSION_SLOT s = device.sessionQueue().slotSnapshot(i);
      if (s.state != SESSION_SLOT_REPLY) continue;
      // The slot's own header holds the byte count at offset 8. What follows its 24 bytes is the
      // queued message with a header of its own, so a reply without a body still comes back as 24
      // bytes.
      uint64_t in = qx::getLE64(s.buf.data + 8);
      std::vector<uint8_t> out(s.buf.data + 24, s.buf.data + 24 + in);
      device.sessionQueue().QXSessionPop(i);
      return out;
    }
    return {};
  }
  // The tests look at the queue, the sinks and the events straight after this returns, so they
  // rely on the dispatch doing its work within the call.
  void send(const std::vector<uint8_t>& m) { device.dispatchMessage(m.data(), m.size()); }
  // Registers who wants the stream but leaves its opened flag alone, so the next message for the
  // handle is still judged as the answer to the open request and not as media data.
  void openLive(int ch, uint32_t kind, bool live, bool record, bool preRecord = false) {
    int slot = streamKindSlot(kind);
    STREAM_STATE& st = device.streamState(ch, slot);
    st.handle = (kind << 8) | uint32_t(ch);
    st.liveUser = live;
    st.recordUser = record;
    st.preRecord = preRecord;
  }
  // Builds the 32-byte stream description: four format digits without a terminator at 0, width at
  // 8, height at 12 and the frame rate in byte 17. All other bytes stay zero.
  static std::vector<uint8_t> streamDesc(const char* version, uint32_t w, uint32_t h, uint8_t fps) {
    std::vector<uint8_t> d(32, 0);
    std::memcpy(d.data(), version, 4);
    qx::putLE32(d.data() + 8, w);
    qx::putLE32(d.data() + 12, h);
    d[17] = fps;
    return d;
  }

  SinkLog sinks;
  FakeSinkFactory factory;
  EventLog events;
  QalvexDevice device;
};

// The second login makes a full new set instead of topping up the first: 40 channels are cut to
// 32, so 96 delegates join the earlier 12. The download count is 2 after the two logins.
TEST_F(IncomingTest, LoginMakesDelegatesForAtMost32Channels) {
  EXPECT_EQ(factory.made, 4 * 3);
  EXPECT_EQ(device.sessionDidLogin(40), 0);
  EXPECT_EQ(device.channelCount(), 32u);
  EXPECT_EQ(factory.made, 4 * 3 + 32 * 3);
  EXPECT_EQ(factory.downloads, 2);
  EXPECT_TRUE(device.loggedIn());
}

// The message id decides the route, not the status: id 13 with status 400 is queued just like id 7
// with 200. Queued messages must equal the sent bytes exactly, and none of these ids may raise an
// event.
TEST_F(IncomingTest, LegacyRoutingTable) {
  struct Case {
    const char* name;
    uint32_t msgId;
    uint32_t status;
    size_t bodyLen;
    bool toQueue;
  };
  const Case cases[] = {
      {"configuration reply", 7, 200, 40, true},
      {"failed reply still goes to the queue", 13, 400, 0, true},
      {"login reply", 1, 200, 131, true},
      {"logout answer dropped", 2, 200, 0, false},
      {"heartbeat answer dropped", 106, 200, 8, false},
      {"unknown id dropped", 30, 200, 4, false},
      {"id beyond the table dropped", 162, 200, 4, false},
      {"id zero dropped", 0, 200, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> body(c.bodyLen, 0x3C);
    auto m = message(1, c.msgId, kSeq | 5, c.status, body);
    send(m);
    std::vector<uint8_t> q = queued();
    if (c.toQueue) {
      EXPECT_EQ(q, m);
    } else {
      EXPECT_TRUE(q.empty());
    }
  }
  EXPECT_TRUE(events.snapshot().empty());
}

// The header claims 4000 body bytes while only 16 follow. Both generations must drop such a
// message before using the length, or they would read past the received buffer.
TEST_F(IncomingTest, BodyLengthBeyondTheHeldBytesIsDropped) {
  auto m = message(1, 7, kSeq, 200, std::vector<uint8_t>(16, 1), 0, 4000);
  send(m);
  EXPECT_TRUE(queued().empty());
  auto m2 = message(2, 7, kSeq, 200, std::vector<uint8_t>(16, 1), 0, 4000);
  device.sessionQueue().QXSessionSetNetVersion(2);
  send(m2);
  EXPECT_TRUE(queued().empty());
}

TEST_F(IncomingTest, LegacyLiveStreamOpensThenFeedsBothSides) {
  openLive(2, 1, true, true);
  // The 12-byte legacy answer carries no picture size or rate, so both come from descriptions
  // stored beforehand. The rates differ, 15 for live and 12 for recording, to show that each side
  // uses its own.
  device.liveDesc(2).assign(streamDesc("1002", 640, 360, 15).data());
  device.recordDesc(2).assign(streamDesc("1002", 640, 360, 12).data());
  const uint32_t h = kSeq | (1u << 8) | 2u;
  send(message(1, 3, h, 200, std::vector<uint8_t>(11, 0)));  // not the 12-byte answer
  EXPECT_TRUE(queued().empty());
  auto open = message(1, 3, h, 200, std::vector<uint8_t>(12, 0));
  send(open);
  EXPECT_EQ(queued(), open);
  send(message(1, 3, kSeq | (1u << 8) | 3u, 200, bytesOf("other")));  // another channel
  send(message(1, 3, h, 200, bytesOf("frame")));
  // The answer to the open request gives the sinks nothing. The first frame makes each side report
  // its description and then the 5 bytes, live before recording, and the frame sent for channel 3
  // leaves no line.
  std::vector<std::string> expect = {"live2 info 1002 640x360", "live2 data 5 fps 15", "record2 info 1002 640x360",
                                     "record2 data 5 fps 12"};
  EXPECT_EQ(sinks.lines, expect);
  // A failure after the open is dropped; the stream stays open.
  send(message(1, 3, h, 400, {}));
  EXPECT_TRUE(queued().empty());
}

TEST_F(IncomingTest, LegacyMotionPushNeedsTheWholeTable) {
  // The table starts at byte 116 and has 32 entries of 12 bytes, so a whole body is 116 + 384 =
  // 500 bytes. This one has 499.
  std::vector<uint8_t> body(116 + 32 * 12 - 1, 0);
  send(message(1, 37, 0, 200, body));  // one byte short: nothing read past the body
  EXPECT_EQ(events.count(2144), 0);
  body.resize(116 + 32 * 12, 0);
  qx::putLE32(body.data() + 116 + 3 * 12, 2);   // channel 3 moving
  qx::putLE32(body.data() + 116 + 31 * 12, 3);  // channel 31 moving
  qx::putLE32(body.data() + 116 + 4 * 12, 1);   // bit 0 alone is not motion
  send(message(1, 37, 0, 200, body));
  auto ev = events.snapshot();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].cmd, 2144);
  ASSERT_EQ(ev[0].data.size(), 32u);
  // The event carries one byte per channel holding 0 or 1, not the flag word itself: channel 31
  // sent 3 and still gives 1, and channel 4 sent 1 and gives 0.
  std::vector<uint8_t> expect(32, 0);
  expect[3] = expect[31] = 1;
  EXPECT_EQ(ev[0].data, expect);
}

// The first word of the body selects the record. Fields are moved while being stored: the single
// byte at 8 becomes a signed 32-bit value, and the texts at 20 and 532 land 16 bytes later, at 36
// and 548.
TEST_F(IncomingTest, LegacyChannelRecordsAreLengthAndRangeChecked) {
  std::vector<uint8_t> serial(788, 0);
  qx::putLE32(serial.data(), 6);
  qx::putLE32(serial.data() + 4, 9600);
  serial[8] = 0xFF;  // -1 widened
  std::memcpy(serial.data() + 20, "name", 4);
  std::memcpy(serial.data() + 532, "third", 5);
  send(message(1, 92, 0, 200, std::vector<uint8_t>(serial.begin(), serial.end() - 1)));  // short
  EXPECT_EQ(qx::getLE32(device.serialRecord(6) + 4), 0u);
  send(message(1, 92, 0, 200, serial));
  const uint8_t* rec = device.serialRecord(6);
  EXPECT_EQ(qx::getLE32(rec), 6u);
  EXPECT_EQ(qx::getLE32(rec + 4), 9600u);
  EXPECT_EQ(qx::getLE32s(rec + 8), -1);
  EXPECT_STREQ(reinterpret_cast<const char*>(rec + 36), "name");
  EXPECT_STREQ(reinterpret_cast<const char*>(rec + 548), "third");

  std::vector<uint8_t> small(20, 0xAB);
  qx::putLE32(small.data(), uint32_t(-2));  // a negative channel is ignored
  send(message(1, 91, 0, 200, small));
  qx::putLE32(small.data(), 9);
  // Channel 9 is in range here, so the missing twentieth byte alone must keep the record
  // unchanged. Byte 5 is checked because it lies behind the channel word and still has the 0xAB
  // fill.
  send(message(1, 91, 0, 200, std::vector<uint8_t>(small.begin(), small.begin() + 19)));  // short
  EXPECT_EQ(device.channelRecord(9)[5], 0);
  send(message(1, 91, 0, 200, small));
  EXPECT_EQ(device.channelRecord(9)[5], 0xAB);
}

TEST_F(IncomingTest, LegacyChannelReport) {
  std::vector<uint8_t> body(1024, 0);
  for (int i = 0; i < 3; ++i) {
    qx::putLE32(body.data() + i * 16, uint32_t(i));
    qx::putLE32(body.data() + i * 16 + 4, 10 + i);
    // Bit 7 is set in all three entries and must not count: 0x82 has to come out as 1 in the event
    // and 0x80 as 0.
    body[i * 16 + 12] = i == 1 ? 0x82 : 0x80;
  }
  qx::putLE32(body.data() + 3 * 16, uint32_t(-1));  // end of the list
  send(message(1, 153, 0, 200, std::vector<uint8_t>(body.begin(), body.end() - 1)));
  EXPECT_EQ(events.count(2119), 0);
  send(message(1, 153, 0, 200, body));
  auto ev = events.snapshot();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].channel, -1);
  // The event has room for 32 entries of 16 bytes, half the size of the body. Entries behind the
  // end mark are filled with -1 and not copied, which entry 31 shows, since that place in the body
  // is zero.
  ASSERT_EQ(ev[0].data.size(), 512u);
  EXPECT_EQ(qx::getLE32s(ev[0].data.data() + 16), 1);
  EXPECT_EQ(qx::getLE32(ev[0].data.data() + 16 + 4), 11u);
  EXPECT_EQ(ev[0].data[16 + 12], 1);
  EXPECT_EQ(ev[0].data[12], 0);
  EXPECT_EQ(qx::getLE32s(ev[0].data.data() + 3 * 16), -1);
  EXPECT_EQ(qx::getLE32s(ev[0].data.data() + 31 * 16), -1);
}

// A channel waiting for playback holds the marker 1 until its stream information arrives, and then
// takes over the device's current playback id. From then on the status field of a media message
// may carry either 200 or that id, and the two messages together raise the seek event once.
TEST_F(IncomingTest, LegacyPlaybackIdsAndSeekEvent) {
  device.currentPlaybackId = 1700000000u;
  device.channelPlaybackId[1] = 1;  // waiting for its stream information
  device.liveDesc(1).assign(streamDesc("1002", 640, 360, 15).data());
  auto info = message(1, 6, kSeq | 1, 200, streamDesc("1001", 1280, 720, 25));
  send(info);
  EXPECT_EQ(queued(), info);
  EXPECT_EQ(device.channelPlaybackId[1].load(), 1700000000u);
  EXPECT_EQ(device.playbackDesc(1).width(), 1280);
  EXPECT_EQ(device.liveDesc(1).width(), 640);  // the live view of the channel is untouched
  // Stream information of a channel not waiting for playback is its live description.
  send(message(1, 6, kSeq | 2, 200, streamDesc("0001", 704, 576, 25)));
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(device.liveDesc(2).width(), 704);
  EXPECT_EQ(device.liveDesc(2).frameRate(), 0);  // bytes 16-31 cleared for format "0..."
  send(message(1, 5, 1, 200, bytesOf("media1")));
  send(message(1, 5, 1, 1700000000u, bytesOf("media2")));
  EXPECT_EQ(events.count(2072), 1);
  EXPECT_EQ(events.snapshot()[0].result, 1008);
  // An older id: a small status goes to the queue, a large one is dropped.
  device.currentPlaybackId = 1700000100u;
  auto old = message(1, 5, 1, 404, {});
  send(old);
  EXPECT_EQ(queued(), old);
  send(message(1, 5, 1, 1700000000u, bytesOf("stale")));
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(sinks.bytes, bytesOf("media1media2"));
}

TEST_F(IncomingTest, DownloadInformationLeavesLiveAndPlaybackAlone) {
  auto& d = device.download();
  d.downloading = true;
  // The low five bits of 0x21 read as channel 1, which is also waiting for playback below. The
  // download handle must therefore be compared before the channel is worked out, or the
  // information would be taken for that playback.
  d.handle = 0x21;  // channel bits 1 as well
  device.channelPlaybackId[1] = 1;
  device.liveDesc(1).assign(streamDesc("1002", 640, 360, 15).data());
  send(message(1, 6, kSeq | 0x21, 200, streamDesc("1001", 1920, 1080, 30)));
  EXPECT_FALSE(queued().empty());
  EXPECT_TRUE(d.started.load());
  EXPECT_EQ(device.liveDesc(1).width(), 640);
  EXPECT_EQ(device.channelPlaybackId[1].load(), 1u);
  // Then the data, with the total known.
  uint8_t info[536] = {};
  // The total size sits at offset 520 of the 536-byte record. It is set to 10 so that the two
  // parts below, 6 and 4 bytes, complete the file exactly.
  qx::putLE64(info + 520, 10);
  ASSERT_EQ(device.sessionDidReceiveDownloadInfo(info, 536), 0);
  EXPECT_EQ(device.sessionDidReceiveDownloadInfo(info, 535), -1);
  send(message(1, 8, 0x21, 200, bytesOf("abcdef")));
  send(message(1, 8, 0x22, 200, bytesOf("zz")));  // another handle
  send(message(1, 8, 0x21, 200, bytesOf("ghij")));
  EXPECT_EQ(events.count(2147), 1);  // progress after the first part; the second completes it
  // The two bytes sent under handle 0x22 are not counted, otherwise this would be 12. Reaching the
  // total also sets the end delay checked next.
  EXPECT_EQ(d.received, 10);
  EXPECT_EQ(d.endDelayMs, 2000);
}

TEST_F(IncomingTest, XmlPayloadOffsetMustLieInsideTheBody) {
  device.sessionQueue().QXSessionSetNetVersion(2);
  struct Case {
    uint32_t offset;
    size_t bodyLen;
  };
  // An offset equal to the body length is accepted, as the Extension-only message in the next test
  // shows, so 17 of 16 is the nearest one out of range. The largest 32-bit value would slip
  // through a check that adds to the offset and wraps.
  const Case cases[] = {{1024, 2000}, {64, 16}, {17, 16}, {0xFFFFFFFFu, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    send(message(2, 7, kSeq, 200, std::vector<uint8_t>(c.bodyLen, 'x'), c.offset));
    EXPECT_TRUE(queued().empty());
  }
  // An Extension that does not parse drops the message as well.
  send(message(2, 7, kSeq, 200, bytesOf("<Nope/>"), 7));
  EXPECT_TRUE(queued().empty());
}

TEST_F(IncomingTest, XmlReplyReachesTheQueueAsParameters) {
  device.sessionQueue().QXSessionSetNetVersion(2);
  // No body: the header alone, body length 0.
  send(message(2, 7, kSeq | 3, 200, {}));
  auto q = queued();
  ASSERT_EQ(q.size(), 24u);
  EXPECT_EQ(qx::getLE32(q.data() + 8), 0u);
  // An Extension-only body: the offset is cleared in the queued copy.
  const std::string ext = "<?xml version=\"1.0\" ?><Extension><channelId>3</channelId></Extension>";
  send(message(2, 7, kSeq | 3, 200, bytesOf(ext), uint32_t(ext.size())));
  q = queued();
  // Only the header is left, since everything before the offset was Extension text. An offset kept
  // in the copy would point behind a body that is no longer there.
  ASSERT_EQ(q.size(), 24u);
  EXPECT_EQ(qx::getLE32(q.data() + 20), 0u);
  EXPECT_EQ(qx::getLE32(q.data() + 12), kSeq | 3);
  // Ids that are not replies stay out of the queue.
  for (uint32_t id : {2u, 4u, 93u, 0u, 210u, 6u}) {
    send(message(2, id, kSeq, 200, {}));
    EXPECT_TRUE(queued().empty()) << id;
  }
}

TEST_F(IncomingTest, XmlLoginReplyBecomesTypedParametersAndGivesTheResolutionFamily) {
  device.sessionQueue().QXSessionSetNetVersion(2);
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<DeviceInfo version=\"1.1\">\n"
      "<channelNum>4</channelNum>\n<norm>NTSC</norm>\n</DeviceInfo>\n</body>\n";
  send(message(2, 1, kSeq, 200, bytesOf(body)));
  EXPECT_EQ(device.resolutionFamily(), 1u);
  auto q = queued();
  // A 24-byte header, then one parameter: its id and its size in 4 bytes each, then the 748-byte
  // record. That makes 780 bytes, of which the header counts 756 as body.
  ASSERT_EQ(q.size(), 24u + 8 + 748);
  EXPECT_EQ(qx::getLE32(q.data() + 8), 8u + 748);  // body length = the parameter list
  EXPECT_EQ(qx::getLE32(q.data() + 24), 1801u);
  EXPECT_EQ(qx::getLE32(q.data() + 28), 748u);
  EXPECT_EQ(qx::getLE32(q.data() + 32 + 280), 4u);  // channel count inside the record
  // A refused login still reaches the queue; the family stays.
  send(message(2, 1, kSeq, 401, bytesOf(body)));
  EXPECT_EQ(queued().size(), 24u + 8 + 748);
  // A body that is not XML is dropped.
  send(message(2, 1, kSeq, 200, bytesOf("<body><DeviceInfo>")));
  EXPECT_TRUE(queued().empty());
}

TEST_F(IncomingTest, XmlLiveStreamOpensOnA32ByteDescription) {
  device.sessionQueue().QXSessionSetNetVersion(2);
  openLive(0, 4, true, true, true);
  const uint32_t h = kSeq | (4u << 8);
  // In this generation the answer to the open request must be the 32-byte description itself, so
  // 24 bytes do not open the stream and nothing is queued.
  send(message(2, 3, h, 200, std::vector<uint8_t>(24, 0)));
  EXPECT_TRUE(queued().empty());
  send(message(2, 3, h, 200, streamDesc("1002", 2560, 1440, 20)));
  auto q = queued();
  // The description is used up by the device: the queue gets the header alone, with body length 0.
  ASSERT_EQ(q.size(), 24u);
  EXPECT_EQ(qx::getLE32(q.data() + 8), 0u);
  send(message(2, 3, h, 200, bytesOf("XY")));
  // Both sides get their description when the stream opens, before any data, unlike the legacy
  // order. The recording side then gets the kept pieces of 4 and 2 bytes ahead of the 2 bytes just
  // received.
  std::vector<std::string> expect = {"live0 info 1002 2560x1440", "record0 info 1002 2560x1440",
                                     "live0 data 2 fps 20", "record0 data 4 fps 20", "record0 data 2 fps 20",
                                     "record0 data 2 fps 20"};
  EXPECT_EQ(sinks.lines, expect);
  // The pre-record bytes went first, then the message.
  EXPECT_EQ(sinks.bytes, bytesOf("XYkept12XY"));
  // A failure of an unopened stream reports the failed start.
  openLive(1, 0, true, false);
  send(message(2, 3, kSeq | 1, 401, {}));
  EXPECT_EQ(queued().size(), 24u);
  // Another kind has no state.
  send(message(2, 3, kSeq | (2u << 8), 401, {}));
  EXPECT_TRUE(queued().empty());
}

// Collects transfer data in memory, separately for exports and logs. The busy flags start true,
// because the device passes data on only while a transfer of that kind is under way; clearing one
// plays a transfer that has ended.
class RecordingTransfer : public QalvexTransferSink {
 public:
  bool busy(Kind k) override { return k == kExport ? exportBusy : logBusy; }
  uint64_t received(Kind k) override { return k == kExport ? exported.size() : logged.size(); }
  void append(Kind k, const uint8_t* d, size_t n) override {
    (k == kExport ? exported : logged).insert((k == kExport ? exported : logged).end(), d, d + n);
  }
  void finish(Kind k, uint32_t) override { ++(k == kExport ? exportEnds : logEnds); }
  // The caller gets a pointer into this object and the size through n. The 520 bytes come back as
  // the data of event 2136 when the export ends.
  const uint8_t* exportRecord(size_t* n) override {
    *n = sizeof record;
    return record;
  }
  bool exportBusy = true, logBusy = true;
  std::vector<uint8_t> exported, logged;
  int exportEnds = 0, logEnds = 0;
  uint8_t record[520] = {7};
};

TEST_F(IncomingTest, TransferDataReachesItsFileInBothGenerations) {
  RecordingTransfer transfer;
  device.setTransferSink(&transfer);
  // Legacy: a first message of 272 bytes that reads as the file's description is not data...
  std::vector<uint8_t> description(272, 0);
  std::memcpy(description.data(), "config.tgz", 10);
  qx::putLE32(description.data() + 256, 8);
  send(message(1, 74, kSeq, 200, description));
  EXPECT_TRUE(transfer.exported.empty());
  // ...but a first chunk of data of that size is kept.
  const std::vector<uint8_t> chunk(272, 0x1f);
  send(message(1, 121, kSeq, 200, chunk));
  EXPECT_EQ(transfer.logged, chunk);
  transfer.logged.clear();
  send(message(1, 74, kSeq, 200, bytesOf("cfg-part")));
  send(message(1, 121, kSeq, 200, bytesOf("log-part")));
  // Status 300 ends a transfer: it calls finish and raises event 2136. A refusal such as 404 goes
  // to the queue instead and ends nothing.
  send(message(1, 74, kSeq, 300, {}));
  auto refused = message(1, 121, kSeq, 404, {});
  send(refused);
  EXPECT_EQ(queued(), refused);
  EXPECT_EQ(transfer.exported, bytesOf("cfg-part"));
  EXPECT_EQ(transfer.logged, bytesOf("log-part"));
  EXPECT_EQ(transfer.exportEnds, 1);
  ASSERT_EQ(events.count(2136), 1);
  EXPECT_EQ(events.snapshot()[0].data.size(), 520u);
  // XML generation: binary data after an Extension saying so.
  device.sessionQueue().QXSessionSetNetVersion(2);
  const std::string ext = "<Extension><binaryData>1</binaryData></Extension>";
  // The offset equals the Extension's length, so the data starts right behind it. With empty data
  // the offset equals the whole body, which is still valid.
  auto withExt = [&](uint32_t id, uint32_t status, const std::string& data) {
    return message(2, id, kSeq, status, bytesOf(ext + data), uint32_t(ext.size()));
  };
  send(withExt(65, 200, "more"));
  send(withExt(108, 300, ""));
  EXPECT_EQ(transfer.exported, bytesOf("cfg-partmore"));
  EXPECT_EQ(transfer.logEnds, 1);
  EXPECT_EQ(events.count(2136), 2);
  // Nothing under way: dropped.
  transfer.exportBusy = false;
  send(withExt(65, 200, "late"));
  EXPECT_EQ(transfer.exported, bytesOf("cfg-partmore"));
}

// The state is found from kind and channel once the sequence byte is masked off: 0x07000103
// matches handle 0x103. Result 0 leaves the state alone, any failure such as 19 resets the handle
// to all ones and drops the live user, and kind 2 has no state, hence -1.
TEST_F(IncomingTest, FailedPreviewClearsItsStreamState) {
  openLive(3, 1, true, false);
  device.streamState(3, 1).opened = 1;
  EXPECT_EQ(device.sessionDidCompletePreview(kSeq | 0x103, 0), 0);
  EXPECT_EQ(device.streamState(3, 1).handle, 0x103u);
  EXPECT_EQ(device.sessionDidCompletePreview(kSeq | 0x103, 19), 0);
  EXPECT_EQ(device.streamState(3, 1).handle, 0xFFFFFFFFu);
  EXPECT_EQ(device.streamState(3, 1).liveUser, 0);
  EXPECT_EQ(device.sessionDidCompletePreview(kSeq | 0x203, 19), -1);
}

// The playback's answer: formats ending in digit 0 or 1 play a sub stream at
// 4 frames per second, later formats keep the rate they announce.
TEST_F(IncomingTest, PlaybackDescriptionFrameRateRuleByFormatVersion) {
  device.sessionQueue().QXSessionSetNetVersion(2);
  const std::string ext = "<Extension><binaryData>1</binaryData></Extension>";
  struct Case {
    const char* version;
    uint32_t subStream;
    int fps;
  };
  // Both conditions are needed for the lowered rate: 1002 on the sub stream and 1001 on the main
  // stream each keep the announced 25.
  const Case cases[] = {{"1000", 1, 4}, {"1001", 1, 4}, {"1002", 1, 25}, {"1001", 0, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + (c.subStream ? " sub" : " main"));
    sinks.lines.clear();
    // The answer does not say which stream it belongs to, so the choice is read from the stored
    // request of the channel, at offset 260.
    qx::putLE32(device.playbackRequest[1].data() + 260, c.subStream);
    std::vector<uint8_t> body = bytesOf(ext);
    const std::vector<uint8_t> desc = streamDesc(c.version, 704, 576, 25);
    body.insert(body.end(), desc.begin(), desc.end());
    send(message(2, 5, kSeq | 1u, 200, body, uint32_t(ext.size())));
    // Called only to empty the queue, so that no reply from one case is left over for the next.
    queued();
    EXPECT_EQ(device.playbackDesc(1).frameRate(), c.fps);
    ASSERT_FALSE(sinks.lines.empty());
    EXPECT_EQ(sinks.lines.back(), "playback1 info " + std::to_string(atoi(c.version)) + " 704x576 fps " +
                                      std::to_string(c.fps));
  }
}

}  // namespace
