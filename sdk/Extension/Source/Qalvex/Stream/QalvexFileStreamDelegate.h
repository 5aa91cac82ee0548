// The stream file of a remote playback or a download: the receive thread
// appends the device's stream bytes as they come, the media thread reads
// whole frames back from the same file.
//
// Threads: streamWriteFrame, setStreamInfo and endOfData on the receive
// thread; streamReadFrame on the media thread; open, close, start, onStop and
// onClean on the caller's thread. One mutex covers the file and positions;
// a read holds it except while it waits for more bytes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "Device/QalvexStreamSinks.h"
#include "Stream/StreamFormat.h"

struct MEDIA_FRAME;

class QalvexFileStreamDelegate : public QalvexFileSink {
 public:
  // Frames longer than this are taken for a corrupt tag.
  static constexpr uint32_t kMaxFrameLength = 4000000;
  static constexpr size_t kSearchSize = 512;

  QalvexFileStreamDelegate();
  ~QalvexFileStreamDelegate() override;
  QalvexFileStreamDelegate(const QalvexFileStreamDelegate&) = delete;
  QalvexFileStreamDelegate& operator=(const QalvexFileStreamDelegate&) = delete;

  // Removes a file of that name and creates it empty: 0, -1 (not created), -100.
  int open(const char* path) override;
  void close() override;
  // 0 when the bytes are in the file; -1 when they are not (no file, a failed
  // write, or reading stopped). Only written bytes count.
  int streamWriteFrame(const uint8_t* data, size_t length) override;
  void setStreamInfo(int version, int width, int height, int frameRate) override;
  // One whole frame: 0; -105 when no tag was found in the bytes searched (the
  // read position moves on); -108 with the end frame once reading stopped, or
  // once everything was read after endOfData.
  int streamReadFrame(MEDIA_FRAME* frame) override;
  int start() override;
  int onStop() override;
  void onClean() override;
  void endOfData() override;

  int64_t writtenLength() const;
  int64_t readPosition() const;
  // Reads blocked now for want of bytes or a stop.
  int waitingReads() const;

 private:
  enum class Wait { Ready, End, Reset };
  // Waits until n bytes exist past position at (Ready), reading ended or the
  // bytes will never come (End), or the file was emptied or remade (Reset).
  Wait waitFor(std::unique_lock<std::mutex>& lock, int64_t at, int64_t n, uint64_t epoch);
  int endFrame(MEDIA_FRAME* frame);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::FILE* bufferStream_ = nullptr;
  std::string path_;
  std::unique_ptr<uint8_t[]> search_;
  int64_t written_ = 0;
  int64_t readPos_ = 0;
  bool running_ = false;
  bool complete_ = false;  // endOfData: nothing more will be written
  uint64_t epoch_ = 0;     // raised whenever the file starts anew
  int waitingReads_ = 0;
  uint32_t version_ = 1001;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint8_t frameRate_ = 0;
  // The recording's sound, as its last key frame describes it.
  qxstream::AacInfo aac_ = qxstream::kNoAac;
};
