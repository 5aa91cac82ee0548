// The LAN search list: replies turned into rows (bounded fields, bad text
// dropped, the channel count clamped), one row per IP address or UID,
// replies from the search thread, the status texts with an injected clock,
// and a click handing the result to the delegate.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <cstring>
#include <thread>

#include "DeviceSearchHelper.h"
#include "DeviceWindowsTestSupport.h"
#include "SearchController.h"
#include "SearchTableCellView.h"
#include "TimerSource.h"

namespace {

using namespace windowtest;

DEVICE_LOCATION_DESC reply(const char* name, const char* ip, int port, const char* uid, const char* mac = "",
                           int type = 1, int channels = 4) {
  DEVICE_LOCATION_DESC r;
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::snprintf(r.ip, sizeof r.ip, "%s", ip);
  r.port = port;
  std::snprintf(r.uid, sizeof r.uid, "%s", uid);
  std::snprintf(r.mac, sizeof r.mac, "%s", mac);
  r.deviceType = type;
  r.channelCount = channels;
  return r;
}

TEST(SearchResultConversion, FieldsAreReadWithinTheirSizesAndBadTextIsDropped) {
  const auto plain = searchResultFromLocation(reply("Porch NVR", "192.168.1.20", 6000, "", "02:00:00:00:00:01"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->toDictionary(), (QVariantMap{{"name", "Porch NVR"},
                                                {"ip", "192.168.1.20"},
                                                {"port", "6000"},
                                                {"uid", ""},
                                                {"mac", "02:00:00:00:00:01"},
                                                {"type", 1},
                                                {"chanNum", 4}}));

  DEVICE_LOCATION_DESC gb = reply("", "10.0.0.1", -5, "UID-1");
  const QByteArray front = QByteArray("\xc7\xb0\xc3\xc5");  // two characters in GB18030
  std::memcpy(gb.name, front.constData(), size_t(front.size()));
  const auto decoded = searchResultFromLocation(gb);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->name, QString::fromUtf8("\xe5\x89\x8d\xe9\x97\xa8"));
  EXPECT_EQ(decoded->port, "-5");

  // No terminator in any field: each is read to its own end, no further.
  DEVICE_LOCATION_DESC full = reply("", "", 1, "");
  std::memset(full.name, 'n', sizeof full.name);
  std::memset(full.ip, '1', sizeof full.ip);
  std::memset(full.uid, 'u', sizeof full.uid);
  std::memset(full.mac, 'm', sizeof full.mac);
  const auto bounded = searchResultFromLocation(full);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->name.size(), 256);
  EXPECT_EQ(bounded->ip.size(), 256);
  EXPECT_EQ(bounded->uid, QString(128, 'u'));
  EXPECT_EQ(bounded->mac, QString(32, 'm'));

  struct Bad {
    const char* what;
    size_t offset;
    const char* bytes;
  };
  const Bad bad[] = {
      {"a GB18030 lead byte alone", offsetof(DEVICE_LOCATION_DESC, name), "\x81"},
      {"an IP address that is not UTF-8", offsetof(DEVICE_LOCATION_DESC, ip), "10.0.\xff"},
      {"a UID that is not UTF-8", offsetof(DEVICE_LOCATION_DESC, uid), "\xc3("},
      {"a MAC address that is not UTF-8", offsetof(DEVICE_LOCATION_DESC, mac), "\xe2\x82"},
  };
  for (const Bad& b : bad) {
    DEVICE_LOCATION_DESC r = reply("x", "10.0.0.1", 1, "U");
    std::memcpy(reinterpret_cast<char*>(&r) + b.offset, b.bytes, std::strlen(b.bytes) + 1);
    EXPECT_FALSE(searchResultFromLocation(r)) << b.what;
  }

  // A forged channel count sizes nothing beyond what a device holds.
  for (auto [sent, kept] : {std::pair{99, 32}, {32, 32}, {0, 0}, {-7, 0}, {INT32_MIN, 0}, {INT32_MAX, 32}}) {
    EXPECT_EQ(searchResultFromLocation(reply("x", "1.2.3.4", 1, "", "", 1, sent))->chanNum, kept) << sent;
  }
}

