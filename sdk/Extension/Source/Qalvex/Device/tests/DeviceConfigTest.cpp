// Configuration, PTZ, record search and seek requests of the device object:
// which numbers are refused, and the handle, time-out, length and long-command
// count of every queued request.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "Device/QalvexDevice.h"
#include "Device/tests/DeviceTestSupport.h"
#include "Protocol/QxCommand.h"
#include "util/ByteOrder.h"

namespace {

// What one command number must do when given to configRead and to configWrite. The time-outs are
// in seconds, and the two Long fields say by how much the device's long-command count must rise. A
// refused direction has zeros in its other columns.
struct Expected {
  uint32_t cmd;
  char read;  // 'C' channel handle, 'D' device handle, '-' refused
  int readTimeout;
  int readLong;
  char write;  // the same, 'S' the playback seek
  int writeTimeout;
  int writeLong;
};

// Transcribed row by row from the command lists, independent of the code's sets.
constexpr Expected kExpected[] = {
    {2001, 'C', 6, 0, '-', 0, 0},
    {2002, '-', 0, 0, 'C', 6, 0},
    {2003, 'C', 6, 0, '-', 0, 0},
    {2004, '-', 0, 0, 'C', 6, 0},
    {2005, 'C', 6, 0, '-', 0, 0},
    {2006, '-', 0, 0, 'C', 6, 0},
    {2007, 'C', 6, 0, '-', 0, 0},
    {2008, '-', 0, 0, 'C', 6, 0},
    {2009, 'C', 6, 0, '-', 0, 0},
    {2010, '-', 0, 0, 'C', 6, 0},
    {2011, 'C', 6, 0, '-', 0, 0},
    {2012, '-', 0, 0, 'C', 6, 0},
    {2013, 'C', 6, 0, '-', 0, 0},
    {2014, '-', 0, 0, 'C', 6, 0},
    {2015, 'D', 6, 0, '-', 0, 0},
    {2016, '-', 0, 0, 'D', 15, 1},
    {2017, 'D', 6, 0, '-', 0, 0},
    {2018, '-', 0, 0, 'D', 6, 0},
    {2019, 'C', 6, 0, '-', 0, 0},
    {2020, '-', 0, 0, 'C', 6, 0},
    {2021, 'D', 6, 0, '-', 0, 0},
    {2022, '-', 0, 0, 'D', 20, 1},
    {2023, 'D', 6, 0, '-', 0, 0},
    {2024, 'D', 6, 0, '-', 0, 0},
    {2025, 'D', 6, 0, '-', 0, 0},
    {2026, '-', 0, 0, 'D', 6, 0},
    {2027, 'C', 6, 0, '-', 0, 0},
    {2028, '-', 0, 0, 'D', 6, 0},
    {2029, 'C', 6, 0, '-', 0, 0},
    {2030, '-', 0, 0, 'C', 6, 0},
    {2031, '-', 0, 0, '-', 0, 0},
    {2032, '-', 0, 0, '-', 0, 0},
    {2033, '-', 0, 0, '-', 0, 0},
    {2034, '-', 0, 0, '-', 0, 0},
    {2035, '-', 0, 0, '-', 0, 0},
    {2036, '-', 0, 0, '-', 0, 0},
    {2037, 'D', 6, 0, '-', 0, 0},
    {2038, '-', 0, 0, 'D', 6, 0},
    {2039, 'D', 6, 0, '-', 0, 0},
    {2040, '-', 0, 0, 'D', 6, 0},
    {2041, 'D', 6, 0, '-', 0, 0},
    {2042, '-', 0, 0, 'D', 6, 0},
    {2043, 'D', 6, 0, '-', 0, 0},
    {2044, '-', 0, 0, 'D', 30, 1},
    {2045, 'D', 6, 0, '-', 0, 0},
    {2046, '-', 0, 0, 'D', 15, 1},
    {2047, '-', 0, 0, '-', 0, 0},
    {2048, '-', 0, 0, '-', 0, 0},
    {2049, 'D', 6, 0, '-', 0, 0},
    {2050, '-', 0, 0, 'D', 6, 0},
    {2051, 'D', 6, 0, '-', 0, 0},
    {2052, '-', 0, 0, 'D', 6, 0},
    {2053, 'D', 6, 0, '-', 0, 0},
    {2054, '-', 0, 0, 'D', 6, 0},
    {2055, 'D', 6, 0, '-', 0, 0},
    {2056, '-', 0, 0, 'D', 6, 0},
    {2057, 'C', 6, 0, '-', 0, 0},
    {2058, '-', 0, 0, 'C', 6, 0},
    {2059, '-', 0, 0, 'D', 50, 1},
    {2060, 'D', 6, 0, '-', 0, 0},
    {2061, 'D', 6, 0, '-', 0, 0},
    {2062, '-', 0, 0, 'D', 6, 0},
    {2063, '-', 0, 0, '-', 0, 0},
    {2064, 'D', 6, 0, '-', 0, 0},
    {2065, '-', 0, 0, 'D', 6, 0},
    {2066, 'C', 6, 0, '-', 0, 0},
    {2067, '-', 0, 0, 'C', 6, 0},
    {2068, '-', 0, 0, '-', 0, 0},
    {2069, '-', 0, 0, '-', 0, 0},
    {2070, '-', 0, 0, '-', 0, 0},
    {2071, '-', 0, 0, '-', 0, 0},
    {2072, '-', 0, 0, 'S', 8, 0},
    {2073, 'D', 6, 1, '-', 0, 0},
    {2074, '-', 0, 0, 'D', 6, 0},
    {2075, 'C', 6, 0, '-', 0, 0},
    {2076, '-', 0, 0, 'C', 6, 0},
    {2077, 'C', 6, 0, '-', 0, 0},
    {2078, '-', 0, 0, 'C', 6, 0},
    {2079, 'D', 6, 0, '-', 0, 0},
    {2080, '-', 0, 0, 'D', 6, 0},
    {2081, '-', 0, 0, '-', 0, 0},
    {2082, '-', 0, 0, '-', 0, 0},
    {2083, '-', 0, 0, '-', 0, 0},
    {2084, '-', 0, 0, '-', 0, 0},
    {2085, '-', 0, 0, '-', 0, 0},
    {2086, '-', 0, 0, '-', 0, 0},
    {2087, '-', 0, 0, '-', 0, 0},
    {2088, '-', 0, 0, '-', 0, 0},
    {2089, '-', 0, 0, '-', 0, 0},
    {2090, '-', 0, 0, '-', 0, 0},
    {2091, '-', 0, 0, 'D', 40, 0},
    {2092, '-', 0, 0, '-', 0, 0},
    {2093, '-', 0, 0, '-', 0, 0},
    {2094, '-', 0, 0, '-', 0, 0},
    {2095, '-', 0, 0, '-', 0, 0},
    {2096, '-', 0, 0, '-', 0, 0},
    {2097, '-', 0, 0, '-', 0, 0},
    {2098, '-', 0, 0, 'D', 30, 0},
    {2099, '-', 0, 0, 'D', 15, 0},
    {2100, '-', 0, 0, 'D', 6, 0},
    {2101, '-', 0, 0, 'D', 6, 0},
    {2102, 'D', 20, 1, '-', 0, 0},
    {2103, '-', 0, 0, 'D', 6, 0},
    {2104, '-', 0, 0, 'D', 15, 1},
    {2105, '-', 0, 0, 'D', 6, 0},
    {2106, '-', 0, 0, '-', 0, 0},
    {2107, '-', 0, 0, '-', 0, 0},
    {2108, '-', 0, 0, 'C', 6, 0},
    {2109, '-', 0, 0, 'D', 6, 0},
    {2110, '-', 0, 0, 'D', 6, 0},
    {2111, 'D', 6, 0, '-', 0, 0},
    {2112, '-', 0, 0, 'D', 6, 0},
    {2113, '-', 0, 0, '-', 0, 0},
    {2114, '-', 0, 0, '-', 0, 0},
    {2115, '-', 0, 0, '-', 0, 0},
    {2116, 'D', 20, 0, '-', 0, 0},
    {2117, '-', 0, 0, 'D', 6, 0},
    {2118, '-', 0, 0, 'D', 6, 0},
    {2119, '-', 0, 0, '-', 0, 0},
    {2120, 'D', 6, 0, '-', 0, 0},
    {2121, '-', 0, 0, 'D', 6, 0},
    {2122, 'D', 6, 0, '-', 0, 0},
    {2123, '-', 0, 0, 'D', 6, 0},
    {2124, '-', 0, 0, 'D', 6, 0},
    {2125, '-', 0, 0, '-', 0, 0},
    {2126, 'C', 6, 0, '-', 0, 0},
    {2127, '-', 0, 0, 'C', 6, 0},
    {2128, 'C', 6, 0, '-', 0, 0},
    {2129, '-', 0, 0, 'C', 6, 0},
    {2130, 'C', 6, 0, '-', 0, 0},
    {2131, '-', 0, 0, '-', 0, 0},
    {2132, '-', 0, 0, 'D', 6, 0},
    {2133, '-', 0, 0, 'D', 30, 0},
    {2134, '-', 0, 0, 'D', 30, 1},
    {2135, 'D', 6, 1, '-', 0, 0},
    {2136, '-', 0, 0, '-', 0, 0},
    {2137, '-', 0, 0, '-', 0, 0},
    {2138, '-', 0, 0, '-', 0, 0},
    {2139, '-', 0, 0, '-', 0, 0},
    {2140, '-', 0, 0, '-', 0, 0},
    {2141, '-', 0, 0, '-', 0, 0},
    {2142, '-', 0, 0, 'D', 6, 0},
    {2143, '-', 0, 0, 'D', 6, 0},
    {2144, '-', 0, 0, '-', 0, 0},
    {2145, '-', 0, 0, '-', 0, 0},
    {2146, '-', 0, 0, '-', 0, 0},
    {2147, '-', 0, 0, '-', 0, 0},
    {2148, '-', 0, 0, '-', 0, 0},
    {2149, 'C', 6, 0, '-', 0, 0},
    {2150, '-', 0, 0, 'C', 6, 0},
    {2151, 'C', 6, 0, '-', 0, 0},
    {2152, '-', 0, 0, '-', 0, 0},
};

// Exercises the device object without a connection: the link is an offline one and the queue is
// merely marked as running. Requests therefore stay in their slots, where take() finds them, and a
// test can inspect exactly what would have been handed to the session code.
class DeviceConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = std::make_unique<QalvexDevice>(std::make_unique<OfflineLink>());
    // With the mark off the queue accepts nothing, which the failure tests below use on purpose.
    device->sessionQueue().setRunningForTest(true);
    std::memset(&param, 0, sizeof param);
  }
  void TearDown() override { device->sessionQueue().setRunningForTest(false); }

  // The request queued for cmd, taken off the queue; none when nothing was queued.
  std::optional<SESSION_BUF> take(uint32_t cmd, std::vector<uint8_t>* data = nullptr) {
    auto& q = device->sessionQueue();
    for (int i = 0; i < QXSessionQueue::kSlotCount; ++i) {
      SESSION_SLOT s = q.slotSnapshot(i);
      // The slots are searched in index order and the first queued one with this number is taken,
      // so a test should take a request before queuing another with the same number.
      if (s.state != SESSION_SLOT_QUEUED || s.buf.qxCmd != cmd) continue;
      // The first 24 bytes are the session header, and length counts them as well; what follows is
      // the record. A length of 44, for example, yields 20 bytes of data.
      if (data) data->assign(s.buf.data + 24, s.buf.data + s.buf.length);
      // The slot is given back once its content has been copied, so a loop over many commands does
      // not fill the queue and no old request is mistaken for a new one.
      q.QXSessionPop(i);
      return s.buf;
    }
    return std::nullopt;
  }

  std::unique_ptr<QalvexDevice> device;
  CONFIG_PARAM param{};
};

