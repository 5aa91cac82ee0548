/*
 * Converts mail, FTP, FTP upload schedule and Wi-Fi settings between the caller's tagQX records
 * and the two device forms: fixed little-endian layouts in generation 1 and XML in generation 2.
 * Replies are routed by the rows of kReplyCases to a handler, which checks the command, decodes
 * into a record and stores it as the request's result. Writes are routed by the table in
 * mailFtpWifiWriteCases to an encoder, which refuses unfit values before it produces any output.
 * The decoder and encoder of a generation-1 form use the same offsets and have to change together.
 */
#include "Session/MailFtpWifiCommands.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>

#include <tinyxml.h>

#include "Body/NetworkServiceBodies.h"
#include "Body/XmlChild.h"
#include "Protocol/QxCommand.h"
#include "Session/ReplyCaseHelpers.h"
#include "Session/WriteCaseHelpers.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

using reply::appendDeviceRecord;
using reply::legacyGet;
using reply::paramOf;
using reply::replyFailed;
using reply::resultRecord;
using reply::xmlGet;
using write::addInt;
using write::finishDocument;
using write::fixedText;
using write::putFixedText;
using write::recordOf;
using write::textFits;

constexpr const char* kModule = "Net";

// A generation-1 reply has four bytes ahead of its record. The decoders get the whole body and
// skip them, while the encoders get a pointer to the record itself.
constexpr size_t kMailReply = 4 + kMailRecordV10, kFtpReply = 4 + kFtpRecordV10,
                 kFtpTaskReply = 4 + kFtpTaskRecordV10, kWifiReply = 4 + kWifiRecordV10;

// Offsets of the legacy mail record.
constexpr size_t kMailPassword = 32, kMailServer = 64, kMailRecipients = 112, kMailPort = 256, kMailAttachment = 260,
                 kMailSsl = 261, kMailInterval = 262;

// Caller values refused: the log names the field, never its value.
int refuse(const char* func, int line, const char* what) {
  log(kModule, func, "Func(%s) Line(%d) %s refused", func, line, what);
  return -1;
}

// Port 0 is accepted.
bool portIn(int32_t port) { return port >= 0 && port <= 65535; }

template <typename T>
void textFrom(char* dst, size_t size, const T& src) {
  // The length comes from sizeof, so text has to be an array member; with a pointer it would be
  // the size of the pointer.
  copyFixedText(dst, size, reinterpret_cast<const uint8_t*>(src.text), sizeof src.text);
}

// --- reply cases ---------------------------------------------------------

ReplyEnd mailV10(ReplyContext& ctx) {
  // The same reply arrives for two commands. For a get it is decoded into the caller's record; for
  // a set the raw device record is kept, and encodeMailV10 later writes the new values over it.
  // Other commands need nothing from it and succeed.
  switch (ctx.request->qxCmd) {
    case E_QX_CMD_GET_EMAIL_CFG:
      return legacyGet<tagQX_EMAIL_CFG>(ctx, E_QX_CMD_GET_EMAIL_CFG, kMailReply, mailFromV10);
    case E_QX_CMD_SET_EMAIL_CFG:
      return appendDeviceRecord(ctx, kMailRecordV10);
    default:
      return ReplyEnd::Success;
  }
}
ReplyEnd ftpV10(ReplyContext& ctx) { return legacyGet<tagQX_FTP_CFG>(ctx, E_QX_CMD_GET_FTP_CFG, kFtpReply, ftpFromV10); }
ReplyEnd ftpTaskV10(ReplyContext& ctx) {
  return legacyGet<tagQX_FTP_TASK>(ctx, E_QX_CMD_GET_FTP_TASK, kFtpTaskReply, ftpTaskFromV10);
}
// The length is checked before decoding, because wifiFromV10 reads at fixed offsets without checks
// of its own. The record is built on the heap and copied to the result in one go, so a failed
// reply leaves the result unwritten by this function.
ReplyEnd wifiV10(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_WIFI_CFG) return ReplyEnd::Success;
  auto* out = resultRecord<tagQX_WIFI_CFG>(ctx);
  if (out == nullptr) return ReplyEnd::Failure;
  if (!ctx.holds(kWifiReply)) return replyFailed(ctx, __LINE__);
  auto r = std::make_unique<tagQX_WIFI_CFG>();
  wifiFromV10(ctx.body, r.get());
  std::memcpy(static_cast<void*>(out), r.get(), sizeof *r);
  return ReplyEnd::Success;
}

