/*
 * Cuts live stream bytes into frames by way of two rings. assembleFrame writes into the assembly
 * ring and calls parse, which finds tags, discards junk and copies each wanted payload with a
 * MEDIA_HEADER to the frame ring; the two read methods take it from there and fillFrame translates
 * the header. A reader holds readMutex_ and the feeding side assemblyMutex_; code that needs both
 * takes readMutex_ first. Bytes are kept only after start, and while resync_ is set everything
 * before the next key frame is dropped, audio included.
 */
#include "Stream/QalvexLiveStreamDelegate.h"

#include <algorithm>

#include "SurveillanceSDK.h"
#include "Stream/StreamFormat.h"
#include "log/QxLog.h"
#include "media/MediaFrame.h"

namespace {
constexpr const char* kModule = "LiveStream";
constexpr uint32_t kSearchPositions = 32;
}  // namespace

// Gives 320 KiB for kind 1, 512 KiB for kind 4 and 3 MiB for the rest. A frame with its tag and
// extra bytes has to be smaller than this.
uint32_t QalvexLiveStreamDelegate::bufferSizeForKind(uint32_t kind) {
  switch (kind) {
    case 1: return 327680;
    case 4: return 524288;
    default: return 3145728;
  }
}

std::unique_ptr<QalvexLiveStreamDelegate> QalvexLiveStreamDelegate::create() {
  // The constructor is private, so std::make_unique could not reach it.
  return std::unique_ptr<QalvexLiveStreamDelegate>(new QalvexLiveStreamDelegate());
}

QalvexLiveStreamDelegate::~QalvexLiveStreamDelegate() {
  // A blocked reader holds readMutex_, so it must be released before the lock below or the
  // destructor would wait on it.
  if (media_) media_->enableReading(false);
  oscl::ScopedLock r(&readMutex_);
  oscl::ScopedLock a(&assemblyMutex_);
  media_.reset();
  assemble_.reset();
}

void QalvexLiveStreamDelegate::setStreamInfo(int version, int width, int height) {
  // A description without its digits gives a negative number: the version is unknown.
  version_.store(version > 0 ? uint32_t(version) : 0);
  if (width > 0) width_.store(uint32_t(width));
  if (height > 0) height_.store(uint32_t(height));
}

bool QalvexLiveStreamDelegate::started() const {
  // The lock needs a non-const mutex, and assemblyMutex_ is not mutable.
  auto* self = const_cast<QalvexLiveStreamDelegate*>(this);
  oscl::ScopedLock a(&self->assemblyMutex_);
  return media_ != nullptr && assemble_ != nullptr;
}

int QalvexLiveStreamDelegate::start(uint32_t kind) {
  // With rings in place a blocked reader may hold readMutex_, so a restart must get by without it;
  // this first look uses assemblyMutex_ alone. Existing rings keep their size whatever kind says,
  // until stop frees them.
  bool haveRings;
  {
    oscl::ScopedLock a(&assemblyMutex_);
    haveRings = media_ && assemble_;
  }
  if (!haveRings) {
    // No ring, so no reader can be waiting inside one while we hold the read mutex.
    oscl::ScopedLock r(&readMutex_);
    oscl::ScopedLock a(&assemblyMutex_);
    const uint32_t size = bufferSizeForKind(kind);
    if (!assemble_) {
      assemble_ = AssembleBuffer::getAssembleBuffer(size);
      if (!assemble_) {
        QX_LOG_FAIL(kModule);
        return -1;
      }
      assembleSize_ = size;
    }
    if (!media_) {
      media_ = MediaBuffer::getMediaBuffer(size);
      if (!media_) {
        // Both rings or neither: a failed start leaves no half-built pair behind.
        assemble_.reset();
        assembleSize_ = 0;
        QX_LOG_FAIL(kModule);
        return -1;
      }
      mediaSize_ = size;
    }
  }
  oscl::ScopedLock a(&assemblyMutex_);
  media_->reset();
  media_->enableWriting(true);
  media_->enableReading(true);
  resync_ = true;
  notStartedLogged_ = false;
  dropped_.store(0);
  return 0;
}

