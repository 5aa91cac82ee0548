/*
 * Parses and prints XML documents and reads or writes single child elements for the body codecs.
 * Incoming text is copied, measured for nesting and only then given to TinyXML. Numeric writers
 * format their value and pass it to the text writer; numeric readers check the name, take the text
 * and share one decimal parser before applying their own range. Elements returned here belong to
 * their document or parent, so that owner must outlive them.
 */
#include "Body/XmlChild.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

bool qx_name_is_prefix(const char* text, const char* keyword) {
  if (text == nullptr || keyword == nullptr) return false;
  // Only the length of text is compared: "begin" matches "beginHour", but "beginHours" does not,
  // because its last letter meets the keyword's end.
  return strncasecmp(text, keyword, std::strlen(text)) == 0;
}

bool qx_name_equals(const char* name, const char* keyword) {
  if (name == nullptr || keyword == nullptr) return false;
  return strncasecmp(name, keyword, 31) == 0;
}

bool qx_element_named(const TiXmlElement* element, const char* expectedName) {
  return element != nullptr && (expectedName == nullptr || qx_name_is_prefix(element->Value(), expectedName));
}

namespace {

bool startsWith(const char* p, const char* end, const char* lit) {
  const size_t n = std::strlen(lit);
  // The length is tested first so that memcmp does not read past end.
  return size_t(end - p) >= n && std::memcmp(p, lit, n) == 0;
}

// Returns the position just after the literal, or end when it is missing, so unterminated markup
// uses up the rest of the text.
const char* findLiteral(const char* p, const char* end, const char* lit) {
  const size_t n = std::strlen(lit);
  for (; size_t(end - p) >= n; ++p)
    if (std::memcmp(p, lit, n) == 0) return p + n;
  return end;
}

// Bytes from 0x7F up count as name starts, so names in a multibyte encoding are counted too. The
// parameter is unsigned because std::isalpha is undefined for negative values other than EOF.
bool nameStart(unsigned char c) { return c >= 0x7F || std::isalpha(c) || c == '_'; }

// An upper bound of the element nesting the parser would recurse through.
// Openings are counted wherever they appear; closings only where the parser
// would see them as closings, so the estimate can only err high.
int maxNesting(const char* p, const char* end) {
  // For <a><b/></a> depth goes 1, 2, back to 1 at "/>" and 0 at the closing tag, so the result is
  // 2.
  int depth = 0, deepest = 0;
  auto open = [&] { deepest = std::max(deepest, ++depth); };
  while (p < end) {
    if (*p != '<') {
      ++p;
      continue;
    }
    if (startsWith(p, end, "<!--")) {
      const char* stop = findLiteral(p + 4, end, "-->");
      // Openings found in a comment raise depth and are not taken back at its end, which keeps the
      // estimate on the high side.
      for (const char* q = p + 4; q + 1 < stop; ++q)
        if (*q == '<' && nameStart((unsigned char)q[1])) open();
      p = stop;
    } else if (startsWith(p, end, "<![CDATA[")) {
      p = findLiteral(p + 9, end, "]]>");
    } else if (p + 1 < end && nameStart((unsigned char)p[1])) {
      open();
      // Tracks quoted attribute values so that a '>' or "/>" inside one does not end the tag
      // early.
      char quote = 0;
      for (++p; p < end; ++p) {
        if (quote) {
          if (*p == quote) quote = 0;
          else if (*p == '<' && p + 1 < end && nameStart((unsigned char)p[1])) open();
        } else if (*p == '"' || *p == '\'') {
          quote = *p;
        } else if (*p == '>') {
          // Reading p[-1] stays in range because the loop starts one past the '<'.
          if (p[-1] == '/' && depth > 0) --depth;
          ++p;
          break;
        }
      }
    } else if (p + 1 < end && p[1] == '/') {
      // A stray closing tag must not take depth below zero, or later openings would be counted too
      // low.
      if (depth > 0) --depth;
      p = findLiteral(p + 2, end, ">");
    } else {
      // Declarations keep quoted values; other markup ends at the first '>'.
      // The parser may end such markup sooner, so openings inside still count.
      const bool quoted = p + 1 < end && p[1] == '?';
      char quote = 0;
      for (++p; p < end; ++p) {
        if (*p == '<' && p + 1 < end && nameStart((unsigned char)p[1])) {
          open();
        } else if (quote) {
          if (*p == quote) quote = 0;
        } else if (quoted && (*p == '"' || *p == '\'')) {
          quote = *p;
        } else if (*p == '>') {
          ++p;
          break;
        }
      }
    }
  }
  return deepest;
}

}  // namespace

const TiXmlElement* qx_xml_parse(TiXmlDocument& doc, const char* text, size_t length) {
  if (text == nullptr) return nullptr;
  // The parser reads up to a NUL; a peer's bytes after an embedded NUL are not XML anyway.
  const void* nul = std::memchr(text, 0, length);
  // The input has a length but need not end in NUL, while the parser needs a terminated string;
  // the copy supplies one.
  const std::string copy(text, nul ? static_cast<const char*>(nul) - text : length);
  // This runs before doc is cleared, so a text refused for its depth leaves the document's earlier
  // content in place.
  if (maxNesting(copy.data(), copy.data() + copy.size()) > QX_XML_MAX_DEPTH) return nullptr;
  doc.Clear();
  doc.Parse(copy.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error()) return nullptr;
  return doc.RootElement();
}

