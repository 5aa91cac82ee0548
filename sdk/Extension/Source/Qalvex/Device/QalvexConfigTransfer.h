// The export and log records of a device: the caller's 520-byte request, the
// bytes received into its local file and whether a write of them failed. The
// data are appended to the caller's path only; the name the device reports
// never becomes a path.
//
// Threads: begin and cancel on the caller's thread, append and finish on the
// receive thread, ended on the scheduler thread. One mutex guards the
// records; the end reply is handed on after it is released.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Device/QalvexStreamSinks.h"

class QalvexConfigTransfer : public QalvexTransferSink {
 public:
  static constexpr size_t kRecordSize = 520;
  // generation: the connection's protocol generation (2 or 1); reply: hands
  // a finished transfer's end reply to the command queue.
  QalvexConfigTransfer(std::function<int()> generation, std::function<void(const uint8_t*, uint32_t)> reply);

  bool busy(Kind kind) override;
  uint64_t received(Kind kind) override;
  void append(Kind kind, const uint8_t* data, size_t length) override;
  void finish(Kind kind, uint32_t msgHandle) override;
  const uint8_t* exportRecord(size_t* length) override;
  int begin(Kind kind, const uint8_t* request) override;
  void cancel(Kind kind) override;
  void ended(Kind kind) override;

 private:
  struct Record {
    bool busy = false;
    bool failed = false;  // an append did not reach the file
    uint64_t count = 0;
    std::string path;
    uint8_t request[kRecordSize] = {};
  };
  Record& rec(Kind k) { return k == kExport ? export_ : log_; }

  std::function<int()> generation_;
  std::function<void(const uint8_t*, uint32_t)> reply_;
  std::mutex mutex_;
  Record export_, log_;
  uint8_t progress_[kRecordSize] = {};  // receive thread only: the record of the last 2136
};