ReplyEnd mailV20(ReplyContext& ctx) {
  return xmlGet<tagQX_EMAIL_CFG, EMAIL_PARAM>(ctx, E_QX_CMD_GET_EMAIL_CFG, PARAM_TYPE_EMAIL, mailFromV20);
}
ReplyEnd ftpV20(ReplyContext& ctx) {
  return xmlGet<tagQX_FTP_CFG, FTP_PARAM>(ctx, E_QX_CMD_GET_FTP_CFG, PARAM_TYPE_FTP, ftpFromV20);
}
ReplyEnd ftpTaskV20(ReplyContext& ctx) {
  return xmlGet<tagQX_FTP_TASK, FTP_TASK_PARAM>(ctx, E_QX_CMD_GET_FTP_TASK, PARAM_TYPE_FTP_TASK, ftpTaskFromV20);
}

// The Wi-Fi records are large: kept off the scheduler thread's stack.
ReplyEnd wifiV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_GET_WIFI_CFG) return ReplyEnd::Success;
  auto* out = resultRecord<tagQX_WIFI_CFG>(ctx);
  if (out == nullptr) return ReplyEnd::Failure;
  auto p = std::make_unique<WIFI_PARAM>();
  // A missing or unusable Wi-Fi parameter fails the reply before the result is touched.
  if (!paramOf(ctx, PARAM_TYPE_WIFI, p.get())) return replyFailed(ctx, __LINE__);
  auto r = std::make_unique<tagQX_WIFI_CFG>();
  wifiFromV20(*p, r.get());
  std::memcpy(static_cast<void*>(out), r.get(), sizeof *r);
  return ReplyEnd::Success;
}

// Only the access point list of the result is filled; make_unique zeroes the rest of the record
// before it is copied out.
ReplyEnd scanV20(ReplyContext& ctx) {
  if (ctx.request->qxCmd != E_QX_CMD_SCAN_AP) return ReplyEnd::Success;
  auto* out = resultRecord<tagQX_SCAN_AP>(ctx);
  if (out == nullptr) return ReplyEnd::Failure;
  auto p = std::make_unique<SCAN_AP_PARAM>();
  if (!paramOf(ctx, PARAM_TYPE_SCAN_AP, p.get())) return replyFailed(ctx, __LINE__);
  auto r = std::make_unique<tagQX_SCAN_AP>();
  accessPointsFromV20(p->list, &r->udidList);
  std::memcpy(static_cast<void*>(out), r.get(), sizeof *r);
  return ReplyEnd::Success;
}

// Each row gives generation, message id and handler. The access point scan has a row for
// generation 2 only.
constexpr ReplyCaseRow kReplyCases[] = {
    {1, 50, mailV10}, {1, 77, ftpV10}, {1, 79, ftpTaskV10}, {1, 130, wifiV10},
    {2, 42, mailV20}, {2, 68, ftpV20}, {2, 70, ftpTaskV20}, {2, 116, wifiV20}, {2, 198, scanV20},
};

// The mail record's bool bytes: bSSL and bSupportTextType.
tagQX_EMAIL_CFG mailRecord(const uint8_t* b) { return recordOf<tagQX_EMAIL_CFG>(b, {672, 684}); }
// The offsets mark bool bytes, as in mailRecord. They follow the layout of the struct and must
// move with its fields.
tagQX_FTP_CFG ftpRecord(const uint8_t* b) { return recordOf<tagQX_FTP_CFG>(b, {448, 460}); }

// An overlong password is refused, not cut, since a shortened one would be a different password;
// the other texts are limited to their field when written. refuse returns -1, so comparing it with
// 0 logs the reason and yields false in one expression. Both generations apply this check, so the
// XML form has the 31-character limit too.
bool mailAcceptable(const tagQX_EMAIL_CFG& r, const char* func) {
  if (!textFits(r.sender.byPassword, sizeof r.sender.byPassword, 31))
    return refuse(func, __LINE__, "password longer than the device's field") == 0;
  if (!portIn(r.iSmtpPort)) return refuse(func, __LINE__, "port") == 0;
  return true;
}

