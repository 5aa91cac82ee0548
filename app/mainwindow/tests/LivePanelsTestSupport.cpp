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
  camera_ = std::make_unique<PanelCamera>();
  page_ = std::make_unique<PreviewViewController>();
  page_->resize(1100, 760);
  ASSERT_TRUE(showPage(*page_));
  // Observed after the page, and posted the way the page posts its own: so
  // when this count moves, the page has taken that answer.
  answerCount_.emplace(QString::fromLatin1(QXNotification::RemoteConfigResponse), nullptr,
                       [this](const Notification& n) {
                         if (!isReadAnswer(n.userInfo.value(QXNotification::KeyRemoteConfigName).toString())) return;
                         MainQueue::post([took = pageTookAnswers_] { ++*took; });
                       });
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

namespace {

// The reads whose answers the panels take, as the camera logs them, and the
// names their answers carry.
bool isPanelRead(uint32_t msgId) {
  return msgId == kPresetReadV20 || msgId == kCruiseReadV20 || msgId == qxsim::ImageIds::kIspReadV20 ||
         msgId == qxsim::ImageIds::kFactoryReadV20;
}

}  // namespace

bool LivePanels::cameraCaughtUp(Marker marker) {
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

bool LivePanels::isReadAnswer(const QString& name) {
  return name == QLatin1String("Preset") || name == QLatin1String("Cruise") || name == QLatin1String("Isp") ||
         name == QLatin1String("DefaultIsp");
}

bool LivePanels::waitForAnsweredReads() {
  auto reads = [&] {
    int n = 0;
    for (const auto& m : camera_->sim.messages()) n += isPanelRead(m.header.msgId);
    return n;
  };
  // A read sent before the marker reached the camera before it. A round in
  // which nothing but the marker was sent or answered leaves no read of the
  // page under way (an answer the page takes may send one).
  for (int round = 0; round < 10; ++round) {
    const int tookBefore = *pageTookAnswers_;
    const int sentBefore = reads();
    if (!cameraCaughtUp(Marker::PresetsRead)) return false;
    int sent = 0;
    if (!waitUntil([&] {
          sent = reads();
          return *pageTookAnswers_ >= sent;
        }))
      return false;
    if (tookBefore == sentBefore && sent == sentBefore + 1) return true;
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
