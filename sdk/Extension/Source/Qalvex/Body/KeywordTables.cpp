/*
 * Maps numeric codes to keywords and back through fixed word tables, where a code is the word's
 * index. The single-choice converters are thin wrappers over codeToText and textToCode. Alarm
 * actions are a bit set instead, written as a comma-joined list and read by substring search.
 * qx_text_has_word stands apart and uses no table.
 */
#include "Body/KeywordTables.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "Body/XmlChild.h"

namespace {

struct KeywordTable {
  const char* const* words;
  int count;
};

template <size_t N>
constexpr KeywordTable table(const char* const (&words)[N]) {
  return {words, int(N)};
}

// Position is the code in this and the following tables, so reordering or inserting words changes
// the codes.
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kDateFormats[] = {"MDY", "YMD", "DMY", "MDY_CN", "YMD_CN", "DMY_CN"};
const char* const kDdnsTypes[] = {"deviv", "dyndns", "peatnuts", "3322"};
const char* const kLanguages[] = {"Chinese", "English", "Japanese", "Russian", "Italian",
                                  "Czech",   "Romania", "Hungary",  "France",  "Spanish",
                                  "Portugal", "Korean", "BigCHN",   "Polish",  "Bulgarian"};
const char* const kDataBits[] = {"CS8", "CS7", "CS6", "CS5"};

// Index i is bit i of the action mask: "io" is 1, "rec" is 4, "push" is 512.
const char* const kActions[] = {"io", "snap", "rec", "led", "buzz", "ptz", "ftp", "screen", "rfspeaker", "push"};

// Cuts a word that does not fit and still returns 0: "Sunday" with size 4 becomes "Sun".
int copyKeyword(const char* word, char* dst, uint32_t size) {
  if (dst == nullptr || size < 1) return -1;
  const size_t n = std::min<size_t>(std::strlen(word), size - 1);
  std::memcpy(dst, word, n);
  dst[n] = '\0';
  return 0;
}

int codeToText(KeywordTable t, int code, char* dst, uint32_t size) {
  if (code < 0 || code >= t.count) return -1;
  return copyKeyword(t.words[code], dst, size);
}

// The first match in table order wins. With no match, *out keeps its old value.
int textToCode(KeywordTable t, uint32_t* out, const char* text) {
  if (out == nullptr || text == nullptr) return -1;
  for (int i = 0; i < t.count; ++i) {
    if (qx_name_is_prefix(text, t.words[i])) {
      *out = uint32_t(i);
      return 0;
    }
  }
  return -1;
}

bool containsNoCase(const char* text, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, word, n) == 0) return true;
  return false;
}

}  // namespace

int weekday_to_text(int code, char* dst, uint32_t size) { return codeToText(table(kWeekdays), code, dst, size); }
int text_to_weekday(uint32_t* out, const char* text) { return textToCode(table(kWeekdays), out, text); }
int date_format_to_text(int code, char* dst, uint32_t size) {
  return codeToText(table(kDateFormats), code, dst, size);
}
int text_to_date_format(uint32_t* out, const char* text) { return textToCode(table(kDateFormats), out, text); }
int ddns_type_to_text(int code, char* dst, uint32_t size) { return codeToText(table(kDdnsTypes), code, dst, size); }
int text_to_ddns_type(uint32_t* out, const char* text) { return textToCode(table(kDdnsTypes), out, text); }
int data_bits_to_text(int code, char* dst, uint32_t size) { return codeToText(table(kDataBits), code, dst, size); }
int text_to_data_bits(uint32_t* out, const char* text) { return textToCode(table(kDataBits), out, text); }

int language_to_text(int code, char* dst, uint32_t size) {
  if (code < 0) return -1;
  // Codes past the table fall back instead of failing; only negative ones return -1.
  if (code >= int(std::size(kLanguages))) code = 1;  // English
  return codeToText(table(kLanguages), code, dst, size);
}
int text_to_language(uint32_t* out, const char* text) { return textToCode(table(kLanguages), out, text); }

int alarm_action_to_text(uint32_t bits, char* dst, uint32_t size) {
  if (dst == nullptr || size < 1) return -1;
  std::memset(dst, 0, size);
  const size_t limit = size >= 2 ? size - 2 : 0;
  // All ten words with their nine commas take 50 characters, so 96 is enough; recheck this when
  // adding actions.
  char text[96] = "";
  size_t n = 0;
  for (size_t i = 0; i < std::size(kActions); ++i) {
    if ((bits & (1u << i)) == 0) continue;
    if (n > 0) text[n++] = ',';
    const size_t w = std::strlen(kActions[i]);
    std::memcpy(text + n, kActions[i], w);
    n += w;
  }
  // Also reached when only bits above the table are set, since those are skipped. Bits 5 would
  // give "io,rec".
  if (n == 0) {
    std::strcpy(text, "none");
    n = 4;
  }
  // Unlike copyKeyword, a list that does not fit is not cut; dst stays all zeros.
  if (n > limit) return -1;
  std::memcpy(dst, text, n);
  return 0;
}

int text_to_alarm_action(uint32_t* bits, const char* text) {
  if (bits == nullptr || text == nullptr) return -1;
  *bits = 0;
  // "none" anywhere in the text overrides any actions named beside it.
  if (containsNoCase(text, "none")) return 0;
  for (size_t i = 0; i < std::size(kActions); ++i)
    if (containsNoCase(text, kActions[i])) *bits |= 1u << i;
  return 0;
}

// Matches the keyword, ignoring case, at the start of a run of letters and digits: "rec" is found
// in "my-recorder" but not in "prerec". An empty keyword never matches, nor does one containing
// punctuation or blanks.
bool qx_text_has_word(const char* text, const char* keyword) {
  if (text == nullptr || keyword == nullptr) return false;
  const size_t n = std::strlen(keyword);
  const char* p = text;
  while (*p) {
    while (*p && !std::isalnum((unsigned char)*p)) ++p;
    const char* word = p;
    while (*p && std::isalnum((unsigned char)*p)) ++p;
    if (size_t(p - word) >= n && n > 0 && strncasecmp(word, keyword, n) == 0) return true;
  }
  return false;
}
