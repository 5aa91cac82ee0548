// Writes one MP4 file at a time from the frames of a record callback: a file
// starts on a key frame, with the stream parameters of that frame, in the
// temporary folder under a fresh UUID name; its owner moves it when done.
//
// Thread use: any thread. Frames come on the SDK's media threads, starts and
// stops from the device queue, the main thread and the callbacks; every call
// that touches the open file runs under the maker's own lock, so a stop waits
// for a write in progress. No call reaches other code while holding it.
#pragma once

#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "SurveillanceSDK.h"
#include "qx_mp4.h"

class QXMP4FileMaker {
 public:
  using Clock = std::function<QDateTime()>;

  QXMP4FileMaker();
  ~QXMP4FileMaker();  // closes a file still open
  QXMP4FileMaker(const QXMP4FileMaker&) = delete;
  QXMP4FileMaker& operator=(const QXMP4FileMaker&) = delete;

  // "yyyyMMddHHmmss" in the system time zone; empty for an invalid date.
  static QString timeStringForDate(const QDateTime& date);

  // The channel or device that made the maker, held weakly: it owns the maker.
  void setOwner(std::weak_ptr<QObject> owner);
  std::shared_ptr<QObject> owner() const;

  // Where files are made; the model's temporary-files folder when unset.
  void setTemporaryFolder(const QString& folder);
  // Whose recording the files are. Each file made carries it (an extended
  // attribute), so a file left by a killed process is filed under its
  // device and channel at the next launch.
  struct SourceLabel {
    QString deviceName;
    bool isIPC = true;
    int channelIndex = 0;
  };
  void setSourceLabel(const SourceLabel& label);
  // The label a file carries; nullopt when it has none (or not one of ours).
  static std::optional<SourceLabel> sourceLabelOf(const QString& path);
  // Source of "now" for startDate; the system clock when unset.
  void setClock(Clock clock);

  // Closes any open file, then opens a new one with the key frame's
  // parameters. -1 when desc is null or has no size or frame rate; 0
  // otherwise, also when the open failed (the maker then stays idle).
  int startFileMakerWidthFrameDesc(const MEDIA_FRAME_DESC* desc);

  enum WriteResult {
    kWritten = 0,
    kNotWritten = -1,  // not started, a type that is not recorded, or a frame the library would refuse
    kFileEnded = -2    // the file could not take the frame: it is closed and keeps its complete fragments
  };
  WriteResult writeFrameWithDesc(const MEDIA_FRAME_DESC* desc);

  // Closes the open file, if any; a file that got no picture is removed.
  // outputPath and startDate stay.
  void stopFileMaker();

  bool isStarted() const;
  // The last file ended on a write or close error.
  bool lastFileFailed() const;
  QString outputPath() const;
  QDateTime startDate() const;
  QString startString() const;
  int width() const;
  int height() const;
  int frameRate() const;
  bool hasAAC() const;
  int sampleRate() const;  // AAC sampling-frequency index
  int profile() const;     // audio object type minus 1

 private:
  void closeLocked();
  QDateTime now() const;

  mutable std::mutex mutex_;
  std::weak_ptr<QObject> owner_;
  QString temporaryFolder_;
  std::optional<SourceLabel> label_;
  Clock clock_;
  int width_ = 0;
  int height_ = 0;
  int frameRate_ = 0;
  bool hasAAC_ = false;
  int sampleRate_ = 8;
  int profile_ = 1;
  qx_mp4_handle fd_ = nullptr;
  bool hasAudio_ = false;     // the open file has an audio track
  int64_t firstTimestamp_ = 0;  // ms of the file's first frame
  bool failed_ = false;
  QString outputPath_;
  QDateTime startDate_;
};
