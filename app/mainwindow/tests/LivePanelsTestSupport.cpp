#include "LivePanelsTestSupport.h"

#include <QDir>
#include <QTest>

#include "MainQueue.h"
#include "QXNotifications.h"
#include "SectionView.h"
#include "simulator/ImageDeviceSide.h"
#include "simulator/SessionDeviceSide.h"

namespace panelstest {

using namespace previewtest;

PanelCamera::PanelCamera() {
  login.behaviour = qxsim::LoginBehaviour::Generation2;
  login.channels = 1;
  login.anyCredentials = true;
  qxsim::serveLogin(sim, login);
  qxsim::answerHeartbeats(sim);
  settings = std::make_unique<qxsim::ChannelSettingsDeviceSide>(sim, qxsim::imageSettings());
  ptz = std::make_unique<qxsim::AlarmPtzDeviceSide>(sim);
  sim.onUnhandled([](qxsim::SimConnection&, const qxsim::SimMessage&) {});
  EXPECT_EQ(sim.start(), 0);
}

PanelCamera::~PanelCamera() {
  previewtest::closeDevices(devices_);
  sim.stop();
}

QXDevicePtr PanelCamera::addDevice(const QString& name) {
  return previewtest::addSimDevice(name, sim, login, devices_);
}

std::vector<qxsim::SimWrite> PanelCamera::ispWrites() const {
  std::vector<qxsim::SimWrite> out;
  for (const auto& w : settings->writes())
    if (w.msgId == qxsim::ImageIds::kIspWriteV20) out.push_back(w);
  return out;
}

void LivePanels::SetUp() {
  PreviewFixture::SetUp();
  answerCount_.emplace(QString::fromLatin1(QXNotification::RemoteConfigResponse), nullptr,
                       [this](const Notification& n) {
                         ++answers_;
                         if (n.userInfo.value(QXNotification::KeyRemoteConfigName).toString() == "Preset")
                           ++presetAnswers_;
                       });
  camera_ = std::make_unique<PanelCamera>();
  page_ = std::make_unique<PreviewViewController>();
  page_->resize(1100, 760);
  page_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
  page_->viewWillAppear_10_9();
  page_->viewDidAppear_10_9();
  device_ = camera_->addDevice(QStringLiteral("Gate"));
  ASSERT_TRUE(logIn(device_));
  PreviewPlayer& grid = *page_->previewPlayer();
  ASSERT_TRUE(waitUntil([&] { return grid.cellsCount() >= 1 && grid.cellAtIndex(0)->channel(); }));
  channel_ = device_->channelAt(0);
  // The recorder's PTZ mode: the PTZ section joins the panel.
  tagQX_DEVICE_INFO info = device_->deviceInfo();
  info.iPtzMode = 2;
  device_->setDeviceInfo(&info);
  grid.selectCell(grid.cellAtIndex(0));
  page_->handleSelectedChannelDidChange();
}

bool LivePanels::cameraCaughtUp(Marker marker) {
  constexpr uint32_t kPresetReadV20 = 190;
  const uint32_t id = marker == Marker::PresetsRead ? kPresetReadV20 : qxsim::ImageIds::kIspReadV20;
  const size_t before = camera_->sim.messages().size();
  if (!channel_ || !(marker == Marker::PresetsRead ? channel_->remoteGetPresets() : channel_->remoteGetIspCfg()))
    return false;
  return waitUntil([&] {
    const auto all = camera_->sim.messages();
    for (size_t i = before; i < all.size(); ++i)
      if (all[i].header.msgId == id) return true;
    return false;
  });
}

bool LivePanels::waitForQuietAnswers() {
  constexpr uint32_t kPresetReadV20 = 190;  // the camera's presets read
  if (!channel_ || !channel_->remoteGetPresets()) return false;
  auto presetReads = [&] {
    int n = 0;
    for (const auto& m : camera_->sim.messages()) n += m.header.msgId == kPresetReadV20;
    return n;
  };
  if (!waitUntil([&] { return presetReads() > 0 && presetAnswers_.load() >= presetReads(); })) return false;
  // Reads the page sent on its own (the image settings among them) may still
  // be under way, and a late one fills the panel again: the answers must
  // also have stopped coming.
  for (int round = 0; round < 20; ++round) {
    const int before = answers_.load();
    QTest::qWait(300);
    if (answers_.load() == before) return true;
  }
  return false;
}

void LivePanels::TearDown() {
  answerCount_.reset();
  if (page_) page_->viewDidDisappear_10_9();
  page_.reset();
  camera_.reset();
  channel_.reset();
  device_.reset();
  PreviewFixture::TearDown();
}

QStringList LivePanels::sectionTitles() {
  QCoreApplication::processEvents();
  QStringList out;
  for (SectionCellView* cell : page_->rightSectionView()->sectionCellViews()) out << cell->title();
  return out;
}

void LivePanels::saveShot(QWidget& w, const QString& name) {
  QDir().mkpath(QStringLiteral("/tmp/h32-shots"));
  w.grab().save(QStringLiteral("/tmp/h32-shots/%1.png").arg(name));
}

}  // namespace panelstest
