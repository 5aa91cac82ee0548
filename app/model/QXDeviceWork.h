#pragma once
// The windows' one way to a device's settings requests. A request's send
// runs on the device's queue "deviceRequestQueue"; then the work waits on
// the GUI thread, without polling, for the model's word that a settings
// request ended (QXRemoteConfigEnds) while this setting is no longer busy,
// or for the request's deadline, and says the outcome once with finished().
//
// The deadline is the model's own time-out of the request and one second
// more, so that the model's end (read or write timeout) is what the window
// sees; a request with no time-out looks at the status once.
//
// A request is dropped, without a signal and without touching its
// requester, once the requester has gone, and a read is dropped once a
// newer read of the same row by the same requester has started.
//
// Thread use: made, used and destroyed on the GUI thread (the device makes
// it there at first use and hands its deletion there); finished() is
// emitted there, and the status callables run there. Only the send
// callables run on the device's queue, each inside its request's gate.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "QXRequestGate.h"

class QTimer;
class QXDevice;
namespace qxsettings {
enum Row : int;  // QXDeviceSettingsTable.h
}

class QXDeviceWork : public QObject {
  Q_OBJECT
 public:
  using Id = quint64;

  // One request in its generic form, for settings that are no device row
  // (a channel's, or a page's own choice of operation).
  struct Request {
    bool write = false;
    int row = 0;      // names the setting: a settings row or a command
    int channel = 0;  // channel, alarm input or output; 0 device-wide
    int seconds = 0;  // the model's time-out of the request
    // Device's queue: sends the request; true when the model took it.
    std::function<bool()> send;
    // GUI thread: the setting's QXRemoteConfigStatus now; must only read.
    // Asked after the send and at each end the model says.
    std::function<int()> status;
    // finished() says the status asked at the end; without, the last one
    // seen (0 when none was), for a receiver that asks it itself.
    bool statusAtEnd = true;
    // Null: nobody to outlive.
    QObject* requester = nullptr;
    // When set, send runs only while it is open.
    std::shared_ptr<QXRequestGate> gate;
  };

  explicit QXDeviceWork(std::weak_ptr<QXDevice> device);
  ~QXDeviceWork() override;

  // Ids are unique in the process, so one receiver can serve several
  // devices' works.
  Id request(Request request);
  // A device row: its read (6 s) or write (the row's time-out) through the
  // device's settings; channel is the alarm input or output for those rows
  // and 0 otherwise. A write sends a copy of record, which must be the
  // row's size; any other is refused (finished at once with the status).
  Id read(qxsettings::Row row, int channel, QObject* requester = nullptr);
  Id write(qxsettings::Row row, int channel, const void* record, size_t length, QObject* requester = nullptr);
  // The status of a device row's setting, 0 for a row or input it lacks.
  int rowStatus(qxsettings::Row row, int channel) const;

  // The requester's reads end now, also those still being sent (which end
  // at their answer, without waiting); their finished() comes after the
  // caller's next read has started, so a superseded one never comes.
  void cancelReads(const QObject* requester);
  // Forgets the requester's requests: no signal for any of them.
  void drop(const QObject* requester);
  // Requests of the requester sent and waiting for their end.
  int waiting(const QObject* requester) const;

  // The seconds a request is waited for: its time-out and a second of grace;
  // 0 (and less) stays 0: look once.
  static constexpr int kGraceSeconds = 1;
  static int waitSecondsFor(int seconds) { return seconds > 0 ? seconds + kGraceSeconds : 0; }
  // Tests map the deadlines (null restores the real ones).
  using DeadlineMap = std::function<std::chrono::milliseconds(std::chrono::milliseconds)>;
  static void setDeadlineMapForTesting(DeadlineMap map);

 signals:
  // Once per request that is not dropped: status is the setting's then.
  void finished(quint64 id, int row, int channel, int status);

 private:
  enum class Stage { Sending, Waiting, Ending };
  struct Pending {
    Request request;
    QPointer<QObject> alive;  // the requester, while it lives
    Stage stage = Stage::Sending;
    bool canceled = false;
    int lastStatus = 0;
    QTimer* deadline = nullptr;
  };
  using ReadKey = std::pair<const QObject*, int>;

  void sent(Id id, bool accepted);
  void end(Id id);
  void deliver(Id id);
  void modelEnded();
  void watch(QObject* requester);
  void forget(std::map<Id, Pending>::iterator it);
  bool busy(Pending& p) const;

  std::weak_ptr<QXDevice> device_;
  std::map<Id, Pending> pending_;
  std::map<ReadKey, Id> newestRead_;
  std::set<const QObject*> watched_;  // compared only, never followed
};

// Deletes the work on the GUI thread, whichever thread lets it go.
struct QXDeviceWorkDeleter {
  void operator()(QXDeviceWork* work) const;
};
