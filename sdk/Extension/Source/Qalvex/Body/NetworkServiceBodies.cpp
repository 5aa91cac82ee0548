// Network service elements: time synchronisation, DDNS, alarm mail, the FTP
// server and its upload schedule, Wi-Fi and its access points.
#include "Body/NetworkServiceBodies.h"

#include <cstring>
#include <iterator>
#include <memory>

#include "Body/BodyFlatCodec.h"
#include "Body/KeywordTables.h"
#include "Body/TimeBlock.h"

// The values are sums of MD 1, videoloss 2 and IO 4, for example "IO,MD" = 4 + 1 = 5. All eight
// sums from 0 to 7 are listed, plus the code for an hour without upload. cgi_ftp_task_s2x walks
// this table, so its order is also the order of the Schedule elements written.
const FtpAlarmType kFtpAlarmTypes[9] = {
    {"IO", 4},           {"MD", 1},           {"videoloss", 2}, {"IO,MD", 5}, {"IO,videoloss", 6},
    {"MD,videoloss", 3}, {"IO,MD,videoloss", 7}, {"Normal", 0},  {"none", QX_SCHEDULE_NONE},
};

namespace {

using body_flat::readFlat;
using body_flat::writeFlat;

// Rows hold child name, kind, offset, lower and upper limit. #f makes the member's name the XML
// name, so a renamed member changes the protocol.
#define INT_FIELD(T, f, lo, hi) {#f, BODY_FIELD_INT, offsetof(T, f), lo, hi}
#define FLAG_FIELD(T, f) {#f, BODY_FIELD_FLAG, offsetof(T, f), 0, 1}
// chars leaves out the terminator: 31 for a char[32].
#define TEXT_FIELD(T, f, chars) {#f, BODY_FIELD_TEXT, offsetof(T, f), 0, chars}
#define PARAM_TEXT_FIELD(T, f) {#f, BODY_FIELD_PARAM_TEXT, offsetof(T, f), 0, 255}

// The minimum is written as a subtraction because 2147483648 does not fit in an int and the minus
// sign is applied only afterwards. As limits, the pair lets any int through.
constexpr int kIntMin = -2147483647 - 1, kIntMax = 2147483647;

// Serves the reader and the writer alike. Port 0 is allowed here, unlike in kEmail and kFtp.
const BodyField kNtp[] = {
    FLAG_FIELD(NTP_PARAM, enable),
    PARAM_TEXT_FIELD(NTP_PARAM, server),
    INT_FIELD(NTP_PARAM, synchronizeInterval, kIntMin, kIntMax),
    INT_FIELD(NTP_PARAM, port, 0, 65535),
};

// Ddns children but the type, which is a word.
const BodyField kDdns[] = {
    FLAG_FIELD(DDNS_PARAM, enable),
    {"ddnsType", BODY_FIELD_INT, offsetof(DDNS_PARAM, ddnsType), 0, 3},  // read as a word below
    PARAM_TEXT_FIELD(DDNS_PARAM, ddnsName),
    PARAM_TEXT_FIELD(DDNS_PARAM, userName),
    PARAM_TEXT_FIELD(DDNS_PARAM, password),
};

// Email children in the order names are tested; attachment and textType words are read below.
const BodyField kEmail[] = {
    PARAM_TEXT_FIELD(EMAIL_PARAM, smtpServer),
    TEXT_FIELD(EMAIL_PARAM, userName, 31),
    TEXT_FIELD(EMAIL_PARAM, password, 31),
    PARAM_TEXT_FIELD(EMAIL_PARAM, address1),
    PARAM_TEXT_FIELD(EMAIL_PARAM, address2),
    PARAM_TEXT_FIELD(EMAIL_PARAM, address3),
    INT_FIELD(EMAIL_PARAM, smtpPort, 1, 65535),
    FLAG_FIELD(EMAIL_PARAM, attachment),
    {"attachmentType", BODY_FIELD_TEXT, 0, 0, 31},  // word
    {"textType", BODY_FIELD_TEXT, 0, 0, 31},        // word
    FLAG_FIELD(EMAIL_PARAM, ssl),
    INT_FIELD(EMAIL_PARAM, interval, kIntMin, kIntMax),
};
// Positions of the two word rows in kEmail, counted from 0; inserting a row above them means
// changing these. The rows carry offset 0, which is userName, so readEmail must catch them before
// body_read_field would store the word there.
constexpr int kEmailAttachmentType = 8, kEmailTextType = 9;

// The last field is read only; the writer leaves it out, and fileLen too under flag 1.
const BodyField kFtp[] = {
    PARAM_TEXT_FIELD(FTP_PARAM, server),
    INT_FIELD(FTP_PARAM, port, 1, 65535),
    {"nonymous", BODY_FIELD_FLAG, offsetof(FTP_PARAM, anonymous), 0, 1},
    PARAM_TEXT_FIELD(FTP_PARAM, remoteDir),
    TEXT_FIELD(FTP_PARAM, userName, 31),
    TEXT_FIELD(FTP_PARAM, password, 31),
    INT_FIELD(FTP_PARAM, fileLen, kIntMin, kIntMax),
    FLAG_FIELD(FTP_PARAM, supportTest),
};

// In the three word tables the position is the code stored in WIFI_PARAM, so new words may only go
// at the end, with the count passed in readWifi raised to match.
constexpr const char* kWifiModes[] = {"station", "ap"};
constexpr const char* kWifiAuthModes[] = {"open", "shared", "wpapsk", "wpa2psk", "detect"};
constexpr const char* kWifiEncryptTypes[] = {"none", "wep", "tkip", "aes", "detect"};

// The child that names a field (first literal it is a prefix of), or -1.
template <size_t N>
int fieldOf(const TiXmlElement* child, const BodyField (&fields)[N]) {
  // Table order settles shortened names. In kEmail "address" is a prefix of three rows and gives
  // address1, and "attachment" gives the flag row; "attachmentType" is too long to be a prefix of
  // "attachment" and goes on to its own row.
  for (size_t i = 0; i < N; ++i)
    if (qx_name_is_prefix(child->Value(), fields[i].name)) return int(i);
  return -1;
}

// A keyword child of at most maxChars characters: the word's index, -1 for
// no such word, -2 when the text cannot be read.
int readWord(const TiXmlElement* child, int maxChars, const char* const* words, int count) {
  char text[32];
  // The buffer holds 31 characters and the terminator, so a larger limit is refused before
  // reading.
  if (maxChars > 31 || body_read_short_text(text, maxChars, child) != 0) return -2;
  return body_keyword_index(text, words, count);
}

// Children without a row are skipped. The shortened name "ddns" is read as the type, because that
// row stands before ddnsName.
int readDdns(const TiXmlElement* element, DDNS_PARAM* r) {
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const int f = fieldOf(c, kDdns);
    if (f < 0) continue;
    // Row 1 of kDdns is ddnsType; its integer limits are not used here, as the XML carries a word.
    if (f == 1) {
      char text[32];
      uint32_t code = 0;
      // Codes above 3 are refused because the record holds 0 to 3 and cgi_ddns_s2x rejects others.
      if (body_read_short_text(text, 31, c) != 0 || text_to_ddns_type(&code, text) != 0 || code > 3) return -1;
      r->ddnsType = int32_t(code);
    } else if (body_read_field(r, kDdns[f], c) != 0) {
      return -1;
    }
  }
  return 0;
}