// Tries each listed number in both directions, since a number that is valid as a read must still
// be refused as a write where its row says so.
TEST_F(DeviceConfigTest, EveryCommandNumberGetsItsHandleTimeoutAndCount) {
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.cmd);
    for (bool write : {false, true}) {
      const char kind = write ? e.write : e.read;
      const char* what = write ? "write" : "read";
      param.cmd = int32_t(e.cmd);
      // Not zero, so that a channel handle (5) can be told from a device handle (0).
      param.channel = 5;
      // The ability read accepts a record of exactly 148 bytes; the other commands are tried with
      // a short one of 16.
      param.length = e.cmd == E_QX_CMD_GET_ABILITY_INFO ? 148 : 16;
      // The count runs on from row to row, so the difference is compared and not the total.
      const int before = device->longTimeCmdCount();
      const int r = write ? device->configWrite(&param) : device->configRead(&param);
      std::optional<SESSION_BUF> q = take(e.cmd);
      // An accepted upgrade write leaves this flag set. Clearing it each time lets every row start
      // from the same state.
      device->setUpgrading(false);
      if (kind == '-') {
        // A refusal must leave no trace: no request in the queue and no change in the count.
        EXPECT_EQ(r, -1) << what;
        EXPECT_FALSE(q.has_value()) << what;
        EXPECT_EQ(device->longTimeCmdCount(), before) << what;
        continue;
      }
      ASSERT_EQ(r, 0) << what;
      ASSERT_TRUE(q.has_value()) << what;
      // The low 24 bits of the handle carry the channel; the bits above them are not part of this
      // check.
      EXPECT_EQ(q->handle & 0xFFFFFF, kind == 'C' ? 5u : 0u) << what;
      EXPECT_EQ(q->timeout, uint64_t(write ? e.writeTimeout : e.readTimeout)) << what;
      // The seek builds a record of its own size, 40 bytes, whatever length the caller gave. The
      // other requests keep the caller's length.
      EXPECT_EQ(q->length - 24, kind == 'S' ? 40u : uint64_t(param.length)) << what;
      EXPECT_EQ(device->longTimeCmdCount() - before, write ? e.writeLong : e.readLong) << what;
    }
  }
}

