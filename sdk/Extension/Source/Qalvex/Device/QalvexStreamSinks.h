// What the device object's message handlers need of the stream delegates and
// file transfers, so the handlers stay testable without real media buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct MEDIA_FRAME;

// The live-view or local-record side of a channel's live stream.
class QalvexLiveSink {
 public:
  virtual ~QalvexLiveSink() = default;
  virtual void setStreamInfo(int version, int width, int height) = 0;
  // Media bytes of one stream message, to be assembled into frames.
  virtual void assembleFrame(const uint8_t* data, size_t length, int frameRate) = 0;
  // Bytes kept for pre-recording, in at most two pieces; returns the piece count.
  virtual int retainedBytes(const uint8_t** first, size_t* firstLength, const uint8_t** second,
                            size_t* secondLength) = 0;
  // The media side: buffers sized by the stream kind from start to stop, and
  // one whole frame per read (blocking until one arrives or the stream stops).
  virtual int start(uint32_t /*kind*/) { return -1; }
  virtual int stop() { return -1; }
  virtual void flush() {}
  virtual int readMediaFrame(MEDIA_FRAME* /*frame*/) { return -1; }
};

// A stream file: remote playback of a channel, or the device's download.
class QalvexFileSink {
 public:
  virtual ~QalvexFileSink() = default;
  virtual void setStreamInfo(int version, int width, int height, int frameRate) = 0;
  virtual int streamWriteFrame(const uint8_t* data, size_t length) = 0;
  // Drops what the file holds, so that only data of a new position is read.
  virtual void onClean() {}
  // The stream file's life and its read side (the media thread): open starts
  // a new file at the caller's path, start and onStop allow and end reading,
  // endOfData says no more bytes will come so the tail can be read out.
  virtual int open(const char* /*path*/) { return -1; }
  virtual void close() {}
  virtual int start() { return 0; }
  virtual int onStop() { return 0; }
  virtual void endOfData() {}
  virtual int streamReadFrame(MEDIA_FRAME* /*frame*/) { return -1; }
};

// Makes the delegates when a login reports the channels.
class QalvexSinkFactory {
 public:
  virtual ~QalvexSinkFactory() = default;
  enum LiveSide { kLiveView = 0, kLocalRecord = 1 };
  virtual std::unique_ptr<QalvexLiveSink> makeLive(int channel, LiveSide side) = 0;
  virtual std::unique_ptr<QalvexFileSink> makePlayback(int channel) = 0;
  virtual std::unique_ptr<QalvexFileSink> makeDownload() = 0;
};

// Export-configuration and log data arriving from the device.
class QalvexTransferSink {
 public:
  virtual ~QalvexTransferSink() = default;
  enum Kind { kExport = 0, kLog = 1 };
  // A transfer of that kind is under way.
  virtual bool busy(Kind kind) = 0;
  // Bytes received so far for that transfer.
  virtual uint64_t received(Kind kind) = 0;
  // Appends data to the transfer's local file.
  virtual void append(Kind kind, const uint8_t* data, size_t length) = 0;
  // The device ended the transfer: send the end reply.
  virtual void finish(Kind kind, uint32_t msgHandle) = 0;
  // The export record reported with each progress event.
  virtual const uint8_t* exportRecord(size_t* length) = 0;
  // A transfer is asked for with its 520-byte request: 0, or -1 while one of that kind is under way.
  virtual int begin(Kind /*kind*/, const uint8_t* /*request*/) { return 0; }
  // The request could not be queued: forget it.
  virtual void cancel(Kind /*kind*/) {}
  // The command of that transfer ended (with any result): the record is free again.
  virtual void ended(Kind /*kind*/) {}
};