// The same limits as for mail: a password of at most 31 characters and a port from 0 to 65535.
bool ftpAcceptable(const tagQX_FTP_CFG& r, const char* func) {
  if (!textFits(r.cPassword, sizeof r.cPassword, 31))
    return refuse(func, __LINE__, "password longer than the device's field") == 0;
  if (!portIn(r.iPort)) return refuse(func, __LINE__, "port") == 0;
  return true;
}

// 127 characters leave room for a terminator in the 128-byte key field. Mode, channel and the
// other codes are not checked here.
bool wifiAcceptable(const tagQX_WIFI_CFG& r, const char* func) {
  if (!textFits(r.key, sizeof r.key, 127)) return refuse(func, __LINE__, "key longer than the device's field") == 0;
  return true;
}

// Turns a code into its XML word by position, so the order of the words in a call is the meaning
// of the code. With the mode words, 1 gives "ap" and 2 gives null, upon which the caller leaves
// the element out. The result points to a string literal and stays valid after the list is gone.
const char* word(int32_t code, std::initializer_list<const char*> words) {
  if (code < 0 || size_t(code) >= words.size()) return nullptr;
  return words.begin()[code];
}

}  // namespace

// --- device forms -> records --------------------------------------------------

void mailFromV10(const uint8_t* b, tagQX_EMAIL_CFG* out) {
  // Generation 1 has no text type, so bSupportTextType and iWithText keep the zeros set here.
  std::memset(out, 0, sizeof *out);
  const uint8_t* d = b + 4;
  copyFixedText(out->sender.byAccount, sizeof out->sender.byAccount, d, 32);
  copyFixedText(out->sender.byPassword, sizeof out->sender.byPassword, d + kMailPassword, 32);
  copyFixedText(out->bySmtpServer, sizeof out->bySmtpServer, d + kMailServer, 48);
  // The three recipients lie at 112, 160 and 208; the last ends at 256, where the port begins.
  for (size_t i = 0; i < 3; ++i)
    copyFixedText(out->receiver[i].byAddress, sizeof out->receiver[i].byAddress, d + kMailRecipients + 48 * i, 48);
  out->iSmtpPort = getLE32s(d + kMailPort);
  out->iAttachment = int8_t(d[kMailAttachment]);
  out->bSSL = d[kMailSsl] != 0;
  // Read as signed, so 0xFF becomes -1; encodeMailV10 casts it back to the same byte.
  out->byMailInterval = int8_t(d[kMailInterval]);
}

// The record is a server name, port and anonymous flag, the credentials at 40 and 72, and a
// 256-byte directory from 104 to 359, followed by the file length. bSupportTest is not part of
// this form and stays false.
void ftpFromV10(const uint8_t* b, tagQX_FTP_CFG* out) {
  std::memset(out, 0, sizeof *out);
  const uint8_t* d = b + 4;
  copyFixedText(out->cServer, sizeof out->cServer, d, 32);
  out->iPort = getLE32s(d + 32);
  out->bAnonymous = getLE32(d + 36) != 0;
  copyFixedText(out->cUsername, sizeof out->cUsername, d + 40, 32);
  copyFixedText(out->cPassword, sizeof out->cPassword, d + 72, 32);
  copyFixedText(out->cRemotedir, sizeof out->cRemotedir, d + 104, 256);
  out->iwFilelen = getLE32s(d + 360);
}

void ftpTaskFromV10(const uint8_t* b, tagQX_FTP_TASK* out) {
  std::memset(out, 0, sizeof *out);
  const uint8_t* d = b + 4;
  // The word at offset 0, where encodeFtpTaskV10 puts the channel, is not read back.
  out->bEnable = getLE32(d + 4) != 0;
  out->iInvalid = QX_FTP_UPLOAD_NONE;
  // The table has 7 * 24 cells of 8 bytes from offset 8, with the value in the second word of
  // each. Day 1, hour 2 is cell 26, so its value is at 8 + 208 + 4 = 220.
  for (size_t day = 0; day < 7; ++day)
    for (size_t h = 0; h < 24; ++h) out->iTimeTable[day][h] = getLE32s(d + 8 + 8 * (day * 24 + h) + 4);
}

