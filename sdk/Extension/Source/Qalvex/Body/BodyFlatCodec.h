// The reader and writer frames of flat elements (one child per record field,
// driven by a BodyField table), shared by the codecs built on those tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include <tinyxml.h>

#include "Body/BodyFields.h"
#include "Body/BodyValues.h"
#include "Body/ParamList.h"
#include "Body/XmlChild.h"

namespace body_flat {

// A flat element: every child a field of the record.
template <typename Record, size_t N>
int readFlat(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
             PARAM_BUF* buffer, uint32_t typeId, const BodyField (&fields)[N]) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  Record r;
  cgi_codec_start_record(defaults, defaultCount, typeId, &r, sizeof r);
  if (body_read_fields(&r, fields, int(N), element) != 0) return -1;
  return param_buf_append(buffer, typeId, &r, sizeof r, out);
}

// An element of which only the first child counts, and it must be the field.
template <typename Record, size_t N>
int readFirstChild(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                   PARAM_BUF* buffer, uint32_t typeId, const BodyField (&fields)[N]) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  const TiXmlElement* first = element->FirstChildElement();
  if (first == nullptr || !qx_name_is_prefix(first->Value(), fields[0].name)) return -1;
  Record r;
  cgi_codec_start_record(defaults, defaultCount, typeId, &r, sizeof r);
  if (body_read_field(&r, fields[0], first) != 0) return -1;
  return param_buf_append(buffer, typeId, &r, sizeof r, out);
}

template <typename Record, size_t N>
int writeFlat(TiXmlNode* parent, const PARAM_DESC& desc, const char* name, const BodyField (&fields)[N]) {
  Record r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  auto root = body_new_root(name);
  if (body_write_fields(root.get(), &r, fields, int(N)) != 0) return -1;
  return body_link_root(parent, std::move(root));
}

}  // namespace body_flat
