// Box walk of the MP4 reader: finds the tracks, decodes their sample tables
// and collects the runs of every movie fragment.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Mp4ReaderState.h"

namespace qx::mp4 {

// Loops because pread may return fewer bytes than asked for; an interrupted call is retried, and
// reaching the end of the file before n bytes counts as failure. The position is passed
// explicitly, so the descriptor's own offset is neither used nor moved.
bool readExact(const ReaderState& s, uint64_t offset, void* dst, size_t n) {
  auto* p = static_cast<uint8_t*>(dst);
  while (n > 0) {
    ssize_t r = ::pread(s.fd, p, n, off_t(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    offset += uint64_t(r);
  }
  return true;
}

namespace {

// Nesting deeper than any real file uses; bounds the recursion of crafted files.
constexpr int kMaxDepth = 16;
// onEsDescriptor and onDecoderConfig each add one before walking their children, so descriptors
// nested in a loop of tags 3 and 4 end in an error instead of deep recursion.
constexpr int kMaxDescriptorDepth = 8;
// Largest box payload loaded into memory (sample tables of very long files fit easily).
constexpr uint64_t kMaxLoad = 256ull << 20;
// Decoding times are kept well below 2^64 so that sums and ms conversions cannot wrap.
constexpr uint64_t kMaxTime = 1ull << 52;

using Handler = int (*)(ReaderState&, uint64_t box, uint64_t start, uint64_t end, int depth);

int walk(ReaderState& s, uint64_t start, uint64_t end, int depth);

// Packs the type big-endian, as getBE32 reads it from a box header, so both compare as plain
// integers. The uint8_t casts keep a negative char from sign-extending over the other bytes.
uint32_t fourcc(const char* t) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint32_t(uint8_t(t[3]));
}

int trackNo(const ReaderState& s, const Track* t) { return t ? int(t - s.tracks) : -1; }

// Replaces out with the bytes from start up to end. start must not exceed end, or the length
// wraps; walk guarantees this for the ranges it passes to handlers.
bool load(const ReaderState& s, uint64_t start, uint64_t end, std::vector<uint8_t>& out) {
  uint64_t n = end - start;
  if (n > kMaxLoad) {
    printError("mp4: box of %llu bytes too large to load\n", (unsigned long long)n);
    return false;
  }
  out.resize(size_t(n));
  if (n != 0 && !readExact(s, start, out.data(), size_t(n))) {
    printError("mp4: read of %llu bytes at %llu failed\n", (unsigned long long)n, (unsigned long long)start);
    return false;
  }
  return true;
}

int onContainer(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int depth) {
  return walk(s, start, end, depth + 1);
}

// Fills the next free slot in s.tracks while s.current points at it, which is how the handlers
// below know where to store their values. The slot counts as used only once trackCount is raised,
// so a rejected trak is wiped and its slot serves the next one.
int onTrak(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int depth) {
  if (s.inTrak) return 0;  // a trak inside a trak fills nothing
  s.inTrak = true;
  if (s.trackCount >= 2) {
    // With both slots taken the boxes are still walked, but the track handlers return early on a
    // null current.
    s.current = nullptr;
    int r = walk(s, start, end, depth + 1);
    s.inTrak = false;
    return r;
  }
  Track& t = s.tracks[s.trackCount];
  t = Track{};
  s.current = &t;
  int r = walk(s, start, end, depth + 1);
  s.current = nullptr;
  s.inTrak = false;
  // seen is the number of earlier traks of the same kind, so only the first video and the first
  // audio trak can be kept. With traks video, video, audio, the second video gets seen = 1 and is
  // dropped, and the audio gets 0 and takes slot 1.
  int seen = t.kind == kKindVideo ? s.videoTraksSeen++ : t.kind == kKindAudio ? s.audioTraksSeen++ : -1;
  bool keep = seen == 0 && (s.trackCount == 0 || t.kind != s.tracks[0].kind);
  if (keep)
    ++s.trackCount;
  else
    t = Track{};
  return r;
}

int onTkhd(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current) return 0;
  uint8_t p[24];
  uint64_t n = end - start;
  if (n < 16 || !readExact(s, start, p, size_t(std::min<uint64_t>(n, sizeof p)))) return -1;
  // Version 1 has two 64-bit times after the version and flags, which puts the track ID at 4 + 8 +
  // 8 = 20; with 32-bit times it sits at 4 + 4 + 4 = 12.
  if (p[0] == 1) {
    if (n < 24) return -1;
    s.current->trackId = getBE32(p + 20);
  } else {
    s.current->trackId = getBE32(p + 12);
  }
  return 0;
}

int onMdhd(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current) return 0;
  uint8_t p[32];
  uint64_t n = end - start;
  if (n < 20 || !readExact(s, start, p, size_t(std::min<uint64_t>(n, sizeof p)))) return -1;
  // The same shift as in tkhd: 64-bit times move the timescale from 12 to 20, and the duration
  // after it is itself 64 bits wide, so 32 bytes are needed instead of 20.
  if (p[0] == 1) {
    if (n < 32) return -1;
    s.current->timescale = getBE32(p + 20);
    s.current->duration = getBE64(p + 24);
  } else {
    s.current->timescale = getBE32(p + 12);
    s.current->duration = getBE32(p + 16);
  }
  return 0;
}

int onHdlr(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current) return 0;
  uint8_t p[12];
  if (end - start < 12 || !readExact(s, start, p, 12)) return -1;
  // The handler type follows the version and flags and one more 32-bit field. Any other type sets
  // no kind, and onTrak then drops the track.
  if (std::memcmp(p + 8, "vide", 4) == 0)
    s.current->kind = kKindVideo;
  else if (std::memcmp(p + 8, "soun", 4) == 0)
    s.current->kind = kKindAudio;
  else
    printError("mp4: unknown track %.4s\n", reinterpret_cast<const char*>(p + 8));
  return 0;
}