// This form carries no access points, so udidList stays empty. The key is the last field, at
// offsets 144 to 271.
void wifiFromV10(const uint8_t* b, tagQX_WIFI_CFG* out) {
  std::memset(out, 0, sizeof *out);
  const uint8_t* d = b + 4;
  out->mode = getLE32s(d);
  copyFixedText(out->essid, sizeof out->essid, d + 4, 128);
  out->channel = getLE32s(d + 132);
  out->authmod = getLE32s(d + 136);
  out->enccrypttype = getLE32s(d + 140);
  copyFixedText(out->key, sizeof out->key, d + 144, 128);
}

void mailFromV20(const EMAIL_PARAM& p, tagQX_EMAIL_CFG* out) {
  std::memset(out, 0, sizeof *out);
  copyFixedText(out->sender.byAccount, sizeof out->sender.byAccount, reinterpret_cast<const uint8_t*>(p.userName),
                sizeof p.userName);
  copyFixedText(out->sender.byPassword, sizeof out->sender.byPassword, reinterpret_cast<const uint8_t*>(p.password),
                sizeof p.password);
  textFrom(out->receiver[0].byAddress, sizeof out->receiver[0].byAddress, p.address1);
  textFrom(out->receiver[1].byAddress, sizeof out->receiver[1].byAddress, p.address2);
  textFrom(out->receiver[2].byAddress, sizeof out->receiver[2].byAddress, p.address3);
  textFrom(out->bySmtpServer, sizeof out->bySmtpServer, p.smtpServer);
  out->bSSL = p.ssl != 0;
  out->iSmtpPort = p.smtpPort;
  out->iAttachment = int32_t(p.attachment);
  // Only the low byte is kept and then taken as signed: 200 becomes -56.
  out->byMailInterval = int8_t(p.interval & 0xFF);
  // Support is derived from the answer: a device that reports one of the two known text types has
  // the feature. With another value both fields are 0, and encodeMailV20 then sends no textType.
  out->bSupportTextType = p.textType == QX_MAIL_WITH_TEXT || p.textType == QX_MAIL_WITHOUT_TEXT;
  out->iWithText = p.textType == QX_MAIL_WITH_TEXT ? 1 : 0;
}

void ftpFromV20(const FTP_PARAM& p, tagQX_FTP_CFG* out) {
  std::memset(out, 0, sizeof *out);
  textFrom(out->cServer, sizeof out->cServer, p.server);
  copyFixedText(out->cUsername, sizeof out->cUsername, reinterpret_cast<const uint8_t*>(p.userName),
                sizeof p.userName);
  copyFixedText(out->cPassword, sizeof out->cPassword, reinterpret_cast<const uint8_t*>(p.password),
                sizeof p.password);
  textFrom(out->cRemotedir, sizeof out->cRemotedir, p.remoteDir);
  out->bAnonymous = p.anonymous != 0;
  out->iPort = p.port;
  out->iwFilelen = p.fileLen;
  // Tells the caller whether a test is supported; encodeFtpV20 does not send it back.
  out->bSupportTest = p.supportTest != 0;
}

void ftpTaskFromV20(const FTP_TASK_PARAM& p, tagQX_FTP_TASK* out) {
  std::memset(out, 0, sizeof *out);
  out->bEnable = p.enable != 0;
  out->iInvalid = QX_FTP_UPLOAD_NONE;
  // A raw copy in the size of the destination, which requires both tables to have the same element
  // type and dimensions. encodeFtpTaskV20 relies on the same match in the other direction.
  std::memcpy(out->iTimeTable, p.table, sizeof out->iTimeTable);
}

void accessPointsFromV20(const UDID_LIST_PARAM& p, tagQX_UDID_LIST* out) {
  std::memset(out, 0, sizeof *out);
  // The count comes from the device and is limited to the array: -3 becomes 0, and a value above
  // QX_UDID_LIST_MAX becomes that maximum. size holds the limited number, so a reader that goes by
  // it stays inside udids.
  const int32_t n = p.count < 0 ? 0 : p.count > QX_UDID_LIST_MAX ? QX_UDID_LIST_MAX : p.count;
  out->size = n;
  for (int32_t i = 0; i < n; ++i) {
    textFrom(out->udids[i].udid, sizeof out->udids[i].udid, p.entries[i].name);
    out->udids[i].iSignal = p.entries[i].signal;
  }
}