// attachment is set by two children, and the later one in the XML wins. The flag 1 followed by the
// type "video" ends as 2; in the reverse order the flag overwrites it with 1.
int readEmail(const TiXmlElement* element, EMAIL_PARAM* r) {
  static const char* const kAttachments[] = {"none", "picture", "video"};
  static const char* const kTextTypes[] = {"mustBeText", "withText", "withoutText"};
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const int f = fieldOf(c, kEmail);
    if (f < 0) continue;
    if (f == kEmailAttachmentType) {
      const int code = readWord(c, 31, kAttachments, 3);
      // Only an unreadable text fails the element. An unknown word gives -1 and leaves attachment
      // as it was.
      if (code == -2) return -1;
      if (code >= 0) r->attachment = uint32_t(code);
    } else if (f == kEmailTextType) {
      // A word that matches none of the three leaves textType unchanged without an error.
      char text[32];
      if (body_read_short_text(text, 31, c) != 0) return -1;
      // Matched exactly, case included.
      for (uint32_t i = 0; i < 3; ++i)
        if (std::strcmp(text, kTextTypes[i]) == 0) r->textType = i;
    } else if (body_read_field(r, kEmail[f], c) != 0) {
      return -1;
    }
  }
  return 0;
}

// One access point: "name" and "signal".
int readAccessPoint(const TiXmlElement* element, UDID_PARAM* entry) {
  // Fills the entry in place. A missing name is not an error here; get_udid_list_from_xmlnode
  // drops such entries.
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    if (qx_name_is_prefix(c->Value(), "name")) {
      if (body_read_param_text(&entry->name, c) != 0) return -1;
    } else if (qx_name_is_prefix(c->Value(), "signal")) {
      if (body_read_int_range(&entry->signal, c, kIntMin, kIntMax) != 0) return -1;
    }
  }
  return 0;
}

}  // namespace

