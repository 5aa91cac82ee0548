/* MP4 file library: writes fragmented MP4 files from H.264 access units
 * (annex-B) and raw AAC frames, and reads MP4 files back frame by frame.
 * No threads, no locks: one handle is used by one thread at a time; distinct
 * handles are independent. Calls return 0 (or a length) on success and a
 * negative value on failure. */
#ifndef QX_MP4_H
#define QX_MP4_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Open modes (low 16 bits of the flags) and the slice-splitting bit. */
enum {
  QX_FLAG_RD = 1,      /* read a file: read, seek and get-info */
  QX_FLAG_WR = 2,      /* write a file, keeping the caller's frame buffers until their fragment is out */
  QX_FLAG_RD_INFO = 4, /* read headers only: get-info */
  QX_FLAG_WR_COPY = 8, /* write a file, copying every frame kept */
  QX_FLAG_WR_BUF = 10, /* write through the output callback, keeping the caller's buffers */
  QX_FLAG_SPLIT_SLICES = 0x10000
};

/* Frame types of write and read. */
enum {
  QX_MP4_FRAME_KEY = 0,   /* write: an access unit; read: key frame with SPS and PPS in front */
  QX_MP4_FRAME_VIDEO = 1, /* an H.264 access unit in annex-B form */
  QX_MP4_FRAME_AUDIO = 2  /* write: raw AAC frame; read: AAC frame with a 7-byte ADTS header */
};

/* Read results besides a frame length. */
enum { QX_MP4_READ_END = 0, QX_MP4_ERROR = -1, QX_MP4_BUFFER_TOO_SMALL = -3 };

typedef struct qx_mp4_info {
  char path[128]; /* zero-padded copy of the path given to open (may be cut) */
  uint32_t mode;  /* flags & 0xFFFF */
  uint32_t split; /* 1 when a flag bit above the low 16 was set */
  uint32_t width;
  uint32_t height;
  uint32_t frame_rate;
  uint32_t first_timestamp; /* ms */
  uint32_t duration;        /* ms */
  uint32_t has_audio;
  uint32_t aac_profile;              /* audio object type minus 1 */
  uint32_t sampling_frequency_index; /* 0-12 */
  uint32_t channels;
} qx_mp4_info;

typedef struct qx_mp4_ctx* qx_mp4_handle;

/* Output callback of QX_FLAG_WR_BUF. It gets the handle's argument block:
 * the chunk's address, its length (which also bounds the next chunk, so a
 * callback resets it to its buffer's size), and 12 bytes of its own. A
 * non-zero result stops output. */
typedef struct qx_mp4_callback_block {
  uint8_t* buffer;
  uint32_t length;
  uint8_t user[12];
} qx_mp4_callback_block;
typedef int (*qx_mp4_callback)(qx_mp4_callback_block* block);

/* Opens a file for writing (modes 2, 8), a callback writer (mode 10) or a
 * file for reading (modes 1, 4). Written files are created 0644 before the
 * umask and truncated. Null on failure. */
qx_mp4_handle qx_mp4_open(const char* path, uint32_t width, uint32_t height, uint32_t frameRate, uint32_t aacProfile,
                          uint32_t samplingFrequencyIndex, uint32_t channels, uint32_t flags, uint32_t hasAudio);

/* One access unit (types 0, 1) or one raw AAC frame (type 2) with its time in
 * ms (above 0). 0, or -1 for a refused frame or when the output failed; after
 * an output failure every later write fails and the file keeps every
 * fragment completed before it. */
int qx_mp4_write(qx_mp4_handle handle, int frameType, const uint8_t* data, int size, uint32_t timestamp);

/* Puts out what is still collected and frees the handle. 0, or -1 when
 * writing failed at any point (the file then keeps its complete fragments). */
int qx_mp4_close(qx_mp4_handle handle);

/* Mode 10 only; the 24-byte block is copied into the handle. */
int qx_mp4_set_callback(qx_mp4_handle handle, qx_mp4_callback callback, const qx_mp4_callback_block* block);

/* Readers: seek to the first key frame at or after timeMs; the time, or -1. */
int qx_mp4_seek_ms(qx_mp4_handle handle, uint32_t timeMs);

/* Readers: next frame in time order. Its length, 0 at the end, -3 when the
 * buffer is too small (nothing consumed), -1 on error. */
int qx_mp4_read(qx_mp4_handle handle, int* frameType, uint8_t* buffer, int bufferSize, uint32_t* timestampMs);

int qx_mp4_get_info(qx_mp4_handle handle, qx_mp4_info* info);

/* Version byte of mvhd and tkhd in files written from now on (0 or 1). */
void qx_mp4_set_box_version(int version);
int qx_mp4_get_box_version(void);

#ifdef __cplusplus
}
#endif

#endif