// Skips the version, flags and entry count; the sample entries are laid out as boxes, so walk
// finds them by type and the count is not needed.
int onStsd(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int depth) {
  if (end - start < 8) return -1;
  return walk(s, start + 8, end, depth + 1);
}

// Checks that count entries of entrySize bytes fit after `header` bytes.
bool fits(const std::vector<uint8_t>& p, size_t header, uint64_t count, uint64_t entrySize) {
  return p.size() >= header && count * entrySize <= p.size() - header;  // count < 2^32, entrySize <= 12
}

int tableError(const ReaderState& s, const char* name, uint64_t count) {
  printError("mp4: track#%d %s of %llu entries does not fit its box\n", trackNo(s, s.current), name,
              (unsigned long long)count);
  return -1;
}

// Turns the (count, delta) pairs into runs that also carry their first sample and start time, so a
// lookup need not add up the earlier runs. Pairs (10, 100) and (5, 200) give a second run starting
// at sample 10 and time 1000.
int onStts(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current) return 0;
  Track& t = *s.current;
  std::vector<uint8_t> p;
  if (!load(s, start, end, p) || p.size() < 8) return -1;
  uint32_t count = getBE32(&p[4]);
  if (!fits(p, 8, count, 8)) return tableError(s, "stts", count);
  t.stts.clear();
  // Reserving is bounded by the box: fits has already shown that count entries are present.
  t.stts.reserve(count);
  uint64_t sample = 0, time = 0;
  for (uint32_t i = 0; i < count; ++i) {
    SttsRun r{getBE32(&p[8 + 8 * i]), getBE32(&p[12 + 8 * i]), sample, time};
    if (time + uint64_t(r.count) * r.delta > kMaxTime) break;  // later samples are unreachable anyway
    t.stts.push_back(r);
    sample += r.count;
    time += uint64_t(r.count) * r.delta;
  }
  t.hasStts = true;
  return 0;
}

int onCtts(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current) return 0;
  Track& t = *s.current;
  std::vector<uint8_t> p;
  if (!load(s, start, end, p) || p.size() < 8) return -1;
  uint32_t count = getBE32(&p[4]);
  if (!fits(p, 8, count, 8)) return tableError(s, "ctts", count);
  t.ctts.clear();
  t.ctts.reserve(count);
  uint64_t sample = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The offset is read as signed whatever the box version says, so a composition time may lie
    // before the decoding time.
    CttsRun r{getBE32(&p[8 + 8 * i]), int32_t(getBE32(&p[12 + 8 * i])), sample};
    t.ctts.push_back(r);
    sample += r.count;
  }
  t.hasCtts = true;
  return 0;
}

int onStss(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current) return 0;
  Track& t = *s.current;
  std::vector<uint8_t> p;
  if (!load(s, start, end, p) || p.size() < 8) return -1;
  uint32_t count = getBE32(&p[4]);
  if (!fits(p, 8, count, 4)) return tableError(s, "stss", count);
  t.stss.clear();
  t.stss.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    // Sample numbers in this table start at 1, so 0 names no sample and is dropped.
    uint32_t v = getBE32(&p[8 + 4 * i]);
    if (v != 0) t.stss.push_back(v);
  }
  // Lookups are binary searches; a careless writer's order must not break them.
  std::sort(t.stss.begin(), t.stss.end());
  t.stss.erase(std::unique(t.stss.begin(), t.stss.end()), t.stss.end());
  // Set even when the list is empty. A missing stss means every sample is a sync sample, while an
  // empty one means none is, so the two cases must stay distinct.
  t.hasStss = true;
  return 0;
}

// Stores the runs without their chunk counts and first samples: those depend on the number of
// chunk offsets, whose box may come later, so finishTables fills them in.
int onStsc(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current) return 0;
  Track& t = *s.current;
  std::vector<uint8_t> p;
  if (!load(s, start, end, p) || p.size() < 8) return -1;
  uint32_t count = getBE32(&p[4]);
  if (!fits(p, 8, count, 12)) return tableError(s, "stsc", count);
  t.stsc.clear();
  t.stsc.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    StscRun r{getBE32(&p[8 + 12 * i]), getBE32(&p[12 + 12 * i]), 0, 0};
    // Chunk numbers start at 1 and must rise strictly, because finishTables takes the end of a run
    // from the start of the next. One bad entry discards the whole table.
    if (r.firstChunk == 0 || (!t.stsc.empty() && r.firstChunk <= t.stsc.back().firstChunk)) {
      printError("mp4: track#%d stsc entry %u out of order\n", trackNo(s, s.current), i);
      t.stsc.clear();
      return -1;
    }
    t.stsc.push_back(r);
  }
  t.hasStsc = true;
  return 0;
}