void wifiFromV20(const WIFI_PARAM& p, tagQX_WIFI_CFG* out) {
  std::memset(out, 0, sizeof *out);
  out->mode = int32_t(p.mode);
  textFrom(out->essid, sizeof out->essid, p.ssid);
  out->channel = p.channel;
  out->authmod = int32_t(p.authMode);
  out->enccrypttype = int32_t(p.encryptType);
  textFrom(out->key, sizeof out->key, p.key);
  // Clears and fills the nested list itself and applies the same limit on the count as for a scan.
  accessPointsFromV20(p.list, &out->udidList);
}

// --- records -> device forms ----------------------------------------------------

// The set step of the two-step mail write (over the record the device sent,
// so its last byte goes back as read) and the mail test (over zeros).
int encodeMailV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  // Size and values are checked before the first write, so a refused record leaves the device
  // bytes as they were.
  if (record == nullptr || size < kMailRecordV10) return -1;
  const tagQX_EMAIL_CFG r = mailRecord(record);
  if (!mailAcceptable(r, __func__)) return -1;
  putFixedText(d, 32, r.sender.byAccount, sizeof r.sender.byAccount, 31);
  putFixedText(d + kMailPassword, 32, r.sender.byPassword, sizeof r.sender.byPassword, 31);
  putFixedText(d + kMailServer, 48, r.bySmtpServer, sizeof r.bySmtpServer, 47);
  for (size_t i = 0; i < 3; ++i)
    putFixedText(d + kMailRecipients + 48 * i, 48, r.receiver[i].byAddress, sizeof r.receiver[i].byAddress, 47);
  putLE32(d + kMailPort, uint32_t(r.iSmtpPort));
  // Keeps the low byte, the counterpart of the signed read in mailFromV10.
  d[kMailAttachment] = uint8_t(r.iAttachment & 0xFF);
  d[kMailSsl] = r.bSSL ? 1 : 0;
  d[kMailInterval] = uint8_t(r.byMailInterval);
  return 0;
}

int encodeFtpV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size < kFtpRecordV10) return -1;
  const tagQX_FTP_CFG r = ftpRecord(record);
  if (!ftpAcceptable(r, __func__)) return -1;
  // The offsets are those of ftpFromV10, counted from the start of the record. Texts are limited
  // to one character less than their field.
  putFixedText(d, 32, r.cServer, sizeof r.cServer, 31);
  putLE32(d + 32, uint32_t(r.iPort));
  putLE32(d + 36, r.bAnonymous ? 1 : 0);
  putFixedText(d + 40, 32, r.cUsername, sizeof r.cUsername, 31);
  putFixedText(d + 72, 32, r.cPassword, sizeof r.cPassword, 31);
  putFixedText(d + 104, 256, r.cRemotedir, sizeof r.cRemotedir, 255);
  putLE32(d + 360, uint32_t(r.iwFilelen));
  return 0;
}

int encodeFtpTaskV10(const uint8_t* record, uint32_t channel, uint8_t* d, size_t size) {
  if (record == nullptr || size < kFtpTaskRecordV10) return -1;
  // Offset 0 names the only bool byte of this record.
  const auto r = recordOf<tagQX_FTP_TASK>(record, {0});
  // Only the low six bits of the channel are sent, so 65 would go out as 1.
  putLE32(d, channel & 0x3F);
  putLE32(d + 4, r.bEnable ? 1 : 0);
  for (size_t day = 0; day < 7; ++day)
    for (size_t h = 0; h < 24; ++h) {
      uint8_t* e = d + 8 + 8 * (day * 24 + h);
      // The first word of each cell is sent as zero; ftpTaskFromV10 skips it when reading.
      putLE32(e, 0);
      putLE32(e + 4, uint32_t(r.iTimeTable[day][h]));
    }
  return 0;
}

