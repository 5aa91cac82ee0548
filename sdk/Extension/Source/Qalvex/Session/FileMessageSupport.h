// Helpers of the builders that send file descriptions: times, the
// FileInfoList document, and sending a whole message of either generation.
#pragma once

#include <tinyxml.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Net/NetMsgClient.h"
#include "Protocol/NetMsgFrame.h"
#include "Protocol/NetMsgHeader.h"
#include "Protocol/XmlPrinter.h"
#include "QXTime.h"
#include "Session/SessionBuf.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace qx::filemsg {

inline constexpr const char* kModule = "Net";

// Expects 24 readable bytes: six signed little-endian 32-bit words in the order year, month, day,
// hour, minute, second. Nothing is range-checked, so a nonsense date passes through as it stands.
inline tagQX_TIME readTime(const uint8_t* p) {
  tagQX_TIME t;
  t.year = qx::getLE32s(p);
  t.month = qx::getLE32s(p + 4);
  t.day = qx::getLE32s(p + 8);
  t.hour = qx::getLE32s(p + 12);
  t.minute = qx::getLE32s(p + 16);
  t.second = qx::getLE32s(p + 20);
  return t;
}

// Mirror of readTime with the same 24-byte layout. The unsigned casts keep the bit pattern, so a
// negative field reads back as the same negative value.
inline void putTime(uint8_t* p, const tagQX_TIME& t) {
  qx::putLE32(p, uint32_t(t.year));
  qx::putLE32(p + 4, uint32_t(t.month));
  qx::putLE32(p + 8, uint32_t(t.day));
  qx::putLE32(p + 12, uint32_t(t.hour));
  qx::putLE32(p + 16, uint32_t(t.minute));
  qx::putLE32(p + 20, uint32_t(t.second));
}

inline void addInt(TiXmlElement* parent, const char* name, long long v) {
  auto* e = new TiXmlElement(name);
  // LinkEndChild hands ownership to the parent, so neither the text node nor the element may be
  // deleted here; the tree frees them with its root.
  e->LinkEndChild(new TiXmlText(std::to_string(v).c_str()));
  parent->LinkEndChild(e);
}

inline void addText(TiXmlElement* parent, const char* name, const std::string& text) {
  auto* e = new TiXmlElement(name);
  e->LinkEndChild(new TiXmlText(text.c_str()));
  parent->LinkEndChild(e);
}

inline void addTime(TiXmlElement* parent, const char* name, const tagQX_TIME& t) {
  auto* e = new TiXmlElement(name);
  addInt(e, "year", t.year);
  addInt(e, "month", t.month);
  addInt(e, "day", t.day);
  addInt(e, "hour", t.hour);
  addInt(e, "minute", t.minute);
  addInt(e, "second", t.second);
  parent->LinkEndChild(e);
}

// <body><FileInfoList version="1.1"><FileInfo>...</FileInfo></FileInfoList></body>
struct FileInfoDocument {
  // Owns the whole tree. It must outlive any use of info, which only points into it.
  std::unique_ptr<TiXmlElement> root = std::make_unique<TiXmlElement>("body");
  // The FileInfo element to which callers attach the fields of the description; the constructor
  // sets it.
  TiXmlElement* info = nullptr;
  FileInfoDocument() {
    auto* list = new TiXmlElement("FileInfoList");
    list->SetAttribute("version", "1.1");
    info = new TiXmlElement("FileInfo");
    list->LinkEndChild(info);
    root->LinkEndChild(list);
  }
};

// The name of a description, within its 32-byte field.
inline std::string fieldText(const uint8_t* p, size_t n) {
  // Stops at the first zero byte or after n bytes, so a field filled to its end without a
  // terminator is still read within bounds.
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

inline int sendMessage(NetMsgClient* client, std::vector<uint8_t>& message, const char* func) {
  // The descriptor points at the vector's own bytes, so message must stay alive and unresized
  // during the call. The 4 is the timeout in seconds.
  NET_MSG_DESC d{0, int64_t(time(nullptr)), 4, QX_NET_MSG_REQUEST_LIMIT, uint64_t(message.size()), message.data()};
  if (client->netMsgSnd(&d) < 0) {
    qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) send to msg queue failed.\n", func, __LINE__,
            (void*)client);
    return -1;
  }
  return 0;
}

inline int sendV10(NetMsgClient* client, uint32_t msgId, uint32_t msgHandle, const uint8_t* body, size_t len,
            const char* func) {
  // The message is sized for header and body together, and writeMessageV10 fills in both. With len
  // 0 it is a bare header.
  std::vector<uint8_t> m(QX_NET_MSG_HEADER_SIZE_V10 + len, 0);
  if (qx::writeMessageV10(m.data(), m.size(), msgId, msgHandle, body, len) < 0) {
    QX_LOG_FAIL(kModule);
    return -1;
  }
  return sendMessage(client, m, func);
}

inline int sendV20(NetMsgClient* client, uint32_t msgId, uint32_t msgHandle, const TiXmlElement& root,
                   const char* func) {
  const std::string text = qx::printXml(root);
  // Header and text together must stay below the request limit; a message of exactly the limit is
  // already refused, without a log line.
  if (text.size() + QX_NET_MSG_HEADER_SIZE_V20 >= QX_NET_MSG_REQUEST_LIMIT) return -1;
  std::vector<uint8_t> m(QX_NET_MSG_HEADER_SIZE_V20 + text.size(), 0);
  if (qx::writeMessageV20(m.data(), m.size(), msgId, msgHandle, {}, text.data(), text.size()) < 0) {
    QX_LOG_FAIL(kModule);
    return -1;
  }
  return sendMessage(client, m, func);
}

// The request record and the result bytes of a slot, checked against its buffer.
struct SlotParts {
  const uint8_t* record = nullptr;
  uint64_t inSize = 0;
  const uint8_t* appended = nullptr;
  uint64_t outSize = 0;
};

// The slot's buffer holds a SESSION_DATA_HEADER, then the request record, then the result bytes.
// The two lengths come from offsets 8 and 16 of the header. On failure out is left untouched.
inline bool slotParts(const SESSION_BUF* slot, SlotParts* out) {
  if (slot == nullptr || slot->data == nullptr || slot->capacity < sizeof(SESSION_DATA_HEADER)) return false;
  const uint64_t in = qx::getLE64(slot->data + 8), outSize = qx::getLE64(slot->data + 16);
  const uint64_t room = slot->capacity - sizeof(SESSION_DATA_HEADER);
  // Compared by subtraction because in + outSize could wrap in 64 bits. With room 100 and in 60,
  // an outSize of 50 fails since only 40 remain, and a huge outSize cannot slip through as a small
  // sum.
  if (in > room || outSize > room - in) return false;
  out->record = slot->data + sizeof(SESSION_DATA_HEADER);
  out->inSize = in;
  out->appended = out->record + in;
  out->outSize = outSize;
  return true;
}

}  // namespace qx::filemsg
