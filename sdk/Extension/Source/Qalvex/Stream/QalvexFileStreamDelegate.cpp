/*
 * Spools stream bytes into a file and reads whole frames back from it by position.
 * streamWriteFrame appends, flushes, advances written_ and wakes sleepers; streamReadFrame sleeps
 * in waitFor until enough bytes exist, looks for a tag, copies the payload out and moves readPos_
 * past the frame. Each time the file is made anew epoch_ rises, so a read that slept across the
 * change drops its old offsets. open has to come first, because start only lifts a stop and
 * creates no file.
 */
#include "Stream/QalvexFileStreamDelegate.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "SurveillanceSDK.h"
#include "Stream/StreamFormat.h"
#include "log/QxLog.h"
#include "media/MediaFrame.h"

namespace {

constexpr const char* kModule = "QalvexDeviceDelegate";

// Reads n bytes at pos of the file; the file is opened for every read so the
// writer's appends and this reader's position stay independent.
size_t readAt(const std::string& path, int64_t pos, uint8_t* dst, size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // The byte count is the only sign of failure: 0 for a file that cannot be opened or sought, a
  // short count near its end. Callers compare it with what they need.
  if (f == nullptr) return 0;
  size_t got = 0;
  if (fseeko(f, off_t(pos), SEEK_SET) == 0) got = std::fread(dst, 1, n, f);
  std::fclose(f);
  return got;
}

}  // namespace

QalvexFileStreamDelegate::QalvexFileStreamDelegate() = default;

QalvexFileStreamDelegate::~QalvexFileStreamDelegate() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bufferStream_ != nullptr) std::fclose(bufferStream_);
  bufferStream_ = nullptr;
}

int QalvexFileStreamDelegate::open(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  if (bufferStream_ != nullptr) std::fclose(bufferStream_);
  path_ = path;
  ::unlink(path);
  bufferStream_ = std::fopen(path, "wb");
  // Raised under the same lock that zeroes the positions, so a read asleep in waitFor cannot apply
  // offsets of the old file to the new one.
  ++epoch_;
  written_ = readPos_ = 0;
  complete_ = false;
  version_ = 1001;
  width_ = height_ = 0;
  frameRate_ = 0;
  aac_ = qxstream::kNoAac;
  if (bufferStream_ == nullptr) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) cannot create the stream file", __func__, __LINE__);
    running_ = false;
    return -1;
  }
  // Allocated once per open rather than per read. streamReadFrame also takes a null search_ as
  // closed and answers with the end frame.
  search_.reset(new (std::nothrow) uint8_t[kSearchSize]);
  if (!search_) {
    std::fclose(bufferStream_);
    bufferStream_ = nullptr;
    return E_QX_ERR_NO_MEMORY;
  }
  running_ = true;
  changed_.notify_all();
  return 0;
}

void QalvexFileStreamDelegate::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  search_.reset();
  if (bufferStream_ != nullptr) std::fclose(bufferStream_);
  bufferStream_ = nullptr;
  running_ = false;
  changed_.notify_all();
}

int QalvexFileStreamDelegate::streamWriteFrame(const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) return -1;
  if (bufferStream_ == nullptr) {
    qx::log(kModule, __func__, "Func(QalvexFileStreamDelegate::streamWriteFrame) _bufferStream is null!!");
    return -1;
  }
  if (length == 0) return 0;
  if (data == nullptr) return -1;
  const size_t wrote = std::fwrite(data, 1, length, bufferStream_);
  // readAt uses its own file handle and sees only bytes that have left this one's stdio buffer, so
  // the flush must come before readers are woken.
  const bool flushed = std::fflush(bufferStream_) == 0;
  // Counts what fwrite took, not what was asked: 60 bytes taken of 100 move written_ by 60, and
  // the call returns -1.
  written_ += int64_t(wrote);
  changed_.notify_all();
  return wrote == length && flushed ? 0 : -1;
}

void QalvexFileStreamDelegate::setStreamInfo(int version, int width, int height, int frameRate) {
  std::lock_guard<std::mutex> lock(mutex_);
  version_ = uint32_t(version);
  frameRate_ = uint8_t(frameRate);
  // A zero leaves the earlier size in place, while version and frame rate are overwritten by every
  // call.
  if (width != 0) width_ = uint32_t(width);
  if (height != 0) height_ = uint32_t(height);
}

