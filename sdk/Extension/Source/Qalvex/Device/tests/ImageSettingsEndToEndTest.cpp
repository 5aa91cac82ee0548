// Image and display settings end to end against the simulator, in both
// generations: each setting read and written back unedited gives the device
// exactly what it sent (the legacy two-step sets keep every byte of the
// fetched record they do not set), a copy to another channel keeps its name,
// and factory values are not passed off on devices that cannot give them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Device/tests/ChannelSettingsEndToEnd.h"
#include "QXConfigRecords.h"
#include "simulator/ImageDeviceSide.h"
#include "util/ByteOrder.h"

namespace {

using I = qxsim::ImageIds;

class ImageSettingsEndToEnd : public ChannelSettingsEndToEnd {
 protected:
  std::vector<qxsim::ChannelSetting> settings() const override { return qxsim::imageSettings(); }
};

const SettingRoundTrip kRoundTrips[] = {
    {"overlays", E_QX_CMD_GET_OSD_CFG, E_QX_CMD_SET_OSD_CFG, sizeof(tagQX_OSD_CFG), I::kChannelReadV10,
     I::kOsdReadV20, true},
    {"picture", E_QX_CMD_GET_VIDEO_INPUT, E_QX_CMD_SET_VIDEO_INPUT, sizeof(tagQX_VIDEO_COLOR), I::kIspReadV10, 0,
     true},
    {"masks", E_QX_CMD_GET_SHELTER, E_QX_CMD_SET_SHELTER, sizeof(tagQX_COVER_CFG), I::kChannelReadV10,
     I::kShelterReadV20, true},
    {"image", E_QX_CMD_GET_ISP_CFG, E_QX_CMD_SET_ISP_CFG, sizeof(tagQX_ISP_CFG), I::kIspReadV10, I::kIspReadV20,
     true},
    {"output", E_QX_CMD_GET_OUTPUT_CFG, E_QX_CMD_SET_OUTPUT_CFG, sizeof(tagQX_OUTPUT_CFG), I::kOutputReadV10,
     I::kOutputReadV20, false},
    {"camera", E_QX_CMD_GET_CAMERA_CFG, E_QX_CMD_SET_CAMERA_CFG, sizeof(tagQX_CAMERA_CFG), 0, I::kCameraReadV20, true},
};

TEST_P(ImageSettingsEndToEnd, SpoiledAnswersFailAndLeaveTheMasksAsTheyWere) {
  const int channel = 1;
  auto r = run(false, E_QX_CMD_GET_SHELTER, {}, channel);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->result, 0);
  const qxsim::Bytes before = gen2() ? qxsim::toBytes(side->documentV20(I::kShelterReadV20, channel))
                                     : side->recordV10(I::kChannelReadV10, channel);
  side->setAnswer(qxsim::ConfigAnswer::ErrorStatus);
  auto failed = run(false, E_QX_CMD_GET_SHELTER, {}, channel);
  ASSERT_TRUE(failed.has_value());
  EXPECT_NE(failed->result, 0);
  side->setAnswer(qxsim::ConfigAnswer::WrongLength);
  auto shortRead = run(false, E_QX_CMD_GET_SHELTER, {}, channel);
  ASSERT_TRUE(shortRead.has_value());
  EXPECT_NE(shortRead->result, 0);
  side->setAnswer(qxsim::ConfigAnswer::Silent);
  auto p = std::make_unique<CONFIG_PARAM>();
  std::memset(p.get(), 0, sizeof *p);
  p->cmd = E_QX_CMD_GET_SHELTER;
  p->channel = channel;
  ASSERT_EQ(device->configRead(p.get()), 0);
  EXPECT_FALSE(waitEvent(E_QX_CMD_GET_SHELTER, 300ms).has_value());
  const qxsim::Bytes after = gen2() ? qxsim::toBytes(side->documentV20(I::kShelterReadV20, channel))
                                    : side->recordV10(I::kChannelReadV10, channel);
  EXPECT_EQ(after, before);
}

