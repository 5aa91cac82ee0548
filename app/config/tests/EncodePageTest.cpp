// The "Encode" page on a simulated recorder: the page round trip, the
// resolution question with its two answers, the norm's top frame rate, a
// copy to a channel whose profiles lack the resolution, and the simulator's
// own answers shown in every field in both generations.
#include <gtest/gtest.h>

#include "ConfigPageFixture.h"
#include "EncodeConfigViewController.h"
#include "QXChannel.h"
#include "SettingsPageTestSupport.h"
#include "simulator/EncodingDeviceSide.h"

namespace {

using configtest::ConfigPageFixture;
using pagetest::le32;
using pagetest::putLe32;
using windowtest::pumpUntil;
using I = qxsim::EncodingIds;
using Rates = std::vector<uint32_t>;

struct Stream {
  uint32_t code;
  Rates fps, bits;
};

// One 420-byte profile entry as the device lists it; the defaults are the
// last offered rates.
void putProfile(qxsim::Bytes& b, size_t at, uint32_t channelBits, const Stream& main, const Stream& sub) {
  putLe32(b, at, channelBits);
  auto stream = [&](size_t code, size_t defaults, size_t fps, size_t bits, const Stream& s) {
    putLe32(b, at + code, s.code);
    putLe32(b, at + defaults, s.fps.back());
    putLe32(b, at + defaults + 4, s.bits.back());
    for (size_t i = 0; i < s.fps.size(); ++i) putLe32(b, at + fps + 4 * i, s.fps[i]);
    for (size_t i = 0; i < s.bits.size(); ++i) putLe32(b, at + bits + 4 * i, s.bits[i]);
  };
  stream(4, 40, 48, 148, main);
  stream(212, 248, 256, 356, sub);
}

const Stream k1080{15, {25, 20, 15}, {4096, 2048}};
const Stream kQ720{21, {15, 10, 5}, {512, 256}};
const Stream k720{6, {25, 20}, {2048, 1024}};
const Stream kCif{3, {12, 8}, {384, 128}};

class EncodePageTest : public ConfigPageFixture {
 protected:
  // Channels 0-3: 1080P (with Q720p) and 720P (with CIF); channels 4-7 only 720P.
  void useProfiles() {
    qxsim::Bytes list(3 * 420, 0);
    putProfile(list, 0, 0x0F, k1080, kQ720);
    putProfile(list, 420, 0xFF, k720, kCif);
    putProfile(list, 840, 0xF0, k720, kQ720);
    channelSide().setRecordV10(I::kProfilesV10, 0, list);
    QXDevicePtr d = device();
    d->deviceRequestQueue().async([d] { d->remoteGetEncTable(); });
    ASSERT_TRUE(pumpUntil([&] {
      auto t = device()->encProfileTable();
      // The device sorts its entries by area, so look for the last one anywhere.
      return t->profileNum == 3 && (t->profile[1].iChnBits == 0xF0 || t->profile[2].iChnBits == 0xF0);
    })) << "the profile table never arrived";
  }
  // A channel at 1080P 25 fps 4096, sub stream Q720p 15 fps 512.
  void useRecord(uint32_t channel, bool noTrans = true) {
    qxsim::Bytes r = record(channel);
    putLe32(r, 4, noTrans ? 1 : 0);
    putLe32(r, 12, 0);
    putLe32(r, 16, 15);
    putLe32(r, 28, 25);
    putLe32(r, 36, 4096);
    putLe32(r, 44, 21);
    putLe32(r, 56, 15);
    putLe32(r, 64, 512);
    channelSide().setRecordV10(I::kEncReadV10, channel, r);
  }
  qxsim::Bytes record(uint32_t channel) { return channelSide().recordV10(I::kEncReadV10, channel); }
  EncodeConfigViewController* encode() { return page<EncodeConfigViewController>("Encode"); }
  // Shows the page with the main stream live, so it opens on the main stream.
  EncodeConfigViewController* showMainStream() {
    device()->channelAt(0)->setStreamType(3);
    EXPECT_TRUE(clickPage("Encode"));
    EncodeConfigViewController* p = encode();
    EXPECT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
    EXPECT_EQ(p->streamTypeComBox()->currentIndex(), 0);
    return p;
  }
};

TEST_F(EncodePageTest, RoundTrip) {
  startDevice(configtest::recorderLogin(8));
  useProfiles();
  for (uint32_t ch = 0; ch < 8; ++ch) useRecord(ch);
  openWindow();
  configtest::PageRoundTrip trip;
  trip.title = "Encode";
  trip.readId = I::kEncReadV10;
  trip.writeId = I::kEncWriteV10;
  trip.deviceRecord = [this] { return record(0); };
  trip.checkShown = [](RemoteConfigItemViewController* p) {
    auto* e = qobject_cast<EncodeConfigViewController*>(p);
    // The sub stream is live, so it is shown first, with its own audio flag.
    EXPECT_EQ(e->streamTypeComBox()->currentIndex(), 1);
    EXPECT_FALSE(e->audio()->isChecked());
    EXPECT_EQ(e->resolutionComBox()->currentText(), "Q720p");
    EXPECT_EQ(e->resolutionComBox()->count(), 1);  // the sub streams of 1080P
    EXPECT_EQ(e->frameRate()->currentText(), "15");
    EXPECT_EQ(e->bitrate()->currentText(), "512");
    EXPECT_FALSE(e->h264ProfileComBox()->isVisibleTo(e));  // no profile value
    EXPECT_TRUE(e->copyToButton()->isVisibleTo(e));
  };
  trip.editOneField = [](RemoteConfigItemViewController* p) {
    pagetest::chooseItem(qobject_cast<EncodeConfigViewController*>(p)->frameRate(), 1);
  };
  trip.checkWrite = [](const qxsim::Bytes& before, const qxsim::Bytes& written) {
    EXPECT_EQ(configtest::differingBytes(before, written), (std::vector<size_t>{56}));
    EXPECT_EQ(le32(written, 56), 10u);
  };
  trip.changeOnDevice = [this] {
    qxsim::Bytes r = record(0);
    putLe32(r, 56, 5);
    channelSide().setRecordV10(I::kEncReadV10, 0, r);
  };
  trip.checkChanged = [](RemoteConfigItemViewController* p) {
    EXPECT_EQ(qobject_cast<EncodeConfigViewController*>(p)->frameRate()->currentText(), "5");
  };
  runPageRoundTrip(trip);
  screenshot("encode_page", encode());
}

TEST_F(EncodePageTest, AResolutionChangeAsksAndMovesTheSubStreamToTheEntrysDefaults) {
  startDevice();
  useProfiles();
  useRecord(0);
  openWindow();
  EncodeConfigViewController* p = showMainStream();
  ASSERT_EQ(p->resolutionComBox()->count(), 2);
  EXPECT_EQ(p->resolutionComBox()->currentText(), "1080P");

  // "Cancel": the old item is back and Save sends nothing.
  pagetest::chooseItem(p->resolutionComBox(), 1);
  EXPECT_EQ(pagetest::answerSheet(&window(), "Cancel"), "System will reboot after changing resolution. Continue?");
  EXPECT_EQ(p->resolutionComBox()->currentText(), "1080P");
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(I::kEncWriteV10).empty());