// The user name comes from the open request and not from the caller, so the test first has to give
// the device one through an open that fails.
TEST_F(DeviceConfigTest, AbilityReadNamesTheUserAndNeedsItsExactRecord) {
  DEVICE_OPEN_PARAM open{};
  std::strcpy(open.host, "127.0.0.1");
  std::strcpy(open.port, "1");  // nothing listens: the open fails but keeps its request
  std::strcpy(open.user, "operator-with-a-very-long-user-name-beyond-31");
  // The queue is put back to its real stopped state around the open and close, and marked as
  // running again afterwards for the reads.
  device->sessionQueue().setRunningForTest(false);
  EXPECT_EQ(device->deviceOpen(&open), -1);
  device->deviceClose();
  device->sessionQueue().setRunningForTest(true);

  param.cmd = E_QX_CMD_GET_ABILITY_INFO;
  // The nearest wrong lengths on either side of 148, and an empty record.
  for (int len : {147, 149, 0}) {
    param.length = len;
    EXPECT_EQ(device->configRead(&param), -1) << len;
  }
  param.length = 148;
  // Filled with a visible letter, so that caller bytes left in the name would show.
  std::memset(param.data, 'x', 148);
  ASSERT_EQ(device->configRead(&param), 0);
  std::vector<uint8_t> data;
  ASSERT_TRUE(take(E_QX_CMD_GET_ABILITY_INFO, &data).has_value());
  ASSERT_EQ(data.size(), 148u);
  // The comparison reads up to the first zero byte, so it proves both the cut and the terminator:
  // the first 31 characters, "operator-with-a-very-long-user-", with a zero right after them in
  // place of an x.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data())), std::string(open.user, 31));
}

