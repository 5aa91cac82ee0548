// Value readers and writers that the device information, system, storage,
// ability and user codecs share on top of the XML child helpers: range-checked
// integers, counted texts, whole-word keywords and detached root elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <tinyxml.h>

#include "Body/ParamList.h"
#include "log/QxLog.h"

// An integer child within [lo, hi]. The value read stays in *out even when the
// range check fails. 0 or -1.
int body_read_int_range(int* out, const TiXmlElement* element, int lo, int hi);
// The same into an unsigned field (lo >= 0).
int body_read_uint_range(uint32_t* out, const TiXmlElement* element, int lo, int hi);
// A 0/1 child into an unsigned field.
int body_read_flag(uint32_t* out, const TiXmlElement* element);

// A text of at most 255 characters into a counted text (capacity 256).
int body_read_param_text(PARAM_TEXT* dst, const TiXmlElement* element);
// Appends <name> with the counted text, read within its 256 bytes whatever its
// length field says.
int body_write_param_text(TiXmlNode* parent, const char* name, const PARAM_TEXT& text);
// Appends <name> with a fixed text field, read within fieldSize bytes.
int body_write_fixed_text(TiXmlNode* parent, const char* name, const char* field, size_t fieldSize);

// Index of the word that the whole text equals (case-insensitive), or -1.
int body_keyword_index(const char* text, const char* const* words, int count);

// Reads a child's text of at most maxChars characters into dst (maxChars + 1
// bytes). 0 or -1 (too long, or no such element).
int body_read_short_text(char* dst, int maxChars, const TiXmlElement* element);

// The record behind a writer's descriptor, copied out when its length is
// exactly `size`. 0 or -1.
int body_record_from_desc(const PARAM_DESC& desc, void* record, size_t size);

// A root element with version="1.1", built detached so that a writer that
// fails half-way leaves its parent untouched.
std::unique_ptr<TiXmlElement> body_new_root(const char* name);
// Links a finished root as the parent's last child. 0 or -1.
int body_link_root(TiXmlNode* parent, std::unique_ptr<TiXmlElement> root);

// The log line of a failed codec or child function.
#define BODY_LOG_FAIL(func) ::qx::log("Net", func, "Func(%s) Line(%d) \n", func, __LINE__)
