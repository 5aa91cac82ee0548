/*
 * Cuts received bytes into descriptors and builds the same kind of record in a caller's buffer.
 * Descriptors own nothing: they point into the bytes they were made from, so those must outlive
 * them. When writing, used is the only position and moves forward only after a fit check, either
 * once per record in param_buf_append or item by item in ParamListAppender, which sets it back
 * unless commit was reached.
 */
#include "Body/ParamList.h"

#include <cstring>

#include "util/ByteOrder.h"

int cgi_param_list_split(const uint8_t* records, uint32_t length, PARAM_DESC* out, int maxOut) {
  if (maxOut < 0 || maxOut > PARAM_DESC_MAX || records == nullptr || out == nullptr || length > PARAM_LIST_MAX_BYTES)
    return -1;
  // No room is an error even for an empty list, so this test comes before the one for length 0.
  if (maxOut == 0) return -1;
  if (length == 0) return 0;

  uint32_t pos = 0;
  int n = 0;
  while (pos < length) {
    if (n == maxOut) return -1;  // records left that no descriptor can take
    const uint32_t left = length - pos;
    if (left < sizeof(PARAM_TLV)) return -1;
    const uint32_t type = qx::getLE32(records + pos);
    const uint32_t len = qx::getLE32(records + pos + 4);
    // The length is a signed int on the wire; a "negative" one is as bad as a long one.
    if (len > left - sizeof(PARAM_TLV)) return -1;
    out[n].typeId = type;
    out[n].length = len;
    out[n].data = const_cast<uint8_t*>(records + pos + sizeof(PARAM_TLV));
    ++n;
    // Cannot pass length, since len was checked against what follows the head. With length 20, a
    // record of 4 bytes moves pos to 12 and an empty one to 20, which ends the loop.
    pos += uint32_t(sizeof(PARAM_TLV)) + len;
  }
  return n;
}

int cgi_param_list_find(const PARAM_DESC* list, int count, uint32_t typeId) {
  if (list == nullptr || count < 1 || count > PARAM_DESC_MAX) return -1;
  for (int i = 0; i < count; ++i)
    if (list[i].typeId == typeId) return i;
  return -1;
}

bool cgi_codec_args_ok(const PARAM_DESC* /*defaults*/, uint32_t defaultCount, const TiXmlElement* element,
                       const PARAM_DESC* out, const PARAM_BUF* buffer) {
  return defaultCount <= PARAM_DESC_MAX && element != nullptr && out != nullptr && buffer != nullptr &&
         buffer->base != nullptr && buffer->used <= buffer->capacity;
}

void cgi_codec_start_record(const PARAM_DESC* defaults, uint32_t defaultCount, uint32_t typeId, void* record,
                            size_t size) {
  if (defaults != nullptr && defaultCount <= PARAM_DESC_MAX) {
    for (uint32_t i = 0; i < defaultCount; ++i) {
      // A default of the right type but another size is passed over, so the copy never reads past
      // its end.
      if (defaults[i].typeId == typeId && defaults[i].length == size && defaults[i].data != nullptr) {
        std::memcpy(record, defaults[i].data, size);
        return;
      }
    }
  }
  std::memset(record, 0, size);
}

namespace {

// Testing used first keeps the subtraction from wrapping round to a huge free space.
bool fits(const PARAM_BUF* buffer, uint64_t bytes) {
  return buffer->used <= buffer->capacity && bytes <= buffer->capacity - buffer->used;
}

}  // namespace

int param_buf_append(PARAM_BUF* buffer, uint32_t typeId, const void* record, size_t size, PARAM_DESC* out) {
  if (buffer == nullptr || buffer->base == nullptr || out == nullptr || (record == nullptr && size > 0)) return -1;
  if (size > UINT32_MAX - sizeof(PARAM_TLV) || !fits(buffer, sizeof(PARAM_TLV) + uint64_t(size))) return -1;
  uint8_t* head = buffer->base + buffer->used;
  qx::putLE32(head, typeId);
  qx::putLE32(head + 4, uint32_t(size));
  if (size > 0) std::memcpy(head + sizeof(PARAM_TLV), record, size);
  buffer->used += sizeof(PARAM_TLV) + size;
  out->typeId = typeId;
  out->length = size;
  out->data = head + sizeof(PARAM_TLV);
  return 0;
}

// The head goes in with length 0, so a list without items is already a complete record. If it does
// not fit, ok_ stays false and later calls fail.
ParamListAppender::ParamListAppender(PARAM_BUF* buffer, uint32_t typeId) : buffer_(buffer), typeId_(typeId) {
  if (buffer_ == nullptr || buffer_->base == nullptr || !fits(buffer_, sizeof(PARAM_TLV))) return;
  start_ = buffer_->used;
  uint8_t* head = buffer_->base + start_;
  qx::putLE32(head, typeId_);
  qx::putLE32(head + 4, 0);
  buffer_->used += sizeof(PARAM_TLV);
  ok_ = true;
}

ParamListAppender::~ParamListAppender() {
  // Drops everything from start_ on, so nothing else may be appended to this buffer while the list
  // is open.
  if (ok_ && !committed_) buffer_->used = start_;
}

uint8_t* ParamListAppender::addZeroed(size_t size) {
  if (!ok_ || committed_ || size > UINT32_MAX - length_ || !fits(buffer_, size)) return nullptr;
  uint8_t* item = buffer_->base + buffer_->used;
  std::memset(item, 0, size);
  buffer_->used += size;
  length_ += uint32_t(size);
  // Keeps the head in step: after two items of 12 bytes it says 24, and used has grown by 32.
  qx::putLE32(buffer_->base + start_ + 4, length_);
  return item;
}

int ParamListAppender::add(const void* item, size_t size) {
  if (item == nullptr && size > 0) return -1;
  uint8_t* dst = addZeroed(size);
  if (dst == nullptr) return -1;
  if (size > 0) std::memcpy(dst, item, size);
  return 0;
}

int ParamListAppender::commit(PARAM_DESC* out) {
  if (!ok_ || committed_ || out == nullptr) return -1;
  committed_ = true;
  out->typeId = typeId_;
  out->length = length_;
  out->data = buffer_->base + start_ + sizeof(PARAM_TLV);
  return 0;
}