TEST_F(DeviceConfigTest, LengthOutsideTheRecordIsRefused) {
  // One step outside the range at either end: a negative length, and one byte more than the data
  // array holds.
  for (int len : {-1, QX_CONFIG_DATA_SIZE + 1}) {
    param.length = len;
    param.cmd = E_QX_CMD_GET_DST;
    EXPECT_EQ(device->configRead(&param), -1);
    param.cmd = E_QX_CMD_SET_DST;
    EXPECT_EQ(device->configWrite(&param), -1);
  }
  EXPECT_EQ(device->configRead(nullptr), -1);
  EXPECT_EQ(device->configWrite(nullptr), -1);
}

// Both the upgrade flag and the long-command count must describe requests that were really queued,
// so a request the stopped queue turns down may not change either.
TEST_F(DeviceConfigTest, QueueFailureUndoesTheUpgradeFlagAndCountsNothing) {
  device->sessionQueue().setRunningForTest(false);
  for (uint32_t cmd : {uint32_t(E_QX_CMD_UPGRADE), uint32_t(E_QX_CMD_INIT_HDD), uint32_t(E_QX_CMD_SCAN_AP)}) {
    param.cmd = int32_t(cmd);
    param.length = 16;
    // The scan is a read while the other two are writes, so each goes through the call that
    // accepts its number.
    EXPECT_EQ(cmd == E_QX_CMD_SCAN_AP ? device->configRead(&param) : device->configWrite(&param), -1) << cmd;
  }
  EXPECT_FALSE(device->upgrading());
  EXPECT_EQ(device->longTimeCmdCount(), 0);
  device->sessionQueue().setRunningForTest(true);
  // The same write with the queue running does set the flag, which shows that the false above came
  // from the failed queuing. The length of 16 is still in place from the loop.
  param.cmd = E_QX_CMD_UPGRADE;
  ASSERT_EQ(device->configWrite(&param), 0);
  EXPECT_TRUE(device->upgrading());
}