  // "OK": one write with 720P and the sub stream at CIF's defaults.
  pagetest::chooseItem(p->resolutionComBox(), 1);
  screenshot("encode_page_resolution_question");
  pagetest::answerSheet(&window(), "OK");
  EXPECT_EQ(p->resolutionComBox()->currentText(), "720P");
  EXPECT_EQ(p->frameRate()->currentText(), "25");   // offered by 720P: kept
  EXPECT_EQ(p->bitrate()->currentText(), "1024");   // 4096 is not: the default
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(I::kEncWriteV10, 1));
  // The device has the write; the page takes its answer later and stays
  // disabled until then, so the stream type below could not be chosen.
  ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
  ASSERT_TRUE(caughtUp());
  ASSERT_EQ(received(I::kEncWriteV10).size(), 1u);
  const qxsim::Bytes w = received(I::kEncWriteV10).front().body;
  EXPECT_EQ(le32(w, 16), 6u);
  EXPECT_EQ(le32(w, 28), 25u);
  EXPECT_EQ(le32(w, 36), 1024u);
  EXPECT_EQ(le32(w, 44), 3u);
  EXPECT_EQ(le32(w, 56), 8u);
  EXPECT_EQ(le32(w, 64), 128u);

  // The sub stream now offers the entries of 720P.
  pagetest::chooseItem(p->streamTypeComBox(), 1);
  EXPECT_EQ(p->resolutionComBox()->currentText(), "CIF");
  EXPECT_EQ(p->frameRate()->currentText(), "8");
}