int onStsz(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current) return 0;
  Track& t = *s.current;
  std::vector<uint8_t> p;
  if (!load(s, start, end, p) || p.size() < 12) return -1;
  uint32_t constant = getBE32(&p[4]);
  uint32_t count = getBE32(&p[8]);
  t.sizes.clear();
  // A non-zero constant size means that no per-sample table follows. sizes then stays empty, and
  // the count is not bounded by the box; finishTables limits it by the other tables.
  if (constant == 0) {
    if (!fits(p, 12, count, 4)) return tableError(s, "stsz", count);
    t.sizes.resize(count);
    for (uint32_t i = 0; i < count; ++i) t.sizes[i] = getBE32(&p[12 + 4 * i]);
  }
  t.constantSize = constant;
  t.sizeCount = count;
  t.hasSizes = true;
  return 0;
}

int onStz2(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current) return 0;
  Track& t = *s.current;
  std::vector<uint8_t> p;
  if (!load(s, start, end, p) || p.size() < 12) return -1;
  uint32_t field = p[7];
  uint32_t count = getBE32(&p[8]);
  if (field != 4 && field != 8 && field != 16) {
    printError("mp4: track#%d stz2 field size %u\n", trackNo(s, s.current), field);
    return -1;
  }
  // Rounds the bits up to whole bytes: 3 entries of 4 bits are 12 bits and need (12 + 7) / 8 = 2
  // bytes.
  if ((uint64_t(count) * field + 7) / 8 > p.size() - 12) return tableError(s, "stz2", count);
  t.sizes.assign(count, 0);
  const uint8_t* q = &p[12];
  for (uint32_t i = 0; i < count; ++i) {
    if (field == 16)
      t.sizes[i] = getBE16(q + 2 * i);
    else if (field == 8)
      t.sizes[i] = q[i];
    else
      t.sizes[i] = (i & 1) ? (q[i / 2] & 0x0F) : (q[i / 2] >> 4);
  }
  t.constantSize = 0;
  t.sizeCount = count;
  t.hasSizes = true;
  return 0;
}

// Shared by stco and co64, which differ only in entry width. Both fill chunkOffsets as 64-bit
// values, and a later box replaces an earlier one.
int onChunkOffsets(ReaderState& s, const char* name, uint64_t start, uint64_t end, unsigned width) {
  if (!s.current) return 0;
  Track& t = *s.current;
  std::vector<uint8_t> p;
  if (!load(s, start, end, p) || p.size() < 8) return -1;
  uint32_t count = getBE32(&p[4]);
  if (!fits(p, 8, count, width)) return tableError(s, name, count);
  t.chunkOffsets.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    t.chunkOffsets[i] = width == 8 ? getBE64(&p[8 + 8 * i]) : getBE32(&p[8 + 4 * i]);
  t.hasChunks = true;
  return 0;
}

int onStco(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  return onChunkOffsets(s, "stco", start, end, 4);
}
int onCo64(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  return onChunkOffsets(s, "co64", start, end, 8);
}

// Keeps the per-track defaults that onTfhd starts from. They are held by track ID in the reader
// state, not in a Track, so the order of trex and trak does not matter.
int onTrex(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  uint8_t p[24];
  uint64_t n = end - start;
  if (n < 8 || !readExact(s, start, p, size_t(std::min<uint64_t>(n, sizeof p)))) return -1;
  TrackDefaults d;
  d.trackId = getBE32(p + 4);
  // A payload of any other accepted length supplies just the track ID and leaves the remaining
  // fields at their initial values.
  if (n == 24) {
    d.descriptionIndex = getBE32(p + 8);
    d.duration = getBE32(p + 12);
    d.size = getBE32(p + 16);
    d.flags = getBE32(p + 20);
  }
  // A repeated track ID overwrites its earlier entry, and the list stops growing at 64, which
  // bounds both the memory and the search in onTfhd.
  for (auto& e : s.trexList)
    if (e.trackId == d.trackId) {
      e = d;
      return 0;
    }
  if (s.trexList.size() < 64) s.trexList.push_back(d);
  return 0;
}

// The fixed part of a video sample entry is 78 bytes, with width and height at 24 and 26; child
// boxes such as avcC follow it. The codec must be set before walking them, because onAvcC ignores
// a track that is not AVC.
int onVideoEntry(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int depth) {
  if (!s.current || end - start < 78) return 0;
  uint8_t p[28];
  if (!readExact(s, start, p, sizeof p)) return -1;
  s.current->codec = kCodecAvc;
  s.current->width = getBE16(p + 24);
  s.current->height = getBE16(p + 26);
  s.current->tag = uint8_t(kCodecAvc);
  return walk(s, start + 78, end, depth + 1);
}

