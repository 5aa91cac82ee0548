/*
 * Builds the boxes of a fragmented MP4 in a caller's ByteWriter: the initialization segment, the
 * header before a fragment's payload, and the segment type and index boxes. Helpers do not check
 * single writes; the build functions test the writer's failed flag at the end. Samples are
 * described only in fragments, so the tables in moov stay empty and trex supplies defaults.
 * Durations are unknown at first, so zeros are written and their offsets handed back for later
 * patching. fragmentHeaderSize must match buildFragmentHeader byte for byte.
 */
#include "Mp4Layout.h"

#include <atomic>
#include <ctime>

namespace qx::mp4 {
namespace {

// The builders here do not read it; they use the version in their parameters, so a change cannot
// alter a segment halfway through.
std::atomic<int> gBoxVersion{0};

// mvhd and tkhd share the version-dependent time fields.
void putTimes(ByteWriter& w, int version, uint32_t creation, uint32_t modification) {
  // Version 1 has 64-bit fields, written as 0 here; the two time arguments are used only for
  // version 0.
  if (version == 1) {
    w.putU64(0);
    w.putU64(0);
  } else {
    w.putU32(creation);
    w.putU32(modification);
  }
}

void putMvhd(ByteWriter& w, const InitSegmentParams& p, InitSegmentOffsets* off) {
  uint8_t* box = w.boxOpen("mvhd");
  w.putU8(uint8_t(p.boxVersion));
  w.putU24(0);
  putTimes(w, p.boxVersion, p.creationTime, p.modificationTime);
  // A timescale of 1000 makes the movie duration count milliseconds.
  w.putU32(1000);
  if (p.boxVersion == 1) {
    w.putU64(0);
  } else {
    // Taken just before the placeholder is written, so it points at the field itself, counted from
    // the start of the writer's buffer.
    if (off) off->mvhdDuration = w.size();
    w.putU32(0);
  }
  w.putU32(0x00010000);
  w.putU16(0x0100);
  w.putZeros(2 + 8);
  w.matrix(1, 0, 0, 1, 0, 0);
  w.putZeros(24);
  w.putU32(1);  // next_track_ID as stored files have always carried it
  w.boxClose(box);
}

void putTkhd(ByteWriter& w, int version, uint32_t trackId, bool audio, uint32_t width, uint32_t height) {
  uint8_t* box = w.boxOpen("tkhd");
  w.putU8(uint8_t(version));
  w.putU24(0x00000F);
  putTimes(w, version, 0, 0);
  w.putU32(trackId);
  w.putU32(0);
  if (version == 1)
    w.putU64(0);
  else
    w.putU32(0);
  w.putZeros(8);
  w.putU16(0);
  w.putU16(0);
  // Full volume as 8.8 fixed point for sound, 0 for video.
  w.putU16(audio ? 0x0100 : 0);
  w.putU16(0);
  w.matrix(1, 0, 0, 1, 0, 0);
  // Sizes are 16.16 fixed point: 1920 is stored as 0x07800000.
  w.putU32(width << 16);
  w.putU32(height << 16);
  w.boxClose(box);
}

// The video mdhd carries a 64-bit duration so recordings past eight hours
// of 150 kHz ticks keep a true length.
void putMdhd(ByteWriter& w, bool video, uint32_t timescale, InitSegmentOffsets* off) {
  uint8_t* box = w.boxOpen("mdhd");
  if (video) {
    // Version 1 with no flags, whatever boxVersion says, since the layout below has 64-bit times
    // and duration.
    w.putU32(0x01000000);
    w.putU64(0);
    w.putU64(0);
    w.putU32(timescale);
    if (off) off->mdhdDuration = w.size();
    w.putU64(0);
  } else {
    // The sound track uses the version 0 layout with 32-bit fields, and no offset is recorded for
    // its duration.
    w.putU32(0);
    w.putU32(0);
    w.putU32(0);
    w.putU32(timescale);
    w.putU32(0);
  }
  w.putU16(0x15C7);
  w.putU16(0);
  w.boxClose(box);
}

void putHdlr(ByteWriter& w, bool video) {
  uint8_t* box = w.boxOpen("hdlr");
  w.putU32(0);
  w.putU32(0);
  w.putFourcc(video ? "vide" : "soun");
  w.putZeros(12);
  // 13 bytes are the 12 letters of either name plus the terminating zero.
  w.putBytes(video ? "VideoHandler" : "SoundHandler", 13);
  w.boxClose(box);
}

void putDinf(ByteWriter& w) {
  uint8_t* dinf = w.boxOpen("dinf");
  uint8_t* dref = w.boxOpen("dref");
  w.putU32(0);
  w.putU32(1);
  uint8_t* url = w.boxOpen("url ");
  // This flag says the media lies in the same file, so no location string follows.
  w.putU32(0x00000001);
  w.boxClose(url);
  w.boxClose(dref);
  w.boxClose(dinf);
}

// A fragmented file still needs these boxes, with zero entries. stsz is written apart because it
// has a sample size field before its count.
void putEmptyTables(ByteWriter& w) {
  for (const char* t : {"stts", "stsc"}) {
    uint8_t* b = w.boxOpen(t);
    w.putU32(0);
    w.putU32(0);
    w.boxClose(b);
  }
  uint8_t* stsz = w.boxOpen("stsz");
  w.putU32(0);
  w.putU32(0);
  w.putU32(0);
  w.boxClose(stsz);
  uint8_t* stco = w.boxOpen("stco");
  w.putU32(0);
  w.putU32(0);
  w.boxClose(stco);
}

void putAvc1(ByteWriter& w, const InitSegmentParams& p) {
  uint8_t* avc1 = w.boxOpen("avc1");
  w.putZeros(6);
  // Index of the data reference, the single entry putDinf writes.
  w.putU16(1);
  w.putZeros(4 + 12);
  w.putU16(uint16_t(p.width));
  w.putU16(uint16_t(p.height));
  w.putU32(0x00480000);
  w.putU32(0x00480000);
  w.putU32(0);
  w.putU16(1);
  // The first byte is the length of the text that follows, 10 characters; the rest of the 32 bytes
  // stays zero.
  uint8_t name[32] = {10, 'A', 'V', 'C', ' ', 'C', 'o', 'd', 'i', 'n', 'g'};
  w.putBytes(name, sizeof name);
  w.putU16(0x0018);
  w.putU16(0xFFFF);

  uint8_t* avcc = w.boxOpen("avcC");
  w.putU8(1);
  // Profile, compatibility flags and level are the three bytes after the SPS header byte; a
  // shorter SPS gives zeros.
  w.putU8(p.spsSize > 1 ? p.sps[1] : 0);
  w.putU8(p.spsSize > 2 ? p.sps[2] : 0);
  w.putU8(p.spsSize > 3 ? p.sps[3] : 0);
  w.putU8(0xFF);
  w.putU8(0xE1);
  // The size field has 16 bits; buildInitSegment has already refused larger parameter sets.
  w.putU16(uint16_t(p.spsSize));
  w.putBytes(p.sps, p.spsSize);
  w.putU8(1);
  w.putU16(uint16_t(p.ppsSize));
  w.putBytes(p.pps, p.ppsSize);
  w.boxClose(avcc);
  w.boxClose(avc1);
}

void putMp4a(ByteWriter& w, const InitSegmentParams& p) {
  uint8_t* mp4a = w.boxOpen("mp4a");
  w.putZeros(6);
  w.putU16(1);
  w.putZeros(8);
  w.putU16(uint16_t(p.channels));
  w.putU16(16);
  w.putU32(0);
  // The rate is the integer part of a 16.16 value: 44100 becomes 0xAC440000.
  w.putU32((p.sampleRate & 0xFFFF) << 16);

  uint8_t* esds = w.boxOpen("esds");
  w.putU32(0);
  // Descriptor lengths are fixed by hand. Here 25 = 3 bytes of own fields + 19 for descriptor 4
  // with its header + 3 for descriptor 6. Changing a field below means changing these sums.
  w.descriptorHeader(3, 2 + 23);
  w.putU16(0);
  w.putU8(0);
  // 17 = 13 bytes of own fields + 4 for descriptor 5 with its header and two config bytes.
  w.descriptorHeader(4, 2 + 15);
  w.putU8(0x40);
  w.putU8(0x15);
  w.putU24(532);
  w.putU32(127313);
  w.putU32(127309);
  w.descriptorHeader(5, 2);
  w.putBytes(p.asc, 2);
  w.descriptorHeader(6, 1);
  w.putU8(2);
  w.boxClose(esds);
  w.boxClose(mp4a);
}

void putTrak(ByteWriter& w, const InitSegmentParams& p, bool audio, InitSegmentOffsets* off) {
  uint8_t* trak = w.boxOpen("trak");
  // Video is track 1 and sound track 2; the trex and tfhd boxes below repeat these numbers.
  putTkhd(w, p.boxVersion, audio ? 2 : 1, audio, audio ? 0 : p.width, audio ? 0 : p.height);
  if (audio) {
    // Links the sound track to track 1 for synchronization.
    uint8_t* tref = w.boxOpen("tref");
    uint8_t* sync = w.boxOpen("sync");
    w.putU32(1);
    w.boxClose(sync);
    w.boxClose(tref);
  }
  uint8_t* mdia = w.boxOpen("mdia");
  putMdhd(w, !audio, audio ? p.sampleRate : kVideoTimescale, off);
  putHdlr(w, !audio);
  uint8_t* minf = w.boxOpen("minf");
  if (audio) {
    uint8_t* smhd = w.boxOpen("smhd");
    w.putU32(0);
    w.putU16(0);
    w.putU16(0);
    w.boxClose(smhd);
  } else {
    uint8_t* vmhd = w.boxOpen("vmhd");
    w.putU32(0x00000001);
    w.putZeros(8);
    w.boxClose(vmhd);
  }
  putDinf(w);
  uint8_t* stbl = w.boxOpen("stbl");
  uint8_t* stsd = w.boxOpen("stsd");
  w.putU32(0);
  w.putU32(1);
  if (audio)
    putMp4a(w, p);
  else
    putAvc1(w, p);
  w.boxClose(stsd);
  putEmptyTables(w);
  w.boxClose(stbl);
  w.boxClose(minf);
  w.boxClose(mdia);
  w.boxClose(trak);
}

// Defaults for samples whose fragment leaves a field out. Audio runs carry only sizes, so their
// duration of 1024 comes from here.
void putTrex(ByteWriter& w, uint32_t trackId, uint32_t duration, uint32_t flags) {
  uint8_t* trex = w.boxOpen("trex");
  w.putU32(0);
  w.putU32(trackId);
  w.putU32(1);
  w.putU32(duration);
  w.putU32(0);
  w.putU32(flags);
  w.boxClose(trex);
}

}  // namespace

void setBoxVersion(int version) { gBoxVersion.store(version == 1 ? 1 : 0); }
int boxVersion() { return gBoxVersion.load(); }

// MP4 time counts seconds from 1904, Unix time from 1970; the constant is the distance between
// them.
uint32_t mp4TimeNow() { return uint32_t(uint64_t(std::time(nullptr)) + 2082844800u); }

// Returns -1 for oversized parameter sets or a full buffer, and then leaves *offsets untouched.
int buildInitSegment(ByteWriter& w, const InitSegmentParams& p, InitSegmentOffsets* offsets) {
  // Both sizes go into 16-bit fields of avcC.
  if (p.spsSize > 0xFFFF || p.ppsSize > 0xFFFF) return -1;
  InitSegmentOffsets off;
  uint8_t* ftyp = w.boxOpen("ftyp");
  w.putFourcc("mp42");
  w.putU32(1);
  for (const char* b : {"mp41", "iso6", "avc1", "dash"}) w.putFourcc(b);
  w.boxClose(ftyp);

  uint8_t* moov = w.boxOpen("moov");
  putMvhd(w, p, &off);
  putTrak(w, p, false, &off);
  if (p.hasAudio) putTrak(w, p, true, nullptr);
  uint8_t* mvex = w.boxOpen("mvex");
  putTrex(w, 1, 1000, kNonSyncSampleFlags);
  if (p.hasAudio) putTrex(w, 2, 1024, 0);
  w.boxClose(mvex);
  w.boxClose(moov);
  if (w.failed()) return -1;
  // With version 1 boxes the offsets go back in their default state, including the video mdhd
  // offset recorded on the way.
  if (p.boxVersion == 1) off = InitSegmentOffsets{};
  if (offsets) *offsets = off;
  return 0;
}

size_t fragmentHeaderSize(size_t videoCount, size_t audioCount, bool hasAudio, uint64_t payload,
                          bool compositionOffsets) {
  // 76 is moof 8, mfhd 16, traf 8, tfhd 24 and trun 20; 56 is the audio traf 8, tfhd 28 and trun
  // 20. Two video samples without composition offsets and three audio samples give 76 + 16 + 56 +
  // 12 = 160, plus 8 for a short mdat header.
  size_t moof = 76 + (compositionOffsets ? 12 : 8) * videoCount + (hasAudio ? 56 + 4 * audioCount : 0);
  return moof + (payload + 8 > 0xFFFFFFFFu ? 16 : 8);
}

int buildFragmentHeader(ByteWriter& w, const MoofParams& p) {
  size_t moofSize = fragmentHeaderSize(p.videoCount, p.audioCount, p.hasAudio, p.payload, p.compositionOffsets);
  size_t mdatHeader = p.payload + 8 > 0xFFFFFFFFu ? 16 : 8;
  moofSize -= mdatHeader;
  // File position of the first payload byte, right after the mdat header. It must be known before
  // the boxes are written, hence the computed size.
  uint64_t base = p.moofStart + moofSize + mdatHeader;

  uint8_t* moof = w.boxOpen("moof");
  uint8_t* mfhd = w.boxOpen("mfhd");
  w.putU32(0);
  w.putU32(p.sequence);
  w.boxClose(mfhd);

  uint8_t* traf = w.boxOpen("traf");
  uint8_t* tfhd = w.boxOpen("tfhd");
  w.putU32(0x00000001);
  w.putU32(1);
  w.putU64(base);
  w.boxClose(tfhd);
  uint8_t* trun = w.boxOpen("trun");
  // The flags announce first-sample flags, durations and sizes, plus composition offsets in the
  // longer form, whose version 1 makes them signed. They must match the fields written in the
  // loop.
  w.putU32(p.compositionOffsets ? 0x01000B04 : 0x00000304);
  w.putU32(uint32_t(p.videoCount));
  w.putU32(p.firstSampleFlags);
  for (size_t i = 0; i < p.videoCount; ++i) {
    w.putU32(p.video[i].duration);
    w.putU32(p.video[i].size);
    if (p.compositionOffsets) w.putU32(uint32_t(p.video[i].compositionOffset));
  }
  w.boxClose(trun);
  w.boxClose(traf);

  if (p.hasAudio) {
    traf = w.boxOpen("traf");
    tfhd = w.boxOpen("tfhd");
    w.putU32(0x00000021);
    w.putU32(2);
    w.putU64(base);
    w.putU32(0x02000000);
    w.boxClose(tfhd);
    trun = w.boxOpen("trun");
    w.putU32(0x00000201);
    w.putU32(uint32_t(p.audioCount));
    // Sound data starts after the video bytes, so the payload has to hold the video samples first,
    // then the audio frames in the order of audioSizes.
    w.putU32(uint32_t(p.videoPayload));
    for (size_t i = 0; i < p.audioCount; ++i) w.putU32(p.audioSizes[i]);
    w.boxClose(trun);
    w.boxClose(traf);
  }
  w.boxClose(moof);
  w.mdatHeader(p.payload);
  return w.failed() ? -1 : 0;
}

int buildStyp(ByteWriter& w) {
  uint8_t* styp = w.boxOpen("styp");
  w.putFourcc("iso6");
  w.putU32(1);
  for (const char* b : {"isom", "iso6", "dash"}) w.putFourcc(b);
  w.boxClose(styp);
  return w.failed() ? -1 : 0;
}

int buildSidx(ByteWriter& w, uint32_t referencedSize, uint32_t earliestPresentationTime, uint32_t endTime) {
  uint8_t* sidx = w.boxOpen("sidx");
  w.putU32(0);
  w.putU32(1);
  // Times in this box are in milliseconds.
  w.putU32(1000);
  w.putU32(earliestPresentationTime);
  w.putU32(0);  // the reference follows the index directly
  w.putU16(0);
  w.putU16(1);
  // The top bit of this field is the reference type, so the size has to fit in 31 bits.
  w.putU32(referencedSize & 0x7FFFFFFF);
  // Unsigned difference: endTime must not lie before the earliest time.
  w.putU32(endTime - earliestPresentationTime);
  w.putU8(0x90);
  w.putU24(0);
  w.boxClose(sidx);
  return w.failed() ? -1 : 0;
}

}  // namespace qx::mp4