// The list is cleared; each "udid" child is read while fewer than 128 are
// kept, so later ones are never looked at.
int get_udid_list_from_xmlnode(UDID_LIST_PARAM* list, const TiXmlElement* element) {
  if (list == nullptr || element == nullptr) return -1;
  // Sets count to 0 as well, so a list in the XML replaces any list the record started with.
  std::memset(list, 0, sizeof *list);
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr && list->count < QX_ACCESS_POINTS_MAX;
       c = c->NextSiblingElement()) {
    if (!qx_name_is_prefix(c->Value(), "udid")) continue;
    // The next free slot is filled directly and becomes part of the list only when count goes up.
    UDID_PARAM& entry = list->entries[list->count];
    if (readAccessPoint(c, &entry) != 0) {
      // Wiping the half-read slot keeps the rule that entries from count on are zero. Entries read
      // before it stay in the list even though the call fails.
      std::memset(&entry, 0, sizeof entry);
      return -1;
    }
    // An access point without a name is dropped and its slot used again: of three with the second
    // unnamed, the third lands in entries[1] and count ends at 2. The wipe keeps the dropped one's
    // signal from showing up in the next entry.
    if (entry.name.text[0] == '\0') {
      std::memset(&entry, 0, sizeof entry);
      continue;
    }
    list->count++;
  }
  return 0;
}

namespace {

// Unknown words for mode, authMode and encryptType are ignored and keep the starting value, while
// unreadable texts, a channel outside 1 to 13 or a failing access point list fail the element.
int readWifi(const TiXmlElement* element, WIFI_PARAM* r) {
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* name = c->Value();
    int code = -1;
    if (qx_name_is_prefix(name, "mode")) {
      // code is assigned inside the condition: -2 fails, -1 falls through with no change, and 0 or
      // more is stored.
      if ((code = readWord(c, 15, kWifiModes, 2)) == -2) return -1;
      if (code >= 0) r->mode = uint32_t(code);
    } else if (qx_name_is_prefix(name, "authMode")) {
      if ((code = readWord(c, 15, kWifiAuthModes, 5)) == -2) return -1;
      if (code >= 0) r->authMode = uint32_t(code);
    } else if (qx_name_is_prefix(name, "encryptType")) {
      if ((code = readWord(c, 15, kWifiEncryptTypes, 5)) == -2) return -1;
      if (code >= 0) r->encryptType = uint32_t(code);
    } else if (qx_name_is_prefix(name, "udidList")) {
      if (get_udid_list_from_xmlnode(&r->list, c) != 0) return -1;
    } else if (qx_name_is_prefix(name, "ssid")) {
      if (body_read_param_text(&r->ssid, c) != 0) return -1;
    } else if (qx_name_is_prefix(name, "key")) {
      if (body_read_param_text(&r->key, c) != 0) return -1;
    } else if (qx_name_is_prefix(name, "channel")) {
      if (body_read_int_range(&r->channel, c, 1, 13) != 0) return -1;
    }
  }
  return 0;
}

