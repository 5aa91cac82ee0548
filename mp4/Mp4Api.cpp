/*
 * Exposes the muxer and demuxer as C functions around a heap-allocated context that holds either a
 * writer or a reader. Opening picks the side from the low 16 bits of the flags, and the write,
 * read, seek and callback functions test the same bits before they pass the work on. Media bytes
 * never stay in this layer; it checks arguments, logs refusals and turns results into return
 * codes. A handle from a successful open must go to qx_mp4_close, which finishes the output,
 * closes the descriptor and frees the context.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "Mp4Aac.h"
#include "Mp4Context.h"
#include "Mp4Layout.h"
#include "Mp4Log.h"
#include "qx_mp4.h"

using qx::mp4::printError;

namespace {

// Exclusive limit: 2097151 bytes is the largest frame qx_mp4_write accepts.
constexpr int kMaxFrameSize = 0x200000;

// Expects the mode already masked with 0xFFFF; with the split bits still set, no comparison would
// match.
bool isWriteMode(uint32_t mode) { return mode == QX_FLAG_WR || mode == QX_FLAG_WR_COPY || mode == QX_FLAG_WR_BUF; }

}  // namespace

extern "C" {

// Returns a context the caller then owns, or null after logging. The unique_ptr frees the context
// on failure, but fd is a plain int, so a path that fails after a successful open must close it by
// hand.
qx_mp4_handle qx_mp4_open(const char* path, uint32_t width, uint32_t height, uint32_t frameRate, uint32_t aacProfile,
                          uint32_t samplingFrequencyIndex, uint32_t channels, uint32_t flags, uint32_t hasAudio) {
  // The low half selects the mode and the high half only switches splitting: flags of 0x10000 plus
  // a mode give split = 1.
  uint32_t mode = flags & 0xFFFF;
  if (mode != QX_FLAG_RD && mode != QX_FLAG_RD_INFO && !isWriteMode(mode)) {
    printError("error flag:%d\n", int(flags));
    return nullptr;
  }
  std::unique_ptr<qx_mp4_ctx> ctx(new (std::nothrow) qx_mp4_ctx);
  if (!ctx) {
    printError("p_mp4_ctx error :%p\n", static_cast<void*>(nullptr));
    return nullptr;
  }
  // Only the buffer mode may come without a path, since it opens no file and leaves fd at -1.
  if (path == nullptr && mode != QX_FLAG_WR_BUF) {
    printError("open :%s for %s error\n", "(null)", isWriteMode(mode) ? "write" : "read");
    return nullptr;
  }
  ctx->flags = flags;
  // At most size - 1 bytes are copied into a zeroed struct, so a cut path still ends in a zero
  // byte.
  if (path) std::strncpy(ctx->info.path, path, sizeof ctx->info.path - 1);
  ctx->info.mode = mode;
  ctx->info.split = (flags >> 16) ? 1 : 0;

  if (isWriteMode(mode)) {
    // Must come before the open below, which truncates: bad audio parameters then leave an
    // existing file untouched. Without audio the three values are not checked.
    if (hasAudio && (qx::mp4::aacSamplingRate(samplingFrequencyIndex) < 0 || aacProfile > 30 || channels > 15)) {
      printError("invalid audio param profile:%u index:%u channels:%u\n", aacProfile, samplingFrequencyIndex, channels);
      return nullptr;
    }
    if (mode != QX_FLAG_WR_BUF) {
      // The full path is opened; only the info copy is cut. Ordinary file
      // permissions, and an old file of the same name is replaced whole.
      ctx->fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (ctx->fd < 0) {
        printError("open :%s for write error\n", path);
        return nullptr;
      }
    }
    ctx->info.width = width;
    ctx->info.height = height;
    ctx->info.frame_rate = frameRate;
    ctx->info.has_audio = hasAudio;
    ctx->info.aac_profile = aacProfile;
    ctx->info.sampling_frequency_index = samplingFrequencyIndex;
    ctx->info.channels = channels;
    qx::mp4::Mp4Writer::Config cfg;
    cfg.mode = mode;
    cfg.hasAudio = hasAudio != 0;
    cfg.aacProfile = aacProfile;
    cfg.samplingFrequencyIndex = samplingFrequencyIndex;
    cfg.channels = channels;
    // The writer receives a pointer into the context. release() hands over the same heap object
    // without moving it, so the pointer stays valid for the life of the handle.
    ctx->writer.reset(new (std::nothrow) qx::mp4::Mp4Writer(cfg, ctx->fd, &ctx->info));
    if (!ctx->writer) {
      if (ctx->fd >= 0) ::close(ctx->fd);
      printError("p_mp4_ctx error :%p\n", static_cast<void*>(nullptr));
      return nullptr;
    }
    return ctx.release();
  }

  ctx->fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (ctx->fd < 0) {
    printError("open :%s for read error\n", path);
    return nullptr;
  }
  // From here on a failure closes the descriptor with the handle.
  auto fail = [&ctx](const char* what) {
    printError("%s\n", what);
    // The reader was given this descriptor in init, so it is destroyed before the descriptor is
    // closed.
    ctx->reader.reset();
    ::close(ctx->fd);
    return nullptr;
  };
  ctx->reader.reset(new (std::nothrow) qx::mp4::Mp4Reader);
  // The second argument tells init that only the file information is wanted. The reader's other
  // calls below rely on init having succeeded.
  if (!ctx->reader || ctx->reader->init(ctx->fd, mode == QX_FLAG_RD_INFO) != 0) return fail("qx_mp4_open:qx_mp4_init");
  if (ctx->reader->info().trackCount < 1) return fail("qx_mp4_open:no track found");
  // Plain reading starts positioned at time 0; the info mode does no seek, which is why
  // first_timestamp below has two sources.
  if (mode == QX_FLAG_RD && ctx->reader->seekMs(0) != 0) return fail("qx_mp4_open:qx_mp4_seek");
  const qx::mp4::ReaderInfo& ri = ctx->reader->info();
  ctx->info.width = ri.width;
  ctx->info.height = ri.height;
  // Frames per second of the video, not the track's timescale.
  ctx->info.frame_rate = ri.frameRate;
  ctx->info.first_timestamp = mode == QX_FLAG_RD ? ctx->reader->startTimeMs() : ri.firstTimestampMs;
  ctx->info.duration = ri.durationMs;
  ctx->info.has_audio = ri.hasAudio;
  ctx->info.aac_profile = ri.aacProfile;
  ctx->info.sampling_frequency_index = ri.samplingFrequencyIndex;
  ctx->info.channels = ri.channels;
  return ctx.release();
}

// Returns 0 or -1 for video and the writer's own result for audio. The checks before the switch
// hold for both kinds of frame.
int qx_mp4_write(qx_mp4_handle handle, int frameType, const uint8_t* data, int size, uint32_t timestamp) {
  if (handle == nullptr) {
    printError("p_mp4_ctx error :%p\n", static_cast<void*>(handle));
    return -1;
  }
  uint32_t mode = handle->flags & 0xFFFF;
  if (!isWriteMode(mode) || !handle->writer) {
    printError("error flag:%d\n", int(handle->flags));
    return -1;
  }
  // The timestamp is judged as a signed number, so 0 and anything from 0x80000000 up is refused.
  // Zero and negative sizes pass this test and are caught in the cases below.
  if (data == nullptr || size >= kMaxFrameSize || int32_t(timestamp) <= 0) {
    printError("invalid param data:%p size:%d timestamp:%d\n", static_cast<const void*>(data), size,
               int32_t(timestamp));
    return -1;
  }
  switch (frameType) {
    case QX_MP4_FRAME_KEY:
    case QX_MP4_FRAME_VIDEO:
      // The size test has to come first: a negative int turned into size_t would become a huge
      // length.
      if (size < 1 || handle->writer->writeVideo(data, size_t(size), timestamp) != 0) {
        if (size < 1) printError("invalid param\n");
        printError("qx_mp4_process_nalu error\n");
        return -1;
      }
      return 0;
    case QX_MP4_FRAME_AUDIO:
      if (size < 1) {
        printError("invalid param data:%p size:%d timestamp:%d\n", static_cast<const void*>(data), size,
                   int32_t(timestamp));
        return -1;
      }
      return handle->writer->writeAudio(data, size_t(size), timestamp);
    default:
      printError("error frametype:%d\n", frameType);
      return -1;
  }
}

// Takes ownership at once, so the handle is gone after this call even when the result is -1.
int qx_mp4_close(qx_mp4_handle handle) {
  if (handle == nullptr) {
    printError("handle error :%p\n", static_cast<void*>(handle));
    return -1;
  }
  std::unique_ptr<qx_mp4_ctx> ctx(handle);
  int result = 0;
  // finish() has to run while the descriptor is still open; a failure is remembered and the
  // cleanup goes on.
  if (ctx->writer && ctx->writer->finish() != 0) result = -1;
  ctx->writer.reset();
  ctx->reader.reset();
  // A failing close counts only for the write modes, where it can be the first sign that written
  // data was lost.
  if (ctx->fd >= 0 && ::close(ctx->fd) != 0 && isWriteMode(ctx->flags & 0xFFFF)) result = -1;
  return result;
}

// Valid only for handles opened in buffer mode. The block is dereferenced when it is passed on,
// hence the null check.
int qx_mp4_set_callback(qx_mp4_handle handle, qx_mp4_callback callback, const qx_mp4_callback_block* block) {
  if (handle == nullptr) {
    printError("invalid handle :%p\n", static_cast<void*>(handle));
    return -1;
  }
  if ((handle->flags & 0xFFFF) != QX_FLAG_WR_BUF || !handle->writer) {
    printError("flag must be QX_FLAG_WR_BUF,cur flag is: %d\n", int(handle->flags));
    return -1;
  }
  if (block == nullptr) {
    printError("invalid param :%p\n", static_cast<const void*>(block));
    return -1;
  }
  handle->writer->setCallback(callback, *block);
  return 0;
}

// On success returns the requested time as it was passed in, so 0 is a success and -1 the failure
// value.
int qx_mp4_seek_ms(qx_mp4_handle handle, uint32_t timeMs) {
  if (handle == nullptr) {
    printError("handle error :%p\n", static_cast<void*>(handle));
    return -1;
  }
  // The info mode is refused here as well, not just the write modes.
  if ((handle->flags & 0xFFFF) != QX_FLAG_RD) {
    printError("did not support seek for write\n");
    return -1;
  }
  if (!handle->reader || handle->reader->seekMs(timeMs) != 0) return -1;
  return int(timeMs);
}

int qx_mp4_read(qx_mp4_handle handle, int* frameType, uint8_t* buffer, int bufferSize, uint32_t* timestampMs) {
  if (handle == nullptr || frameType == nullptr || buffer == nullptr || timestampMs == nullptr || bufferSize < 1) {
    printError("invalid param :%p\n", static_cast<void*>(handle));
    return -1;
  }
  if ((handle->flags & 0xFFFF) != QX_FLAG_RD) {
    printError("error flag:%d\n", int(handle->flags));
    return -1;
  }
  // A handle without a reader counts as having 0 tracks and fails the range test. The open
  // function itself tests only for at least one track, so the upper limit of two is enforced here.
  uint32_t tracks = handle->reader ? handle->reader->info().trackCount : 0;
  if (tracks < 1 || tracks > 2) {
    printError("invalid mp4 tracks :%u\n", tracks);
    return -1;
  }
  return handle->reader->read(frameType, buffer, bufferSize, timestampMs);
}

// Hands out a copy of the context's struct, the same one the writer was given a pointer to.
int qx_mp4_get_info(qx_mp4_handle handle, qx_mp4_info* info) {
  if (handle == nullptr || info == nullptr) {
    printError("invalid handle :%p\n", static_cast<void*>(handle));
    return -1;
  }
  *info = handle->info;
  return 0;
}

// The version belongs to the whole process, not to a handle, and values other than 1 are stored as
// 0.
void qx_mp4_set_box_version(int version) { qx::mp4::setBoxVersion(version); }
int qx_mp4_get_box_version(void) { return qx::mp4::boxVersion(); }

}  // extern "C"
