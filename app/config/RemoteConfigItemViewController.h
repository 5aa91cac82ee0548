// The base of every settings page of the configuration window. It runs a
// page's read or write of one device setting as a fixed protocol: the page's
// hooks are called in a fixed order on fixed threads, and the request goes
// through the device's work (QXDeviceWork), which sends it on the device's
// queue and says on the main thread when it has ended or its deadline
// passed.
//
// Every request names its setting by (cmd, index), passed unchanged to every
// hook. Status values are the model's QXRemoteConfigStatus: 0 none,
// 1 reading, 2 read success, 3 read failed, 4 read timeout, 5 writing,
// 6 write success, 7 write failed, 8 write timeout.
//
// Thread use: GUI thread, except the hooks marked otherwise. The page lives
// as long as the configuration window; a request that ends after the page
// has gone is dropped by the work.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "QXDevice.h"
#include "QXRequestGate.h"

class ConfigureWindowController;
class QLabel;
class QPushButton;
class QTimer;

class RemoteConfigItemViewController : public QWidget {
  Q_OBJECT
 public:
  explicit RemoteConfigItemViewController(ConfigureWindowController* window, QWidget* parent = nullptr);
  ~RemoteConfigItemViewController() override;

  // The device of the configuration window, read when a request starts;
  // null while the window is closed (a request is then refused: the did-hook
  // runs at once on the main queue).
  QXDevicePtr device() const;
  ConfigureWindowController* configureWindow() const { return window_; }

  // Read the setting, waiting for its status at most `seconds` (the model's
  // own time-out; the deadline adds a second of grace so that the model's
  // own end is seen). A completion of a read that a later read of the same
  // cmd has superseded is dropped: the page never sees it.
  void remoteReadWithWaitTimeout(int seconds, int cmd, int index);
  // Write the setting if needRemoteWriteWithCmd says so.
  void remoteWriteWithWaitTimeout(int seconds, int cmd, int index);

  bool isReadCanceled() const { return isReadCanceled_.load(); }
  void setIsReadCanceled(bool canceled) { isReadCanceled_.store(canceled); }
  bool isSaving() const { return isSaving_; }
  void setIsSaving(bool saving) { isSaving_ = saving; }

  // Sent by the window each time the page is shown; pages start reads here.
  virtual void viewDidAppear_10_9() {}
  // The configuration window is about to close.
  virtual void handleWindowWillClose() {}

  // The eight request hooks; every page implements all of them.
  // Main thread; must only read.
  virtual int remoteConfigStatusWithCmd(int cmd, int index) = 0;
  // Main thread, before the request.
  virtual void willRemoteReadWithCmd(int cmd, int index) = 0;
  // The device's request queue; true when the model accepted the request.
  virtual bool remoteReadWithCmd(int cmd, int index) = 0;
  // Main thread, after the wait (or at once when the request was refused).
  virtual void didRemoteReadWithCmd(int cmd, int index) = 0;
  // Main thread: true when the page's record differs from the last read one
  // (or a copy is running).
  virtual bool needRemoteWriteWithCmd(int cmd, int index) = 0;
  virtual void willRemoteWriteWithCmd(int cmd, int index) = 0;
  // The device's request queue.
  virtual bool remoteWriteWithCmd(int cmd, int index) = 0;
  virtual void didRemoteWriteWithCmd(int cmd, int index) = 0;

  // Enables or disables every input control and the save button.
  virtual void setEnableView(bool enabled) = 0;

  // The read-cancel pulse of a selector change: every read still waiting
  // ends now (its did-hook is posted), and the flag is clear again on
  // return. The caller then starts the new read.
  void pulseReadCancel();

  // Read completion guard: a completion changes nothing while a save runs,
  // while the page is already filled (its save button enabled) or while a
  // read-cancel pulse is on.
  bool readCompletionIgnored() const;

  // Did-write convention of a plain save: status 6 shows nothing, any other
  // "Save failed."; then clears isSaving and re-enables the page.
  void finishSave(int status);

  // The message field of the page ("Save failed." and the like).
  void showAlertMessage(const QString& text);
  void hideAlertMessage();
  QLabel* alertMessage() const { return alertMessage_; }
  QPushButton* saveButton() const { return saveButton_; }

  // Tests map the deadlines (null restores the real ones).
  using DeadlineMap = QXDeviceWork::DeadlineMap;
  static void setDeadlineMapForTesting(DeadlineMap map) { QXDeviceWork::setDeadlineMapForTesting(std::move(map)); }

  // The seconds a request is waited for, for a page's `seconds`: the model
  // times a request out after the same seconds, so the page waits one more
  // to see the model's own end. 0 (and less) stays 0: look once.
  static constexpr int kPollGraceSeconds = QXDeviceWork::kGraceSeconds;
  static int pollSecondsFor(int seconds) { return QXDeviceWork::waitSecondsFor(seconds); }

  // Requests of this page sent to the window's device and waiting for their
  // end (main thread).
  int requestsWaiting() const;

  // Waits until no hook of this page runs on another thread and forgets
  // the waiting requests; later requests are refused. The window calls it
  // before its pages go; a page made without the window calls it in its
  // own destructor.
  void endRequests();

  // After a save or the last copy write: the page's enabled state. The base
  // enables everything; a page whose controls depend on a switch says so.
  virtual void enableAfterRequest() { setEnableView(true); }

 protected:
  // Pages make their own controls and hand the two shared ones here.
  void setAlertMessage(QLabel* label) { alertMessage_ = label; }
  void setSaveButton(QPushButton* button) { saveButton_ = button; }

 private:
  void send(bool write, int seconds, int cmd, int index);
  void refuse(bool write, int cmd, int index);
  void requestFinished(quint64 id, int cmd, int index);

  ConfigureWindowController* window_;  // not owned; owns this page
  std::atomic<bool> isReadCanceled_{false};
  // Keeps the send hooks out once the page is ending.
  std::shared_ptr<QXRequestGate> gate_ = std::make_shared<QXRequestGate>();
  struct Sent {
    bool write;
    int cmd;
  };
  std::map<quint64, Sent> sent_;  // by the work's request id (GUI thread)
  std::vector<QPointer<QXDeviceWork>> works_;  // the devices' works this page sent to
  bool isSaving_ = false;
  QLabel* alertMessage_ = nullptr;
  QPushButton* saveButton_ = nullptr;
};