// With more than one udidList the last one stands, since each read clears the list first.
int readScanAp(const TiXmlElement* element, SCAN_AP_PARAM* r) {
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    if (qx_name_is_prefix(c->Value(), "udidList") && get_udid_list_from_xmlnode(&r->list, c) != 0) return -1;
  return 0;
}

int readFtpTask(const TiXmlElement* element, FTP_TASK_PARAM* r) {
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
    const char* name = c->Value();
    if (qx_name_is_prefix(name, "channelId")) {
      // Read into a signed int because the range check needs one and channelId is unsigned; the
      // cast is lossless after 0 to 63 has been checked.
      int v = 0;
      if (body_read_int_range(&v, c, 0, 63) != 0) return -1;
      r->channelId = uint32_t(v);
    } else if (qx_name_is_prefix(name, "enable")) {
      if (body_read_flag(&r->enable, c) != 0) return -1;
    } else if (qx_name_is_prefix(name, "ScheduleList")) {
      // Writes into the table that readWith prepared, which holds no uploads at all when the
      // caller gave no defaults.
      if (qx_read_schedule_list(r->table, c, nullptr) != 0) return -1;
    }
  }
  return 0;
}

// The range passed is that of int, so no value is refused for being too low or too high.
int readWifiSignal(const TiXmlElement* element, WIFI_SIGNAL_PARAM* r) {
  for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
    if (qx_name_is_prefix(c->Value(), "signal") && body_read_int_range(&r->signal, c, kIntMin, kIntMax) != 0)
      return -1;
  return 0;
}

// Frame of the readers that walk their children themselves. The heap holds the record because
// WIFI_PARAM takes 34852 bytes. start, where given, runs after cgi_codec_start_record so that its
// values last, and before walk so that the XML can override them. The append comes last: a failed
// walk adds no record.
template <typename Record>
int readWith(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
             PARAM_BUF* buffer, uint32_t typeId, int (*walk)(const TiXmlElement*, Record*),
             void (*start)(Record*) = nullptr) {
  if (!cgi_codec_args_ok(defaults, defaultCount, element, out, buffer)) return -1;
  auto r = std::make_unique<Record>();
  cgi_codec_start_record(defaults, defaultCount, typeId, r.get(), sizeof(Record));
  // Without a defaults list the record starts from its own empty form.
  if (start != nullptr && defaults == nullptr) start(r.get());
  if (walk(element, r.get()) != 0) return -1;
  return param_buf_append(buffer, typeId, r.get(), sizeof(Record), out);
}

// Needed because 0 is not "no upload": kFtpAlarmTypes lists 0 as "Normal", so a zeroed table would
// stand for normal uploads in all 168 hours of the week.
void noUploads(FTP_TASK_PARAM* r) {
  for (auto& day : r->table)
    for (int& hour : day) hour = QX_SCHEDULE_NONE;
}

// One timeBlock per run of marked hours of each day.
int addRuns(TiXmlElement* list, const bool (&marked)[7][24]) {
  // Runs end with the day. Hours 22 and 23 of Sunday and hour 0 of Monday become two blocks, 22 to
  // 23 and 0 to 0.
  for (int d = 0; d < 7; ++d) {
    char day[16];
    if (weekday_to_text(d, day, sizeof day) != 0) return -1;
    // The loop has no step of its own: an unmarked hour advances h by one, a marked one moves it
    // past the whole run.
    for (int h = 0; h < 24;) {
      if (!marked[d][h]) {
        ++h;
        continue;
      }
      const int begin = h;
      while (h < 24 && marked[d][h]) ++h;
      // InsertEndChild stores a copy, so the children must go into the element it returns and not
      // into the temporary.
      TiXmlElement* b = list->InsertEndChild(TiXmlElement("timeBlock"))->ToElement();
      // endHour is inclusive, hence h - 1: marked hours 8, 9 and 10 leave h at 11 and are written
      // as begin 8, end 10.
      if (add_int_to_xmlnode(b, "enable", 1, 0, 0) != 0 || add_text_to_xmlnode(b, "weekDay", day, 0, 0) != 0 ||
          add_int_to_xmlnode(b, "beginHour", begin, 0, 0) != 0 || add_int_to_xmlnode(b, "endHour", h - 1, 0, 0) != 0)
        return -1;
    }
  }
  return 0;
}

}  // namespace