int QalvexFileStreamDelegate::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;
  return 0;
}

int QalvexFileStreamDelegate::onStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  qx::log(kModule, __func__, "onStop >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> readStreamPos(%ld) curStreamLength(%ld)",
          long(readPos_), long(written_));
  // Only the read position goes back; the file and written_ stay, so after start the frames are
  // read again from the beginning.
  readPos_ = 0;
  running_ = false;
  changed_.notify_all();
  return 0;
}

void QalvexFileStreamDelegate::onClean() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bufferStream_ == nullptr) return;
  std::fclose(bufferStream_);
  bufferStream_ = std::fopen(path_.c_str(), "wb");
  ++epoch_;
  if (bufferStream_ == nullptr) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) cannot empty the stream file", __func__, __LINE__);
    return;
  }
  qx::log(kModule, __func__, ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> clean>> readStreamPos(%ld) curStreamLength(%ld)",
          long(readPos_), long(written_));
  // Mode "wb" has cut the file to zero length, so both positions return to 0 before the lock is
  // released. complete_ is cleared because new data may follow.
  readPos_ = written_ = 0;
  complete_ = false;
  changed_.notify_all();
}

// Wakes reads that wait for bytes which cannot come. Frames already whole in the file are still
// delivered, as waitFor checks the length before it gives up.
void QalvexFileStreamDelegate::endOfData() {
  std::lock_guard<std::mutex> lock(mutex_);
  complete_ = true;
  changed_.notify_all();
}

int64_t QalvexFileStreamDelegate::writtenLength() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

int64_t QalvexFileStreamDelegate::readPosition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readPos_;
}

int QalvexFileStreamDelegate::waitingReads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waitingReads_;
}

// The mutex is free only during the sleep, so the state is judged afresh afterwards, in a fixed
// order: stop, then new epoch, then enough bytes. With written_ 100, at 90 and complete_ set, n =
// 8 is Ready but n = 24 is End.
QalvexFileStreamDelegate::Wait QalvexFileStreamDelegate::waitFor(std::unique_lock<std::mutex>& lock, int64_t at,
                                                                  int64_t n, uint64_t epoch) {
  const auto over = [&] { return !running_ || epoch_ != epoch || complete_ || written_ - at >= n; };
  if (!over()) {
    ++waitingReads_;
    changed_.wait(lock, over);
    --waitingReads_;
  }
  if (!running_) return Wait::End;
  if (epoch_ != epoch) return Wait::Reset;
  if (written_ - at >= n) return Wait::Ready;
  return Wait::End;  // complete, and the bytes will never come
}

int QalvexFileStreamDelegate::endFrame(MEDIA_FRAME* frame) {
  frame->type = MEDIA_FRAME_END;
  frame->length = 0;
  frame->timestamp = 0;
  return E_QX_ERR_NO_FRAME;
}