TEST(SearchResultConversion, RowTexts) {
  struct Case {
    DEVICE_LOCATION_DESC r;
    const char *image, *port, *uid;
  };
  const Case cases[] = {
      {reply("Cam", "10.0.0.2", 6001, "UID-9", "aa", 2), "list_camera.png", "Port: 6001", "UID: UID-9"},
      {reply("NVR", "10.0.0.3", 6002, "", "bb", 1), "list_device.png", "", "Port: 6002"},
      {reply("Cam4", "10.0.0.4", 1, "", "", 4), "list_camera.png", "", "Port: 1"},
      {reply("Cam6", "10.0.0.4", 1, "", "", 6), "list_camera.png", "", "Port: 1"},
      {reply("Cam7", "10.0.0.4", 1, "", "", 7), "list_camera.png", "", "Port: 1"},
      {reply("DVR", "10.0.0.4", 1, "", "", 5), "list_device.png", "", "Port: 1"},
      {reply("Odd", "10.0.0.4", 1, "", "", 0), "list_device.png", "", "Port: 1"},
  };
  for (const Case& c : cases) {
    const SearchRowTexts t = searchRowTexts(*searchResultFromLocation(c.r));
    SCOPED_TRACE(t.name.toStdString());
    EXPECT_EQ(t.image, c.image);
    EXPECT_EQ(t.host, QString("IP: %1").arg(c.r.ip));
    EXPECT_EQ(t.port, c.port);
    EXPECT_EQ(t.uid, c.uid);
    EXPECT_EQ(t.mac, QString("Mac: %1").arg(c.r.mac));
  }
  // Texts with markers of their own stay as they came.
  const SearchRowTexts marked = searchRowTexts(*searchResultFromLocation(reply("%1 <b>x</b>", "%2", 1, "%1")));
  EXPECT_EQ(marked.name, "%1 <b>x</b>");
  EXPECT_EQ(marked.host, "IP: %2");
  EXPECT_EQ(marked.uid, "UID: %1");
}

class PickRecorder : public SearchControllerDelegate {
 public:
  void searchControllerDidSelectedDevice(SearchController*, const SearchResult& r) override { picked.push_back(r); }
  std::vector<SearchResult> picked;
};

class SearchList : public ::testing::Test {
 protected:
  void SetUp() override {
    TimerSource::setCurrent(clock);
    lanResponder().setDevices({});
    list = std::make_unique<SearchController>();
    list->setDelegate(&delegate);
    list->resize(320, 520);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
  }
  void TearDown() override {
    list.reset();
    DeviceSearchHelper::sharedInstance().stopDeviceSearch();
    DeviceSearchHelper::sharedInstance().waitForStartedSearches();
    pumpEvents();
    TimerSource::setCurrent(nullptr);
  }
  // Replies as the search thread delivers them, from a thread of their own.
  static void deliver(std::vector<DEVICE_LOCATION_DESC> replies) {
    std::thread t([replies] {
      for (const auto& r : replies) DeviceSearchHelper::sharedInstance().onDeviceFound(&r);
    });
    t.join();
  }
  QString status() const { return list->searchTextField()->text(); }
  bool spinning() const { return list->searchIndicator()->isVisible(); }
  SearchTableCellView* cell(int row) const {
    auto* table = list->devicesTableView();
    return qobject_cast<SearchTableCellView*>(table->indexWidget(table->model()->index(row, 0)));
  }

  std::shared_ptr<ManualTimerSource> clock = std::make_shared<ManualTimerSource>();
  PickRecorder delegate;
  std::unique_ptr<SearchController> list;
};

TEST_F(SearchList, OneRowPerAddressOrUidFromTheSearchThread) {
  list->devicesSearchStart();
  deliver({
      reply("Porch", "10.0.0.1", 6000, "UID-A", "02:00:00:00:00:01", 2, 1),
      reply("Same address", "10.0.0.1", 6001, "UID-B"),
      reply("Same UID", "10.0.0.2", 6002, "UID-A"),
      reply("Shed NVR", "10.0.0.3", 6003, "", "02:00:00:00:00:03", 1, 8),
      reply("Attic", "10.0.0.4", 6004, "", "02:00:00:00:00:04", 1, 4),
      reply("Attic again", "10.0.0.4", 6004, ""),
      reply("Bad name \x81", "10.0.0.5", 6005, ""),
  });
  ASSERT_TRUE(pumpUntil([&] { return list->shownDevices().size() == 3; }));
  pumpEvents();
  const auto rows = list->shownDevices();
  EXPECT_EQ(rows[0].name, "Porch");
  EXPECT_EQ(rows[1].name, "Shed NVR");
  EXPECT_EQ(rows[2].name, "Attic");
  EXPECT_EQ(list->searchedDevices().size(), 3u);

  SearchTableCellView* withUid = cell(0);
  SearchTableCellView* without = cell(1);
  ASSERT_TRUE(withUid && without);
  EXPECT_EQ(withUid->imageName(), "list_camera.png");
  EXPECT_EQ(withUid->textFieldName()->text(), "Porch");
  EXPECT_EQ(withUid->textFieldHost()->text(), "IP: 10.0.0.1");
  EXPECT_EQ(withUid->textFieldPort()->text(), "Port: 6000");
  EXPECT_EQ(withUid->textFieldUID()->text(), "UID: UID-A");
  EXPECT_EQ(withUid->textFieldMac()->text(), "Mac: 02:00:00:00:00:01");
  EXPECT_EQ(without->imageName(), "list_device.png");
  EXPECT_EQ(without->textFieldPort()->text(), "");
  EXPECT_EQ(without->textFieldUID()->text(), "Port: 6003");
  EXPECT_EQ(without->textFieldName()->textFormat(), Qt::PlainText);
  saveScreenshot(*list, "search_list");

  // A click hands the row's result over.
  QTest::mouseClick(without->textFieldName(), Qt::LeftButton);
  ASSERT_EQ(delegate.picked.size(), 1u);
  EXPECT_EQ(delegate.picked[0].ip, "10.0.0.3");
  EXPECT_EQ(delegate.picked[0].chanNum, 8);

  // A reply that comes later appends a row and keeps the selection.
  deliver({reply("Late", "10.0.0.9", 6009, "")});
  ASSERT_TRUE(pumpUntil([&] { return list->shownDevices().size() == 4; }));
  EXPECT_EQ(list->devicesTableView()->selectionModel()->selectedRows().value(0).row(), 1);
  EXPECT_EQ(delegate.picked.size(), 1u);

  // A flood from many addresses stops at the bound.
  std::vector<DEVICE_LOCATION_DESC> flood;
  for (int i = 0; i < 400; ++i) {
    const std::string ip = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    flood.push_back(reply("Flood", ip.c_str(), 1, ""));
  }
  deliver(flood);
  ASSERT_TRUE(pumpUntil([&] { return list->shownDevices().size() == SearchController::kMaxResults; }));
  pumpEvents();
  EXPECT_EQ(list->searchedDevices().size(), SearchController::kMaxResults);

  // A new start empties the list, whoever is still replying.
  list->devicesSearchStart();
  EXPECT_TRUE(list->shownDevices().empty());
  EXPECT_TRUE(list->searchedDevices().empty());
  deliver({reply("Porch", "10.0.0.1", 6000, "UID-A")});
  ASSERT_TRUE(pumpUntil([&] { return list->shownDevices().size() == 1; }));
}