int QalvexLiveStreamDelegate::stop() {
  MediaBuffer* media = nullptr;
  {
    oscl::ScopedLock a(&assemblyMutex_);
    media = media_.get();
  }
  if (media == nullptr) return -1;
  // Only this caller's thread destroys the rings, so the pointer stays valid here.
  media->enableReading(false);
  media->enableWriting(false);
  // Reading was disabled first so that a blocked reader gives up readMutex_. Holding both mutexes
  // then keeps readers and assembleFrame out while the rings are freed.
  oscl::ScopedLock r(&readMutex_);
  oscl::ScopedLock a(&assemblyMutex_);
  media_.reset();
  assemble_.reset();
  mediaSize_ = assembleSize_ = 0;
  return 0;
}

void QalvexLiveStreamDelegate::flush() {
  oscl::ScopedLock a(&assemblyMutex_);
  if (!media_ || !assemble_) return;
  assemble_->clear();
  // Switching reading off and on releases a reader blocked in the ring. readMutex_ is not taken,
  // because that very reader holds it.
  media_->enableWriting(false);
  media_->enableReading(false);
  media_->reset();
  media_->enableWriting(true);
  media_->enableReading(true);
  resync_ = true;
}

void QalvexLiveStreamDelegate::resetState() {
  // Destroys the rings rather than forgetting them, so nothing leaks.
  stop();
  version_.store(0);
  width_.store(0);
  height_.store(0);
  // Taken only after stop, which locks this mutex itself. parse writes the sound fields under it;
  // version and size are atomics because fillFrame reads them without it.
  oscl::ScopedLock a(&assemblyMutex_);
  hasAAC_ = 0;
  sampleRateIndex_ = aacProfile_ = 0xFFFFFFFFu;
}

void QalvexLiveStreamDelegate::assembleFrame(const uint8_t* data, size_t length, int frameRate) {
  oscl::ScopedLock a(&assemblyMutex_);
  // The receive thread asks for the retained bytes and feeds them on before
  // it brings the next message here, so the copy is no longer in use.
  if (!retained_.empty()) std::vector<uint8_t>().swap(retained_);
  if (data == nullptr || length == 0) return;
  if (!media_ || !assemble_) {
    if (!notStartedLogged_) {
      qx::log(kModule, __func__, "%zu stream bytes for a stream that is not started, dropped", length);
      notStartedLogged_ = true;
    }
    dropped_.fetch_add(1);
    return;
  }
  // Limits the rate to one byte: 300 becomes 255 and -1 becomes 0.
  const uint8_t fps = uint8_t(std::clamp(frameRate, 0, 255));
  size_t pos = 0;
  while (pos < length) {
    // Each turn writes what fits and parses at once, so room freed by finished frames serves the
    // rest of a long message.
    const uint32_t free = assemble_->freeSpace();
    const uint32_t n = uint32_t(std::min<size_t>(free, length - pos));
    // pos is below length here, so n is 0 only when the ring has no room; going on would loop
    // without progress.
    if (n == 0) return;
    if (n == free) {
      // Filling the ring exactly empties it: a frame larger than the ring goes this way.
      qx::log(kModule, __func__, "frame data larger than the %u-byte assembly ring, %u bytes dropped",
              assemble_->size(), assemble_->look().used + n);
      // Part of a frame is lost with the ring's contents, so what follows has to wait for a key
      // frame.
      resync_ = true;
      dropped_.fetch_add(1);
    }
    assemble_->write(data + pos, n);
    pos += n;
    parse(fps);
  }
}