// Waits up to three times for growing amounts: a probe, the tag, then the whole frame. readPos_
// moves only past junk, a refused tag or a delivered frame, so a read that ends for want of body
// bytes leaves the position at the tag.
int QalvexFileStreamDelegate::streamReadFrame(MEDIA_FRAME* frame) {
  if (frame == nullptr) return E_QX_ERR_INVALID_PARAM;
  std::unique_lock<std::mutex> lock(mutex_);
  // Taken once and compared in every wait, so a clean or reopen during any of them is noticed.
  const uint64_t epoch = epoch_;
  Wait w = waitFor(lock, readPos_, qxstream::kTagProbeSize, epoch);
  if (w == Wait::Reset) return E_QX_ERR_DECODE;
  if (w == Wait::End || !search_) return endFrame(frame);

  // Find the next tag among the unread bytes.
  const size_t want = size_t(std::min<int64_t>(int64_t(kSearchSize), written_ - readPos_));
  const size_t n = readAt(path_, readPos_, search_.get(), want);
  // Fewer bytes than one probe would also make the subtraction in the failure branch below wrap.
  if (n < qxstream::kTagProbeSize) return E_QX_ERR_DECODE;
  size_t at = 0;
  uint32_t headerSize = 0;
  // Stops where a full probe no longer fits: with 512 bytes and an 8-byte probe the last place
  // tried is 504.
  for (; at + qxstream::kTagProbeSize <= n; ++at) {
    headerSize = qxstream::tagAt(search_.get() + at);
    if (headerSize != 0) break;
  }
  if (headerSize == 0) {
    qx::log(kModule, __func__, ">>>>>>>>>>>>>>>>>>>>>>>>>>>> searchMediaFrame failed ......");
    // A tag may begin in the last 7 bytes searched: keep them for the next search.
    readPos_ += int64_t(n - (qxstream::kTagProbeSize - 1));
    return E_QX_ERR_DECODE;
  }
  readPos_ += int64_t(at);

  // The probe may be shorter than the tag, whose remaining bytes may not have been written yet.
  w = waitFor(lock, readPos_, headerSize, epoch);
  if (w == Wait::Reset) return E_QX_ERR_DECODE;
  if (w == Wait::End) return endFrame(frame);
  uint8_t header[qxstream::kVideoTagSize];
  if (readAt(path_, readPos_, header, headerSize) != headerSize) return endFrame(frame);
  const qxstream::StreamTag tag = qxstream::parseTag(header, headerSize);
  // Checked before the wait for the body, since a false length near 2^32 would leave the read
  // asleep for bytes that may never arrive.
  if (tag.payloadLength > kMaxFrameLength) {
    // Not a frame a device sends: step over the false tag and search on.
    qx::log(kModule, __func__, "Func(%s) Line(%d) frame length %u refused", __func__, __LINE__, tag.payloadLength);
    readPos_ += 1;
    return E_QX_ERR_DECODE;
  }
  // Extra bytes lie between tag and payload: 16 extra and 1000 payload bytes give a body of 1016.
  const int64_t body = int64_t(tag.extraLength) + tag.payloadLength;
  w = waitFor(lock, readPos_, headerSize + body, epoch);
  if (w == Wait::Reset) return E_QX_ERR_DECODE;
  if (w == Wait::End) return endFrame(frame);

  if (frame->data == nullptr || frame->capacity == nullptr) return E_QX_ERR_INVALID_PARAM;
  // The caller's buffer must be null or come from malloc, as it is freed and replaced when too
  // small. A capacity of 1000 with a 1500-byte payload gives a new 1500-byte block; a large enough
  // buffer is kept. An empty payload still gets one byte, so the pointer is not null.
  if (*frame->capacity < tag.payloadLength || *frame->data == nullptr) {
    std::free(*frame->data);
    *frame->data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(tag.payloadLength, 1)));
    *frame->capacity = *frame->data ? std::max<uint64_t>(tag.payloadLength, 1) : 0;
    if (*frame->data == nullptr) return endFrame(frame);
  }
  if (tag.payloadLength > 0 &&
      readAt(path_, readPos_ + headerSize + tag.extraLength, *frame->data, tag.payloadLength) != tag.payloadLength)
    return endFrame(frame);

  const bool video = headerSize == qxstream::kVideoTagSize;
  if (video && header[1] == '0') {
    // A key frame's extra bytes say whether the recording holds AAC, so a
    // download keeps its sound.
    aac_ = qxstream::kNoAac;
    uint8_t extra[qxstream::kKeyExtraSize];
    // Failing any of these conditions leaves the recording marked as having no AAC until a later
    // key frame says otherwise.
    if (version_ >= qxstream::kAudioByteVersion && tag.extraLength >= sizeof extra &&
        readAt(path_, readPos_ + headerSize, extra, sizeof extra) == sizeof extra) {
      aac_ = qxstream::aacFromAudioByte(extra[6]);
    }
  }
  if (video) {
    frame->type = header[1] == '0' ? (MEDIA_FRAME_VIDEO | MEDIA_FRAME_KEY) : MEDIA_FRAME_VIDEO;
    frame->timestamp = tag.timestamp;
    // Rate and size come from setStreamInfo, not from the frame's own bytes. Audio frames leave
    // these four fields untouched.
    frame->version = version_;
    frame->frameRate = frameRate_;
    frame->width = width_;
    frame->height = height_;
  } else {
    frame->type = header[1] == '5' ? MEDIA_FRAME_AAC : MEDIA_FRAME_AUDIO;
    frame->timestamp = 0;
  }
  frame->hasAAC = aac_.hasAAC;
  frame->aacSampleRateIndex = aac_.sampleRateIndex;
  frame->aacProfile = aac_.profile;
  frame->length = tag.payloadLength;
  readPos_ += headerSize + body;
  return 0;
}
