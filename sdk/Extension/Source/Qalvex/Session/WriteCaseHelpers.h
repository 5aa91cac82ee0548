// Small helpers the write cases of the command sets share: the caller's
// record taken as its struct, fixed texts read within their fields, and the
// printed payload of an XML body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include <tinyxml.h>

#include "Body/XmlChild.h"
#include "Protocol/XmlPrinter.h"
#include "util/ByteOrder.h"

namespace qx::write {

// The caller's record as its struct, every bool byte at those offsets made 0 or 1 first.
template <typename T>
T recordOf(const uint8_t* bytes, std::initializer_list<size_t> boolOffsets) {
  uint8_t copy[sizeof(T)];
  std::memcpy(copy, bytes, sizeof copy);
  for (size_t at : boolOffsets) copy[at] = copy[at] != 0;
  T t;
  std::memcpy(static_cast<void*>(&t), copy, sizeof t);
  return t;
}

// A fixed text of the caller's record, at most size - 1 characters whether or not it ends in a NUL.
inline std::string fixedText(const char* field, size_t size) {
  if (field == nullptr || size == 0) return {};
  return std::string(field, strnlen(field, size - 1));
}

inline void addInt(TiXmlNode* parent, const char* name, int value) { add_int_to_xmlnode(parent, name, value, 0, 0); }

inline int finishDocument(const TiXmlElement& body, std::string* payload) {
  *payload = printXml(body);
  return payload->empty() ? -1 : 0;
}

inline void putWords(uint8_t* device, std::initializer_list<int32_t> words) {
  size_t at = 0;
  for (int32_t w : words) {
    putLE32(device + at, uint32_t(w));
    at += 4;
  }
}

// Fills a NUL-padded text field of the device's record (fieldSize bytes)
// from a record's field, at most maxChars characters of it.
inline void putFixedText(uint8_t* dst, size_t fieldSize, const char* src, size_t srcSize, size_t maxChars) {
  std::memset(dst, 0, fieldSize);
  if (maxChars >= fieldSize) maxChars = fieldSize - 1;
  const size_t n = strnlen(src, srcSize < maxChars ? srcSize : maxChars);
  std::memcpy(dst, src, n);
}

// Whether a record's text field holds at most maxChars characters.
inline bool textFits(const char* field, size_t fieldSize, size_t maxChars) {
  return strnlen(field, fieldSize) <= maxChars && strnlen(field, fieldSize) < fieldSize;
}

}  // namespace qx::write