int encodeWifiV10(const uint8_t* record, uint32_t, uint8_t* d, size_t size) {
  if (record == nullptr || size < kWifiRecordV10) return -1;
  // Held on the heap like the records of the reply handlers, and copied because the incoming
  // pointer is a plain byte pointer without an alignment promise.
  auto r = std::make_unique<tagQX_WIFI_CFG>();
  std::memcpy(static_cast<void*>(r.get()), record, sizeof *r);
  if (!wifiAcceptable(*r, __func__)) return -1;
  putLE32(d, uint32_t(r->mode));
  putFixedText(d + 4, 128, r->essid, sizeof r->essid, 127);
  putLE32(d + 132, uint32_t(r->channel));
  putLE32(d + 136, uint32_t(r->authmod));
  putLE32(d + 140, uint32_t(r->enccrypttype));
  putFixedText(d + 144, 128, r->key, sizeof r->key, 127);
  return 0;
}

// The set 2018 and the test 2104 send the same body.
int encodeMailV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const tagQX_EMAIL_CFG r = mailRecord(record);
  if (!mailAcceptable(r, __func__)) return -1;
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "Email");
  // The temporary string from fixedText lives until the end of the statement, which covers the
  // call that reads it. The same holds for the calls below.
  add_text_to_xmlnode(e, "smtpServer", fixedText(r.bySmtpServer, sizeof r.bySmtpServer).c_str(), 0, 0);
  add_text_to_xmlnode(e, "userName", fixedText(r.sender.byAccount, sizeof r.sender.byAccount).c_str(), 0, 0);
  add_text_to_xmlnode(e, "password", fixedText(r.sender.byPassword, sizeof r.sender.byPassword).c_str(), 0, 0);
  const char* names[] = {"address1", "address2", "address3"};
  for (size_t i = 0; i < 3; ++i)
    add_text_to_xmlnode(e, names[i], fixedText(r.receiver[i].byAddress, sizeof r.receiver[i].byAddress).c_str(), 0,
                        0);
  addInt(e, "smtpPort", r.iSmtpPort);
  // None and picture send both the number and the word, video sends the word alone, and an unknown
  // value sends neither element.
  if (r.iAttachment == QX_MAIL_ATTACH_NONE) {
    addInt(e, "attachment", 0);
    add_text_to_xmlnode(e, "attachmentType", "none", 0, 0);
  } else if (r.iAttachment == QX_MAIL_ATTACH_PICTURE) {
    addInt(e, "attachment", 1);
    add_text_to_xmlnode(e, "attachmentType", "picture", 0, 0);
  } else if (r.iAttachment == QX_MAIL_ATTACH_VIDEO) {
    add_text_to_xmlnode(e, "attachmentType", "video", 0, 0);
  }
  // Left out unless the record says the device supports it; any iWithText other than 1 counts as
  // without text.
  if (r.bSupportTextType) add_text_to_xmlnode(e, "textType", r.iWithText == 1 ? "withText" : "withoutText", 0, 0);
  addInt(e, "ssl", r.bSSL ? 1 : 0);
  addInt(e, "interval", r.byMailInterval);
  return finishDocument(body, payload);
}

// The set 2065 and the test 2134 send the same body.
int encodeFtpV20(const uint8_t* record, uint32_t, std::string* payload) {
  // Same order as in the mail encoder: null check, value check, then the document, so payload is
  // not touched by a refused record.
  if (record == nullptr || payload == nullptr) return -1;
  const tagQX_FTP_CFG r = ftpRecord(record);
  if (!ftpAcceptable(r, __func__)) return -1;
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "Ftp");
  add_text_to_xmlnode(e, "server", fixedText(r.cServer, sizeof r.cServer).c_str(), 0, 0);
  addInt(e, "port", r.iPort);
  addInt(e, "nonymous", r.bAnonymous ? 1 : 0);
  add_text_to_xmlnode(e, "remoteDir", fixedText(r.cRemotedir, sizeof r.cRemotedir).c_str(), 0, 0);
  add_text_to_xmlnode(e, "userName", fixedText(r.cUsername, sizeof r.cUsername).c_str(), 0, 0);
  add_text_to_xmlnode(e, "password", fixedText(r.cPassword, sizeof r.cPassword).c_str(), 0, 0);
  addInt(e, "fileLen", r.iwFilelen);
  return finishDocument(body, payload);
}

