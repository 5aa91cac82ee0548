// Numeric codes and the keyword texts the protocol writes for them.
//
// Readers take the text as a case-insensitive prefix of a keyword, testing the
// keywords in table order ("T" is Tuesday, "" is the first keyword). Writers
// copy at most size - 1 characters. All return 0 or -1.
#pragma once

#include <cstdint>

int weekday_to_text(int code, char* dst, uint32_t size);
int text_to_weekday(uint32_t* out, const char* text);
int date_format_to_text(int code, char* dst, uint32_t size);
int text_to_date_format(uint32_t* out, const char* text);
int ddns_type_to_text(int code, char* dst, uint32_t size);
int text_to_ddns_type(uint32_t* out, const char* text);
// Codes above the table write "English"; negative codes fail.
int language_to_text(int code, char* dst, uint32_t size);
int text_to_language(uint32_t* out, const char* text);
int data_bits_to_text(int code, char* dst, uint32_t size);
int text_to_data_bits(uint32_t* out, const char* text);

// Alarm action bits in the protocol's coding.
enum : uint32_t {
  QX_ACTION_IO = 1u << 0,
  QX_ACTION_SNAP = 1u << 1,
  QX_ACTION_REC = 1u << 2,
  QX_ACTION_LED = 1u << 3,
  QX_ACTION_BUZZ = 1u << 4,
  QX_ACTION_PTZ = 1u << 5,
  QX_ACTION_FTP = 1u << 6,
  QX_ACTION_SCREEN = 1u << 7,
  QX_ACTION_RFSPEAKER = 1u << 8,
  QX_ACTION_PUSH = 1u << 9,
};

// "snap,rec,push" for 0x206, "none" when none of the ten bits is set. The text
// must fit in size - 2 characters, else -1 (a cut word would read as another
// set of actions).
int alarm_action_to_text(uint32_t bits, char* dst, uint32_t size);
// Every action word found anywhere in the text (case-insensitive); 0 when the
// text holds "none".
int text_to_alarm_action(uint32_t* bits, const char* text);

// True when one of the text's words (runs of letters and digits) begins with
// `keyword`, case-insensitively. Keeps "motion" from reading as "io".
bool qx_text_has_word(const char* text, const char* keyword);
