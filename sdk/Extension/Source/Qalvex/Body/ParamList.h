// Typed parameter lists: what a generation-2 body becomes once its XML is
// converted. A parameter buffer holds PARAM_TLV records back to back (no
// padding, so records are unaligned and are read with memcpy / ByteOrder
// helpers); PARAM_DESC entries point into it.
#pragma once

#include <cstddef>
#include <cstdint>

class TiXmlElement;
class TiXmlNode;

// One record in a parameter buffer: this 8-byte head, then `length` bytes.
struct PARAM_TLV {
  uint32_t typeId;
  uint32_t length;
};
static_assert(sizeof(PARAM_TLV) == 8);

// Counted text inside parameter records.
enum { PARAM_TEXT_CAPACITY = 256 };
struct PARAM_TEXT {
  uint32_t capacity;  // always PARAM_TEXT_CAPACITY once filled
  uint32_t length;    // bytes of text, NUL not counted
  char text[PARAM_TEXT_CAPACITY];
};
static_assert(sizeof(PARAM_TEXT) == 264);

struct PARAM_DESC {
  uint32_t typeId;
  uint64_t length;
  uint8_t* data;  // the record inside a parameter buffer
};
static_assert(sizeof(PARAM_DESC) == 24);
static_assert(offsetof(PARAM_DESC, length) == 8 && offsetof(PARAM_DESC, data) == 16);

// capacity 0 with used = length and base = text passes an XML text by value.
struct PARAM_BUF {
  uint64_t capacity;
  uint64_t used;
  uint8_t* base;
};
static_assert(sizeof(PARAM_BUF) == 24);

enum {
  PARAM_DESC_MAX = 24,        // longest descriptor array anyone passes
  PARAM_LIST_MAX_BYTES = 40000,
  PARAM_MSG_HEADER_BYTES = 24,  // a received message's buffer starts with its header
};

// The shape of every XML-to-record codec: 0, or -1 on a bad element, bad
// arguments or a full buffer.
using cgi_x2s_fn = int (*)(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                           PARAM_DESC* out, PARAM_BUF* buffer);

// Splits `length` bytes of back-to-back records into at most maxOut (<= 24)
// descriptors. Returns the number filled, 0 for no bytes, -1 for a truncated
// or overlong record, or records left over once maxOut are filled.
int cgi_param_list_split(const uint8_t* records, uint32_t length, PARAM_DESC* out, int maxOut);

// Index of the first descriptor with typeId, or -1 (also for a null list or a
// count outside 1..24).
int cgi_param_list_find(const PARAM_DESC* list, int count, uint32_t typeId);

// --- helpers for codecs -----------------------------------------------------

// The argument checks every codec starts with: false for a null element, out
// or buffer, or more than 24 defaults.
bool cgi_codec_args_ok(const PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element,
                       const PARAM_DESC* out, const PARAM_BUF* buffer);

// Fills `record` (size bytes) from the first default of the same type id and
// exact size, else with zeros.
void cgi_codec_start_record(const PARAM_DESC* defaults, uint32_t defaultCount, uint32_t typeId, void* record,
                            size_t size);

// Appends {typeId, size} and the record when it fits; sets *out to point at the
// appended copy. 0 or -1 (nothing appended).
int param_buf_append(PARAM_BUF* buffer, uint32_t typeId, const void* record, size_t size, PARAM_DESC* out);

// Builds one list record item by item in place: the head is reserved first and
// its length grows as items are added. A list not committed is taken back out
// of the buffer when the appender goes away, so a failed codec leaves nothing.
class ParamListAppender {
 public:
  ParamListAppender(PARAM_BUF* buffer, uint32_t typeId);
  ~ParamListAppender();
  ParamListAppender(const ParamListAppender&) = delete;
  ParamListAppender& operator=(const ParamListAppender&) = delete;

  bool ok() const { return ok_; }
  // Copies one item after the previous ones; -1 when it does not fit.
  int add(const void* item, size_t size);
  // Room for one item, zero-filled, or null when it does not fit.
  uint8_t* addZeroed(size_t size);
  uint32_t itemBytes() const { return length_; }
  // Ends the list and points *out at it. 0, or -1 when the head did not fit.
  int commit(PARAM_DESC* out);

 private:
  PARAM_BUF* buffer_;
  uint32_t typeId_;
  uint64_t start_ = 0;
  uint32_t length_ = 0;
  bool ok_ = false;
  bool committed_ = false;
};