int cgi_ntp_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                PARAM_BUF* buffer) {
  return readFlat<NTP_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_NTP, kNtp);
}

// Uses a walk of its own and not readFlat, because the type arrives as a word.
int cgi_ddns_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                 PARAM_BUF* buffer) {
  return readWith<DDNS_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_DDNS, readDdns);
}

int cgi_email_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                  PARAM_BUF* buffer) {
  return readWith<EMAIL_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_EMAIL, readEmail);
}

int cgi_ftp_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                PARAM_BUF* buffer) {
  return readFlat<FTP_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_FTP, kFtp);
}

// Passes noUploads, so without defaults only hours named by the XML's schedule can differ from "no
// upload".
int cgi_ftp_task_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                     PARAM_BUF* buffer) {
  return readWith<FTP_TASK_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_FTP_TASK, readFtpTask,
                                  noUploads);
}

int cgi_wifi_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                 PARAM_BUF* buffer) {
  return readWith<WIFI_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_WIFI, readWifi);
}

int cgi_scan_ap_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                    PARAM_BUF* buffer) {
  return readWith<SCAN_AP_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_SCAN_AP, readScanAp);
}

int cgi_wifi_signal_x2s(PARAM_DESC* defaults, uint32_t defaultCount, const TiXmlElement* element, PARAM_DESC* out,
                        PARAM_BUF* buffer) {
  return readWith<WIFI_SIGNAL_PARAM>(defaults, defaultCount, element, out, buffer, PARAM_TYPE_WIFI_SIGNAL,
                                     readWifiSignal);
}

// Writes with the table the reader uses, so names and limits agree in both directions.
int cgi_ntp_s2x(TiXmlNode* parent, int, PARAM_DESC desc) { return writeFlat<NTP_PARAM>(parent, desc, "Ntp", kNtp); }

int cgi_ddns_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc) {
  DDNS_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  char type[32];
  // The code is checked and translated before any XML is built; a value outside 0 to 3 fails the
  // writer.
  if (r.ddnsType < 0 || r.ddnsType > 3 || ddns_type_to_text(r.ddnsType, type, sizeof type) != 0) return -1;
  auto root = body_new_root("Ddns");
  TiXmlElement* e = root.get();
  // Writes the children in the order of kDdns, by hand because the type must go out as a word. The
  // first failure stops the chain, and the detached root is then dropped.
  if (add_uint_to_xmlnode(e, "enable", r.enable, 0, 0) != 0 || add_text_to_xmlnode(e, "ddnsType", type, flag, 1) != 0 ||
      body_write_param_text(e, "ddnsName", r.ddnsName) != 0 || body_write_param_text(e, "userName", r.userName) != 0 ||
      body_write_param_text(e, "password", r.password) != 0)
    return -1;
  return body_link_root(parent, std::move(root));
}

