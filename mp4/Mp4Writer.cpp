#include "Mp4Writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "Mp4Aac.h"
#include "Mp4Avc.h"
#include "Mp4Log.h"

namespace qx::mp4 {
namespace {

constexpr size_t kInitBufferSize = 32768;
constexpr size_t kQueueBytes = 256 * 1024;
constexpr std::chrono::milliseconds kSyncInterval{1000};
// One sample's duration is kept inside the 32-bit trun field.
constexpr int64_t kMaxSampleGapMs = 0xFFFFFFFFll / 150;

// The NAL units of an access unit from its first start code on. Zero bytes
// before a start code are trailing zeros of the byte stream, not of the NAL
// unit, and empty units are skipped.
void splitUnits(const uint8_t* unit, size_t size, std::vector<std::pair<size_t, size_t>>& out) {
  out.clear();
  uint32_t sc = 0;
  size_t at = findStartCode(unit, size, 0, &sc);
  while (at < size) {
    size_t begin = at + sc;
    uint32_t nextSc = 0;
    size_t next = findStartCode(unit, size, begin, &nextSc);
    size_t end = next;
    while (end > begin && unit[end - 1] == 0) --end;
    if (end > begin) out.push_back({begin, end - begin});
    at = next;
    sc = nextSc;
  }
}

}  // namespace

void Mp4Writer::Fragment::clear() {
  video.clear();
  audio.clear();
  bytesUsed = 0;
  videoWritten = audioWritten = 0;
  moofWritten = false;
}

bool Mp4Writer::Fragment::take(size_t n, size_t* at) {
  if (n > SIZE_MAX / 2 - bytesUsed) return false;
  if (bytesUsed + n > bytesCapacity) {
    const size_t capacity = std::max(bytesUsed + n, bytesCapacity * 2);
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
    if (!grown) return false;
    if (bytesUsed) std::memcpy(grown.get(), bytes.get(), bytesUsed);
    bytes = std::move(grown);
    bytesCapacity = capacity;
  }
  *at = bytesUsed;
  bytesUsed += n;
  return true;
}

Mp4Writer::Mp4Writer(const Config& config, int fd, qx_mp4_info* info) : config_(config), fd_(fd), info_(info) {
  for (auto& t : tables_) {
    t.video.reserve(kMaxVideoPerFragment);
    t.audio.reserve(config_.hasAudio ? kMaxAudioPerFragment : 0);
  }
}

Mp4Writer::~Mp4Writer() = default;

void Mp4Writer::setCallback(qx_mp4_callback callback, const qx_mp4_callback_block& block) {
  callback_ = callback;
  block_ = block;
}

int Mp4Writer::writeVideo(const uint8_t* data, size_t size, uint32_t ts) {
  if (failed_) return -1;
  size_t pos = 0;
  for (;;) {
    if (data == nullptr || size - pos < 1) {
      printError("invalid param\n");
      return -1;
    }
    const uint8_t* p = data + pos;
    size_t left = size - pos;
    uint32_t sc = 0;
    if (!qx_avc_startswith_annexb(p, left, &sc)) {
      printError("qx_avc_startswith_annexb invalid :%d", 0);
      return -1;
    }
    if (left <= sc) {
      printError("invalid param\n");
      return -1;
    }
    int type = p[sc] & 0x1F;
    switch (type) {
      case QX_AVC_NAL_SPS:
      case QX_AVC_NAL_PPS:
      case QX_AVC_NAL_SEI:
      case QX_AVC_NAL_AUD: {
        size_t len = 0;
        if (qx_avc_find_nalu(p, left, &sc, &len) != 0) {
          printError(type == QX_AVC_NAL_SPS   ? "read sps error\n"
                     : type == QX_AVC_NAL_PPS ? "read pps error\n"
                                              : "read sei error\n");
          return -1;
        }
        if ((type == QX_AVC_NAL_SPS || type == QX_AVC_NAL_PPS) && (sps_.empty() || pps_.empty())) {
          size_t n = len - sc;
          while (n > 0 && p[sc + n - 1] == 0) --n;
          if (takeParameterSet(type, p + sc, n) != 0) return -1;
        }
        pos += len;
        continue;
      }
      case QX_AVC_NAL_IDR:
        return onPicture(p, left, ts, true);
      case QX_AVC_NAL_SLICE:
        return onPicture(p, left, ts, false);
      default:
        return -1;
    }
  }
}

int Mp4Writer::takeParameterSet(int type, const uint8_t* nal, size_t size) {
  if (size < 1 || size > kMaxParamSetSize) {
    printError(type == QX_AVC_NAL_SPS ? "read sps error\n" : "read pps error\n");
    return -1;
  }
  if (type == QX_AVC_NAL_PPS) {
    pps_.assign(nal, nal + size);
    return 0;
  }
  if (size < 4) {
    printError("read sps error\n");
    return -1;
  }
  sps_.assign(nal, nal + size);
  qx_avc_sps parsed{};
  if (qx_avc_parse_sps(&parsed, nal, size) == 0) {
    info_->width = parsed.width;
    info_->height = parsed.height;
  } else {
    printError("parse sps error\n");
  }
  return 0;
}

int Mp4Writer::onPicture(const uint8_t* unit, size_t size, uint32_t ts, bool idr) {
  if (idr && !initWritten_ && !sps_.empty() && !pps_.empty()) {
    if (writeInitSegment() != 0) {
      fail();
      return -1;
    }
    firstIdrMs_ = ts;
    prevMs_ = ts;
    nextDecodeMs_ = 0;
    lastGapMs_ = 0;
    pending_ = nullptr;
    info_->first_timestamp = ts;
    initWritten_ = true;
    counter_ = 1;
  }
  int result = 0;
  if (initWritten_) {
    // A sample lasts until the next frame: 25 ms for a repeated time stamp or
    // a clock that steps back, so time never runs backwards or wraps.
    if (pending_) {
      int64_t gap = int64_t(ts) - int64_t(prevMs_);
      settlePending(gap > 0 ? uint32_t(std::min(gap, kMaxSampleGapMs)) : 25);
    }
    const int64_t shown = int64_t(ts) - int64_t(firstIdrMs_);
    if (idr || collecting().video.size() >= kMaxVideoPerFragment) {
      // Only an IDR picture is the next fragment's earliest; after a cut in
      // a long group, later pictures may still be shown before this one.
      if (idr) nextShownMs_ = shown;
      rotate();
      nextShownMs_.reset();
    } else {
      writeSamples(putOut());
    }
    if (!failed_) result = addVideo(collecting(), unit, size, idr, shown);
  }
  prevMs_ = ts;
  return failed_ ? -1 : result;
}

// The collected group becomes the one being put out: the previous one is
// completed, the new one's moof and first sample go out.
void Mp4Writer::rotate() {
  finishFragment(putOut());
  if (failed_) return;
  Fragment& next = putOut();
  if (!next.video.empty() || !next.audio.empty()) {
    writeMoof(next);
    if (!failed_) writeSamples(next);
  }
}

int Mp4Writer::writeInitSegment() {
  uint8_t asc[2] = {0, 0};
  if (ascBuild(asc, config_.aacProfile, config_.samplingFrequencyIndex, config_.channels) != 0 && config_.hasAudio) {
    printError("build audio specific config error\n");
    return -1;
  }
  InitSegmentParams p;
  p.sps = sps_.data();
  p.spsSize = sps_.size();
  p.pps = pps_.data();
  p.ppsSize = pps_.size();
  p.width = info_->width;
  p.height = info_->height;
  p.hasAudio = config_.hasAudio;
  std::memcpy(p.asc, asc, 2);
  int rate = aacSamplingRate(config_.samplingFrequencyIndex);
  p.sampleRate = rate > 0 ? uint32_t(rate) : 0;
  p.channels = config_.channels;
  p.creationTime = mp4TimeNow();
  p.modificationTime = mp4TimeNow();
  p.boxVersion = boxVersion();

  uint8_t buf[kInitBufferSize];
  ByteWriter w(buf, sizeof buf);
  if (buildInitSegment(w, p, &offsets_) != 0) {
    printError("build init segment error\n");
    return -1;
  }
  if (emit(buf, w.size()) != 0 || flushQueue() != 0) {
    printError("qx_mp4_write_avcc p_mp4_ctx:%p handle:%d do write len:%d  error\n", static_cast<void*>(this), fd_,
               int(w.size()));
    return -1;
  }
  committed_ = pos_;
  return 0;
}

void Mp4Writer::settlePending(uint32_t durationMs) {
  pending_->durationMs = durationMs;
  nextDecodeMs_ = pending_->decodeMs + durationMs;
  lastGapMs_ = durationMs;
  pending_ = nullptr;
}

int Mp4Writer::addVideo(Fragment& f, const uint8_t* unit, size_t size, bool sync, int64_t shownMs) {
  thread_local std::vector<std::pair<size_t, size_t>> units;
  splitUnits(unit, size, units);
  if (units.empty()) {
    printError("slice start:%p size:%d slice_count:%d nb_start_code:%d\n", static_cast<const void*>(unit), int(size), 0,
               0);
    return -1;
  }
  VideoEntry e;
  uint64_t stored = 0;
  for (auto& u : units) {
    stored += 4 + u.second;
    // IDR pictures are never B slices.
    if (!f.reordered && (unit[u.first] & 0x1F) == QX_AVC_NAL_SLICE && isBSlice(unit + u.first, u.second))
      f.reordered = true;
  }
  if (stored > 0xFFFFFFFFu) return -1;
  e.storedSize = uint32_t(stored);
  if (copies()) {
    // The copy is the stored sample itself: length prefixes in place of
    // start codes, so it goes out in one piece.
    if (!f.take(size_t(stored), &e.ownAt)) {
      printError("no memory for a sample of %llu bytes\n", static_cast<unsigned long long>(stored));
      return -1;
    }
    e.own = true;
    uint8_t* d = f.bytes.get() + e.ownAt;
    for (auto& u : units) {
      putBE32(d, uint32_t(u.second));
      std::memcpy(d + 4, unit + u.first, u.second);
      d += 4 + u.second;
    }
  } else {
    e.data = unit;
    e.nals.reserve(units.size());
    for (auto& u : units) {
      Nal n{uint32_t(u.first), uint32_t(u.second), {}};
      putBE32(n.prefix, n.length);
      e.nals.push_back(n);
    }
  }

  e.decodeMs = nextDecodeMs_;
  e.shownMs = shownMs;
  e.sync = sync;
  f.video.push_back(std::move(e));
  pending_ = &f.video.back();  // the table never grows past its reserve, so this stays put
  return 0;
}

int Mp4Writer::writeAudio(const uint8_t* data, size_t size, uint32_t ts) {
  (void)ts;  // audio runs on its own 1024-sample clock
  if (failed_) return -1;
  if (!initWritten_ || !config_.hasAudio) return 0;
  if (collecting().audio.size() >= kMaxAudioPerFragment) rotate();
  if (failed_) return -1;
  AudioEntry a;
  a.size = uint32_t(size);
  if (copies()) {
    Fragment& f = collecting();
    if (!f.take(size, &a.ownAt)) {
      printError("no memory for a sample of %llu bytes\n", static_cast<unsigned long long>(size));
      return -1;
    }
    a.own = true;
    std::memcpy(f.bytes.get() + a.ownAt, data, size);
  } else {
    a.data = data;
  }
  collecting().audio.push_back(std::move(a));
  return 0;
}

void Mp4Writer::writeMoof(Fragment& f) {
  uint64_t videoPayload = 0, payload = 0;
  moofVideo_.clear();
  moofAudio_.clear();
  // A moof put out before the next frame came (the last group at close, a
  // cut for audio) gives its newest sample the last interval seen.
  if (pending_ && !f.video.empty() && pending_ == &f.video.back()) settlePending(lastGapMs_ ? lastGapMs_ : 25);
  if (f.reordered) settleReordered(f);
  for (auto& v : f.video) {
    moofVideo_.push_back({uint32_t(uint64_t(v.durationMs) * kVideoTimescale / 1000), v.storedSize,
                          int32_t(int64_t(v.offsetMs) * (kVideoTimescale / 1000))});
    videoPayload += v.storedSize;
  }
  payload = videoPayload;
  if (config_.hasAudio)
    for (auto& a : f.audio) {
      moofAudio_.push_back(a.size);
      payload += a.size;
    }
  MoofParams p;
  p.sequence = counter_;
  p.moofStart = pos_;
  p.firstSampleFlags = f.video.empty() || f.video[0].sync ? kSyncSampleFlags : kNonSyncSampleFlags;
  p.video = moofVideo_.data();
  p.videoCount = moofVideo_.size();
  p.compositionOffsets = f.reordered;
  p.hasAudio = config_.hasAudio;
  p.audioSizes = moofAudio_.data();
  p.audioCount = moofAudio_.size();
  p.videoPayload = videoPayload;
  p.payload = payload;
  // Sized for this fragment, so full tables with audio fit too.
  header_.resize(fragmentHeaderSize(p.videoCount, p.audioCount, p.hasAudio, payload, p.compositionOffsets));
  ByteWriter w(header_.data(), header_.size());
  // header_ is not touched again before this fragment is finished and the
  // queue flushed, so it can go out queued.
  if (buildFragmentHeader(w, p) != 0 || emit(header_.data(), w.size()) != 0) {
    printError("qx_mp4_fragment_write error\n");
    fail();
    return;
  }
  f.moofWritten = true;
}

// Frames of a group with B-frames come in decode order, each with its own
// (presentation) time. A frame is decoded no later than it is shown nor
// later than any frame after it: decode times follow the smallest time still
// to come, spread where several frames share one, so they ascend and every
// composition offset is 0 or more. The group starts where the previous
// fragment ended and its first picture is shown at once, so the file starts
// at 0 without an edit list.
void Mp4Writer::settleReordered(Fragment& f) {
  const size_t n = f.video.size();
  std::vector<int64_t> decode(n);
  int64_t smallest = f.video.back().shownMs, largest = smallest;
  for (size_t i = n; i-- > 0;) {
    smallest = std::min(smallest, f.video[i].shownMs);
    largest = std::max(largest, f.video[i].shownMs);
    decode[i] = smallest;
  }
  const int64_t first = smallest;
  for (size_t i = 1; i < n;) {
    size_t end = i;
    while (end + 1 < n && decode[end + 1] == decode[i]) ++end;
    if (decode[i] == decode[i - 1]) {
      i = end + 1;
      continue;
    }
    // Frames i..end share one time: the earlier ones move back into the room
    // before it, one step each.
    const int64_t from = decode[i - 1], to = decode[i], count = int64_t(end - i + 1);
    if (to - from >= count)
      for (int64_t k = 0; k < count; ++k) decode[i + size_t(k)] = from + (to - from) * (k + 1) / count;
    i = end + 1;
  }
  // The group lasts until the next group's IDR picture when that is later,
  // else one mean interval past its last picture.
  int64_t endMs = largest + (n > 1 ? (largest - first) / int64_t(n - 1) : int64_t(lastGapMs_ ? lastGapMs_ : 25));
  if (nextShownMs_ && *nextShownMs_ > largest) endMs = *nextShownMs_;
  const bool cut = !nextShownMs_ && !finishing_ && n > 1;
  if (cut) {
    // Cut inside a group: pictures still to come may be shown before this
    // fragment's last one, so its last picture is decoded right after the
    // one before and the fragment ends there, leaving them room.
    decode[n - 1] = std::min(decode[n - 1], decode[n - 2] + 1);
    endMs = decode[n - 1] + 1;
  }
  const int64_t base = int64_t(f.video.front().decodeMs);
  int64_t at = base;
  for (size_t i = 0; i < n; ++i) {
    VideoEntry& v = f.video[i];
    // Decode times keep the fragment's start; its end comes back to the
    // pictures' own times (after a cut the start lies early).
    const int64_t next = i + 1 < n ? base + (decode[i + 1] - first) : cut ? base + (endMs - first) : endMs;
    // A shared time that found no room still gets a sample of its own.
    v.durationMs = uint32_t(std::clamp<int64_t>(next - at, 1, kMaxSampleGapMs));
    v.decodeMs = uint64_t(at);
    // Shown at its own time: fragments cut inside a long group keep the
    // pictures that straddle the cut in order.
    v.offsetMs = int32_t(std::clamp<int64_t>(v.shownMs - at, INT32_MIN / 150, INT32_MAX / 150));
    at += v.durationMs;
  }
  nextDecodeMs_ = uint64_t(at);
  lastGapMs_ = f.video.back().durationMs;
}

// 0 after one video sample (or the audio that follows the last one), 1 when
// nothing is left, -1 on failure.
int Mp4Writer::writeSamples(Fragment& f) {
  if (failed_) return -1;
  if (!f.moofWritten) return 1;
  if (f.videoWritten >= f.video.size() && (!config_.hasAudio || f.audioWritten >= f.audio.size())) return 1;
  if (f.videoWritten < f.video.size()) {
    VideoEntry& v = f.video[f.videoWritten];
    int r = 0;
    if (v.own) {
      r = emit(f.bytes.get() + v.ownAt, v.storedSize);
    } else {
      for (size_t i = 0; i < v.nals.size() && r == 0; ++i) {
        r = emit(v.nals[i].prefix, 4);
        if (r == 0) r = emit(v.data + v.nals[i].offset, v.nals[i].length);
      }
    }
    if (r != 0) {
      printError("write size error\n");
      fail();
      return -1;
    }
    ++f.videoWritten;
    if (f.videoWritten < f.video.size()) return 0;
  }
  if (config_.hasAudio) {
    while (f.audioWritten < f.audio.size()) {
      AudioEntry& a = f.audio[f.audioWritten];
      if (emit(a.own ? f.bytes.get() + a.ownAt : a.data, a.size) != 0) {
        printError("write size error\n");
        fail();
        return -1;
      }
      ++f.audioWritten;
    }
  }
  return 0;
}

void Mp4Writer::finishFragment(Fragment& f) {
  while (writeSamples(f) == 0) {
  }
  if (failed_) return;
  if (flushQueue() != 0) {
    fail();
    return;
  }
  committed_ = pos_;
  if (!callbackMode()) {
    if (offsets_.mvhdDuration || offsets_.mdhdDuration) patchDurations(f);
    // Live recordings finish a fragment every group of pictures and reach
    // storage each time; a file written faster than real time (a download)
    // is flushed at most once a second, and always at the end.
    auto now = std::chrono::steady_clock::now();
    if (!failed_ && now - lastSync_ >= kSyncInterval)
      syncToStorage(now);
    else
      syncPending_ = true;
  }
  f.clear();
  ++counter_;
}

void Mp4Writer::patchDurations(const Fragment& f) {
  if (f.video.empty()) {
    printError("video_sample_count :%d error\n", 0);
    return;
  }
  // The file lasts until the end of its last sample.
  uint64_t t = f.video.back().decodeMs + f.video.back().durationMs;
  uint8_t b[8];
  if (offsets_.mdhdDuration) {
    uint64_t ticks = t * (kVideoTimescale / 1000);
    putBE32(b, uint32_t(ticks >> 32));
    putBE32(b + 4, uint32_t(ticks));
    if (pwrite(fd_, b, 8, off_t(offsets_.mdhdDuration)) != 8) {
      printError("update video duration:%llu error\n", static_cast<unsigned long long>(ticks));
      fail();
      return;
    }
  }
  uint32_t ms = uint32_t(std::min<uint64_t>(t, 0xFFFFFFFFu));
  if (offsets_.mvhdDuration) {
    putBE32(b, ms);
    if (pwrite(fd_, b, 4, off_t(offsets_.mvhdDuration)) != 4) {
      printError("update file duration:%u error\n", ms);
      fail();
      return;
    }
  }
  info_->duration = ms;
}

int Mp4Writer::finish() {
  finishing_ = true;
  if (initWritten_ && !failed_) {
    finishFragment(putOut());
    if (!failed_ && (!putOut().video.empty() || !putOut().audio.empty())) {
      writeMoof(putOut());
      if (!failed_) finishFragment(putOut());
    }
    if (!failed_ && syncPending_) syncToStorage(std::chrono::steady_clock::now());
  }
  return failed_ ? -1 : 0;
}

void Mp4Writer::syncToStorage(std::chrono::steady_clock::time_point now) {
  lastSync_ = now;
  syncPending_ = false;
  if (storageSync_ && fd_ >= 0 && fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    printError("flush to storage error :%d\n", errno);
    fail();
  }
}

int Mp4Writer::emit(const void* p, size_t n) {
  if (callbackMode()) {
    int r = toCallback(static_cast<const uint8_t*>(p), n);
    if (r != 0) {
      printError("qx_mp4_proc_callback p_mp4_ctx:%p handle:%d error\n", static_cast<void*>(this), fd_);
      return -1;
    }
    pos_ += n;
    return 0;
  }
  if (fd_ < 0) {
    printError("invalid fd :%d\n", fd_);
    return -1;
  }
  if (n == 0) return 0;
  if (queue_.size() >= size_t(IOV_MAX) && flushQueue() != 0) return -1;
  queue_.push_back({const_cast<void*>(p), n});
  queued_ += n;
  pos_ += n;
  // Small samples are gathered into large writes; a fragment is always
  // complete in the file before it is flushed to storage.
  return queued_ >= kQueueBytes ? flushQueue() : 0;
}

int Mp4Writer::flushQueue() {
  size_t i = 0;
  while (i < queue_.size()) {
    int count = int(std::min(queue_.size() - i, size_t(IOV_MAX)));
    ssize_t w = ::writev(fd_, &queue_[i], count);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      printError("qx_mp4_fragment_write p_mp4_ctx:%p handle:%d do write len:%d error\n", static_cast<void*>(this), fd_,
                 int(queued_));
      queue_.clear();
      queued_ = 0;
      return -1;
    }
    size_t left = size_t(w);
    while (left > 0) {
      iovec& v = queue_[i];
      if (left >= v.iov_len) {
        left -= v.iov_len;
        ++i;
      } else {
        v.iov_base = static_cast<uint8_t*>(v.iov_base) + left;
        v.iov_len -= left;
        left = 0;
      }
    }
  }
  queue_.clear();
  queued_ = 0;
  return 0;
}

int Mp4Writer::toCallback(const uint8_t* p, size_t n) {
  while (n > 0) {
    // A zero length or no buffer could never take a byte.
    if (callback_ == nullptr || block_.buffer == nullptr || block_.length == 0) return -1;
    uint32_t chunk = uint32_t(std::min<size_t>(n, block_.length));
    std::memcpy(block_.buffer, p, chunk);
    block_.length = chunk;
    int r = callback_(&block_);
    if (r != 0) return r;
    p += chunk;
    n -= chunk;
  }
  return 0;
}

// Output broke: refuse everything from now on and cut the file back to its
// last complete fragment, so what was written stays readable.
void Mp4Writer::fail() {
  if (failed_) return;
  failed_ = true;
  queue_.clear();
  queued_ = 0;
  if (!callbackMode() && fd_ >= 0) {
    if (ftruncate(fd_, off_t(committed_)) == 0) pos_ = committed_;
    fdatasync(fd_);
  }
}

}  // namespace qx::mp4
