/*
 * Turns the text of XML elements into checked values and writes record fields back as XML. The
 * readers pass the XML helpers' failures on as a result code, so a codec can stop at the first bad
 * child. The writers' roots are built detached, filled, and handed over to the parent at the end.
 */
#include "Body/BodyValues.h"

#include <strings.h>

#include <cstring>

#include "Body/XmlChild.h"
#include "util/ByteOrder.h"

int body_read_int_range(int* out, const TiXmlElement* element, int lo, int hi) {
  if (get_int_from_xmlnode(out, element, nullptr) != 0) return -1;
  return (*out >= lo && *out <= hi) ? 0 : -1;
}

int body_read_uint_range(uint32_t* out, const TiXmlElement* element, int lo, int hi) {
  int v = 0;
  // *out is written even on failure: a read of -1 against a range from 0 returns -1 and leaves
  // 4294967295 there.
  const int rc = body_read_int_range(&v, element, lo, hi);
  *out = uint32_t(v);
  return rc;
}

int body_read_flag(uint32_t* out, const TiXmlElement* element) {
  int v = 0;
  const int rc = get_bool_from_xmlnode(&v, element, nullptr);
  *out = uint32_t(v);
  return rc;
}

int body_read_param_text(PARAM_TEXT* dst, const TiXmlElement* element) {
  if (get_string_from_xmlnode(dst->text, PARAM_TEXT_CAPACITY, element, nullptr) != 0) return -1;
  dst->capacity = PARAM_TEXT_CAPACITY;
  dst->length = uint32_t(std::strlen(dst->text));
  return 0;
}

int body_write_param_text(TiXmlNode* parent, const char* name, const PARAM_TEXT& text) {
  return body_write_fixed_text(parent, name, text.text, sizeof text.text);
}

int body_write_fixed_text(TiXmlNode* parent, const char* name, const char* field, size_t fieldSize) {
  char buf[PARAM_TEXT_CAPACITY + 1];
  // A field longer than 256 bytes is cut to 256, which leaves one byte of buf for the terminator;
  // the field itself needs none.
  if (fieldSize >= sizeof buf) fieldSize = sizeof buf - 1;
  qx::copyFixedText(buf, sizeof buf, reinterpret_cast<const uint8_t*>(field), fieldSize);
  return add_text_to_xmlnode(parent, name, buf, 0, 0);
}

int body_keyword_index(const char* text, const char* const* words, int count) {
  for (int i = 0; i < count; ++i)
    if (strcasecmp(text, words[i]) == 0) return i;
  return -1;
}

int body_read_short_text(char* dst, int maxChars, const TiXmlElement* element) {
  return get_string_from_xmlnode(dst, maxChars + 1, element, nullptr);
}

int body_record_from_desc(const PARAM_DESC& desc, void* record, size_t size) {
  if (desc.data == nullptr || desc.length != size) return -1;
  std::memcpy(record, desc.data, size);
  return 0;
}

std::unique_ptr<TiXmlElement> body_new_root(const char* name) {
  auto root = std::make_unique<TiXmlElement>(name);
  root->SetAttribute("version", "1.1");
  return root;
}

int body_link_root(TiXmlNode* parent, std::unique_ptr<TiXmlElement> root) {
  if (parent == nullptr || root == nullptr) return -1;
  // The parent's tree deletes its children, so ownership must be released here or the element
  // would be freed twice.
  parent->LinkEndChild(root.release());
  return 0;
}
