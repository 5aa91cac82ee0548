// The three recordings of a channel: the live stream it shows (manual), its
// own local-record stream (scheduled and motion) and the remote playback it
// shows. Each kind has at most one MP4 maker, the context of the SDK's
// record callback; finished files go into the "yyyyMMdd" folder of the day
// they are filed, under the record folder.
//
// Thread use: start, stop and cut from any thread (the device's queue, the
// main thread), serialised by the recorder's lock, under which the SDK start
// and stop calls are made. The record callback runs on the SDK's media
// threads without that lock: it reaches the file only through the maker's own
// lock, and files a finished file without any lock of the channel.
#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include "SurveillanceSDK.h"

class QXChannel;
class QXDevice;
class QXMP4FileMaker;

class QXChannelRecorder {
 public:
  enum Kind { Live = 0, Local = 1, Playback = 2 };
  using Clock = std::function<QDateTime()>;

  explicit QXChannelRecorder(QXChannel& channel);
  // Ends the SDK's record streams still running, so no frame reaches a
  // maker that is gone; their files stay in the temporary folder.
  ~QXChannelRecorder();
  QXChannelRecorder(const QXChannelRecorder&) = delete;
  QXChannelRecorder& operator=(const QXChannelRecorder&) = delete;

  bool start(Kind kind, int streamKind = 1, bool needPreRecord = false);
  QString stop(Kind kind);
  void cut(Kind kind);
  bool isRecording(Kind kind) const;
  bool isAnyRecording() const;
  QDateTime startDate(Kind kind) const;
  // After a stop that could not file its last file: where the file stays
  // (the temporary folder); empty after a stop that filed it.
  QString unfiledPath(Kind kind) const;

  // Files the maker's last file: a name of the device, the channel and the
  // maker's start and the filing time, in the day folder of the filing time.
  // Empty when there is nothing to file or the move failed (the file then
  // stays in the temporary folder).
  QString reposition(QXMP4FileMaker* maker);

  // "Now" for the makers' start dates and the filing times; the system
  // clock when unset. Process-wide, for tests.
  static void setClock(Clock clock);
  static QDateTime now();

  // The one record callback of all three kinds; context: the maker.
  static void recordFrameCallback(MEDIA_FRAME_DESC* frame, void* context);

 private:
  struct Slot {
    std::shared_ptr<QXMP4FileMaker> maker;
    std::weak_ptr<QXDevice> device;  // the SDK object the stream runs on
    int channel = 0;
  };
  void sdkStop(Kind kind, QXDevice& device, int channel);

  QXChannel& channel_;
  mutable std::recursive_mutex mutex_;
  std::array<Slot, 3> slots_;
  std::array<QString, 3> unfiled_;
};