TEST_P(ImageSettingsEndToEnd, UneditedWriteSendsBackWhatTheDeviceGave) {
  const int channel = 3;
  for (const SettingRoundTrip& c : kRoundTrips) {
    if ((gen2() ? c.readV20 : c.readV10) == 0) continue;
    SCOPED_TRACE(c.name);
    expectUneditedRoundTrip(c, channel, c.perChannel ? channel : -1);
    if (HasFatalFailure()) return;
  }
}

// The picture values are read from the image answer and written alone, so
// the write carries exactly the device's four values (legacy: the fetched
// record comes back whole, checked in the table above).
TEST_P(ImageSettingsEndToEnd, PictureValuesGoBackAsTheDeviceGaveThem) {
  auto r = run(false, E_QX_CMD_GET_VIDEO_INPUT, {}, 2);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->result, 0);
  ASSERT_EQ(r->data.size(), sizeof(tagQX_VIDEO_COLOR));
  EXPECT_EQ(r->data, (std::vector<uint8_t>{128, 120, 110, 100}));
  auto w = run(true, E_QX_CMD_SET_VIDEO_INPUT, r->data, 2);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->result, 0);
  const qxsim::SimWrite sent = side->writes().back();
  EXPECT_EQ(sent.channel, 2u);
  if (gen2()) {
    const std::string text(sent.body.begin(), sent.body.end());
    EXPECT_NE(text.find("<channelId>2</channelId>\n<bright>128</bright>\n<contrast>120</contrast>\n"
                        "<saturation>110</saturation>\n<hue>100</hue>\n</VideoInput>"),
              std::string::npos)
        << text;
  } else {
    ASSERT_EQ(sent.body.size(), 308u);
    EXPECT_EQ(qx::getLE32(sent.body.data() + 16), 100u);
  }
}

TEST_P(ImageSettingsEndToEnd, CopyToAnotherChannelKeepsItsName) {
  auto r = run(false, E_QX_CMD_GET_OSD_CFG, {}, 1);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->result, 0);
  tagQX_OSD_CFG osd;
  std::memcpy(&osd, r->data.data(), sizeof osd);
  EXPECT_STREQ(osd.byChannelName, "CH1");
  osd.isCopyTo = true;
  osd.channelName.iX = 77;
  std::vector<uint8_t> data(sizeof osd);
  std::memcpy(data.data(), &osd, sizeof osd);
  auto w = run(true, E_QX_CMD_SET_OSD_CFG, data, 5);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->result, 0);
  if (gen2()) {
    // The device keeps the name it has when the write names none.
    const qxsim::SimWrite sent = side->writes().back();
    const std::string text(sent.body.begin(), sent.body.end());
    EXPECT_EQ(sent.channel, 5u);
    EXPECT_EQ(text.find("<name>"), std::string::npos) << text;
    EXPECT_NE(text.find("<topLeftX>77</topLeftX>"), std::string::npos) << text;
    return;
  }
  auto back = run(false, E_QX_CMD_GET_OSD_CFG, {}, 5);
  ASSERT_TRUE(back.has_value());
  std::memcpy(&osd, back->data.data(), sizeof osd);
  EXPECT_STREQ(osd.byChannelName, "CH5");
  EXPECT_EQ(osd.channelName.iX, 77);
}

// Legacy devices answer the factory-values read with their current values.
TEST_P(ImageSettingsEndToEnd, FactoryValuesOnlyWhereTheDeviceHasThem) {
  auto r = run(false, E_QX_CMD_GET_DEFAULT_ISP_CFG, {}, 0);
  ASSERT_TRUE(r.has_value());
  if (gen2()) {
    ASSERT_EQ(r->result, 0);
    ASSERT_EQ(r->data.size(), sizeof(tagQX_ISP_CFG));
    auto isp = std::make_unique<tagQX_ISP_CFG>();
    std::memcpy(isp.get(), r->data.data(), sizeof *isp);
    EXPECT_TRUE(isp->bSupportAdvanced);
    EXPECT_EQ(isp->lSharpen, 90);
    EXPECT_EQ(isp->lAutoIrisState, 2);
  } else {
    EXPECT_EQ(r->result, E_QX_SESSION_FAILED);
    EXPECT_TRUE(r->data.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Generations, ImageSettingsEndToEnd, ::testing::Values(1, 2),
                         [](const auto& info) { return "Gen" + std::to_string(info.param); });

}  // namespace