int cgi_email_s2x(TiXmlNode* parent, int, PARAM_DESC desc) {
  EMAIL_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  auto root = body_new_root("Email");
  TiXmlElement* e = root.get();
  // Results are gathered with |=, so a failure does not stop the later writes but still leaves rc
  // nonzero for the one test at the end.
  int rc = body_write_param_text(e, "smtpServer", r.smtpServer);
  rc |= body_write_fixed_text(e, "userName", r.userName, sizeof r.userName);
  rc |= body_write_fixed_text(e, "password", r.password, sizeof r.password);
  rc |= body_write_param_text(e, "address1", r.address1);
  rc |= body_write_param_text(e, "address2", r.address2);
  rc |= body_write_param_text(e, "address3", r.address3);
  rc |= add_int_to_xmlnode(e, "smtpPort", r.smtpPort, 0, 0);
  // Video is written without the attachment flag, which can hold only 0 or 1; readEmail gets 2
  // back from the word alone. For picture and none the flag and the word agree, so their order
  // does not matter to the reader. Other values write neither child.
  if (r.attachment == 2) {
    rc |= add_text_to_xmlnode(e, "attachmentType", "video", 0, 0);
  } else if (r.attachment == 1) {
    rc |= add_int_to_xmlnode(e, "attachment", 1, 0, 0);
    rc |= add_text_to_xmlnode(e, "attachmentType", "picture", 0, 0);
  } else if (r.attachment == 0) {
    rc |= add_int_to_xmlnode(e, "attachment", 0, 0, 0);
    rc |= add_text_to_xmlnode(e, "attachmentType", "none", 0, 0);
  }
  // QX_MAIL_MUST_BE_TEXT writes no textType child, so a reader keeps its own starting value.
  if (r.textType == QX_MAIL_WITHOUT_TEXT) rc |= add_text_to_xmlnode(e, "textType", "withoutText", 0, 0);
  if (r.textType == QX_MAIL_WITH_TEXT) rc |= add_text_to_xmlnode(e, "textType", "withText", 0, 0);
  rc |= add_uint_to_xmlnode(e, "ssl", r.ssl, 0, 0);
  rc |= add_int_to_xmlnode(e, "interval", r.interval, 0, 0);
  // Tested before linking, so an incomplete Email element never reaches the parent.
  if (rc != 0) return -1;
  return body_link_root(parent, std::move(root));
}

int cgi_ftp_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc) {
  FTP_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  auto root = body_new_root("Ftp");
  // Counts rows from the start of kFtp: 6 ends with password, 7 adds fileLen, and supportTest in
  // row 8 is left out in both cases. Moving a row therefore changes what is written.
  const int written = flag == 1 ? 6 : 7;
  if (body_write_fields(root.get(), &r, kFtp, written) != 0) return -1;
  return body_link_root(parent, std::move(root));
}

// Reverses the hour table into one Schedule per alarm type in use, each with its timeBlock runs.
int cgi_ftp_task_s2x(TiXmlNode* parent, int flag, PARAM_DESC desc) {
  FTP_TASK_PARAM r;
  if (parent == nullptr || body_record_from_desc(desc, &r, sizeof r) != 0) return -1;
  auto root = body_new_root("FtpTask");
  TiXmlElement* e = root.get();
  if (add_uint_to_xmlnode(e, "channelId", r.channelId, 0, 0) != 0 ||
      add_uint_to_xmlnode(e, "enable", r.enable, flag, 1) != 0)
    return -1;
  TiXmlElement* list = e->InsertEndChild(TiXmlElement("ScheduleList"))->ToElement();
  // An hour is compared for equality and not bit by bit, so a value of 5 appears once under
  // "IO,MD" and not under "IO" and "MD" as well.
  for (const FtpAlarmType& type : kFtpAlarmTypes) {
    // Declared inside the loop so that marks of one type do not carry over to the next.
    bool marked[7][24] = {};
    bool any = false;
    // The inner assignment runs first, marking the hour, and its result is then added to any. The
    // mask 0x8007 keeps the three alarm bits and bit 15; other bits in the hour do not affect the
    // match.
    for (int d = 0; d < 7; ++d)
      for (int h = 0; h < 24; ++h)
        any |= marked[d][h] = (r.table[d][h] & 0x8007) == type.value;
    // Types without an hour get no Schedule element, so a table with one value all week gives a
    // single Schedule of seven blocks, 0 to 23.
    if (!any) continue;
    TiXmlElement* s = list->InsertEndChild(TiXmlElement("Schedule"))->ToElement();
    if (add_text_to_xmlnode(s, "alarmType", type.text, 0, 0) != 0) return -1;
    TiXmlElement* blocks = s->InsertEndChild(TiXmlElement("timeBlockList"))->ToElement();
    if (addRuns(blocks, marked) != 0) return -1;
  }
  // Linked only when all schedules were written; an earlier return leaves the parent as it was.
  return body_link_root(parent, std::move(root));
}