int onAudioEntry(ReaderState& s, uint32_t type, uint64_t start, uint64_t end, int depth) {
  if (!s.current || end - start < 28) return 0;
  Track& t = *s.current;
  uint8_t p[28];
  if (!readExact(s, start, p, sizeof p)) return -1;
  int codec = type == fourcc("mp4a") ? kCodecAac : type == fourcc(".mp3") ? 2 : type == fourcc("nmos") ? 6 : 11;
  t.codec = codec;
  uint32_t version = getBE16(p + 8);
  t.audioChannels = getBE16(p + 16);
  t.audioSampleSize = getBE16(p + 18);
  // The rate is stored as 16.16 fixed point, and this takes the whole-number half: 44100 Hz is
  // stored as 0xAC440000 and read as 0xAC44.
  t.audioSampleRate = getBE16(p + 24);
  uint32_t rateClass = t.audioSampleRate == 5512 ? 0 : t.audioSampleRate == 11025 ? 1 : t.audioSampleRate == 22050 ? 2 : 3;
  // Packs stereo into bit 0, 16-bit samples into bit 1 and the rate class into bits 2 and 3; the
  // codec goes into the high half below. AAC at 44100 Hz, stereo, 16-bit gives 1 | 2 | 12 = 15,
  // and with codec 10 the tag is 0xAF.
  t.tag = uint8_t((t.audioChannels == 2 ? 1 : 0) | (t.audioSampleSize == 16 ? 2 : 0) | (rateClass << 2));
  // QuickTime sound entries of version 1 add 16 bytes to the 28 and those of version 2 add 36, so
  // the child boxes start further on. If the entry is too short for that, no children are walked.
  uint64_t children = version == 1 ? 44 : version == 2 ? 64 : 28;
  int r = 0;
  if (children <= end - start) r = walk(s, start + children, end, depth + 1);
  t.tag = uint8_t(t.tag | (codec << 4));
  return r;
}

int onMp4a(ReaderState& s, uint64_t, uint64_t a, uint64_t b, int d) { return onAudioEntry(s, fourcc("mp4a"), a, b, d); }
int onMp3(ReaderState& s, uint64_t, uint64_t a, uint64_t b, int d) { return onAudioEntry(s, fourcc(".mp3"), a, b, d); }
int onNmos(ReaderState& s, uint64_t, uint64_t a, uint64_t b, int d) { return onAudioEntry(s, fourcc("nmos"), a, b, d); }
int onSpex(ReaderState& s, uint64_t, uint64_t a, uint64_t b, int d) { return onAudioEntry(s, fourcc("spex"), a, b, d); }

// Keeps the raw box as decoder configuration and the first SPS and PPS separately. The first avcC
// of a track wins; later ones are ignored.
int onAvcC(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current || s.current->codec != kCodecAvc || s.current->hasConfig) return 0;
  Track& t = *s.current;
  std::vector<uint8_t> p;
  if (!load(s, start, end, p)) return -1;
  t.decoderConfig = p;
  t.hasConfig = true;
  if (p.size() < 7) {
    printError("mp4: avcC of %zu bytes too short\n", p.size());
    return -1;
  }
  printPlain("configurationVersion :%02x AVCProfileIndication :%02x profile_compatibility:%02x AVCLevelIndication:%02x\n",
             p[0], p[1], p[2], p[3]);
  // Byte 5 holds the SPS count in its low five bits. From here pos never exceeds p.size(): it
  // moves only after a check, so the subtractions below cannot wrap.
  size_t pos = 5;
  std::vector<uint8_t> sets[2];
  for (int kind = 0; kind < 2; ++kind) {
    if (pos >= p.size()) return printError("mp4: avcC ends before its parameter sets\n"), -1;
    unsigned n = p[pos++] & 0x1F;
    printPlain(kind == 0 ? "avcc->numOfSequenceParameterSets:%02x\n" : "avcc->numOfPictureParameterSets:%02x\n", n);
    for (unsigned i = 0; i < n; ++i) {
      if (p.size() - pos < 2) return printError("mp4: avcC parameter set length cut off\n"), -1;
      size_t len = getBE16(&p[pos]);
      pos += 2;
      printPlain(kind == 0 ? "sequenceParameterSetLength :%02zx\n" : "pictureParameterSetLength :%02zx\n", len);
      if (len > p.size() - pos) return printError("mp4: avcC parameter set of %zu bytes runs past the box\n", len), -1;
      if (i == 0) sets[kind].assign(p.begin() + long(pos), p.begin() + long(pos + len));
      pos += len;
      printPlain(kind == 0 ? "read sps len:%zu \n" : "read pps len:%zu\n", len);
    }
  }
  // The low two bits hold the length prefix size minus one, so 3 means 4-byte prefixes. This and
  // the parameter sets are stored only after the whole list has parsed, so a truncated box leaves
  // them untouched.
  t.nalLengthSize = (p[4] & 3) + 1;
  t.sps = std::move(sets[0]);
  t.pps = std::move(sets[1]);
  return 0;
}

int walkDescriptors(ReaderState& s, const uint8_t* p, size_t n, int depth);

// Skips the ES ID and the flags byte, then the optional fields those flags announce: 0x80 adds a
// 2-byte dependency ID and 0x20 a 2-byte clock ID. With 0x40 the stream is described by a URL, and
// nothing below is read.
int onEsDescriptor(ReaderState& s, const uint8_t* p, size_t n, int depth) {
  if (n < 3) return -1;
  uint8_t flags = p[2];
  size_t pos = 3;
  if (flags & 0x80) pos += 2;
  if (flags & 0x40) return 0;
  if (flags & 0x20) pos += 2;
  if (pos > n) return -1;
  return walkDescriptors(s, p + pos, n - pos, depth + 1);
}

// The object type refines the codec set from the sample entry, since an mp4a entry may also carry
// MP3. The 13 bytes skipped are the type, stream type, buffer size and two bitrates.
int onDecoderConfig(ReaderState& s, const uint8_t* p, size_t n, int depth) {
  if (!s.current) return 0;
  if (n < 13) return -1;
  uint8_t oti = p[0];
  if (oti == 0x21)
    s.current->codec = kCodecAvc;
  else if (oti == 0x40 || oti == 0x66 || oti == 0x67 || oti == 0x68)
    s.current->codec = kCodecAac;
  else if (oti == 0x69 || oti == 0x6B)
    s.current->codec = 2;
  return walkDescriptors(s, p + 13, n - 13, depth + 1);
}

