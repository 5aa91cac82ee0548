// Cursors of the MP4 reader: placing a track at a time (a table lookup, not a
// walk over the file), stepping it sample by sample, and handing out frames.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Mp4Aac.h"
#include "Mp4ReaderState.h"

namespace qx::mp4 {
namespace {

// Rounds down. Whole units of timescale and the remainder are scaled apart, so a large t is not
// multiplied by 1000 before the division. With t = 135000 and timescale 90000 this gives 1000 +
// 45000 * 1000 / 90000 = 1500. The timescale must not be 0.
uint64_t toMs(uint64_t t, uint32_t timescale) { return t / timescale * 1000 + t % timescale * 1000 / timescale; }

// Uniform fragments have no entries in fragSamples, so their samples are made up here from the
// shared record, with the first one's flags put in. The caller must keep k below sampleCount.
FragSample fragSample(const Track& t, const Fragment& f, uint32_t k) {
  if (!f.uniform) return t.fragSamples[f.firstSample + k];
  FragSample e = f.same;
  if (k == 0) e.flags = f.firstFlags;
  return e;
}

// Subtracting after the first test cannot wrap, whereas offset + size could for an offset close to
// the 64-bit limit.
bool insideFile(const ReaderState& s, uint64_t offset, uint32_t size) {
  return offset <= s.fileSize && size <= s.fileSize - offset;
}

// Fills the cursor for sample i of the movie-box tables (i < tableSamples).
bool locateTable(const ReaderState& s, const Track& t, uint64_t i, Cursor& c) {
  // upper_bound finds the first run that starts after i, so the run before it holds i. With runs
  // starting at samples 0 and 100, sample 100 gives the end iterator and the step back lands on
  // the second run.
  auto run = std::upper_bound(t.stts.begin(), t.stts.end(), i,
                              [](uint64_t v, const SttsRun& r) { return v < r.firstSample; });
  if (run == t.stts.begin()) return false;
  --run;
  c.time = run->firstTime + (i - run->firstSample) * run->delta;

  // Without an stss table each sample counts as a sync sample. The table holds 1-based 32-bit
  // numbers, hence i + 1 and the bound that keeps the cast from wrapping to 0.
  c.key = !t.hasStss || (i < UINT32_MAX && std::binary_search(t.stss.begin(), t.stss.end(), uint32_t(i + 1)));

  auto chunkRun = std::upper_bound(t.stsc.begin(), t.stsc.end(), i,
                                   [](uint64_t v, const StscRun& r) { return v < r.firstSample; });
  if (chunkRun == t.stsc.begin()) return false;
  --chunkRun;
  if (chunkRun->samplesPerChunk == 0) return false;
  // For a run with firstChunk 5, firstSample 12 and 3 samples per chunk, sample 19 has rel 7. That
  // puts it in chunk 5 + 2 = 7 with one sample before it in that chunk.
  uint64_t rel = i - chunkRun->firstSample;
  uint64_t chunk = chunkRun->firstChunk + rel / chunkRun->samplesPerChunk;  // 1-based
  uint64_t within = rel % chunkRun->samplesPerChunk;
  // The last chunk run is not bounded by its own fields, so the chunk number has to be checked
  // against the offset table before it is used as an index.
  if (chunk == 0 || chunk > t.chunkOffsets.size()) {
    printError("mp4: track#%d offset[%llu/%zu] overflow\n", int(&t - s.tracks), (unsigned long long)chunk,
                t.chunkOffsets.size());
    return false;
  }
  uint64_t offset = t.chunkOffsets[chunk - 1];
  if (t.constantSize != 0) {
    uint64_t skip = 0;
    if (__builtin_mul_overflow(within, uint64_t(t.constantSize), &skip) || __builtin_add_overflow(offset, skip, &offset))
      return false;
    c.size = t.constantSize;
  } else {
    // The difference of two prefix sums is the byte count of the samples ahead of i in its chunk,
    // found without a loop. For i = 19 and within = 1 it is the size of sample 18.
    if (__builtin_add_overflow(offset, t.sizePrefix[i] - t.sizePrefix[i - within], &offset)) return false;
    c.size = t.sizes[i];
  }
  c.offset = offset;

  // Samples that the ctts runs do not cover keep a delay of 0. The count test below is needed
  // because the step back also finds the last run for an i beyond its end.
  c.delay = 0;
  if (t.hasCtts && !t.ctts.empty()) {
    auto d = std::upper_bound(t.ctts.begin(), t.ctts.end(), i,
                              [](uint64_t v, const CttsRun& r) { return v < r.firstSample; });
    if (d != t.ctts.begin()) {
      --d;
      if (i - d->firstSample < d->count) c.delay = d->offset;
    }
  }
  c.sample = i;
  // On a false return the cursor may already be filled in part, so callers work on a copy or a
  // local and set valid themselves.
  return insideFile(s, c.offset, c.size);
}

// Fills the cursor for sample k of fragment f, walking at most that fragment's run.
bool locateFrag(const ReaderState& s, const Track& t, uint64_t f, uint32_t k, Cursor& c) {
  // This test doubles as the end-of-stream check: advance asks for the fragment after the last
  // one, or for fragment 0 when there is none, and gets false.
  if (f >= t.frags.size() || k >= t.frags[f].sampleCount) return false;
  const Fragment& fr = t.frags[f];
  uint64_t time = fr.startTime, offset = fr.dataOffset;
  if (fr.uniform) {
    time += uint64_t(k) * fr.same.duration;
    offset += uint64_t(k) * fr.same.size;
  } else {
    // Samples of unequal length or size have no closed form, so the k entries before this one are
    // added up. Stepping through a fragment avoids the repeated sum by going through advance.
    for (uint32_t j = 0; j < k; ++j) {
      const FragSample& e = t.fragSamples[fr.firstSample + j];
      time += e.duration;
      offset += e.size;
    }
  }
  FragSample e = fragSample(t, fr, k);
  c.time = time;
  c.offset = offset;
  c.size = e.size;
  c.key = !(e.flags & kSampleNonSync);
  c.delay = e.cto;
  c.frag = f;
  c.inFrag = k;
  c.sample = t.tableSamples + fr.index + k;  // table samples come first
  return insideFile(s, c.offset, c.size);
}

// Steps the cursor to the next sample; the cursor becomes invalid at the end.
void advance(const ReaderState& s, Track& t) {
  Cursor& c = t.cur;
  if (!c.valid) return;
  // The step is worked out on a copy because the old position is still needed while the new one is
  // computed.
  Cursor n = c;
  bool ok = false;
  // Table samples are looked up afresh. After the last of them the cursor moves to sample 0 of
  // fragment 0 and takes its time from that fragment's startTime, not from the end of the tables.
  if (c.sample < t.tableSamples) {
    if (c.sample + 1 < t.tableSamples)
      ok = locateTable(s, t, c.sample + 1, n);
    else
      ok = locateFrag(s, t, 0, 0, n);
  } else {
    const Fragment& fr = t.frags[c.frag];
    if (c.inFrag + 1 < fr.sampleCount) {
      // Inside a fragment the next time and offset come from adding the current sample's duration
      // and size, so reading a fragment through costs one step per sample.
      FragSample prev = fragSample(t, fr, c.inFrag);
      FragSample e = fragSample(t, fr, c.inFrag + 1);
      n.time = c.time + prev.duration;
      n.offset = c.offset + prev.size;
      n.size = e.size;
      n.key = !(e.flags & kSampleNonSync);
      n.delay = e.cto;
      n.inFrag = c.inFrag + 1;
      ok = insideFile(s, n.offset, n.size);
    } else {
      ok = locateFrag(s, t, c.frag + 1, 0, n);
    }
    n.sample = c.sample + 1;  // also right across fragments: their indices follow on
  }
  // A failed lookup ends the track just as its last sample does. The cursor then stays invalid
  // until seekTrack places it again.
  n.valid = ok;
  c = n;
}

// Last fragment starting at or before target (the first one when none does).
uint64_t lastFragAtOrBefore(const Track& t, uint64_t target) {
  // The caller must have checked that frags is not empty.
  uint64_t first = t.frags.front().startTime;
  if (target <= first || t.fragIndex.empty()) return 0;
  // With first = 0, a bucket of 2000 and target 7000 this picks bucket 3, whose entry is the last
  // fragment starting at or before 6000. That can't lie beyond the target, so the search goes
  // forward from there. Targets past the last bucket use the last bucket.
  uint64_t b = std::min<uint64_t>((target - first) / t.fragBucket, t.fragIndex.size() - 1);
  uint64_t f = t.fragIndex[b];
  // Regular files need a step or two; uneven fragments fall back to a binary search.
  for (int step = 0; step < 4; ++step) {
    if (f + 1 >= t.frags.size() || t.frags[f + 1].startTime > target) return f;
    ++f;
  }
  // Fragment f is known to start at or before target here, so the iterator ends up beyond f and
  // the subtraction below cannot wrap. The search relies on start times being in ascending order.
  auto it = std::upper_bound(t.frags.begin() + long(f), t.frags.end(), target,
                             [](uint64_t v, const Fragment& fr) { return v < fr.startTime; });
  return uint64_t(it - t.frags.begin()) - 1;
}

// Places track t at the first sync sample at or after the last sample that
// starts at or before target (track units). False when there is none.
bool seekTrack(const ReaderState& s, Track& t, uint64_t target) {
  Cursor c;
  // Cleared before anything can fail, so a seek that returns false leaves the track reading as
  // ended and not at its old position.
  t.cur = Cursor{};
  // Times below tableDuration belong to the movie-box tables; later ones are looked for in the
  // fragments.
  if (t.tableSamples > 0 && target < t.tableDuration) {
    auto run = std::upper_bound(t.stts.begin(), t.stts.end(), target,
                                [](uint64_t v, const SttsRun& r) { return v < r.firstTime; });
    if (run == t.stts.begin()) return false;
    --run;
    // For a run with firstSample 100, firstTime 300000 and delta 3000, target 307000 gives n = 2
    // and so sample 102. A delta of 0 would divide by zero, so the run's first sample is taken
    // instead.
    uint64_t n = run->delta ? (target - run->firstTime) / run->delta : 0;
    // Must come before count - 1, which would wrap for an empty run.
    if (run->count == 0) return false;
    uint64_t p = run->firstSample + std::min<uint64_t>(n, run->count - 1);
    // The stts runs may count more samples than the other tables describe, and locateTable accepts
    // indices below tableSamples.
    if (p >= t.tableSamples) p = t.tableSamples - 1;
    uint64_t q = p;
    bool inTable = true;
    if (t.hasStss) {
      // The search goes forward to the next sync sample, not back to the previous one. With p =
      // 102 and stss holding 1, 91 and 121, it finds 121 and so q = 120.
      auto it = p < UINT32_MAX ? std::lower_bound(t.stss.begin(), t.stss.end(), uint32_t(p + 1)) : t.stss.end();
      if (it != t.stss.end() && *it - 1u < t.tableSamples)
        q = *it - 1u;
      else
        inTable = false;
    }
    if (inTable) {
      if (!locateTable(s, t, q, c)) return false;
      c.valid = true;
      t.cur = c;
      return true;
    }
    // No sync sample left in the tables: the first one of the fragments.
    uint64_t f = t.nextSyncFrag.empty() ? 0 : t.nextSyncFrag[0];
    // nextSyncFrag jumps over fragments without a sync sample. Reading it at f + 1 after the last
    // fragment needs one entry more than there are fragments, and that entry has to end the loop.
    for (; f < t.frags.size(); f = t.nextSyncFrag[f + 1]) {
      for (uint32_t k = 0; k < t.frags[f].sampleCount; ++k)
        if (!(fragSample(t, t.frags[f], k).flags & kSampleNonSync)) {
          if (!locateFrag(s, t, f, k, c)) return false;
          c.valid = true;
          t.cur = c;
          return true;
        }
    }
    return false;
  }

  if (t.frags.empty()) {
    printError("mp4seektime: track#%d seek time[%llu/%llu] overflow\n", int(&t - s.tracks),
                (unsigned long long)target, (unsigned long long)t.tableDuration);
    return false;
  }
  uint64_t f = lastFragAtOrBefore(t, target);
  const Fragment& fr = t.frags[f];
  // The last sample starting at or before the target.
  uint32_t k = 0;
  uint64_t time = fr.startTime, end = 0;
  // A nonzero duration means that the samples are all alike, so a division finds the sample. With
  // startTime 90000, duration 3000, 30 samples and target 100000, k is 3, time 99000 and end
  // 180000.
  if (target > fr.startTime && fr.duration != 0) {
    k = uint32_t(std::min<uint64_t>((target - fr.startTime) / fr.duration, fr.sampleCount - 1));
    time += uint64_t(k) * fr.duration;
    end = fr.startTime + uint64_t(fr.sampleCount) * fr.duration;
  } else {
    for (uint32_t j = 0; j + 1 < fr.sampleCount; ++j) {
      uint64_t next = time + fragSample(t, fr, j).duration;
      // A sample that starts exactly at the target is still stepped onto, which also passes over
      // samples of zero duration.
      if (next > target) break;
      time = next;
      k = j + 1;
    }
    end = time + fragSample(t, fr, k).duration;
  }
  // A target past the end of the last fragment is refused. The test against time lets a target
  // through that hits the start of a last sample with zero duration, where end equals target.
  if (f + 1 == t.frags.size() && k + 1 == fr.sampleCount && end <= target && target != time) {
    printError("mp4seektime: track#%d seek time[%llu/%llu] overflow\n", int(&t - s.tracks),
               (unsigned long long)target, (unsigned long long)end);
    return false;
  }
  // The first sync sample from there on: in this fragment, or the first of a later one.
  if (k > fr.lastSync || fr.firstSync == fr.sampleCount) {
    // No sync sample is left in this fragment: either k lies past the last one, or there is none
    // and firstSync equals sampleCount. The entry for f + 1 gives the next fragment that has one.
    f = t.nextSyncFrag[f + 1];
    if (f >= t.frags.size()) {
      printError("mp4seektime: track#%d no key frame after %llu\n", int(&t - s.tracks), (unsigned long long)target);
      return false;
    }
    // Taken from frags[f] because fr still refers to the fragment the search started in.
    k = t.frags[f].firstSync;
  } else if (k < fr.firstSync) {
    k = fr.firstSync;
  } else {
    while (fragSample(t, fr, k).flags & kSampleNonSync) ++k;  // stops at lastSync at the latest
  }
  if (!locateFrag(s, t, f, k, c)) return false;
  c.valid = true;
  t.cur = c;
  return true;
}

// Returns the first match, or null when there is none. The pointer leads into s.tracks, so seekMs
// can compare it with the address of a track.
Track* trackOfKind(ReaderState& s, int kind) {
  for (int i = 0; i < s.trackCount; ++i)
    if (s.tracks[i].kind == kind) return &s.tracks[i];
  return nullptr;
}

// Repeats short and interrupted reads until n bytes are in. A result below n means the end of the
// file was met; an error gives -1 even after some bytes were read. pread leaves the descriptor's
// file position alone.
ssize_t readSome(const ReaderState& s, uint64_t offset, uint8_t* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(s.fd, dst + got, n - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += size_t(r);
  }
  return ssize_t(got);
}

int readSample(const ReaderState& s, const Cursor& c, uint8_t* dst) {
  ssize_t r = readSome(s, c.offset, dst, c.size);
  // Nothing read at all counts as the end of the file, while a partly read sample is reported as
  // an error below.
  if (r == 0 && c.size != 0) return kReadEnd;
  if (r < 0) {
    printError("read mp4 error\n");
    return kReadError;
  }
  if (size_t(r) != c.size) {
    printError("read size:%d, frame size:%d\n", int(r), int(c.size));
    return kReadError;
  }
  return 1;
}

// Rewrites NAL length prefixes of `lengthSize` bytes as 4-byte start codes.
// Returns the output length, or -1 when the lengths do not tile the sample.
int64_t toAnnexB(const uint8_t* in, size_t n, int lengthSize, uint8_t* out, size_t room) {
  size_t pos = 0, o = 0;
  while (pos < n) {
    if (n - pos < size_t(lengthSize)) return -1;
    size_t len = 0;
    for (int i = 0; i < lengthSize; ++i) len = (len << 8) | in[pos + size_t(i)];
    pos += size_t(lengthSize);
    // Compared with the bytes left, not as pos + len, so a huge length cannot wrap past the check.
    // It also keeps pos from exceeding n.
    if (len > n - pos) return -1;
    // A null out only measures. In place with 4-byte prefixes, o equals pos - 4 here, so the start
    // code covers the length just read and the payload stays where it is. Output that does not fit
    // gives -2.
    if (out) {
      if (room - o < 4 + len) return -2;
      static const uint8_t kStart[4] = {0, 0, 0, 1};
      std::memcpy(out + o, kStart, 4);
      std::memmove(out + o + 4, in + pos, len);
    }
    o += 4 + len;
    pos += len;
  }
  return int64_t(o);
}

int readVideo(ReaderState& s, Track& t, int* frameType, uint8_t* buf, int bufSize, uint32_t* ts) {
  Cursor& c = t.cur;
  if (!c.valid) {
    printError("end of file\n");
    return kReadEnd;
  }
  int no = int(&t - s.tracks);
  if (c.key && (t.sps.empty() || t.pps.empty())) {
    printError("sps or pps error\n");
    return kReadError;
  }
  // A key frame is preceded by both parameter sets, each behind a 4-byte start code. An SPS of 20
  // bytes and a PPS of 4 make a prefix of 32.
  uint64_t prefix = c.key ? 8 + t.sps.size() + t.pps.size() : 0;
  uint64_t need = 0;
  uint8_t* sample = nullptr;
  if (t.nalLengthSize == 4) {
    need = prefix + c.size;
    // Checked before any byte is read and without moving the cursor, so the caller can ask for the
    // same frame again with a larger buffer.
    if (need > uint64_t(bufSize)) {
      printError("size os not enough:%d,need:%llu\n", bufSize, (unsigned long long)need);
      return kReadTooSmall;
    }
    // The sample is read right behind the space for the parameter sets. Its length does not change
    // in the conversion, so no second buffer is needed.
    sample = buf + prefix;
    int r = readSample(s, c, sample);
    if (r <= 0) return r;
    if (toAnnexB(sample, c.size, 4, sample, c.size) < 0) {
      printError("mp4: track#%d sample %llu has broken NAL lengths\n", no, (unsigned long long)c.sample);
      // Steps over the damaged sample, otherwise the next call would meet it again.
      advance(s, t);
      return kReadError;
    }
  } else {
    // Shorter length prefixes grow into start codes: convert through scratch.
    s.scratch.resize(c.size);
    int r = readSample(s, c, s.scratch.data());
    if (r <= 0) return r;
    // The first pass checks the lengths and measures the output. Three NAL units with 2-byte
    // prefixes, for example, grow the sample by 6 bytes.
    int64_t out = toAnnexB(s.scratch.data(), c.size, t.nalLengthSize, nullptr, 0);
    if (out < 0) {
      printError("mp4: track#%d sample %llu has broken NAL lengths\n", no, (unsigned long long)c.sample);
      advance(s, t);
      return kReadError;
    }
    need = prefix + uint64_t(out);
    if (need > uint64_t(bufSize)) {
      printError("size os not enough:%d,need:%llu\n", bufSize, (unsigned long long)need);
      return kReadTooSmall;
    }
    // The result needs no check: the first pass has accepted the same lengths, and the room given
    // is exactly the size it measured.
    toAnnexB(s.scratch.data(), c.size, t.nalLengthSize, buf + prefix, size_t(need - prefix));
  }
  if (c.key) {
    uint8_t* p = buf;
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    std::memcpy(p, kStart, 4);
    std::memcpy(p + 4, t.sps.data(), t.sps.size());
    p += 4 + t.sps.size();
    std::memcpy(p, kStart, 4);
    std::memcpy(p + 4, t.pps.data(), t.pps.size());
  }
  *frameType = c.key ? kFrameKey : kFrameVideo;
  *ts = uint32_t(toMs(c.time, t.timescale));
  // Has to come after the frame type and timestamp are set, because c refers to the cursor that
  // this call moves.
  advance(s, t);
  return int(need);
}

int readAudio(ReaderState& s, Track& t, int* frameType, uint8_t* buf, int bufSize, uint32_t* ts) {
  Cursor& c = t.cur;
  if (!c.valid) {
    printError("end of file\n");
    return kReadEnd;
  }
  // The 7 extra bytes are the ADTS header. Under the limit below, a frame can carry at most 8191 -
  // 7 = 8184 bytes of audio.
  uint64_t need = uint64_t(c.size) + 7;
  if (need > 0x1FFF) {  // the ADTS frame length field has 13 bits
    printError("mp4: track#%d audio frame of %u bytes too large\n", int(&t - s.tracks), c.size);
    advance(s, t);
    return kReadError;
  }
  if (need > uint64_t(bufSize)) {
    printError("size os not enough:%d,need:%llu\n", bufSize, (unsigned long long)need);
    return kReadTooSmall;
  }
  // The header values are those fillInfo took from the track's audio configuration, so init must
  // have run before.
  if (adtsHeaderBuild(buf, s.info.aacProfile, s.info.samplingFrequencyIndex, s.info.channels, c.size) != 0) {
    printError("mp4: track#%d no ADTS header for profile %u index %u channels %u\n", int(&t - s.tracks),
               s.info.aacProfile, s.info.samplingFrequencyIndex, s.info.channels);
    advance(s, t);
    return kReadError;
  }
  int r = readSample(s, c, buf + 7);
  if (r <= 0) return r;
  *frameType = kFrameAudio;
  *ts = uint32_t(toMs(c.time, t.timescale));
  advance(s, t);
  return int(need);
}

void fillInfo(ReaderState& s) {
  ReaderInfo& in = s.info;
  in = ReaderInfo{};
  in.trackCount = uint32_t(s.trackCount);
  in.hasAudio = s.trackCount == 1 ? 0 : 1;
  if (s.trackCount == 0) return;
  const Track& first = s.tracks[0];
  in.timescale = first.timescale;
  in.durationMs = uint32_t(std::min<uint64_t>(toMs(first.duration, first.timescale), UINT32_MAX));
  if (const Track* v = trackOfKind(s, kKindVideo)) {
    in.width = v->width;
    in.height = v->height;
    uint64_t samples = v->tableSamples + v->fragSampleTotal;
    // In a fragmented file the length is summed from the tables and the fragments, which matches
    // the sample total above; otherwise the track's own duration is used.
    uint64_t dur = s.fragmented ? v->tableDuration + v->fragDuration : v->duration;
    // Adding half the divisor rounds to the nearest whole rate. For 300 samples over 900900 units
    // at timescale 90000, about 29.97 per second, the result is 30.
    if (samples > 0 && dur > 0) in.frameRate = uint32_t((samples * v->timescale + dur / 2) / dur);
  }
  if (const Track* a = trackOfKind(s, kKindAudio); a && a->hasAsc) {
    uint32_t profile = 0, index = 0, channels = 0;
    // The values are copied on success only, so a configuration that can't be parsed leaves the
    // defaults in place.
    if (ascParse(a->asc, sizeof a->asc, &profile, &index, &channels) == 0) {
      in.aacProfile = profile;
      in.samplingFrequencyIndex = index;
      in.channels = channels;
    }
  }
}

}  // namespace

Mp4Reader::Mp4Reader() : s_(std::make_unique<ReaderState>()) {}
// Defined here because unique_ptr needs the complete ReaderState type to destroy it.
Mp4Reader::~Mp4Reader() = default;

// Starts from a fresh state, so tracks, cursors and seek results of an earlier file are dropped.
// The descriptor is kept for later reads and is not closed here.
int Mp4Reader::init(int fd, bool infoOnly) {
  *s_ = ReaderState{};
  ReaderState& s = *s_;
  s.fd = fd;
  s.infoOnly = infoOnly;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    printError("mp4:failed\n");
    return -1;
  }
  if (st.st_size <= 0) {
    printError("mp4:invalid file size:%d\n", int(st.st_size));
    return -1;
  }
  s.fileSize = uint64_t(st.st_size);
  int r = walkFile(s);
  // Runs even after a failed walk, since fillInfo and later seeks depend on the tables it
  // completes.
  finishTracks(s);
  fillInfo(s);
  // A damaged tail must not cost the tracks found before it.
  return r != 0 && s.trackCount == 0 ? -1 : 0;
}