// Runs with assemblyMutex_ held by assembleFrame. Each round handles the front of the ring; when a
// tag or frame is incomplete it returns and leaves the bytes there, and the next call starts from
// them again.
void QalvexLiveStreamDelegate::parse(uint8_t frameRate) {
  AssembleBuffer& ring = *assemble_;
  for (;;) {
    uint32_t used = ring.look().used;
    if (used < qxstream::kTagProbeSize) return;
    // Counts only places where a whole probe fits, 32 at most: 20 bytes held give 13 places, 500
    // give 32.
    const uint32_t positions = std::min(used - (qxstream::kTagProbeSize - 1), kSearchPositions);
    uint32_t at = 0, headerSize = 0;
    for (; at < positions; ++at) {
      uint8_t probe[qxstream::kTagProbeSize];
      ring.peek(at, probe, sizeof probe);
      headerSize = qxstream::tagAt(probe);
      if (headerSize) break;
    }
    if (headerSize == 0) {
      // Fewer than 32 places means the search reached the end of the data. Of 20 bytes, 13 go and
      // 7 stay.
      if (positions < kSearchPositions) {
        // The last bytes may begin a tag still on its way: keep them.
        qx::log(kModule, "assembleFrame", "%u bytes before a frame tag skipped", positions);
        ring.jump(positions);
        dropped_.fetch_add(1);
        return;
      }
      qx::log(kModule, "assembleFrame", "no frame tag in %u bytes, discarded", used);
      ring.jump(used);
      // A tag farther in than the places tried goes with the rest, hence the wait for a key frame.
      resync_ = true;
      dropped_.fetch_add(1);
      return;
    }
    if (at > 0) {
      qx::log(kModule, "assembleFrame", "%u bytes before a frame tag skipped", at);
      ring.jump(at);
      used -= at;
      dropped_.fetch_add(1);
    }
    if (used < headerSize) return;
    uint8_t header[qxstream::kVideoTagSize];
    ring.peek(0, header, headerSize);
    const qxstream::StreamTag tag = qxstream::parseTag(header, headerSize);
    // In 64 bits: device lengths near 2^32 must not wrap the "all held" sum.
    const uint64_t total = uint64_t(tag.headerSize) + tag.extraLength + tag.payloadLength;
    // Size of the record in the frame ring, which must agree with mh.tail below: a payload of 1005
    // has a tail of 5 and takes 40 + 1005 + 5 = 1050 bytes.
    const uint64_t stored = uint64_t(kMediaHeaderSize) + tag.payloadLength + (tag.payloadLength & 7);
    // total may not even equal the ring size, since filling the ring exactly empties it.
    if (total >= ring.size() || stored > mediaSize_) {
      qx::log(kModule, "assembleFrame", "frame of %u payload and %u extra bytes larger than the %u-byte buffer, dropped",
              tag.payloadLength, tag.extraLength, ring.size());
      // Only the tag is skipped, because its lengths cannot be relied on; the search goes on in
      // the bytes behind it.
      ring.jump(tag.headerSize);
      resync_ = true;
      dropped_.fetch_add(1);
      continue;
    }
    if (used < total) return;
    if (tag.kind == kMediaKeyVideo) {
      if (tag.extraLength >= qxstream::kKeyExtraSize) {
        uint8_t extra[qxstream::kKeyExtraSize];
        ring.peek(tag.headerSize, extra, sizeof extra);
        // A key frame's own size replaces the one from setStreamInfo: code 6 in extra[4] gives
        // 1280 by 720.
        const qxstream::FrameSize fs = qxstream::resolutionSize(extra[4], extra[5]);
        width_.store(fs.width);
        height_.store(fs.height);
        qxstream::AacInfo aac = qxstream::kNoAac;
        if (version_.load() >= qxstream::kAudioByteVersion) aac = qxstream::aacFromAudioByte(extra[6]);
        hasAAC_ = aac.hasAAC;
        sampleRateIndex_ = aac.sampleRateIndex;
        aacProfile_ = aac.profile;
      } else {
        // Without enough extra bytes the sound is unknown, but the earlier width and height stay.
        hasAAC_ = 0;
        sampleRateIndex_ = aacProfile_ = 0xFFFFFFFFu;
      }
    }
    ring.jump(tag.headerSize + tag.extraLength);
    // The key frame's description was stored above in either case. Frames skipped here are not
    // counted in dropped_.
    if (tag.kind != kMediaKeyVideo && resync_) {
      ring.jump(tag.payloadLength);
      continue;
    }
    const AssembleBuffer::View v = ring.look();
    LoopBufferData pieces{};
    pieces.first = v.first;
    // The payload now starts at the ring's front and may wrap: with 1000 bytes, 600 of them before
    // the ring's end, the pieces are 600 and 400.
    pieces.firstLength = std::min(v.firstLength, tag.payloadLength);
    if (pieces.firstLength < tag.payloadLength) {
      pieces.second = v.second;
      pieces.secondLength = tag.payloadLength - pieces.firstLength;
    }
    MEDIA_HEADER mh{};
    mh.kind = tag.kind;
    mh.length = tag.payloadLength;
    mh.tail = tag.payloadLength & 7;
    mh.timestamp = tag.timestamp;
    mh.frameRate = frameRate;
    mh.hasAAC = hasAAC_;
    mh.sampleRateIndex = sampleRateIndex_;
    mh.aacProfile = aacProfile_;
    if (tag.payloadLength > 0) media_->write(&pieces, &mh);
    if (tag.kind == kMediaKeyVideo) resync_ = false;
    // The pieces point into this ring, so the payload is released only after the frame ring's
    // write has used them.
    ring.jump(tag.payloadLength);
  }
}

