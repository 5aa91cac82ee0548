// What a qx_mp4_handle points at.
#pragma once

#include <memory>

#include "Mp4Reader.h"
#include "Mp4Writer.h"
#include "qx_mp4.h"

// After a successful open exactly one of writer and reader is set. Destroying the context does not
// close fd.
struct qx_mp4_ctx {
  int fd = -1;
  uint32_t flags = 0;
  qx_mp4_info info{};
  std::unique_ptr<qx::mp4::Mp4Writer> writer;
  std::unique_ptr<qx::mp4::Mp4Reader> reader;
};

// Stops the build if the public structs change layout.
static_assert(sizeof(qx_mp4_info) == 172);
static_assert(offsetof(qx_mp4_info, mode) == 128);
static_assert(offsetof(qx_mp4_info, channels) == 168);
static_assert(sizeof(qx_mp4_callback_block) == 24);
static_assert(offsetof(qx_mp4_callback_block, length) == 8);
