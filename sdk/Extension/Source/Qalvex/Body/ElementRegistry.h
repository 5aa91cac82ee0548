// The element registry: one row per body element, naming its parameter type
// id and the codec that turns the element into a record. A row whose codec is
// not built yet has a null codec; such an element is refused as unknown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Body/ParamList.h"

struct CGI_PARAM_ENTRY {
  uint64_t typeId;
  cgi_x2s_fn codec;  // null: the element is not converted
  uint64_t reserved;
  char name[32];
};
static_assert(sizeof(CGI_PARAM_ENTRY) == 56);
static_assert(offsetof(CGI_PARAM_ENTRY, name) == 24);

enum { CGI_PARAM_ROWS = 83 };

// Kept for the session queue's start-up; the table needs no setting up.
int cgi_param_table_init();

// The rows, in lookup order.
const CGI_PARAM_ENTRY* cgi_param_table(size_t* count);

// Converts one element with the codec of the first row, in table order, whose
// name equals the element's (case-insensitive, at most 31 characters) and that
// has a codec. The codec's result (0 or -1); -2 when no such row exists; -1
// for more than 24 defaults or a null element, out or buffer.
int cgi_param_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                  PARAM_BUF* buffer);
