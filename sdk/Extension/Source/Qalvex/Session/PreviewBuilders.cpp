/*
 * Turns a queued stream request into the message that starts a live stream, and builds the bodies
 * that stop one. Both continue functions hand their slot to previewContinue, which waits until the
 * slot's step is 1, decodes the 16-byte request behind the data header, has the generation's
 * compose function build header and body, and queues the result on the client. Generation 1 sends
 * three little-endian words; generation 2 sends an XML document, and there start and stop share
 * one document builder.
 */
#include "Session/PreviewBuilders.h"

#include <tinyxml.h>

#include <ctime>
#include <memory>
#include <string>

#include "Net/NetMsgClient.h"
#include "Protocol/NetMsgFrame.h"
#include "Protocol/NetMsgHeader.h"
#include "Protocol/XmlPrinter.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

constexpr const char* kModule = "QXSession";
constexpr uint32_t kStartMsgId = 3;
constexpr size_t kDataHeader = sizeof(SESSION_DATA_HEADER);

void addInt(TiXmlElement* parent, const char* name, long long v) {
  auto* e = new TiXmlElement(name);
  e->LinkEndChild(new TiXmlText(std::to_string(v).c_str()));
  parent->LinkEndChild(e);
}

// The text must not be null, since TinyXML builds a string from it. LinkEndChild hands the new
// nodes to the parent, which frees them.
void addText(TiXmlElement* parent, const char* name, const char* text) {
  auto* e = new TiXmlElement(name);
  e->LinkEndChild(new TiXmlText(text));
  parent->LinkEndChild(e);
}

// Only a start carries the stream type, so its caller must first have refused kinds without a
// name. A stop can be built for any kind.
std::unique_ptr<TiXmlElement> previewDocument(const qx::PreviewRequest& r, bool start) {
  auto root = std::make_unique<TiXmlElement>("body");
  auto* p = new TiXmlElement("Preview");
  p->SetAttribute("version", "1.1");
  addInt(p, "channelId", r.channel);
  addInt(p, "handle", r.handle);
  if (start) {
    addText(p, "streamType", qx::previewStreamTypeName(r.streamKind));
    // Only the low byte decides: 0x0100 adds nothing, 0x0101 adds the element, and its value is
    // the same for every non-zero byte.
    if ((r.preRecord & 0xFF) != 0) addInt(p, "preRec", 6);
  }
  root->LinkEndChild(p);
  return root;
}

// The request record of a slot; false when its size is not the record's.
bool slotRequest(const SESSION_BUF* slot, qx::PreviewRequest* r) {
  // The capacity is checked first, so that the size word at offset 8 and the record behind the
  // header can be read.
  if (slot->data == nullptr || slot->capacity < kDataHeader + qx::kStreamRequestSize) return false;
  if (qx::getLE64(slot->data + 8) != qx::kStreamRequestSize) return false;
  *r = qx::decodePreviewRequest(slot->data + kDataHeader);
  return true;
}

int previewContinue(NetMsgClient* client, SESSION_BUF* slot, int generation, const char* func) {
  if (client == nullptr || slot == nullptr) {
    qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) pSessionBuf(%p)\n", func, __LINE__, (void*)client,
            (void*)slot);
    return -1;
  }
  // A step above 1 is only counted down: a slot at 2 sends nothing now and sends on the next call.
  // A step of 0 stays 0 and also returns success without a message.
  if (slot->step != 1) {
    if (slot->step > 0) slot->step--;
    return 0;
  }
  qx::PreviewRequest r{};
  if (!slotRequest(slot, &r)) {
    qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) send to msg queue failed.\n", func, __LINE__,
            (void*)client);
    return -1;
  }
  std::vector<uint8_t> message;
  const int n = generation == 2 ? qx::composePreviewStartV20(r, slot->handle, &message)
                                : qx::composePreviewStartV10(r, slot->handle, &message);
  if (n < 0) {
    qx::log(kModule, func, "Func(%s) Line(%d) failed.\n", func, __LINE__);
    return -1;
  }
  NET_MSG_DESC d{0, int64_t(time(nullptr)), 4, 40000, uint64_t(message.size()), message.data()};
  if (client->netMsgSnd(&d) < 0) {
    qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) send to msg queue failed.\n", func, __LINE__,
            (void*)client);
    return -1;
  }
  // Lowered only after the queue has taken the message, so a failed send leaves the step at 1.
  if (slot->step > 0) slot->step--;
  return 0;
}

}  // namespace

namespace qx {

PreviewRequest decodePreviewRequest(const uint8_t record[kStreamRequestSize]) {
  return {getLE32(record), getLE32(record + 4), getLE32(record + 8), getLE32(record + 12)};
}

const char* previewStreamTypeName(uint32_t streamKind) {
  switch (streamKind) {
    case 0: return "mainStream";
    case 1: return "subStream";
    case 2: return "mobileStream";
    case 4: return "externStream";
    default: return nullptr;
  }
}

int composePreviewStartV10(const PreviewRequest& r, uint32_t msgHandle, std::vector<uint8_t>* out) {
  // Kind 3 passes here although generation 2 has no name for it. This refusal leaves *out
  // untouched, while a failed write below empties it.
  if (r.streamKind == 5) return -1;
  uint8_t body[kPreviewBodySizeV10];
  putLE32(body, r.channel);
  putLE32(body + 4, r.handle);  // the handle comes before the kind in this body
  putLE32(body + 8, r.streamKind);
  out->assign(QX_NET_MSG_HEADER_SIZE_V10 + sizeof body, 0);
  const int n = writeMessageV10(out->data(), out->size(), kStartMsgId, msgHandle, body, sizeof body);
  if (n < 0) out->clear();
  return n;
}

int composePreviewStartV20(const PreviewRequest& r, uint32_t msgHandle, std::vector<uint8_t>* out) {
  if (previewStreamTypeName(r.streamKind) == nullptr) return -1;
  const std::string text = printXml(*previewDocument(r, true));
  // Header and text together must stay strictly below the request limit.
  if (text.size() + QX_NET_MSG_HEADER_SIZE_V20 >= QX_NET_MSG_REQUEST_LIMIT) return -1;
  out->assign(QX_NET_MSG_HEADER_SIZE_V20 + text.size(), 0);
  const int n = writeMessageV20(out->data(), out->size(), kStartMsgId, msgHandle, {}, text.data(), text.size());
  if (n < 0) out->clear();
  return n;
}

int encodePreviewStopV10(const uint8_t* record, uint32_t, uint8_t* device, size_t deviceSize) {
  if (record == nullptr || device == nullptr || deviceSize < kPreviewBodySizeV10) return -1;
  const PreviewRequest r = decodePreviewRequest(record);
  if (r.streamKind == 5) return -1;
  putLE32(device, r.channel);
  putLE32(device + 4, r.handle);
  putLE32(device + 8, 0);
  return 0;
}

int encodePreviewStopV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  *payload = printXml(*previewDocument(decodePreviewRequest(record), false));
  return 0;
}

}  // namespace qx

int _QX_PreviewContinueV10(NetMsgClient* client, SESSION_BUF* slot, int) {
  return previewContinue(client, slot, 1, "_QX_PreviewContinueV10");
}

int _QX_PreviewContinueV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  return previewContinue(client, slot, 2, "_QX_PreviewContinueV20");
}