int encodeFtpTaskV20(const uint8_t* record, uint32_t channel, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  const auto r = recordOf<tagQX_FTP_TASK>(record, {0});
  // The XML for the schedule is written by cgi_ftp_task_s2x, so the record is first brought into
  // the parameter form that function takes. The descriptor only points to p, which therefore has
  // to outlive the call.
  auto p = std::make_unique<FTP_TASK_PARAM>();
  std::memset(p.get(), 0, sizeof *p);
  // The same six-bit channel as in the generation-1 form.
  p->channelId = channel & 0x3F;
  p->enable = r.bEnable ? 1 : 0;
  std::memcpy(p->table, r.iTimeTable, sizeof p->table);
  TiXmlElement body("body");
  const PARAM_DESC desc{PARAM_TYPE_FTP_TASK, sizeof *p, reinterpret_cast<uint8_t*>(p.get())};
  if (cgi_ftp_task_s2x(&body, 0, desc) != 0) {
    log(kModule, __func__, "Func(%s) Line(%d) failed", __func__, __LINE__);
    return -1;
  }
  return finishDocument(body, payload);
}

// The set 2074 and the test 2133 send the same body; the access points are not sent.
int encodeWifiV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  auto r = std::make_unique<tagQX_WIFI_CFG>();
  std::memcpy(static_cast<void*>(r.get()), record, sizeof *r);
  if (!wifiAcceptable(*r, __func__)) return -1;
  TiXmlElement body("body");
  TiXmlElement* e = qx_xml_add_versioned(&body, "Wifi");
  // A code outside its word list drops that element and does not fail the write; the same applies
  // to authMode and encryptType below.
  if (const char* w = word(r->mode, {"station", "ap"})) add_text_to_xmlnode(e, "mode", w, 0, 0);
  if (const char* w = word(r->authmod, {"open", "shared", "wpapsk", "wpa2psk", "detect"}))
    add_text_to_xmlnode(e, "authMode", w, 0, 0);
  if (const char* w = word(r->enccrypttype, {"none", "wep", "tkip", "aes", "detect"}))
    add_text_to_xmlnode(e, "encryptType", w, 0, 0);
  // An empty network name or key is still passed on as a text, unlike the three codes above, which
  // may be skipped.
  add_text_to_xmlnode(e, "ssid", fixedText(r->essid, sizeof r->essid).c_str(), 0, 0);
  add_text_to_xmlnode(e, "key", fixedText(r->key, sizeof r->key).c_str(), 0, 0);
  addInt(e, "channel", r->channel);
  return finishDocument(body, payload);
}

std::span<const ConfigWriteCase> mailFtpWifiWriteCases() {
  // Static, so the returned span stays valid after the call; it is built once, on the first call.
  // The two settings tests with a null encoder, FTP and Wi-Fi, have no generation-1 form. Each
  // size has to be that of the record type its encoders copy from the caller's bytes.
  static const std::array<ConfigWriteCase, 7> kCases = {
      configWriteCase(E_QX_CMD_SET_EMAIL_CFG, sizeof(tagQX_EMAIL_CFG), encodeMailV10, encodeMailV20),
      configWriteCase(E_QX_CMD_EMAIL_TEST, sizeof(tagQX_EMAIL_CFG), encodeMailV10, encodeMailV20),
      configWriteCase(E_QX_CMD_SET_FTP_CFG, sizeof(tagQX_FTP_CFG), encodeFtpV10, encodeFtpV20),
      configWriteCase(E_QX_CMD_FTP_TEST, sizeof(tagQX_FTP_CFG), nullptr, encodeFtpV20),
      configWriteCase(E_QX_CMD_SET_FTP_TASK, sizeof(tagQX_FTP_TASK), encodeFtpTaskV10, encodeFtpTaskV20),
      configWriteCase(E_QX_CMD_SET_WIFI_CFG, sizeof(tagQX_WIFI_CFG), encodeWifiV10, encodeWifiV20),
      configWriteCase(E_QX_CMD_WIFI_TEST, sizeof(tagQX_WIFI_CFG), nullptr, encodeWifiV20),
  };
  return kCases;
}

// The table is a constant with static lifetime, so the span may be kept.
std::span<const ReplyCaseRow> mailFtpWifiReplyCases() { return kReplyCases; }

}  // namespace qx
