// Trim, last-occurrence and the ini file helpers of the log module.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "PPLA_Log.h"

// Works in place and returns a pointer into the same buffer, possibly past its start, so that
// pointer must not be freed. Line ends are stripped only at the tail.
char* PPLA_Trim(char* text) {
  if (!text) return text;
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\t' || text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) {
    text[--n] = '\0';
  }
  return text;
}

const char* PPLA_LastChar(const char* text, char c) {
  if (!text) return nullptr;
  return strrchr(text, c);
}

namespace {

// Also the fgets limit: a longer line arrives in pieces of up to 2047 characters, each classified
// by itself.
constexpr size_t kLineMax = 2048;

// Other covers comments, blanks and malformed lines, which the writing functions copy through
// unchanged.
enum class LineKind { Other, Section, Entry };

struct Line {
  LineKind kind = LineKind::Other;
  std::string name;  // section name or key
  std::string value;
};

// Parses a copy, so callers can still write the raw line back exactly as it was.
Line classify(const char* raw) {
  char buf[kLineMax];
  snprintf(buf, sizeof buf, "%s", raw);
  char* t = PPLA_Trim(buf);
  Line line;
  // Three characters is the shortest full form, such as a=b or [a].
  if (strlen(t) < 3 || t[0] == '#') return line;
  if (t[0] == '[') {
    char* end = strchr(t, ']');
    if (end) {
      *end = '\0';
      line.kind = LineKind::Section;
      line.name = PPLA_Trim(t + 1);
    }
    return line;
  }
  // The first equals sign splits the line, so url=a=b gives the name url and the value a=b.
  char* eq = strchr(t, '=');
  if (!eq) return line;
  *eq = '\0';
  line.kind = LineKind::Entry;
  line.name = PPLA_Trim(t);
  line.value = PPLA_Trim(eq + 1);
  return line;
}

bool sameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The temporary file sits beside the target, so the rename stays on one file system.
std::string tempPathFor(const char* path) {
  // The path /etc/app.ini gives /etc/~conf.conf. Targets in one directory share this name, so
  // their updates must not run at the same time.
  const char* slash = strrchr(path, '/');
  if (!slash) return "~conf.conf";
  return std::string(path, size_t(slash - path)) + "/~conf.conf";
}

}  // namespace

// Returns the number of values scanned from the first matching key, 0 when the key is absent or
// does not fit the format, and -1 when the file cannot be opened.
int PPLA_Ini_Read(const char* path, const char* section, const char* key, const char* scanFormat, ...) {
  if (!path || !section || !key || !scanFormat) return -1;
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  char raw[kLineMax];
  bool inSection = false;
  int result = 0;
  while (fgets(raw, sizeof raw, f)) {
    const Line line = classify(raw);
    if (line.kind == LineKind::Section) {
      inSection = sameName(line.name, section);
    } else if (line.kind == LineKind::Entry && inSection && sameName(line.name, key)) {
      va_list ap;
      va_start(ap, scanFormat);
      result = vsscanf(line.value.c_str(), scanFormat, ap);
      va_end(ap);
      // An empty value makes vsscanf return EOF, which would look like an unreadable file.
      if (result < 0) result = 0;
      break;
    }
  }
  fclose(f);
  return result;
}

// Appends one line per entry to out without clearing it, and gathers repeated sections too. A null
// out just tests whether the section exists.
int PPLA_Ini_ListSection(const char* path, const char* section, std::string* out) {
  if (!path || !section) return -1;
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  char raw[kLineMax];
  bool inSection = false, found = false;
  std::string current;
  while (fgets(raw, sizeof raw, f)) {
    const Line line = classify(raw);
    if (line.kind == LineKind::Section) {
      inSection = sameName(line.name, section);
      if (inSection) {
        found = true;
        current = line.name;
      }
    } else if (line.kind == LineKind::Entry && inSection && out) {
      *out += current + " " + line.name + " " + line.value + "\n";
    }
  }
  fclose(f);
  return found ? 1 : 0;
}

// Copies the file to a temporary one, replacing the first matching key, then renames it over the
// target. A missing file is created; a formatted value is cut at 2047 characters.
int PPLA_Ini_Write(const char* path, const char* section, const char* key, const char* valueFormat, ...) {
  if (!path || !section || !key || !valueFormat) return -1;
  char value[2048];
  va_list ap;
  va_start(ap, valueFormat);
  vsnprintf(value, sizeof value, valueFormat, ap);
  va_end(ap);

  const std::string tmp = tempPathFor(path);
  FILE* out = fopen(tmp.c_str(), "w");
  if (!out) return -1;
  bool inSection = false, sectionSeen = false, written = false;
  if (FILE* in = fopen(path, "r")) {
    char raw[kLineMax];
    while (fgets(raw, sizeof raw, in)) {
      const Line line = classify(raw);
      if (line.kind == LineKind::Section) {
        // The wanted section ends here without the key, so the entry goes in before the next
        // header; later it would belong to another section.
        if (inSection && !written) {
          fprintf(out, "%s=%s\n", key, value);
          written = true;
        }
        inSection = sameName(line.name, section);
        sectionSeen = sectionSeen || inSection;
      } else if (line.kind == LineKind::Entry && inSection && !written && sameName(line.name, key)) {
        fprintf(out, "%s=%s\n", key, value);
        written = true;
        continue;
      }
      fputs(raw, out);
    }
    fclose(in);
  }
  // Reached when the section was the last one or does not exist; only in the second case is a
  // header needed.
  if (!written) {
    if (!sectionSeen) fprintf(out, "[%s]\n", section);
    fprintf(out, "%s=%s\n", key, value);
  }
  // Buffered data is flushed by fclose, so a full disk may only show here. The target is replaced
  // only after that succeeds.
  const bool ok = fclose(out) == 0;
  if (!ok || rename(tmp.c_str(), path) != 0) {
    remove(tmp.c_str());
    return -1;
  }
  return 0;
}

// Drops only the first match. A key that is not there still gives 0, after an unchanged copy.
int PPLA_Ini_DeleteKey(const char* path, const char* section, const char* key) {
  if (!path || !section || !key) return -1;
  FILE* in = fopen(path, "r");
  if (!in) return 0;  // nothing to delete; a missing file stays missing
  const std::string tmp = tempPathFor(path);
  FILE* out = fopen(tmp.c_str(), "w");
  if (!out) {
    fclose(in);
    return -1;
  }
  char raw[kLineMax];
  bool inSection = false, removed = false;
  while (fgets(raw, sizeof raw, in)) {
    const Line line = classify(raw);
    if (line.kind == LineKind::Section) {
      inSection = sameName(line.name, section);
    } else if (line.kind == LineKind::Entry && inSection && !removed && sameName(line.name, key)) {
      removed = true;
      continue;
    }
    fputs(raw, out);
  }
  fclose(in);
  const bool ok = fclose(out) == 0;
  if (!ok || rename(tmp.c_str(), path) != 0) {
    remove(tmp.c_str());
    return -1;
  }
  return 0;
}
