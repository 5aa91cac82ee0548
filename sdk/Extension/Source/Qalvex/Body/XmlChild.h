// Reading and writing XML bodies child by child.
//
// Names: a child's name (or a keyword text) matches a keyword when it is a
// case-insensitive prefix of it, so the order in which a reader tests its
// keywords decides between keywords sharing a prefix. Registry and list-item
// names are compared whole instead (qx_name_equals).
#pragma once

#include <cstdint>
#include <string>

#include <tinyxml.h>

// Case-insensitive: `text` is a prefix of `keyword` (an empty text matches).
bool qx_name_is_prefix(const char* text, const char* keyword);
// Case-insensitive comparison of the whole names, over at most 31 characters.
bool qx_name_equals(const char* name, const char* keyword);
// The expected-name check of item readers: true for a null expectedName, else
// the element's name must be a prefix of it.
bool qx_element_named(const TiXmlElement* element, const char* expectedName);

// Deepest element nesting accepted from a peer; real bodies stay below 8.
enum { QX_XML_MAX_DEPTH = 32 };

// Parses a peer's text. Bytes pass through unchanged (device texts are
// GB18030, not the UTF-8 the declaration claims), and nesting deeper than
// QX_XML_MAX_DEPTH is refused before the recursive parser sees it. Returns
// the root element, or null on any failure.
const TiXmlElement* qx_xml_parse(TiXmlDocument& doc, const char* text, size_t length);

// A new document holding only the declaration every sent body starts with.
void qx_xml_start_document(TiXmlDocument& doc);
// Prints with an empty indent and "\n" line breaks, the form devices expect.
std::string qx_xml_print(const TiXmlDocument& doc);
// Appends an element carrying version="1.1" (body parameters, Extension).
TiXmlElement* qx_xml_add_versioned(TiXmlNode* parent, const char* name);

// Writers: append <name>value</name> under parent. When flag1 and flag2 are
// both 1 nothing is appended (a writer's way of leaving a child out).
// 0, or -1 for a null parent, name or text.
int add_text_to_xmlnode(TiXmlNode* parent, const char* name, const char* text, int flag1, int flag2);
int add_int_to_xmlnode(TiXmlNode* parent, const char* name, int value, int flag1, int flag2);
int add_uint_to_xmlnode(TiXmlNode* parent, const char* name, uint32_t value, int flag1, int flag2);

// Readers of one child's text. With a non-null expectedName the element's name
// must match it. They return 0 or -1 and leave the value read in *out even
// when a caller's range check is what fails later.
//
// Integers: 1..12 characters, an optional "-" then digits, within int32.
int get_int_from_xmlnode(int* out, const TiXmlElement* element, const char* expectedName);
// 1..10 characters, an optional "-" (negates modulo 2^32) then digits; the
// magnitude must fit 32 bits.
int get_uint_from_xmlnode(uint32_t* out, const TiXmlElement* element, const char* expectedName);
// 1..9 characters read as an integer; 0 or 1, else -1 after storing the value.
int get_bool_from_xmlnode(int* out, const TiXmlElement* element, const char* expectedName);
// Clears size bytes of dst and copies the text; no text gives "", a text of
// size characters or more fails. The expected name is compared whole.
int get_string_from_xmlnode(char* dst, int size, const TiXmlElement* element, const char* expectedName);

// Text of an element, "" when it has none (never null for a non-null element).
const char* qx_xml_text(const TiXmlElement* element);