// The record holds two stream blocks 48 bytes apart: size codes at bytes 20 and 68, widths at 24
// and 72, heights at 28 and 76. The caller sets just the codes, and the device object has to fill
// in the sizes before queuing.
TEST_F(DeviceConfigTest, EncodingWriteFillsBothStreamSizesFromTheirCodes) {
  param.cmd = E_QX_CMD_SET_ENC_CFG;
  param.channel = 1;
  param.length = 96;
  qx::putLE32(param.data + 20, 15);  // 1080P
  qx::putLE32(param.data + 68, 3);   // CIF: the height follows the video standard
  ASSERT_EQ(device->configWrite(&param), 0);
  std::vector<uint8_t> data;
  ASSERT_TRUE(take(E_QX_CMD_SET_ENC_CFG, &data).has_value());
  ASSERT_EQ(data.size(), 96u);
  EXPECT_EQ(qx::getLE32(data.data() + 24), 1920u);
  EXPECT_EQ(qx::getLE32(data.data() + 28), 1080u);
  // Code 3 gives 352 by 288 here, where the rest of the record is zero.
  EXPECT_EQ(qx::getLE32(data.data() + 72), 352u);
  EXPECT_EQ(qx::getLE32(data.data() + 76), 288u);
}

TEST_F(DeviceConfigTest, PtzAndRecordSearchRequests) {
  EXPECT_EQ(device->ptzControl(nullptr), -1);
  EXPECT_EQ(device->rfsSearch(nullptr), -1);
  PTZ_CONTROL_PARAM ptz{3, PTZ_CMD_SCAN_START, 4, 0, 0};
  ASSERT_EQ(device->ptzControl(&ptz), 0);
  std::vector<uint8_t> data;
  auto p = take(E_QX_CMD_PTZ_CONTROL, &data);
  ASSERT_TRUE(p.has_value());
  // The 3 in the record's first field does not go into the handle. PTZ requests use the device
  // handle, and the record itself is queued unchanged.
  EXPECT_EQ(p->handle & 0xFFFFFF, 0u);
  EXPECT_EQ(p->timeout, 6u);
  ASSERT_EQ(data.size(), 20u);
  EXPECT_EQ(std::memcmp(data.data(), &ptz, 20), 0);

  uint8_t search[104] = {};
  qx::putLE32(search, 7);
  search[103] = 0x5C;
  ASSERT_EQ(device->rfsSearch(search), 0);
  auto s = take(E_QX_CMD_SEARCH_REC_FILES, &data);
  ASSERT_TRUE(s.has_value());
  // A search does take its channel from the record: the first word, 7, becomes the low 24 bits of
  // the handle.
  EXPECT_EQ(s->handle & 0xFFFFFF, 7u);
  EXPECT_EQ(s->timeout, 8u);
  ASSERT_EQ(data.size(), 104u);
  // The mark in the very last byte shows that all 104 bytes were queued.
  EXPECT_EQ(data[103], 0x5C);
}

