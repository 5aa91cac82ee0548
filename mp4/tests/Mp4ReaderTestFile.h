// Small MP4 files built byte by byte for the reader's tests and benchmark:
// a fragmented file (init segment, then moof+mdat per group of pictures) and a
// file with classic sample tables. Each also lists the frames a reader must
// hand out.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mp4test {

using Bytes = std::vector<uint8_t>;

// Keeps just the low 8 bits, so put16 can pass its value twice without masking; the wider writers
// split the same way and come out big-endian, as MP4 needs.
inline void put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
inline void put16(Bytes& b, uint32_t v) {
  put8(b, v >> 8);
  put8(b, v);
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v);
}
inline void put64(Bytes& b, uint64_t v) {
  put32(b, uint32_t(v >> 32));
  put32(b, uint32_t(v));
}
inline void putRaw(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Copies exactly four characters, so the string must hold at least that many; the terminator is
// not written.
inline void putType(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
inline void zeros(Bytes& b, size_t n) { b.resize(b.size() + n, 0); }

// A box of the given type around the concatenated parts.
inline Bytes box(const char* type, std::initializer_list<Bytes> parts = {}) {
  Bytes body;
  for (const auto& p : parts) putRaw(body, p);
  Bytes b;
  // The size counts the 8-byte header too: an empty box says 8.
  put32(b, uint32_t(body.size() + 8));
  putType(b, type);
  putRaw(b, body);
  return b;
}
inline Bytes u32s(std::initializer_list<uint32_t> v) {
  Bytes b;
  for (uint32_t x : v) put32(b, x);
  return b;
}

// One frame as the reader hands it out, before start codes and headers are added.
struct Frame {
  bool audio;
  bool key;
  // Milliseconds rounded down from the track's own ticks, starting at 0 for each track.
  uint32_t timeMs;
  Bytes sample;  // as stored: video with 4-byte NAL lengths, audio raw
};

inline const Bytes& testSps() {
  static const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5, 0x84};
  return sps;
}
inline const Bytes& testPps() {
  static const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
  return pps;
}

// Builds `nals` units of bytes / nals bytes each, every one behind a 4-byte length, dropping any
// remainder: 40 bytes in one unit give 44, in three units 3 * (4 + 13) = 51. Needs nals to be at
// least 1 and no more than bytes.
inline Bytes videoSample(uint32_t index, bool key, size_t bytes, int nals = 1) {
  Bytes s;
  size_t each = bytes / size_t(nals);
  for (int n = 0; n < nals; ++n) {
    put32(s, uint32_t(each));
    // NAL type 5 (IDR slice) for a key frame, type 1 for the rest.
    put8(s, key ? 0x65 : 0x41);
    // Setting the low bit keeps each filler byte nonzero, so the body can never look like a start
    // code once the frame is in annex-B form.
    for (size_t i = 1; i < each; ++i) put8(s, uint32_t(index * 7 + i + size_t(n)) | 1);
  }
  return s;
}
inline Bytes audioSample(uint32_t index, size_t bytes) {
  Bytes s;
  for (size_t i = 0; i < bytes; ++i) put8(s, uint32_t(index * 13 + i * 3));
  return s;
}

inline Bytes tkhd(uint32_t id) {
  Bytes b = u32s({0x0000000F, 0, 0, id, 0, 0, 0, 0});
  // Pads to the 92 bytes of a version 0 tkhd: 8 of header, 32 written above, 52 of zeros. Width
  // and height stay 0 here; the picture size is in avc1.
  zeros(b, 92 - 8 - b.size());
  return box("tkhd", {b});
}
inline Bytes mdhd(uint32_t timescale, uint32_t duration) {
  return box("mdhd", {u32s({0, 0, 0, timescale, duration}), Bytes{0x15, 0xC7, 0, 0}});
}
inline Bytes hdlr(const char* kind) {
  Bytes b = u32s({0, 0});
  putType(b, kind);
  zeros(b, 12 + 1);
  return box("hdlr", {b});
}
inline Bytes avc1(uint16_t w, uint16_t h) {
  Bytes e;
  zeros(e, 6);
  put16(e, 1);
  zeros(e, 16);
  put16(e, w);
  put16(e, h);
  put32(e, 0x00480000);
  put32(e, 0x00480000);
  put32(e, 0);
  put16(e, 1);
  zeros(e, 32);
  put16(e, 24);
  put16(e, 0xFFFF);
  // Profile, compatibility and level repeat SPS bytes 1 to 3. The low two bits of 0xFF give a NAL
  // length size of 3 + 1 = 4, which must match the prefixes videoSample writes; 0xE1 announces one
  // SPS.
  Bytes c = {1, testSps()[1], testSps()[2], testSps()[3], 0xFF, 0xE1};
  put16(c, uint32_t(testSps().size()));
  putRaw(c, testSps());
  put8(c, 1);
  put16(c, uint32_t(testPps().size()));
  putRaw(c, testPps());
  return box("avc1", {e, box("avcC", {c})});
}
// AAC LC, 44100 Hz (index 4), stereo.
inline Bytes mp4a() {
  Bytes e;
  zeros(e, 6);
  put16(e, 1);
  zeros(e, 8);
  put16(e, 2);
  put16(e, 16);
  put32(e, 0);
  // 16.16 fixed point. The unsigned literal matters, as the shifted value does not fit a signed
  // 32-bit int.
  put32(e, 44100u << 16);
  // Nested descriptors whose length bytes are fixed by hand: 25 and 17 must change if anything
  // inside them grows. The decoder config 0x12 0x10 reads in bits as 00010 (AAC LC), 0100 (index
  // 4), 0010 (two channels).
  Bytes d = {0, 0, 0, 0, 3, 25, 0, 0, 0, 4, 17, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
             5, 2, 0x12, 0x10, 6, 1, 2};
  return box("mp4a", {e, box("esds", {d})});
}
inline Bytes stsd(const Bytes& entry) { return box("stsd", {u32s({0, 1}), entry}); }
// Shape of the fragmented file. Each track keeps its own clock, so the defaults do not end
// together: 15 video frames last 600 ms, 12 audio frames about 278 ms.
struct FragShape {
  int fragments = 3;
  int videoPerFrag = 5;
  int audioPerFrag = 4;
  bool audio = true;
  uint32_t videoDelta = 6000;  // 40 ms at 150000
  // Split among the NALs, length prefixes not included.
  size_t videoBytes = 40;
  // Smallest audio frame; sizes cycle through 0, 1 and 2 bytes more within a fragment.
  size_t audioBytes = 12;
  int nals = 1;
};

// A fragmented file in the layout of our own recordings.
inline Bytes buildFragmented(const FragShape& shape, std::vector<Frame>* frames = nullptr) {
  // The sample tables must exist but have no entries, because the samples are described in each
  // moof.
  Bytes empty = box("stts", {u32s({0, 0})});
  auto stbl = [&](const Bytes& entry) {
    return box("stbl", {stsd(entry), empty, box("stsc", {u32s({0, 0})}), box("stsz", {u32s({0, 0, 0})}),
                        box("stco", {u32s({0, 0})})});
  };
  Bytes video = box("trak", {tkhd(1), box("mdia", {mdhd(150000, 0), hdlr("vide"),
                                                   box("minf", {stbl(avc1(320, 240))})})});
  Bytes audio = box("trak", {tkhd(2), box("mdia", {mdhd(44100, 0), hdlr("soun"), box("minf", {stbl(mp4a())})})});
  // Default flags 0x00010000 mark a sample as non-sync. Video samples after the first in a
  // fragment carry no flags of their own and rely on this.
  Bytes mvex = box("mvex", {box("trex", {u32s({0, 1, 1, 1000, 0, 0x00010000})})});
  // The audio default duration of 1024 is the only place it is given, since the audio trun lists
  // sizes alone.
  if (shape.audio)
    mvex = box("mvex", {box("trex", {u32s({0, 1, 1, 1000, 0, 0x00010000})}),
                        box("trex", {u32s({0, 2, 1, 1024, 0, 0})})});
  Bytes file = box("ftyp", {Bytes{'m', 'p', '4', '2'}, u32s({1}), Bytes{'i', 's', 'o', '6'}});
  putRaw(file, shape.audio ? box("moov", {video, audio, mvex}) : box("moov", {video, mvex}));

  // Indexes and times run on across fragments. No tfdt box is written, so a frame's time follows
  // only from the durations before it.
  uint32_t vIndex = 0, aIndex = 0;
  uint64_t vTime = 0, aTime = 0;
  for (int f = 0; f < shape.fragments; ++f) {
    std::vector<Bytes> vs, as;
    for (int i = 0; i < shape.videoPerFrag; ++i) vs.push_back(videoSample(vIndex + uint32_t(i), i == 0, shape.videoBytes, shape.nals));
    if (shape.audio)
      for (int i = 0; i < shape.audioPerFrag; ++i) as.push_back(audioSample(aIndex + uint32_t(i), shape.audioBytes + size_t(i % 3)));
    uint64_t vPayload = 0;
    for (auto& v : vs) vPayload += v.size();
    // moof size is fixed by the sample counts: compute it before the offsets.
    size_t n = vs.size(), m = as.size();
    // Must equal the size of the moof built below, or every sample offset shifts. Without audio:
    // moof 8, mfhd 16, traf 8, tfhd 24, trun 20, plus 8 per video sample. Audio adds traf 8, tfhd
    // 28, trun 20, plus 4 per sample. The defaults give 132 + 40 + 16 = 188.
    size_t moofSize = shape.audio ? 132 + 8 * n + 4 * m : 76 + 8 * n;
    // Absolute file position of the first mdat payload byte, past the mdat header.
    uint64_t base = file.size() + moofSize + 8;
    // The flags announce first-sample flags, then a duration and size per sample. The 0 is the
    // first sample's flags, making it a sync sample. With no data offset, video starts right at
    // base.
    Bytes vtrun = u32s({0x00000304, uint32_t(n), 0});
    for (auto& v : vs) {
      put32(vtrun, shape.videoDelta);
      put32(vtrun, uint32_t(v.size()));
    }
    Bytes vtfhd = u32s({0x00000001, 1});
    put64(vtfhd, base);
    Bytes traf = box("traf", {box("tfhd", {vtfhd}), box("trun", {vtrun})});
    Bytes moof;
    if (shape.audio) {
      Bytes atfhd = u32s({0x00000021, 2});
      put64(atfhd, base);
      put32(atfhd, 0x02000000);
      // Here a data offset is present: audio follows all the video of the fragment, at base + 220
      // for five 44-byte samples.
      Bytes atrun = u32s({0x00000201, uint32_t(m), uint32_t(vPayload)});
      for (auto& a : as) put32(atrun, uint32_t(a.size()));
      moof = box("moof", {box("mfhd", {u32s({0, uint32_t(3 + f)})}), traf,
                          box("traf", {box("tfhd", {atfhd}), box("trun", {atrun})})});
    } else {
      moof = box("moof", {box("mfhd", {u32s({0, uint32_t(3 + f)})}), traf});
    }
    putRaw(file, moof);
    // Video first, then audio, the order the two trun boxes assume.
    Bytes payload;
    for (auto& v : vs) putRaw(payload, v);
    for (auto& a : as) putRaw(payload, a);
    putRaw(file, box("mdat", {payload}));
    // Frames are appended in file order, a fragment's video before its audio, so the list is not
    // sorted by time across the tracks.
    for (size_t i = 0; i < n; ++i) {
      if (frames) frames->push_back({false, i == 0, uint32_t(vTime / 150), vs[i]});
      vTime += shape.videoDelta;
    }
    for (size_t i = 0; i < m; ++i) {
      // Dividing the running tick total keeps rounding from adding up: 0, 23, 46, 69 ms.
      if (frames) frames->push_back({true, true, uint32_t(aTime * 1000 / 44100), as[i]});
      aTime += 1024;
    }
    vIndex += uint32_t(n);
    aIndex += uint32_t(m);
  }
  return file;
}

// Shape of the sample-table file. perChunk and keyEvery must not be 0, as both are used as
// divisors or steps.
struct TableShape {
  uint32_t samples = 60;
  uint32_t perChunk = 4;   // samples per chunk (last chunk may be short)
  uint32_t keyEvery = 10;  // sync sample spacing
  uint32_t delta = 1000;   // at timescale 25000: 40 ms
  bool co64 = false;
  // Sizes must then fit one byte; the largest sample is bytes + 8, so bytes may be at most 247.
  bool stz2 = false;  // compact 8-bit sample sizes instead of stsz
  size_t bytes = 30;
};

// A video-only file with sample tables: ftyp, mdat, then moov.
inline Bytes buildTables(const TableShape& shape, std::vector<Frame>* frames = nullptr) {
  Bytes file = box("ftyp", {Bytes{'i', 's', 'o', 'm'}, u32s({0})});
  Bytes payload;
  std::vector<uint64_t> chunks;
  std::vector<uint32_t> sizes;
  // The mdat comes before the moov, so chunk offsets are final before the tables are built. The
  // ftyp takes 16 bytes, which puts the first sample at 24.
  uint64_t mdatStart = file.size() + 8;
  for (uint32_t i = 0; i < shape.samples; ++i) {
    // With the defaults the first chunk holds 34 + 35 + 36 + 37 = 142 bytes and a 3-byte gap, so
    // the second starts at 24 + 145 = 169.
    if (i % shape.perChunk == 0) chunks.push_back(mdatStart + payload.size());
    bool key = i % shape.keyEvery == 0;
    Bytes s = videoSample(i, key, shape.bytes + i % 5);
    sizes.push_back(uint32_t(s.size()));
    if (frames) frames->push_back({false, key, uint32_t(uint64_t(i) * shape.delta * 1000 / 25000), s});
    putRaw(payload, s);
    // A gap between chunks, as interleaved files have.
    if (i % shape.perChunk == shape.perChunk - 1) zeros(payload, 3);
  }
  putRaw(file, box("mdat", {payload}));
  Bytes stss = u32s({0, 0});
  uint32_t keys = 0;
  // Sync sample numbers count from 1: 1, 11, 21 and so on up to 51 by default.
  for (uint32_t i = 0; i < shape.samples; i += shape.keyEvery, ++keys) put32(stss, i + 1);
  // Fills in the entry count, left 0 until the keys were counted, just after the version and flags
  // word.
  std::memcpy(&stss[4], u32s({keys}).data(), 4);
  // In stsz the second word is a common sample size, and 0 there means a size per sample follows;
  // in stz2 it holds the field width, 8 bits.
  Bytes stsz = shape.stz2 ? u32s({0, 8, shape.samples}) : u32s({0, 0, shape.samples});
  for (uint32_t s : sizes) shape.stz2 ? put8(stsz, s) : put32(stsz, s);
  Bytes stco = u32s({0, uint32_t(chunks.size())});
  for (uint64_t c : chunks) shape.co64 ? put64(stco, c) : put32(stco, uint32_t(c));
  // Two stsc runs when the last chunk is short.
  uint32_t full = shape.samples / shape.perChunk, rest = shape.samples % shape.perChunk;
  // Each run is first chunk, samples per chunk, description index. 62 samples by 4 give 15 full
  // chunks and 2 left over: runs (1, 4, 1) and (16, 2, 1).
  Bytes stsc = rest ? u32s({0, 2, 1, shape.perChunk, 1, full + 1, rest, 1}) : u32s({0, 1, 1, shape.perChunk, 1});
  // One stts run covers all samples, as they share the same delta. The box names for sizes and
  // offsets must follow the same flags that chose the entry widths above.
  Bytes stbl = box("stbl", {stsd(avc1(640, 360)), box("stts", {u32s({0, 1, shape.samples, shape.delta})}),
                            box("stss", {stss}), box("stsc", {stsc}), box(shape.stz2 ? "stz2" : "stsz", {stsz}),
                            box(shape.co64 ? "co64" : "stco", {stco})});
  Bytes trak = box("trak", {tkhd(1), box("mdia", {mdhd(25000, shape.samples * shape.delta), hdlr("vide"),
                                                  box("minf", {stbl})})});
  putRaw(file, box("moov", {trak}));
  return file;
}

}  // namespace mp4test
