#pragma once
// The PTZ section of the live view's right panel: the presets or the
// cruises of the selected channel, calling and deleting presets, running
// and stopping cruises, and the preset and cruise editors, whose results it
// writes to the device. The pan, tilt and zoom buttons are the live view's.
//
// The panel waits for the device with its Set button disabled: read answers
// and the answers of its own writes count only then, only for its channel
// and (reads) only while no write is on its way. A failed write shows
// "Save failed." and reads the list again, so the panel never keeps an
// entry the device refused.
//
// Thread use: GUI thread only; device requests are asynchronous.
#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <deque>

#include "CruiseWindow.h"
#include "PresetWindow.h"
#include "PtzPresetList.h"
#include "QXDevice.h"

class TextTableModel;

class PtzViewController : public QWidget, public PresetWindowDelegate, public CruiseWindowDelegate {
  Q_OBJECT
 public:
  static constexpr int kPresetCount = 128;
  static constexpr int kCruiseCount = 6;
  static constexpr int32_t kCruiseSpeed = 3;

  explicit PtzViewController(QWidget* parent = nullptr);
  ~PtzViewController() override;

  void setChannel(const QXChannelPtr& channel);
  QXChannelPtr channel() const { return channel_; }
  void viewDidAppear_10_9();
  bool refreshDataSource();
  void setEnableView(bool enable);

  // The live view's routing of "RemoteConfigResponseNotification".
  void doSomethingAfterNotificationByGet(const QXChannelPtr& channel, bool success, const QString& name);
  void doSomethingAfterNotificationBySet(const QXChannelPtr& channel, bool success, const QString& name);

  void btnPresetOrCruiseClicked(int segment);
  void btnStartClicked();
  void btnDelOrStopClicked();
  void btnSetClicked();
  // Either editor is closing: the key position editor goes with it.
  void windowWillClose(QWidget* window);

  // PresetWindowDelegate, CruiseWindowDelegate
  void presetWindowPreset(PresetWindow* window, tagQX_PTZ_PRESET preset) override;
  void cruiseWindowCruise(CruiseWindow* window, tagQX_PTZ_CRUISE cruise) override;

  int modeSelected() const { return modeSelected_; }
  bool isSaving() const { return isSaving_; }
  const PtzPresetList& presetList() const { return preset_; }
  const tagQX_PTZ_CRUISE& cruiseAt(int id) const { return cruise_[id]; }
  QString cellText(int row, const QString& column) const;
  int numberOfRows() const;

  QTableView* tableView() const { return tableView_; }
  QPushButton* btnStart() const { return btnStart_; }
  QPushButton* btnDelOrStop() const { return btnDelOrStop_; }
  QPushButton* btnSet() const { return btnSet_; }
  QPushButton* segment(int i) const { return segments_[i]; }
  QLabel* alertMessage() const { return alertMessage_; }
  PresetWindow* presetWindow() const { return presetWindow_; }
  CruiseWindow* cruiseWindow() const { return cruiseWindow_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int selectedRow() const;
  void reloadTable(int select = -1);
  void resetCruises();
  void attachEditor(QDialog* editor);
  void closeEditors();
  // Writes one preset entry; awaited writes put the panel in its waiting state.
  bool writePreset(const tagQX_PTZ_PRESET& entry, bool awaited);
  void beginWaiting();
  void showSaveFailed();

  QXChannelPtr channel_;
  PtzPresetList preset_{};
  tagQX_PTZ_CRUISE cruise_[kCruiseCount]{};
  int modeSelected_ = 0;
  bool isSaving_ = false;
  // The preset and cruise writes sent and not yet answered, oldest first:
  // whether the panel waits for each (a call is not waited for).
  std::deque<bool> presetWrites_, cruiseWrites_;

  TextTableModel* model_ = nullptr;
  QTableView* tableView_ = nullptr;
  QPushButton* segments_[2] = {nullptr, nullptr};
  QButtonGroup* segmentGroup_ = nullptr;
  QPushButton* btnStart_ = nullptr;
  QPushButton* btnDelOrStop_ = nullptr;
  QPushButton* btnSet_ = nullptr;
  QLabel* alertMessage_ = nullptr;
  QPointer<PresetWindow> presetWindow_;
  QPointer<CruiseWindow> cruiseWindow_;
};
