// Device side of the stored recordings: a catalogue of recordings per
// channel, the days with recordings of a period, the paged record-file
// search, remote playback of a recording in the stream format (paced by its
// time stamps, with seek and stop) and the download of a recording in
// chunks, in both protocol generations. Written from the protocol alone, so
// that tests compare two implementations.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "simulator/DeviceSimulator.h"
#include "simulator/StreamClip.h"

namespace qxsim {

struct SimTime {
  int year = 2026, month = 12, day = 1, hour = 0, minute = 0, second = 0;
};

struct SimRecording {
  uint32_t channel = 0;
  std::string name;       // the device's name (at most 31 characters reach generation 1)
  SimTime start, end;
  uint32_t deviceType = 2;  // 1 manual, 2 schedule, 4 motion, 8 alarm input
  uint32_t fileType = 0;    // generation 2: 0 h264, 1 mp4, 2 flv
  bool audio = true;
  LiveClip clip;   // played back and, unless stream is set, downloaded in tags
  Bytes stream;    // the download's bytes; empty: the tagged clip
  std::optional<uint64_t> announcedSize;  // what the description tells; default: the bytes' size
};

struct SimRecordOptions {
  size_t pageSize = 40;       // entries of a full page
  int failPage = 0;           // this page (1 = the first) is answered with failStatus
  uint32_t failStatus = 500;
  int silentPage = 0;         // this page is never answered
  uint32_t shortPageStatus = 200;  // status of a page with fewer entries than a full one
  size_t downloadChunk = 4096;
  uint32_t downloadStartStatus = 200;
  uint32_t describeStatus = 200;  // of the file description (13)
  uint32_t daysStatus = 200;      // of the record-days answer
  double playbackSpeed = 1.0;     // 1: real time; 0: as fast as the socket takes it
  uint32_t version = 1002;
};

class RecordDeviceSide {
 public:
  RecordDeviceSide(DeviceSimulator& sim, std::vector<SimRecording> catalogue, SimRecordOptions options = {});
  ~RecordDeviceSide();
  RecordDeviceSide(const RecordDeviceSide&) = delete;
  RecordDeviceSide& operator=(const RecordDeviceSide&) = delete;

  // Kinds of recording (0 none, 1 normal, 2 alarm) per day of the month of a channel.
  void setDays(uint32_t channel, const std::array<int, 31>& kinds);
  // Ends every playback and download and joins their threads; call before the simulator stops.
  void stopAll();

  // The bytes a download of that recording sends.
  Bytes downloadBytes(const std::string& name) const;

  int searches() const { return searches_.load(); }
  int pagesServed() const { return pages_.load(); }
  int closes() const { return closes_.load(); }
  int seeks() const { return seeks_.load(); }
  int playbackStarts() const { return playbackStarts_.load(); }
  int playbackStops() const { return playbackStops_.load(); }
  int downloads() const { return downloads_.load(); }
  int downloadStops() const { return downloadStops_.load(); }
  // Pictures sent by playbacks, and the number in its clip of the first one after the newest seek.
  uint64_t playbackFramesSent() const { return playbackFrames_.load(); }
  int64_t firstFrameAfterSeek() const { return firstAfterSeek_.load(); }

 private:
  struct Search {
    std::vector<size_t> hits;
    size_t next = 0;
    int page = 0;
  };
  struct Stream {
    uint64_t connection = 0;
    uint32_t channel = 0;
    uint32_t msgHandle = 0;
    size_t recording = 0;
    std::shared_ptr<SimConnection> conn;
    bool download = false;
    // Guarded by the side's mutex.
    bool stop = false;
    bool seekPending = false;
    double seekSeconds = 0;
    uint32_t playbackId = 0;
    std::thread thread;
  };

  void onDays(SimConnection& c, const SimMessage& m);
  void onOpen(SimConnection& c, const SimMessage& m);
  void onPage(SimConnection& c, const SimMessage& m);
  void onClose(SimConnection& c, const SimMessage& m);
  void onDescribe(SimConnection& c, const SimMessage& m);
  void onPlay(SimConnection& c, const SimMessage& m);
  void onPlayStop(SimConnection& c, const SimMessage& m);
  void onSeek(SimConnection& c, const SimMessage& m);
  void onDownload(SimConnection& c, const SimMessage& m);
  void onDownloadStop(SimConnection& c, const SimMessage& m);
  void servePlayback(Stream* s);
  void serveDownload(Stream* s);
  void startStream(std::unique_ptr<Stream> s);
  void endStreams(uint64_t connection, int channel, bool download);

  Bytes legacyDescription(size_t index, uint32_t handle) const;
  std::string xmlDescription(size_t index, uint32_t handle) const;
  uint64_t announced(size_t index) const;
  std::optional<size_t> findByName(const std::string& name) const;
  std::shared_ptr<SimConnection> connectionOf(const SimConnection& c) const;

  DeviceSimulator& sim_;
  std::vector<SimRecording> catalogue_;
  std::vector<std::vector<Bytes>> tagged_;  // each recording's clip in stream tags, frame by frame
  SimRecordOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uint32_t, std::array<int, 31>> days_;
  std::map<std::pair<uint64_t, uint32_t>, Search> searchesById_;
  std::map<std::pair<uint64_t, uint32_t>, size_t> described_;  // (connection, channel) -> recording
  std::map<uint64_t, size_t> lastDescribed_;
  std::map<uint64_t, uint32_t> playbackIds_;
  uint32_t nextSearch_ = 1;
  std::vector<std::unique_ptr<Stream>> streams_;
  std::atomic<int> searches_{0}, pages_{0}, closes_{0}, seeks_{0}, playbackStarts_{0}, playbackStops_{0},
      downloads_{0}, downloadStops_{0};
  std::atomic<uint64_t> playbackFrames_{0};
  std::atomic<int64_t> firstAfterSeek_{-1};
};

}  // namespace qxsim