TEST_F(EncodePageTest, NtscShowsTheTopRateOfAConvertingDeviceAsThirty) {
  qxsim::SimLoginDevice login = configtest::recorderLogin();
  login.norm = 1;
  startDevice(login);
  useProfiles();
  useRecord(0, /*noTrans=*/false);
  openWindow();
  EncodeConfigViewController* p = showMainStream();
  ASSERT_GE(p->frameRate()->count(), 1);
  EXPECT_EQ(p->frameRate()->itemText(0), "30");
  EXPECT_EQ(p->frameRate()->itemText(1), "20");
  // The device's 25 is no longer offered: it is shown after the offered
  // rates as what the device answered, and Save keeps it.
  EXPECT_EQ(p->frameRate()->count(), 4);
  EXPECT_EQ(p->frameRate()->currentIndex(), 3);
  EXPECT_EQ(p->frameRate()->currentText(), "25");
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(I::kEncWriteV10).empty());
}

TEST_F(EncodePageTest, ACopySkipsAndListsAChannelWhoseProfilesLackTheResolution) {
  startDevice(configtest::recorderLogin(8));
  useProfiles();
  for (uint32_t ch = 0; ch < 8; ++ch) useRecord(ch);
  openWindow();
  EncodeConfigViewController* p = showMainStream();
  ASSERT_TRUE(pagetest::copyThroughSheet(window(), p->copyToButton(), {1, 4}));
  ASSERT_TRUE(waitForReceived(I::kEncWriteV10, 1));
  ASSERT_TRUE(pumpUntil([&] { return p->saveButton()->isEnabled(); }));
  ASSERT_TRUE(caughtUp());
  const auto writes = received(I::kEncWriteV10);
  ASSERT_EQ(writes.size(), 1u) << "channel 5 has no 1080P and must not be written";
  EXPECT_EQ(le32(writes.front().body, 0), 1u);
  EXPECT_EQ(le32(writes.front().body, 16), 15u);
  EXPECT_EQ(shownMessage(p), "Copy to channel:05 failed.");
}

// H.264 profiles are a feature of the second protocol generation.
TEST_F(EncodePageTest, AProfileChangeAsksAndADeclineRestoresTheItem) {
  qxsim::SimLoginDevice login = configtest::recorderLogin();
  login.behaviour = qxsim::LoginBehaviour::Generation2;
  startDevice(login);
  openWindow();
  EncodeConfigViewController* p = showMainStream();
  ASSERT_TRUE(p->h264ProfileComBox()->isVisibleTo(p));
  EXPECT_EQ(p->h264ProfileComBox()->currentIndex(), 1);  // the device's "main", profile 3

  pagetest::chooseItem(p->h264ProfileComBox(), 2);
  EXPECT_EQ(pagetest::answerSheet(&window(), "Cancel"), "System will reboot after changing H264 Profile. Continue?");
  EXPECT_EQ(p->h264ProfileComBox()->currentIndex(), 1);
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(I::kEncWriteV20).empty());

  pagetest::chooseItem(p->h264ProfileComBox(), 2);
  pagetest::answerSheet(&window(), "OK");
  QTest::mouseClick(p->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitForReceived(I::kEncWriteV20, 1));
  const std::string payload = received(I::kEncWriteV20).front().payloadText();
  const size_t main = payload.find("<mainStream>");
  ASSERT_NE(main, std::string::npos) << payload;
  EXPECT_LT(payload.find("<encoderProfile>high</encoderProfile>", main), payload.find("</mainStream>", main)) << payload;
}

}  // namespace

