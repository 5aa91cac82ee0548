// The live view's side panels against a simulated generation-2 camera on
// 127.0.0.1: image settings, presets and cruises kept by the simulator's
// device sides, the page shown and the camera's channel selected.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <optional>

#include "NotificationCenter.h"

#include "PreviewTestSupport.h"
#include "PreviewViewController.h"
#include "simulator/ChannelSettingsDeviceSide.h"

namespace panelstest {

// The camera's message ids of the PTZ panel's list reads (generation 2).
constexpr uint32_t kPresetReadV20 = 190, kCruiseReadV20 = 64;

class PanelCamera {
 public:
  PanelCamera();
  ~PanelCamera();
  std::unique_ptr<qxsim::DeviceSimulator> simulator = std::make_unique<qxsim::DeviceSimulator>();
  qxsim::DeviceSimulator& sim = *simulator;
  qxsim::SimLoginDevice login;
  std::unique_ptr<qxsim::ChannelSettingsDeviceSide> settings;
  std::unique_ptr<qxsim::AlarmPtzDeviceSide> ptz;
  QXDevicePtr addDevice(const QString& name);
  // The image writes the camera took, in order.
  std::vector<qxsim::SimWrite> ispWrites() const;

 private:
  std::vector<QXDevicePtr> devices_;
};

// The live view shown with the camera logged in, its channel selected.
class LivePanels : public previewtest::PreviewFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Waits until the page took the answer to every presets, cruises and
  // image read the camera was sent: the page reads the channel's settings on
  // every selection, and a late answer would refill the controls under a
  // test's edit.
  bool waitForAnsweredReads();
  // The camera took every message sent so far: the marker read sent now
  // reached it, and what the page sent before reached it first. Markers
  // that leave the panel under test alone: the presets read for the image
  // panel, the image read for the PTZ panel.
  enum class Marker { PresetsRead, ImageRead };
  static bool isReadAnswer(const QString& name);
  bool cameraCaughtUp(Marker marker);
  // The section titles of the right panel, once its deferred reload ran.
  QStringList sectionTitles();
  void saveShot(QWidget& w, const QString& name);

  std::unique_ptr<PanelCamera> camera_;
  QXDevicePtr device_;
  QXChannelPtr channel_;
  std::unique_ptr<PreviewViewController> page_;
  // Answers to those reads the page has taken; GUI thread only, shared with
  // the posts that may still be queued after the test.
  std::shared_ptr<int> pageTookAnswers_ = std::make_shared<int>(0);
  std::optional<NotificationObservation> answerCount_;
};

}  // namespace panelstest
