// Record-file searches and record days through the public device object
// against a simulated device of either generation: the pages and the end of
// a search, a failed page reported as a failure, the close message, and the
// days with recordings of a channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "Protocol/QxCommand.h"
#include "ServedRecordings.h"

namespace {

using namespace std::chrono_literals;
using rectest::ServedRecordings;

struct Page {
  int result;
  std::vector<REC_FILE_INFO> files;
  bool hasData;
};

std::vector<Page> pagesOf(EventLog& log) {
  std::vector<Page> out;
  for (const auto& e : log.snapshot()) {
    if (e.cmd != E_QX_CMD_SEARCH_REC_FILES) continue;
    Page p{e.result, {}, !e.data.empty()};
    if (e.data.size() == sizeof(REC_FILE_LIST)) {
      REC_FILE_LIST list;
      std::memcpy(&list, e.data.data(), sizeof list);
      for (uint32_t i = 0; i < list.count && i < QX_REC_FILE_PAGE; ++i) p.files.push_back(list.files[i]);
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The search is over: an event without data, a short page, or a failure.
bool searchEnded(EventLog& log) {
  for (const Page& p : pagesOf(log))
    if (p.result != 0 || !p.hasData || p.files.size() < QX_REC_FILE_PAGE) return true;
  return false;
}

REC_FILE_SEARCH_PARAM dayOfChannel0() {
  REC_FILE_SEARCH_PARAM p;
  std::memset(&p, 0, sizeof p);
  p.channel = 0;
  p.recordTypes = QX_RECORD_ALL;
  p.start = rectest::qxTime(rectest::at(0, 0, 0));
  p.end = rectest::qxTime(rectest::at(23, 59, 59));
  return p;
}

// A device of the generation serving the recordings, opened, with the day
// of channel 0 searched `searches` times.
void searchTheDay(ServedRecordings& device, rectest::ClosingDevice& dev, int generation,
                  std::vector<qxsim::SimRecording> catalogue, qxsim::SimRecordOptions o = {}, int searches = 1) {
  ASSERT_EQ(device.start(generation, std::move(catalogue), o), 0);
  ASSERT_EQ(device.open(dev), 0);
  ASSERT_EQ(dev.openRfs(), 0);
  REC_FILE_SEARCH_PARAM search = dayOfChannel0();
  for (int i = 0; i < searches; ++i) ASSERT_EQ(dev.rfsSearch(&search), 0);
}

class SearchPages : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SearchPages, GiveEveryFileOnceInPagesAndEndWithTheClose) {
  const auto [generation, count] = GetParam();
  ServedRecordings device;
  rectest::ClosingDevice dev;
  ASSERT_NO_FATAL_FAILURE(searchTheDay(device, dev, generation, rectest::catalogueOf(count)));
  ASSERT_TRUE(rectest::waitFor([&] { return searchEnded(device.events); }, 10s));
  EXPECT_TRUE(rectest::waitFor([&] { return device.records().closes() == 1; }, 3s));

  const std::vector<Page> pages = pagesOf(device.events);
  // Full pages of 40, then a short page; a whole number of full pages ends with an empty event.
  const size_t expected = size_t(count / 40) + 1;
  ASSERT_EQ(pages.size(), expected);
  std::vector<std::string> names;
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].result, 0);
    const size_t want = i + 1 < pages.size() ? 40 : size_t(count % 40);
    EXPECT_EQ(pages[i].files.size(), want) << "page " << i;
    EXPECT_EQ(pages[i].hasData, want > 0);
    for (const REC_FILE_INFO& f : pages[i].files) names.push_back(f.name);
  }
  const auto catalogue = rectest::catalogueOf(count);
  ASSERT_EQ(names.size(), size_t(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(names[size_t(i)], catalogue[size_t(i)].name);
  if (count > 0) {
    // Entry fields as the application reads them: times, size and the record type mapped.
    const REC_FILE_INFO& f = pages[0].files[1];
    EXPECT_EQ(f.channel, 0u);
    EXPECT_EQ(f.start.minute, 1);
    EXPECT_EQ(f.end.second, 30);
    EXPECT_EQ(qx_rec_file_size(&f), 101u);
    EXPECT_EQ(f.recordType, uint32_t(QX_RECORD_SCHEDULE));
    EXPECT_EQ(pages[0].files[0].recordType, uint32_t(QX_RECORD_ALARM));
    EXPECT_EQ(pages[0].files[0].legacyByte, generation == 1 ? 0x5A : 0);
  }
  EXPECT_EQ(device.records().pagesServed(), int(expected));
  dev.close();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, SearchPages,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(0, 39, 40, 41, 85)),
                         [](const auto& info) {
                           return "V" + std::to_string(std::get<0>(info.param)) + "0_" +
                                  std::to_string(std::get<1>(info.param)) + "files";
                         });

// A search the device breaks off: what it serves, and the two pages the
// application is told of.
struct Interruption {
  const char* name;
  int files;
  qxsim::SimRecordOptions options;
  int secondResult;
  size_t secondFiles;
  const char* secondFirstName;  // nullptr: no file expected
};

Interruption failedPage() {
  Interruption i{"FailedPageIsReportedAsFailedNotAsTheEnd", 85, {}, E_QX_SESSION_FAILED, 0, nullptr};
  i.options.failPage = 2;
  return i;
}
Interruption endStatusOnLastPage() {
  Interruption i{"LastPageWithEndStatusStillCarriesItsFiles", 41, {}, 0, 1, "ch00_20261201_0040.264"};
  i.options.shortPageStatus = 300;
  return i;
}
Interruption unansweredPage() {
  Interruption i{"UnansweredPageEndsAsTimedOut", 45, {}, E_QX_SESSION_TIMEOUT, 0, nullptr};
  i.options.silentPage = 2;
  return i;
}

class SearchInterrupted : public ::testing::TestWithParam<std::tuple<int, Interruption>> {};

TEST_P(SearchInterrupted, EndsWithThePageTheDeviceBrokeOff) {
  const auto& [generation, c] = GetParam();
  ServedRecordings device;
  rectest::ClosingDevice dev;
  ASSERT_NO_FATAL_FAILURE(searchTheDay(device, dev, generation, rectest::catalogueOf(c.files), c.options));
  // The search's time-out is 8 s, counted again from each page request.
  ASSERT_TRUE(rectest::waitFor([&] { return searchEnded(device.events); }, 15s));
  EXPECT_TRUE(rectest::waitFor([&] { return device.records().closes() == 1; }, 3s));
  const std::vector<Page> pages = pagesOf(device.events);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].result, 0);
  EXPECT_EQ(pages[0].files.size(), 40u);
  EXPECT_EQ(pages[1].result, c.secondResult);
  ASSERT_EQ(pages[1].files.size(), c.secondFiles);
  EXPECT_EQ(pages[1].hasData, c.secondFiles > 0);
  if (c.secondFirstName) {
    EXPECT_STREQ(pages[1].files[0].name, c.secondFirstName);
  }
  dev.close();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, SearchInterrupted,
                         ::testing::Combine(::testing::Values(1, 2),
                                            ::testing::Values(failedPage(), endStatusOnLastPage(), unansweredPage())),
                         [](const auto& info) {
                           return "V" + std::to_string(std::get<0>(info.param)) + "0_" + std::get<1>(info.param).name;
                         });