void qx_xml_start_document(TiXmlDocument& doc) {
  doc.Clear();
  doc.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
}

std::string qx_xml_print(const TiXmlDocument& doc) {
  TiXmlPrinter printer;
  printer.SetIndent("");
  printer.SetLineBreak("\n");
  doc.Accept(&printer);
  return printer.Str();
}

TiXmlElement* qx_xml_add_versioned(TiXmlNode* parent, const char* name) {
  if (parent == nullptr || name == nullptr) return nullptr;
  TiXmlElement element(name);
  element.SetAttribute("version", "1.1");
  // InsertEndChild stores a copy, so callers must add children to the returned element; the local
  // one is gone on return.
  TiXmlNode* added = parent->InsertEndChild(element);
  return added ? added->ToElement() : nullptr;
}

int add_text_to_xmlnode(TiXmlNode* parent, const char* name, const char* text, int flag1, int flag2) {
  if (parent == nullptr || name == nullptr || text == nullptr) return -1;
  // Both flags must be 1, so a writer that passes its own flag together with 1 drops the child
  // only when its flag is 1. Null arguments fail even for a child that would be left out.
  if (flag1 == 1 && flag2 == 1) return 0;
  TiXmlElement element(name);
  element.InsertEndChild(TiXmlText(text));
  return parent->InsertEndChild(element) ? 0 : -1;
}

int add_int_to_xmlnode(TiXmlNode* parent, const char* name, int value, int flag1, int flag2) {
  // The longest value, -2147483648, needs 11 characters and a terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return add_text_to_xmlnode(parent, name, text, flag1, flag2);
}

int add_uint_to_xmlnode(TiXmlNode* parent, const char* name, uint32_t value, int flag1, int flag2) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  return add_text_to_xmlnode(parent, name, text, flag1, flag2);
}

const char* qx_xml_text(const TiXmlElement* element) {
  // GetText gives null unless the first child is a text node, so an element that starts with a
  // nested element reads as "".
  const char* text = element ? element->GetText() : nullptr;
  return text ? text : "";
}

namespace {

// Optional "-" then digits, at most maxChars characters; the magnitude in
// 64 bits (at most 11 digits, so it cannot overflow).
bool readDecimal(const char* text, size_t maxChars, bool* negative, uint64_t* magnitude) {
  const size_t n = std::strlen(text);
  // The minus sign counts towards maxChars. Spaces and a leading "+" are not accepted.
  if (n < 1 || n > maxChars) return false;
  size_t i = 0;
  *negative = text[0] == '-';
  if (*negative) i = 1;
  uint64_t v = 0;
  for (; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + uint64_t(text[i] - '0');
  }
  *magnitude = v;
  return true;
}

}  // namespace

// The negative side allows one more than the positive: -2147483648 is read, 2147483648 is refused.
int get_int_from_xmlnode(int* out, const TiXmlElement* element, const char* expectedName) {
  if (out == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  bool negative = false;
  uint64_t magnitude = 0;
  if (!readDecimal(qx_xml_text(element), 12, &negative, &magnitude)) return -1;
  // A value that does not fit would wrap and could then pass a range check.
  if (magnitude > (negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX))) return -1;
  *out = negative ? int(-int64_t(magnitude)) : int(magnitude);
  return 0;
}

int get_uint_from_xmlnode(uint32_t* out, const TiXmlElement* element, const char* expectedName) {
  if (out == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  bool negative = false;
  uint64_t magnitude = 0;
  // Ten characters leave nine digits after a minus, so the check below can only refuse unsigned
  // text, such as 4294967296. "-1" becomes 4294967295.
  if (!readDecimal(qx_xml_text(element), 10, &negative, &magnitude)) return -1;
  if (magnitude > UINT32_MAX) return -1;
  *out = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
  return 0;
}

int get_bool_from_xmlnode(int* out, const TiXmlElement* element, const char* expectedName) {
  if (out == nullptr || element == nullptr || !qx_element_named(element, expectedName)) return -1;
  bool negative = false;
  uint64_t magnitude = 0;
  // Nine characters cannot exceed 999999999, so the conversion to int needs no range check.
  if (!readDecimal(qx_xml_text(element), 9, &negative, &magnitude)) return -1;
  *out = negative ? -int(magnitude) : int(magnitude);
  return (*out == 0 || *out == 1) ? 0 : -1;
}

int get_string_from_xmlnode(char* dst, int size, const TiXmlElement* element, const char* expectedName) {
  if (dst == nullptr || size < 1) return -1;
  // Clearing comes before the other checks, so a failed read leaves "" and no stale text. It also
  // supplies the terminator for the copy below, which stops at size - 1 characters.
  std::memset(dst, 0, size_t(size));
  if (element == nullptr) return -1;
  if (expectedName != nullptr && !qx_name_equals(element->Value(), expectedName)) return -1;
  const char* text = qx_xml_text(element);
  const size_t n = std::strlen(text);
  if (n >= size_t(size)) return -1;
  std::memcpy(dst, text, n);
  return 0;
}