// Takes the first such descriptor as configuration. The AudioSpecificConfig bytes are copied only
// when at least two are present, so hasAsc can stay false while hasConfig is true.
int onDecoderSpecific(ReaderState& s, const uint8_t* p, size_t n) {
  if (!s.current || s.current->hasConfig) return 0;
  Track& t = *s.current;
  t.decoderConfig.assign(p, p + n);
  t.hasConfig = true;
  if (n >= 2) {
    t.asc[0] = p[0];
    t.asc[1] = p[1];
    t.hasAsc = true;
  }
  return 0;
}

int walkDescriptors(ReaderState& s, const uint8_t* p, size_t n, int depth) {
  if (depth > kMaxDescriptorDepth) return -1;
  size_t pos = 0;
  while (pos < n) {
    uint8_t tag = p[pos++];
    uint32_t len = 0;
    bool done = false;
    // The length has up to four bytes of 7 bits each, high bits first, and a set top bit means
    // another follows: 0x81 0x05 is 1 * 128 + 5 = 133. Without a final byte among the four, the
    // descriptor is rejected.
    for (int i = 0; i < 4 && pos < n; ++i) {
      uint8_t b = p[pos++];
      len = (len << 7) | (b & 0x7F);
      if (!(b & 0x80)) {
        done = true;
        break;
      }
    }
    if (!done || len > n - pos) return -1;
    int r = 0;
    if (tag == 3)
      r = onEsDescriptor(s, p + pos, len, depth);
    else if (tag == 4)
      r = onDecoderConfig(s, p + pos, len, depth);
    else if (tag == 5)
      r = onDecoderSpecific(s, p + pos, len);
    if (r != 0) return -1;
    pos += len;
  }
  return 0;
}

int onEsds(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.current) return 0;
  std::vector<uint8_t> p;
  if (!load(s, start, end, p) || p.size() < 4) return -1;
  // The first 4 bytes are the version and flags; the descriptors start after them.
  if (walkDescriptors(s, p.data() + 4, p.size() - 4, 0) != 0) {
    printError("mp4: track#%d broken esds descriptors\n", trackNo(s, s.current));
    return -1;
  }
  return 0;
}

int onMoof(ReaderState& s, uint64_t box, uint64_t start, uint64_t end, int depth) {
  s.fragmented = true;
  // The start of the box header is kept, not that of the payload, because data offsets relative to
  // a moof count from its first byte.
  s.moofStart = box;
  s.firstTrafInMoof = true;
  return walk(s, start, end, depth + 1);
}

// Resets the state shared by one traf's tfhd and truns. The tfhd must come first: until it has set
// trafTrack and trafHeaderOk, onTrun ignores every run.
int onTraf(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int depth) {
  s.trafTrack = nullptr;
  s.trafHeaderOk = false;
  s.firstTrunInTraf = true;
  s.prevTrunEnd = 0;
  int r = walk(s, start, end, depth + 1);
  // A following traf without its own base offset starts where this one's data ended.
  if (s.trafHeaderOk) s.prevTrafDataEnd = s.firstTrunInTraf ? s.trafBase : s.prevTrunEnd;
  s.firstTrafInMoof = false;
  s.trafTrack = nullptr;
  s.trafHeaderOk = false;
  return r;
}

// The id != 0 test keeps an ID of 0 from matching a track whose own ID was never set.
Track* trackById(ReaderState& s, uint32_t id) {
  for (int i = 0; i < s.trackCount; ++i)
    if (s.tracks[i].trackId == id && id != 0) return &s.tracks[i];
  // Without a tkhd the track IDs are taken to be 1 and 2 in the order of the traks.
  if (id >= 1 && id <= 2 && int(id) <= s.trackCount && s.tracks[id - 1].trackId == 0) return &s.tracks[id - 1];
  return nullptr;
}

// Builds the defaults for the following truns in layers: the track's trex values first, then the
// fields this box overrides. A traf for a track that was not kept is no error; it leaves trafTrack
// null.
int onTfhd(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.fragmented) {
    printError("mp4: tfhd in a non-fragment box\n");
    return -1;
  }
  uint8_t p[40];
  uint64_t n = end - start;
  if (n < 8 || !readExact(s, start, p, size_t(std::min<uint64_t>(n, sizeof p)))) return -1;
  uint32_t flags = getBE32(p) & 0xFFFFFF;
  uint32_t id = getBE32(p + 4);
  s.trafTrack = trackById(s, id);
  s.trafHeaderOk = false;
  if (!s.trafTrack) return 0;
  TrackDefaults d;
  for (const auto& e : s.trexList)
    if (e.trackId == id) d = e;
  size_t pos = 8;
  // Reads the next optional field and advances. The fields are present only when flagged and
  // follow in flag order, so the calls below must keep that order. At most 8 + 8 + 4 * 4 = 32
  // bytes are used, which fits the buffer.
  auto field = [&](unsigned width, uint64_t& out) {
    if (n < pos + width) return false;
    out = width == 8 ? getBE64(p + pos) : getBE32(p + pos);
    pos += width;
    return true;
  };
  uint64_t v = 0;
  uint64_t base = 0;
  bool hasBase = false;
  if (flags & 0x1) {
    if (!field(8, base)) return printError("mp4: tfhd too short\n"), -1;
    hasBase = true;
  }
  if (flags & 0x2) {
    if (!field(4, v)) return printError("mp4: tfhd too short\n"), -1;
    d.descriptionIndex = uint32_t(v);
  }
  if (flags & 0x8) {
    if (!field(4, v)) return printError("mp4: tfhd too short\n"), -1;
    d.duration = uint32_t(v);
  }
  if (flags & 0x10) {
    if (!field(4, v)) return printError("mp4: tfhd too short\n"), -1;
    d.size = uint32_t(v);
  }
  if (flags & 0x20) {
    if (!field(4, v)) return printError("mp4: tfhd too short\n"), -1;
    d.flags = uint32_t(v);
  }
  // Without an explicit base, the moof start applies if the flag 0x20000 asks for it or this is
  // the first traf; otherwise the data continues after the previous traf's.
  if (!hasBase) base = (flags & 0x20000) || s.firstTrafInMoof ? s.moofStart : s.prevTrafDataEnd;
  s.trafBase = base;
  s.trafDefaults = d;
  s.trafHeaderOk = true;
  return 0;
}