// A non-zero rc is handed back with the frame's fields untouched.
int QalvexLiveStreamDelegate::fillFrame(MEDIA_FRAME* frame, const MEDIA_HEADER& h, int rc) {
  if (rc != 0) return rc;
  uint64_t type;
  switch (h.kind) {
    case kMediaKeyVideo: type = MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY | MEDIA_FRAME_LIVE; break;
    case kMediaVideo: type = MEDIA_FRAME_VIDEO | MEDIA_FRAME_LIVE; break;
    case kMediaAudio: type = MEDIA_FRAME_AUDIO; break;
    case kMediaAAC: type = MEDIA_FRAME_AAC; break;
    case kMediaEnd: type = MEDIA_FRAME_END; break;
    case kMediaUnused: type = MEDIA_FRAME_UNUSED_KIND; break;
    default: return -1;
  }
  frame->version = version_.load();
  frame->type = type;
  // The tail counts as data: a payload of 1005 with a tail of 5 is reported as 1010.
  frame->length = uint64_t(h.length) + h.tail;
  frame->timestamp = h.timestamp;
  frame->frameRate = h.frameRate;
  // Version and size are the newest the delegate knows, while rate and sound come from the header
  // stored with this frame.
  frame->width = width_.load();
  frame->height = height_.load();
  frame->hasAAC = h.hasAAC;
  frame->aacSampleRateIndex = h.sampleRateIndex;
  frame->aacProfile = h.aacProfile;
  return 0;
}

int QalvexLiveStreamDelegate::readMediaFrame(MEDIA_FRAME* frame) {
  if (frame == nullptr || frame->data == nullptr || frame->capacity == nullptr) return -1;
  oscl::ScopedLock r(&readMutex_);
  if (!media_) return -1;
  MEDIA_HEADER h{};
  // h is bound by reference, so the read in the last argument has filled it before fillFrame's
  // body runs, whatever order the arguments are evaluated in.
  return fillFrame(frame, h, media_->read(frame->data, frame->capacity, &h));
}

int QalvexLiveStreamDelegate::tryReadMediaFrame(MEDIA_FRAME* frame) {
  if (frame == nullptr || frame->data == nullptr || frame->capacity == nullptr) return -1;
  oscl::ScopedLock r(&readMutex_);
  if (!media_) return -1;
  MEDIA_HEADER h{};
  return fillFrame(frame, h, media_->tryRead(frame->data, frame->capacity, &h));
}

int QalvexLiveStreamDelegate::retainedBytes(const uint8_t** first, size_t* firstLength, const uint8_t** second,
                                            size_t* secondLength) {
  if (first == nullptr || firstLength == nullptr || second == nullptr || secondLength == nullptr) return 0;
  *first = *second = nullptr;
  *firstLength = *secondLength = 0;
  oscl::ScopedLock a(&assemblyMutex_);
  if (!assemble_) return 0;
  // The caller feeds these bytes to another delegate after we unlock, while a
  // stop on the caller's thread may free the ring: hand out a copy we own.
  const uint8_t* d = assemble_->data();
  const uint32_t w = assemble_->writePosition();
  retained_.clear();
  // Once the ring has filled, the oldest byte lies at the write position: with w = 100 in a ring
  // of 1000, bytes 100 to 999 come first, then 0 to 99. Before that the data simply runs from 0 to
  // w.
  if (assemble_->filled() >= assemble_->size()) {
    retained_.insert(retained_.end(), d + w, d + assemble_->size());
    retained_.insert(retained_.end(), d, d + w);
  } else {
    retained_.insert(retained_.end(), d, d + w);
  }
  if (retained_.empty()) return 0;
  *first = retained_.data();
  *firstLength = retained_.size();
  return 1;
}
