// Encoding and recording settings end to end against the simulator, in both
// generations: each setting read and written back unedited gives the device
// exactly what it sent, an edited write reaches its channel, and the profile
// table arrives sorted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Device/tests/ChannelSettingsEndToEnd.h"
#include "QXConfigRecords.h"
#include "simulator/EncodingDeviceSide.h"
#include "util/ByteOrder.h"

namespace {

using I = qxsim::EncodingIds;

// Supplies the list of encoding settings to the shared base, whose helpers then run the reads,
// writes and comparisons against the simulated device.
class EncodingSettingsEndToEnd : public ChannelSettingsEndToEnd {
 protected:
  std::vector<qxsim::ChannelSetting> settings() const override { return qxsim::encodingSettings(); }
};

// Each row ties a read command to its write command, the size of the record they exchange and the
// read's message ids in the two generations. The size must belong to the same struct that the
// commands use.
const SettingRoundTrip kRoundTrips[] = {
    {"encoding", E_QX_CMD_GET_ENC_CFG, E_QX_CMD_SET_ENC_CFG, sizeof(tagQX_CHN_ENC_INFO), I::kEncReadV10,
     I::kEncReadV20, true},
    {"recording", E_QX_CMD_GET_RECORD_GENERAL_CFG, E_QX_CMD_SET_RECORD_GENERAL_CFG, sizeof(tagQX_RECORD_GENERAL_CFG),
     I::kGeneralReadV10, I::kGeneralReadV20, false},
    {"schedule", E_QX_CMD_GET_RECORD_SCHEDULE, E_QX_CMD_SET_RECORD_SCHEDULE, sizeof(tagQX_RECORD_SCHEDULE_CFG),
     I::kScheduleReadV10, I::kScheduleReadV20, true},
};

// A read followed by an unedited write hands the device back what it sent.
TEST_P(EncodingSettingsEndToEnd, UneditedWriteSendsBackWhatTheDeviceGave) {
  const int channel = 2;
  for (const SettingRoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.name);
    expectUneditedRoundTrip(c, channel, channel);
    // A fatal assertion inside the helper leaves only the helper. Without this return the loop
    // would go on to the next setting after a broken one.
    if (HasFatalFailure()) return;
  }
}

TEST_P(EncodingSettingsEndToEnd, EditedSettingsReachTheirChannelAndReadBack) {
  auto r = run(false, E_QX_CMD_GET_ENC_CFG, {}, 1);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->result, 0);
  tagQX_CHN_ENC_INFO enc;
  std::memcpy(&enc, r->data.data(), sizeof enc);
  EXPECT_EQ(enc.mainstream.eEncType, 1);  // constant bit rate in both generations
  EXPECT_EQ(enc.mainstream.eResolution, 15);
  // One field is changed in each stream, so a write that handles only the main or only the
  // substream is noticed.
  enc.mainstream.lBitRate = 2048;
  enc.substream.eEncType = 1;
  std::vector<uint8_t> data(sizeof enc);
  std::memcpy(data.data(), &enc, sizeof enc);
  auto w = run(true, E_QX_CMD_SET_ENC_CFG, data, 1);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->result, 0);
  auto back = run(false, E_QX_CMD_GET_ENC_CFG, {}, 1);
  ASSERT_TRUE(back.has_value());
  tagQX_CHN_ENC_INFO got;
  std::memcpy(&got, back->data.data(), sizeof got);
  EXPECT_EQ(got.mainstream.lBitRate, 2048);
  EXPECT_EQ(got.substream.eEncType, 1);
  // This field was not edited. Comparing it with the first read shows that the write did not
  // disturb its neighbours.
  EXPECT_EQ(got.substream.eResolution, enc.substream.eResolution);
  // Channel 0 still holds its own settings.
  auto other = run(false, E_QX_CMD_GET_ENC_CFG, {}, 0);
  ASSERT_TRUE(other.has_value());
  tagQX_CHN_ENC_INFO zero;
  std::memcpy(&zero, other->data.data(), sizeof zero);
  // Had the write gone to the wrong channel, 2048 and 1 would appear here instead of 4096 and 0.
  EXPECT_EQ(zero.mainstream.lBitRate, 4096);
  EXPECT_EQ(zero.substream.eEncType, 0);

  auto s = run(false, E_QX_CMD_GET_RECORD_SCHEDULE, {}, 3);
  ASSERT_TRUE(s.has_value());
  auto sched = std::make_unique<tagQX_RECORD_SCHEDULE_CFG>();
  std::memcpy(sched.get(), s->data.data(), sizeof *sched);
  // The marker for an invalid entry differs by generation and travels in the record itself. Cell
  // [6][0] below holds the same value, so code reading the table should compare with iInvalid and
  // not with a fixed number.
  EXPECT_EQ(sched->iInvalid, gen2() ? 32768 : 65535);
  EXPECT_EQ(sched->iTimeTable[1][8], 1);
  EXPECT_EQ(sched->iTimeTable[5][23], 5);
  EXPECT_EQ(sched->iTimeTable[6][0], gen2() ? 32768 : 65535);
  sched->iTimeTable[2][10] = 2;
  data.assign(sizeof *sched, 0);
  std::memcpy(data.data(), sched.get(), sizeof *sched);
  // Only the arrival of an answer is checked here; the read that follows proves that the edit was
  // stored.
  ASSERT_TRUE(run(true, E_QX_CMD_SET_RECORD_SCHEDULE, data, 3).has_value());
  auto again = run(false, E_QX_CMD_GET_RECORD_SCHEDULE, {}, 3);
  ASSERT_TRUE(again.has_value());
  std::memcpy(sched.get(), again->data.data(), sizeof *sched);
  EXPECT_EQ(sched->iTimeTable[2][10], 2);
  // The neighbouring hour must stay 0, which catches an edit that lands one column off or spreads.
  EXPECT_EQ(sched->iTimeTable[2][11], 0);
}

TEST_P(EncodingSettingsEndToEnd, ProfileTableArrivesSorted) {
  // The table is asked for with channel -1, as it describes the device and not a single channel.
  auto r = run(false, E_QX_CMD_GET_ENC_TABLE, {}, -1);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->result, 0);
  ASSERT_EQ(r->data.size(), sizeof(tagQX_ENC_PROFILE_TABLE));
  auto t = std::make_unique<tagQX_ENC_PROFILE_TABLE>();
  std::memcpy(t.get(), r->data.data(), sizeof *t);
  ASSERT_EQ(t->profileNum, 2);
  // The larger main stream first, whichever order the device listed them in.
  EXPECT_EQ(t->profile[0].iChnBits, 240);
  // 240 is 0xF0 and 15 is 0x0F, so the two masks split eight channel bits without overlap, and the
  // larger profile holds the upper four.
  EXPECT_EQ(t->profile[1].iChnBits, 15);
  // The areas are multiplied in 64 bits, so that large dimensions cannot overflow an int.
  EXPECT_GT(int64_t(t->profile[0].mainstream.iWidth) * t->profile[0].mainstream.iHigh,
            int64_t(t->profile[1].mainstream.iWidth) * t->profile[1].mainstream.iHigh);
  // Index 24 holds the rate 25, so at this place the index is one below the rate.
  EXPECT_EQ(t->profile[1].mainstream.lFrameRate[24], 25);
}

INSTANTIATE_TEST_SUITE_P(Generations, EncodingSettingsEndToEnd, ::testing::Values(1, 2),
                         [](const auto& info) { return "Gen" + std::to_string(info.param); });

}  // namespace