// Turns one run into a Fragment of the current track. Its start time here counts only earlier
// fragments; finishTracks adds the duration of the sample tables once that is known.
int onTrun(ReaderState& s, uint64_t, uint64_t start, uint64_t end, int) {
  if (!s.fragmented) {
    printError("mp4: trun in a non-fragment box\n");
    return -1;
  }
  if (!s.trafTrack || !s.trafHeaderOk) return 0;
  Track& t = *s.trafTrack;
  int no = trackNo(s, &t);
  uint8_t head[16];
  uint64_t n = end - start;
  if (n < 8 || !readExact(s, start, head, size_t(std::min<uint64_t>(n, sizeof head)))) return -1;
  uint32_t flags = getBE32(head) & 0xFFFFFF;
  uint32_t count = getBE32(head + 4);
  // An empty run returns before any state changes, so the next trun still counts as the first of
  // its traf.
  if (count == 0) return 0;
  if (count > kMaxRunSamples) {
    printError("mp4: track#%d run of %u samples left out\n", no, count);
    return 0;
  }
  uint64_t pos = 8;
  int64_t dataOffset = 0;
  uint32_t firstFlags = 0;
  if (flags & 0x1) {
    if (n < pos + 4) return -1;
    dataOffset = int32_t(getBE32(head + pos));
    pos += 4;
  }
  if (flags & 0x4) {
    if (n < pos + 4) return -1;
    firstFlags = getBE32(head + pos);
    pos += 4;
  }
  // Each of the flags 0x100, 0x200, 0x400 and 0x800 adds a 4-byte field to every sample: flags
  // 0x301 give 8 bytes per sample. The rest of the box must match count times this exactly, which
  // makes the unchecked reads in the loop below valid.
  unsigned perSample = 4u * unsigned(__builtin_popcount(flags & 0xF00));
  if (n - pos != uint64_t(count) * perSample) {
    printError("mp4: track#%d trun fields do not end at the box end\n", no);
    return -1;
  }
  uint64_t data = (flags & 0x1) ? s.trafBase : (s.firstTrunInTraf ? s.trafBase : s.prevTrunEnd);
  if (dataOffset < 0 && uint64_t(-dataOffset) > data) return printError("mp4: track#%d data offset before the file\n", no), -1;
  // A negative offset becomes a huge unsigned number whose addition wraps to the right difference;
  // the test above has ruled out a result below zero.
  data += uint64_t(dataOffset);
  if (data > s.fileSize) {
    printError("mp4: track#%d fragment data at %llu beyond the file\n", no, (unsigned long long)data);
    return -1;
  }

  const TrackDefaults& d = s.trafDefaults;
  Fragment f{};
  f.dataOffset = data;
  f.startTime = t.fragDuration;
  f.firstFlags = (flags & 0x4) ? firstFlags : d.flags;
  uint64_t room = s.fileSize - data;  // samples must lie inside the file
  uint64_t bytes = 0, duration = 0;
  uint32_t kept = 0;
  // With no per-sample fields, all samples share one record, so nothing is added to fragSamples. A
  // different flag value for the first sample lives in firstFlags.
  if (perSample == 0) {
    f.uniform = true;
    f.same = FragSample{d.duration, d.size, d.flags, 0};
    // Keeps the samples that lie wholly inside the file: with 1000 bytes of room and a size of
    // 300, 3 are kept. Samples of size zero take no room, so all of them stay, and the division by
    // zero is avoided.
    if (d.size != 0) kept = uint32_t(std::min<uint64_t>(count, room / d.size));
    else kept = count;
    bytes = uint64_t(kept) * d.size;
    duration = uint64_t(kept) * d.duration;
  } else {
    std::vector<uint8_t> p;
    if (!load(s, start + pos, end, p)) return -1;
    f.firstSample = t.fragSamples.size();
    size_t q = 0;
    for (uint32_t i = 0; i < count; ++i) {
      FragSample e{d.duration, d.size, d.flags, 0};
      if (i == 0 && (flags & 0x4)) e.flags = firstFlags;
      if (flags & 0x100) e.duration = getBE32(&p[q]), q += 4;
      if (flags & 0x200) e.size = getBE32(&p[q]), q += 4;
      if (flags & 0x400) e.flags = getBE32(&p[q]), q += 4;
      if (flags & 0x800) e.cto = int32_t(getBE32(&p[q])), q += 4;
      // bytes never exceeds room, so the subtraction cannot wrap. The first sample that does not
      // fit ends the run.
      if (e.size > room - bytes) break;
      bytes += e.size;
      duration += e.duration;
      t.fragSamples.push_back(e);
      ++kept;
    }
  }
  if (kept < count)
    printError("mp4: track#%d fragment cut short by the end of the file: %u of %u samples kept\n", no, kept, count);
  s.firstTrunInTraf = false;
  s.prevTrunEnd = data + bytes;
  // No Fragment is stored without samples; finishTracks relies on this when it reads a fragment's
  // first sample.
  if (kept == 0) return 0;
  if (t.fragDuration + duration > kMaxTime) {
    printError("mp4: track#%d fragment times overflow\n", no);
    // Takes back the samples this run appended, so that fragSamples holds only those owned by a
    // stored Fragment.
    t.fragSamples.resize(f.uniform ? t.fragSamples.size() : f.firstSample);
    return -1;
  }
  f.sampleCount = kept;
  f.index = t.fragSampleTotal;
  t.frags.push_back(f);
  t.fragDuration += duration;
  t.fragSampleTotal += kept;
  return 0;
}