TEST_F(SearchList, StatusTextsFollowTheFirstResultAndOnlyTheNewestWait) {
  list->devicesSearchStart();
  EXPECT_EQ(status(), "Searching device ...");
  EXPECT_TRUE(spinning());
  pumpEvents();
  saveScreenshot(*list, "search_list_searching");

  // The first result, 1 s in, ends the wait at once; later ones still come.
  clock->advance(1.0);
  deliver({reply("Porch", "10.0.0.1", 6000, "")});
  ASSERT_TRUE(pumpUntil([&] { return !spinning(); }));
  EXPECT_EQ(status(), "");
  clock->advance(5.0);
  EXPECT_EQ(status(), "");
  deliver({reply("Shed", "10.0.0.2", 6000, "")});
  ASSERT_TRUE(pumpUntil([&] { return list->shownDevices().size() == 2; }));
  EXPECT_EQ(status(), "");

  // Nothing within 5 s: the failure text.
  list->devicesSearchStart();
  clock->advance(4.9);
  EXPECT_EQ(status(), "Searching device ...");
  EXPECT_TRUE(spinning());
  clock->advance(0.2);
  EXPECT_EQ(status(), "Search devices failed.");
  EXPECT_FALSE(spinning());

  // A second start 3 s after a first: the first's 5 s end changes nothing
  // of the second, and a reply of the first search, handed to the main
  // queue before the second start, ends no wait.
  list->devicesSearchStart();
  clock->advance(3.0);
  deliver({reply("Old", "10.0.0.7", 6000, "")});  // posted, not yet run
  list->devicesSearchStart();
  pumpEvents();
  EXPECT_TRUE(list->shownDevices().empty());
  EXPECT_EQ(status(), "Searching device ...");
  clock->advance(2.5);
  EXPECT_EQ(status(), "Searching device ...");
  EXPECT_TRUE(spinning());
  clock->advance(2.6);
  EXPECT_EQ(status(), "Search devices failed.");
}

TEST_F(SearchList, RepliesOfTheResponderOnLoopbackAreListed) {
  qxsim::SimLanDevice porch, forged;
  porch.name = "Porch";
  porch.uid = "PORCH-UID";
  porch.port = 6100;
  porch.deviceType = 2;
  porch.channelCount = 1;
  // A reply naming an address other than its sender's never gets this far.
  forged.ip = "127.0.0.2";
  forged.name = "Forged";
  forged.uid = "";
  lanResponder().setDevices({forged, porch});
  list->devicesSearchStart();
  // The responder sends the forged reply first: once the porch is shown,
  // the forged one was handled.
  ASSERT_TRUE(pumpUntil([&] { return !list->shownDevices().empty() && !spinning(); }));
  const auto rows = list->shownDevices();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Porch");
  EXPECT_EQ(rows[0].ip, "127.0.0.1");
  EXPECT_EQ(rows[0].port, "6100");
  EXPECT_EQ(rows[0].uid, "PORCH-UID");
  EXPECT_EQ(rows[0].mac, "02:00:00:00:00:01");
  EXPECT_EQ(rows[0].type, 2);
  EXPECT_EQ(rows[0].chanNum, 1);
  EXPECT_EQ(status(), "");
  lanResponder().setDevices({});
}

}  // namespace