class SearchFailures : public ::testing::TestWithParam<int> {};

TEST_P(SearchFailures, SecondSearchWaitsForTheFirstToEnd) {
  ServedRecordings device;
  rectest::ClosingDevice dev;
  ASSERT_NO_FATAL_FAILURE(searchTheDay(device, dev, GetParam(), rectest::catalogueOf(41), {}, 2));
  ASSERT_TRUE(rectest::waitFor([&] { return pagesOf(device.events).size() == 4; }, 15s));
  EXPECT_TRUE(rectest::waitFor([&] { return device.records().closes() == 2; }, 3s));
  const std::vector<Page> pages = pagesOf(device.events);
  // One search at a time: each one's pages together, in order.
  const size_t sizes[] = {40, 1, 40, 1};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(pages[i].files.size(), sizes[i]) << i;
  EXPECT_EQ(device.records().searches(), 2);
  dev.close();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, SearchFailures, ::testing::Values(1, 2),
                         [](const auto& info) { return "V" + std::to_string(info.param) + "0"; });

class RecordDays : public ::testing::TestWithParam<int> {};

TEST_P(RecordDays, ChannelsAskedForGetTheirDays) {
  ServedRecordings device;
  ASSERT_EQ(device.start(GetParam(), {}), 0);
  std::array<int, 31> ch0{}, ch2{};
  ch0[2] = QX_DAY_NORMAL;
  ch0[9] = QX_DAY_ALARM;
  ch2[0] = QX_DAY_NORMAL;
  ch2[30] = QX_DAY_ALARM;
  device.records().setDays(0, ch0);
  device.records().setDays(2, ch2);
  rectest::ClosingDevice dev;
  ASSERT_EQ(device.open(dev), 0);
  ASSERT_EQ(dev.openConfig(), 0);

  auto param = std::make_unique<CONFIG_PARAM>();
  std::memset(param.get(), 0, sizeof *param);
  param->cmd = E_QX_CMD_GET_REC_FILE_DAYS;
  param->channel = -1;
  param->length = sizeof(tagQX_RECORD_DAYS);
  tagQX_RECORD_DAYS request;
  std::memset(&request, 0, sizeof request);
  request.start = rectest::qxTime(rectest::at(0, 0, 0, 1));
  request.end = rectest::qxTime(rectest::at(23, 59, 59, 31));
  request.channels[0].flag = 1;
  request.channels[2].flag = 1;
  std::memcpy(param->data, &request, sizeof request);
  ASSERT_EQ(dev.configGet(param.get()), 0);
  ASSERT_TRUE(rectest::waitFor([&] { return device.events.count(E_QX_CMD_GET_REC_FILE_DAYS) == 1; }, 5s));

  EventLog::Event ev;
  for (const auto& e : device.events.snapshot())
    if (e.cmd == E_QX_CMD_GET_REC_FILE_DAYS) ev = e;
  EXPECT_EQ(ev.result, 0);
  ASSERT_EQ(ev.data.size(), sizeof(tagQX_RECORD_DAYS));
  tagQX_RECORD_DAYS answer;
  std::memcpy(&answer, ev.data.data(), sizeof answer);
  EXPECT_EQ(answer.start.day, 1);
  EXPECT_EQ(answer.end.day, 31);
  EXPECT_EQ(answer.channels[0].flag, 1);
  EXPECT_EQ(answer.channels[1].flag, 0);
  EXPECT_EQ(answer.channels[2].flag, 1);
  for (int d = 0; d < 31; ++d) {
    EXPECT_EQ(answer.channels[0].day[d], ch0[size_t(d)]) << "day " << d + 1;
    EXPECT_EQ(answer.channels[2].day[d], ch2[size_t(d)]) << "day " << d + 1;
  }
  dev.close();
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, RecordDays, ::testing::Values(1, 2),
                         [](const auto& info) { return "V" + std::to_string(info.param) + "0"; });

}  // namespace