struct BoxRow {
  const char* type;
  Handler handler;
};

// Rows are matched by type alone, whatever box they are found in, so handlers must check the state
// they need, such as s.current. Each type must be four characters long, since fourcc reads exactly
// four.
const BoxRow kBoxes[] = {
    {"moov", onContainer}, {"mdia", onContainer}, {"minf", onContainer}, {"stbl", onContainer},
    {"mvex", onContainer}, {"wave", onContainer}, {"traf", onTraf},      {"trak", onTrak},
    {"tkhd", onTkhd},      {"mdhd", onMdhd},      {"hdlr", onHdlr},      {"stsd", onStsd},
    {"stsc", onStsc},      {"stts", onStts},      {"ctts", onCtts},      {"stss", onStss},
    {"stsz", onStsz},      {"stz2", onStz2},      {"stco", onStco},      {"co64", onCo64},
    {"trex", onTrex},      {"avc1", onVideoEntry}, {"mp4v", onVideoEntry}, {"avcC", onAvcC},
    {"mp4a", onMp4a},      {".mp3", onMp3},       {"nmos", onNmos},      {"spex", onSpex},
    {"esds", onEsds},      {"moof", onMoof},      {"tfhd", onTfhd},      {"trun", onTrun},
};

// Null means an unknown type, which walk steps over by its size.
Handler findHandler(uint32_t type) {
  for (const auto& row : kBoxes)
    if (fourcc(row.type) == type) return row.handler;
  return nullptr;
}

// Passes each box from start to end to its handler, with payload bounds that lie inside the
// parent. Containers call back into it with depth + 1.
int walk(ReaderState& s, uint64_t start, uint64_t end, int depth) {
  if (depth > kMaxDepth) {
    printError("mp4: boxes nested deeper than %d\n", kMaxDepth);
    return -1;
  }
  uint64_t pos = start;
  while (pos < end) {
    uint64_t left = end - pos;
    if (left < 8) {
      printError("mp4: too small box: size=%i\n", int(left));
      return -1;
    }
    uint8_t h[16];
    if (!readExact(s, pos, h, 8)) return printError("mp4: read of box header at %llu failed\n", (unsigned long long)pos), -1;
    uint64_t size = getBE32(h);
    uint32_t type = getBE32(h + 4);
    uint64_t header = 8;
    if (size == 1) {  // 64-bit size follows the type
      if (left < 16 || !readExact(s, pos + 8, h + 8, 8)) {
        printError("mp4: too small box: size=%i\n", int(left));
        return -1;
      }
      size = getBE64(h + 8);
      header = 16;
      // The long header is itself 16 bytes, so a smaller size would put the payload's end before
      // its start.
      if (size < 16) {
        printError("mp4: bad box size %llu at %llu\n", (unsigned long long)size, (unsigned long long)pos);
        return -1;
      }
    } else if (size == 0) {  // the box runs to the end of its parent (the file at top level)
      size = left;
    } else if (size < 8) {
      printError("mp4: bad box size %llu at %llu\n", (unsigned long long)size, (unsigned long long)pos);
      return -1;
    }
    bool media = type == fourcc("mdat") || type == fourcc("moof");
    // Tested before the size check, so that an infoOnly walk succeeds even if the media box runs
    // past the end.
    if (s.infoOnly && media) return 0;
    if (size > left) {
      printError("mp4: too big box '%c%c%c%c': size=%llu pos:%llu last:%llu\n", h[4], h[5], h[6], h[7],
                  (unsigned long long)size, (unsigned long long)pos, (unsigned long long)end);
      // A cut-off mdat or moof, or any overlong box once a moof was seen, ends the walk with
      // success, so a file that breaks off keeps what was collected so far.
      return media || s.fragmented ? 0 : -1;
    }
    // The handler's result is dropped: a broken box does not stop its siblings from being walked,
    // and only bad box headers at this level end the walk.
    if (Handler handler = findHandler(type)) handler(s, pos, pos + header, pos + size, depth);
    pos += size;  // size >= 8, so the walk always moves on
  }
  return 0;
}

}  // namespace

