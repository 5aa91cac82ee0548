// The levelled log of library A and its small file helpers (dated log lines,
// ini files). The mask is process-wide; 0 keeps the library silent.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// Level bits.
enum : uint32_t {
  PPLA_LOG_CALLS = 1,
  PPLA_LOG_STEPS = 2,
  PPLA_LOG_SEND = 4,
  PPLA_LOG_RESOLVE = 8,
  PPLA_LOG_RECV_PROTO = 16,
  PPLA_LOG_DUMP = 32,
  PPLA_LOG_LAN = 64,
  PPLA_LOG_RECV_DRW = 128,
  PPLA_LOG_SEND_DRW = 256,
  PPLA_LOG_RELAY = 512,
  PPLA_LOG_MSG_TRACE = 1024,
  PPLA_LOG_ALIVE = 2048,
  PPLA_LOG_SHORT_SEND = 0x2000,
  PPLA_LOG_SHORT_RECV = 0x4000,
  PPLA_LOG_ABNORMAL = 0x8000,
  PPLA_LOG_WINDOW = 0x10000,
  PPLA_LOG_LOGIN = 0x40000,
};

void PPLA_Log(uint32_t levelBits, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PPLA_Log_SetMask(uint32_t mask);
uint32_t PPLA_Log_GetMask();
// An empty path writes no file.
void PPLA_Log_SetPath(const std::string& path);

// Appends one line to "<dir>/<day><hour>.log".
void PPLA_DatedLog(const char* dir, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PPLA_DatedLog_Disable(bool disabled);

// Cuts leading spaces and tabs and trailing white space, in place.
char* PPLA_Trim(char* text);
// Last occurrence of c in text (the terminating NUL counts for c == 0).
const char* PPLA_LastChar(const char* text, char c);

// Ini files: sections and keys compare without regard to case.
// Items parsed, 0 when not found, -1 when the file cannot be opened.
int PPLA_Ini_Read(const char* path, const char* section, const char* key, const char* scanFormat, ...);
// 1 when the section exists (its entries appended to out as "section key value\n"), 0 if not, -1 on no file.
int PPLA_Ini_ListSection(const char* path, const char* section, std::string* out);
// 0, or -1 when the temporary file cannot be created.
int PPLA_Ini_Write(const char* path, const char* section, const char* key, const char* valueFormat, ...)
    __attribute__((format(printf, 4, 5)));
int PPLA_Ini_DeleteKey(const char* path, const char* section, const char* key);
