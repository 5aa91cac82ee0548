// Inside of the MP4 reader: track records, decoded sample tables, fragment
// lists and cursors. Only Mp4Reader*.cpp include this.
#pragma once

#include <cstdint>
#include <vector>

#include "Mp4Bits.h"
#include "Mp4Log.h"
#include "Mp4Reader.h"

namespace qx::mp4 {

constexpr int kKindVideo = 9;
constexpr int kKindAudio = 8;
constexpr int kCodecAvc = 7;
constexpr int kCodecAac = 10;

// A run of fragment samples has at most this many entries; longer runs are
// left out (bounds the memory a crafted run can claim).
constexpr uint32_t kMaxRunSamples = 1024;
// Sync bit of the ISO sample flags: set means "not a sync sample".
constexpr uint32_t kSampleNonSync = 0x00010000;

struct SttsRun {
  uint32_t count;
  uint32_t delta;
  uint64_t firstSample;  // index of the run's first sample
  uint64_t firstTime;    // decoding time of that sample
};

struct CttsRun {
  uint32_t count;
  int32_t offset;
  uint64_t firstSample;
};

struct StscRun {
  uint32_t firstChunk;  // 1-based
  uint32_t samplesPerChunk;
  uint64_t firstSample;  // index of the first sample in firstChunk
  uint64_t chunks;       // chunks covered by this run (last run: up to the chunk table's end)
};

struct FragSample {
  uint32_t duration;
  uint32_t size;
  uint32_t flags;
  int32_t cto;
};

// One track run of one movie fragment.
struct Fragment {
  uint64_t startTime;   // decoding time of the first sample, track units
  uint64_t dataOffset;  // file offset of the first sample's bytes
  uint64_t firstSample; // index into Track::fragSamples; unused when uniform
  uint64_t index;       // index of the first sample among all fragment samples
  uint32_t sampleCount;
  bool uniform;         // every sample equals `same`, except the first's flags
  FragSample same;
  uint32_t firstFlags;
  // Filled after the walk, so a seek touches only the samples it needs.
  uint32_t firstSync;  // index of the first and last sync sample (sampleCount when none)
  uint32_t lastSync;
  uint32_t duration;   // of every sample when they are all alike, else 0
};

struct TrackDefaults {
  uint32_t trackId = 0;
  uint32_t descriptionIndex = 0;
  uint32_t duration = 0;
  uint32_t size = 0;
  uint32_t flags = 0;
};

struct Cursor {
  bool valid = false;
  uint64_t sample = 0;  // table samples first, then fragment samples
  uint64_t time = 0;    // decoding time, track units
  uint64_t offset = 0;
  uint32_t size = 0;
  bool key = false;
  int32_t delay = 0;
  // Position in the fragment list when sample >= tableSamples.
  uint64_t frag = 0;
  uint32_t inFrag = 0;
};

struct Track {
  uint32_t trackId = 0;
  int kind = 0;
  int codec = 0;
  uint8_t tag = 0;
  uint32_t timescale = 0;
  uint64_t duration = 0;
  std::vector<uint8_t> decoderConfig;
  bool hasConfig = false;

  // Sample tables of the movie box, decoded and checked.
  bool hasStts = false, hasCtts = false, hasStss = false, hasStsc = false;
  bool hasSizes = false, hasChunks = false;
  std::vector<SttsRun> stts;
  std::vector<CttsRun> ctts;
  std::vector<uint32_t> stss;  // sorted, 1-based
  std::vector<StscRun> stsc;
  uint32_t constantSize = 0;   // stsz sample_size when not 0
  uint64_t sizeCount = 0;
  std::vector<uint32_t> sizes;
  std::vector<uint64_t> sizePrefix;  // sizePrefix[i] = bytes of samples 0..i-1
  std::vector<uint64_t> chunkOffsets;
  uint64_t tableSamples = 0;   // samples the tables describe completely
  uint64_t tableDuration = 0;

  // Movie fragments.
  std::vector<Fragment> frags;
  std::vector<FragSample> fragSamples;
  std::vector<uint64_t> nextSyncFrag;  // first fragment >= i holding a sync sample
  // Time buckets of the average fragment length: fragIndex[b] is the last
  // fragment starting at or before the bucket's start, so a seek is one lookup.
  std::vector<uint64_t> fragIndex;
  uint64_t fragBucket = 1;
  uint64_t fragSampleTotal = 0;
  uint64_t fragDuration = 0;           // running sum while walking

  // Sample entry and decoder configuration.
  uint32_t width = 0, height = 0;
  uint32_t audioChannels = 0, audioSampleSize = 0, audioSampleRate = 0;
  int nalLengthSize = 4;
  std::vector<uint8_t> sps, pps;  // first of each, without start code
  uint8_t asc[2] = {0, 0};
  bool hasAsc = false;

  Cursor cur;
};

struct ReaderState {
  int fd = -1;
  uint64_t fileSize = 0;
  bool infoOnly = false;
  bool fragmented = false;

  Track tracks[2];
  int trackCount = 0;
  Track* current = nullptr;   // record being filled by the walk
  bool inTrak = false;
  int videoTraksSeen = 0;
  int audioTraksSeen = 0;
  std::vector<TrackDefaults> trexList;

  // Movie fragment being walked.
  uint64_t moofStart = 0;
  bool firstTrafInMoof = true;
  uint64_t prevTrafDataEnd = 0;
  Track* trafTrack = nullptr;
  bool trafHeaderOk = false;
  uint64_t trafBase = 0;
  TrackDefaults trafDefaults;
  bool firstTrunInTraf = true;
  uint64_t prevTrunEnd = 0;

  ReaderInfo info;
  uint32_t startTimeMs = 0;
  bool seeked = false;
  std::vector<uint8_t> scratch;
};

// Positioned read of exactly n bytes; false on error or short read.
bool readExact(const ReaderState& s, uint64_t offset, void* dst, size_t n);

// Box walk of the file; fills tracks. Returns 0 or -1.
int walkFile(ReaderState& s);

// Finishes the tables after the walk (prefix sums, fragment times, sync index).
void finishTracks(ReaderState& s);

}  // namespace qx::mp4