// Video is placed first because it can land only on a sync sample; the other track then follows to
// the time reached. Asking for 5000 ms with the next key frame at 6000 starts audio at 6000 too.
// Returns 0 even if a track could not be placed.
int Mp4Reader::seekMs(uint32_t timeMs) {
  ReaderState& s = *s_;
  if (s.trackCount == 0) return -1;
  uint64_t reached = timeMs;
  Track* video = trackOfKind(s, kKindVideo);
  if (video) {
    if (seekTrack(s, *video, uint64_t(timeMs) * video->timescale / 1000) && video->cur.valid)
      reached = toMs(video->cur.time, video->timescale);
  }
  for (int i = 0; i < s.trackCount; ++i) {
    Track& t = s.tracks[i];
    if (&t == video) continue;
    // The result is ignored on purpose: a track that ends before this time is left with an invalid
    // cursor, and read goes on with the other one.
    seekTrack(s, t, reached * t.timescale / 1000);
  }
  s.startTimeMs = uint32_t(std::min<uint64_t>(reached, UINT32_MAX));
  if (!s.seeked) s.info.firstTimestampMs = s.startTimeMs;  // where the opening seek landed
  s.seeked = true;
  return 0;
}

int Mp4Reader::read(int* frameType, uint8_t* buffer, int bufferSize, uint32_t* timestampMs) {
  ReaderState& s = *s_;
  if (!frameType || !buffer || !timestampMs || bufferSize < 1) {
    printError("invalid param :%p\n", static_cast<void*>(buffer));
    return kReadError;
  }
  if (s.trackCount < 1 || s.trackCount > 2) {
    printError("invalid mp4 tracks :%d\n", s.trackCount);
    return kReadError;
  }
  Track* video = trackOfKind(s, kKindVideo);
  Track* audio = trackOfKind(s, kKindAudio);
  // An empty sample carries no frame, and a length of 0 would read as the end.
  for (Track* t : {video, audio})
    while (t && t->cur.valid && t->cur.size == 0) advance(s, *t);
  if (!video) return readAudio(s, *audio, frameType, buffer, bufferSize, timestampMs);
  if (!audio) return readVideo(s, *video, frameType, buffer, bufferSize, timestampMs);
  // The track whose next frame comes first; once one track has ended, the other.
  bool takeAudio = audio->cur.valid &&
                   (!video->cur.valid ||
                    toMs(video->cur.time, video->timescale) > toMs(audio->cur.time, audio->timescale));
  // Times were compared in milliseconds because the two tracks may use different timescales. On a
  // tie video goes first.
  if (takeAudio) {
    int r = readAudio(s, *audio, frameType, buffer, bufferSize, timestampMs);
    // Other audio failures fall through to video, so one bad audio frame does not cost the caller
    // this call. A buffer that is too small is reported, as the frame is still waiting at the
    // cursor.
    if (r > 0 || r == kReadTooSmall || !video->cur.valid) return r;
  }
  return readVideo(s, *video, frameType, buffer, bufferSize, timestampMs);
}

const ReaderInfo& Mp4Reader::info() const { return s_->info; }
uint32_t Mp4Reader::startTimeMs() const { return s_->startTimeMs; }
bool Mp4Reader::fragmented() const { return s_->fragmented; }

uint64_t Mp4Reader::fragmentCount(int track) const {
  return track >= 0 && track < s_->trackCount ? s_->tracks[track].frags.size() : 0;
}
// Counts table and fragment samples together, the same numbering that Cursor::sample uses. An
// unknown track gives 0.
uint64_t Mp4Reader::sampleCount(int track) const {
  if (track < 0 || track >= s_->trackCount) return 0;
  return s_->tracks[track].tableSamples + s_->tracks[track].fragSampleTotal;
}
int Mp4Reader::trackKind(int track) const {
  return track >= 0 && track < s_->trackCount ? s_->tracks[track].kind : 0;
}
int Mp4Reader::trackCodec(int track) const {
  return track >= 0 && track < s_->trackCount ? s_->tracks[track].codec : 0;
}

}  // namespace qx::mp4