int walkFile(ReaderState& s) { return walk(s, 0, s.fileSize, 0); }

namespace {

// Combines the tables after the walk, since their boxes may come in any order. If one is missing,
// the track keeps no table samples and only its fragments count.
void finishTables(Track& t) {
  if (!t.hasStts || !t.hasSizes || !t.hasStsc || !t.hasChunks || t.stsc.empty()) return;
  uint64_t sttsTotal = t.stts.empty() ? 0 : t.stts.back().firstSample + t.stts.back().count;
  // Samples the chunk runs cover.
  uint64_t chunkCount = t.chunkOffsets.size();
  uint64_t covered = 0;
  for (size_t i = 0; i < t.stsc.size(); ++i) {
    StscRun& r = t.stsc[i];
    // A run lasts until the chunk before the next run, the last one until the final chunk. With 4
    // chunks and runs (1, 3) and (3, 2), the first covers 2 chunks and 6 samples, and the second
    // starts at sample 6 and brings the total to 10.
    uint64_t last = i + 1 < t.stsc.size() ? uint64_t(t.stsc[i + 1].firstChunk) - 1 : chunkCount;
    last = std::min(last, chunkCount);
    r.chunks = last >= r.firstChunk ? last - r.firstChunk + 1 : 0;
    r.firstSample = covered;
    // Saturated: no table describes more than 2^32 samples, and run starts must stay ordered.
    covered = std::min<uint64_t>(covered + r.chunks * r.samplesPerChunk, 1ull << 40);  // chunks < 2^26
  }
  // Only samples that have a time, a size and a chunk are usable, so the shortest table decides.
  uint64_t n = std::min({sttsTotal, t.sizeCount, covered});
  t.tableSamples = n;
  if (t.constantSize == 0) {
    // sizePrefix[i] is the total size of the samples before i, so the bytes between two samples
    // come from one subtraction. Sizes 5 and 7 give 0, 5, 12.
    t.sizePrefix.resize(size_t(n) + 1);
    t.sizePrefix[0] = 0;
    for (uint64_t i = 0; i < n; ++i) t.sizePrefix[i + 1] = t.sizePrefix[i] + t.sizes[i];
  }
  // Decoding time at the end of the described samples.
  uint64_t dur = 0;
  for (const auto& r : t.stts) {
    if (r.firstSample >= n) break;
    // Counts only the part of the last run that lies below n: 10 samples of delta 100 with n = 6
    // end at 600.
    dur = r.firstTime + std::min<uint64_t>(r.count, n - r.firstSample) * r.delta;
  }
  t.tableDuration = dur;
}

}  // namespace

// Needs the complete walk, and must run once only, because it adds the table duration to fragment
// start times in place.
void finishTracks(ReaderState& s) {
  for (int i = 0; i < s.trackCount; ++i) {
    Track& t = s.tracks[i];
    if (t.timescale == 0) {
      printError("reset time_scale to default\n");
      t.timescale = 30000;
    }
    finishTables(t);
    // Fragments play after the samples described in moov, so finishTables has to run first.
    for (auto& f : t.frags) f.startTime += t.tableDuration;
    if (s.fragmented) t.duration = t.tableDuration + t.fragDuration;
    if (!t.frags.empty()) {
      uint64_t first = t.frags.front().startTime, span = t.frags.back().startTime - first;
      // Builds a time index with buckets about as wide as the average fragment, at least 1 tick.
      // Starts 0, 100, 200, 300 give a span of 300, buckets of 75 and the index 0, 0, 1, 2, 3: the
      // last fragment starting at or before each bucket's start.
      t.fragBucket = std::max<uint64_t>(1, span / t.frags.size());
      t.fragIndex.resize(size_t(span / t.fragBucket) + 1);
      uint64_t f = 0;
      for (size_t b = 0; b < t.fragIndex.size(); ++b) {
        uint64_t at = first + b * t.fragBucket;
        while (f + 1 < t.frags.size() && t.frags[f + 1].startTime <= at) ++f;
        t.fragIndex[b] = f;
      }
    }
    // nextSyncFrag[i]: first fragment at or after i with a sync sample (frags.size() when none).
    t.nextSyncFrag.assign(t.frags.size() + 1, t.frags.size());
    // Runs backwards because each entry without a sync sample copies the one after it.
    for (size_t k = t.frags.size(); k-- > 0;) {
      Fragment& f = t.frags[k];
      // sampleCount is one past the last valid index and stands for no sync sample.
      f.firstSync = f.lastSync = f.sampleCount;
      f.duration = f.uniform ? f.same.duration : t.fragSamples[f.firstSample].duration;
      for (uint32_t j = 0; j < f.sampleCount; ++j) {
        const FragSample* e = f.uniform ? nullptr : &t.fragSamples[f.firstSample + j];
        // In a uniform run only the first sample can have flags of its own.
        uint32_t flags = e ? e->flags : (j == 0 ? f.firstFlags : f.same.flags);
        if (!(flags & kSampleNonSync)) {
          if (f.firstSync == f.sampleCount) f.firstSync = j;
          f.lastSync = j;
        }
        // A duration of 0 marks a run whose samples differ in length; otherwise it is the length
        // they share.
        if (e && e->duration != f.duration) f.duration = 0;
      }
      t.nextSyncFrag[k] = f.firstSync < f.sampleCount ? k : t.nextSyncFrag[k + 1];
    }
  }
}

}  // namespace qx::mp4