namespace {

// The page against the simulator's own answers, untouched, in both
// generations: the device runs channel 0 at settings its table does not
// list for that channel (generation 1: a main resolution offered only on
// other channels, and no sub-stream bitrates; generation 2: a sub-stream
// size no entry has). The page shows what the device answered in every
// field, and an unedited save writes nothing.
class EncodePageAsServed : public ConfigPageFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EncodePageAsServed, EveryFieldShowsTheDevicesAnswer) {
  const bool gen2 = GetParam() == 2;
  qxsim::SimLoginDevice login = configtest::recorderLogin(4);
  login.behaviour = gen2 ? qxsim::LoginBehaviour::Generation2 : qxsim::LoginBehaviour::Generation1;
  startDevice(login);
  openWindow();
  ASSERT_TRUE(clickPage("Encode"));
  auto* e = page<EncodeConfigViewController>("Encode");
  ASSERT_TRUE(pumpUntil([&] { return e->saveButton()->isEnabled(); })) << "the read never filled the page";
  struct Shown {
    const char* resolution;
    const char* frameRate;
    const char* bitrate;
    bool audio;
    int profileItem;  // -1: hidden
  };
  const Shown mainStream{"1080P", "25", "4096", true, gen2 ? 1 : -1};
  const Shown subStream{gen2 ? "640*480" : "Q720p", "15", "512", false, -1};
  const auto check = [&](const Shown& want) {
    EXPECT_EQ(e->resolutionComBox()->currentText().toStdString(), want.resolution);
    EXPECT_EQ(e->frameRate()->currentText().toStdString(), want.frameRate);
    EXPECT_EQ(e->bitrate()->currentText().toStdString(), want.bitrate);
    EXPECT_EQ(e->audio()->isChecked(), want.audio);
    EXPECT_EQ(e->h264ProfileComBox()->isVisibleTo(e), want.profileItem >= 0);
    if (want.profileItem >= 0) {
      EXPECT_EQ(e->h264ProfileComBox()->currentIndex(), want.profileItem);
    }
  };
  // The sub stream is live, so it is shown first.
  EXPECT_EQ(e->channelComBox()->currentText(), "Channel01");
  EXPECT_EQ(e->streamTypeComBox()->currentIndex(), 1);
  {
    SCOPED_TRACE("sub stream");
    check(subStream);
  }
  screenshot(gen2 ? "encode_page_as_served_gen2_sub" : "encode_page_as_served_gen1_sub", e);
  pagetest::chooseItem(e->streamTypeComBox(), 0);
  {
    SCOPED_TRACE("main stream");
    check(mainStream);
  }
  screenshot(gen2 ? "encode_page_as_served_gen2_main" : "encode_page_as_served_gen1_main", e);
  pagetest::chooseItem(e->streamTypeComBox(), 1);
  {
    SCOPED_TRACE("sub stream again");
    check(subStream);
  }
  // Shown as answered, saved unedited: nothing to write.
  QTest::mouseClick(e->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(caughtUp());
  EXPECT_TRUE(received(gen2 ? I::kEncWriteV20 : I::kEncWriteV10).empty()) << "an unedited save wrote";
  EXPECT_EQ(shownMessage(e), QString());
}

INSTANTIATE_TEST_SUITE_P(Generations, EncodePageAsServed, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "Gen" + std::to_string(i.param); });

}  // namespace