TEST_F(DeviceConfigTest, SeekTakesANewIdAndKeepsTheOldOneWhenNotQueued) {
  uint8_t seek[24];
  // The bytes 1 to 24 are all different and none is zero, so a shifted or missing part of the
  // record would be seen.
  for (int i = 0; i < 24; ++i) seek[i] = uint8_t(i + 1);
  param.cmd = E_QX_CMD_PLAYBACK_SEEK;
  std::memcpy(param.data, seek, 24);
  param.length = 24;

  ASSERT_EQ(device->configWrite(&param), 0);
  std::vector<uint8_t> data;
  auto first = take(E_QX_CMD_PLAYBACK_SEEK, &data);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->handle & 0xFFFFFF, 0u);
  EXPECT_EQ(first->timeout, 8u);
  // The queued seek is 8 zero bytes, the caller's 24 bytes and the new playback id as a 64-bit
  // number: 8 + 24 + 8 = 40, which puts the id at byte 32.
  ASSERT_EQ(data.size(), 40u);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 8), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(std::memcmp(data.data() + 8, seek, 24), 0);
  const uint32_t id1 = device->currentPlaybackId.load();
  EXPECT_EQ(qx::getLE64(data.data() + 32), uint64_t(id1));
  // A seek applies to the whole device, so the channels must all carry the new id together with
  // the current one.
  for (auto& c : device->channelPlaybackId) EXPECT_EQ(c.load(), id1);

  // A second seek at once still gets an id of its own.
  ASSERT_EQ(device->configWrite(&param), 0);
  ASSERT_TRUE(take(E_QX_CMD_PLAYBACK_SEEK).has_value());
  const uint32_t id2 = device->currentPlaybackId.load();
  // The two calls follow each other almost at once, so the id must differ even when hardly any
  // time has passed.
  EXPECT_NE(id2, id1);

  device->sessionQueue().setRunningForTest(false);
  // The write fails at the stopped queue, and afterwards the current id and those of the channels
  // must again be the ones of the last queued seek.
  EXPECT_EQ(device->configWrite(&param), -1);
  EXPECT_EQ(device->currentPlaybackId.load(), id2);
  for (auto& c : device->channelPlaybackId) EXPECT_EQ(c.load(), id2);

  device->sessionQueue().setRunningForTest(true);
  // The queue is running again, so the refusal that follows comes from this flag alone, and
  // nothing may be left in a slot.
  device->seekUnsupported.store(true);
  EXPECT_EQ(device->configWrite(&param), -1);
  EXPECT_FALSE(take(E_QX_CMD_PLAYBACK_SEEK).has_value());
}

}  // namespace
