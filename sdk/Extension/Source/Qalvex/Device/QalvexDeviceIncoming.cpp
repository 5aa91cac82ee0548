// Routing of every received message: replies to the command queue, media to
// the stream delegates, transfer data to their files, pushes to device events.
// All of it is device input: every length is checked before a read.
#include <algorithm>
#include <cstring>

#include "Body/BodySplitter.h"
#include "Body/ExtensionBody.h"
#include "Body/ParamList.h"
#include "Device/QalvexDevice.h"
#include "Protocol/NetMsgHeader.h"
#include "Protocol/QxCommand.h"
#include "log/QxLog.h"
#include "oscl/ReceiveDataCounter.h"
#include "util/ByteOrder.h"

namespace {

// Takes one whole message at a time from the receive buffer, reads its header and sends the body
// on by message id. The session's protocol generation picks one of two parsers: generation 2
// bodies are XML or marked binary and become typed parameters for the queue, while generation 1
// bodies are fixed records passed on as received. Both share the stream states, playback ids,
// download state and transfer sink with the threads that queue commands. A message is accepted as
// media only if its handle or status fits that state, so the state must be in place before the
// command leaves.
constexpr const char* kModule = "QalvexDevice";
constexpr size_t kV10 = QX_NET_MSG_HEADER_SIZE_V10;
constexpr size_t kV20 = QX_NET_MSG_HEADER_SIZE_V20;
constexpr size_t kTableEntries = 32;
constexpr size_t kChannelEntrySize = 16;
constexpr uint32_t kStatusOk = 200;
constexpr uint32_t kStatusEnd = 300;

// Generation-2 message ids whose XML replies go to the queue.
bool isQueuedReplyV20(uint32_t id) {
  // Inclusive pairs; ids in the gaps, such as 58, are not queued. Bytes are enough because the
  // caller has already refused ids above 209.
  static constexpr uint8_t kRanges[][2] = {
      {5, 5},     {7, 7},     {9, 9},     {13, 16},   {18, 21},   {23, 26},   {34, 57},   {59, 64},
      {66, 71},   {76, 77},   {80, 92},   {97, 107},  {114, 114}, {116, 120}, {123, 125}, {132, 134},
      {141, 142}, {146, 146}, {149, 151}, {190, 194}, {198, 200}, {206, 209}};
  for (const auto& r : kRanges)
    if (id >= r[0] && id <= r[1]) return true;
  return false;
}

// Generation-1 message ids handed to the queue as received.
bool isQueuedReplyV10(uint32_t id) {
  // Ids handled by a case of their own, such as 37 or 74, are left out: the switch deals with them
  // before this table is asked.
  static constexpr uint8_t kRanges[][2] = {
      {1, 1},     {7, 7},     {13, 16},   {18, 21},   {23, 26},   {35, 35},   {40, 47},   {50, 51},
      {54, 59},   {66, 71},   {75, 80},   {89, 90},   {93, 105},  {110, 120}, {127, 128}, {130, 134},
      {137, 139}, {141, 142}, {149, 150}, {154, 154}, {157, 158}, {161, 161}};
  for (const auto& r : kRanges)
    if (id >= r[0] && id <= r[1]) return true;
  return false;
}

// The parameter of that type and exact size, or null.
const PARAM_DESC* findParam(const PARAM_DESC* list, int count, uint32_t typeId) {
  // A message without a body gives a count of 0 and so null. The parameter's size is for the
  // caller to check before it reads the data.
  if (count <= 0) return nullptr;
  int i = cgi_param_list_find(list, count, typeId);
  return i >= 0 ? &list[i] : nullptr;
}

// One 16-byte channel entry of the 2119 table.
void putChannelEntry(uint8_t* out, int32_t channel, uint32_t state, uint32_t trend, bool extra) {
  qx::putLE32(out, uint32_t(channel));
  qx::putLE32(out + 4, state);
  qx::putLE32(out + 8, trend);
  out[12] = extra ? 1 : 0;
  // Clears the padding, since the tables are built in uninitialised stack memory and handed to the
  // application whole.
  out[13] = out[14] = out[15] = 0;
}

// A legacy file description: a name without control characters ending in a
// NUL within its 256-byte field, zeros after it, and a zero reserved word.
bool looksLikeFileDescription(const uint8_t* body, size_t length) {
  constexpr size_t kInfo = 272, kName = 256;
  // For a name of 7 characters, bytes 0 to 6 are the name, bytes 7 to 255 must be zero and so must
  // the word at 268. Bytes 256 to 267 are not looked at. Bytes from 0x80 up are allowed in the
  // name, so it need not be ASCII.
  if (length != kInfo) return false;
  size_t n = 0;
  while (n < kName && body[n] != 0) {
    if (body[n] < 0x20 || body[n] == 0x7F) return false;
    ++n;
  }
  if (n == 0 || n == kName) return false;
  for (size_t i = n; i < kName; ++i)
    if (body[i] != 0) return false;
  return qx::getLE32(body + 268) == 0;
}

// Channel -1 marks an unused entry. Run this before filling, as the reports may cover fewer than
// 32 channels.
void emptyChannelTable(uint8_t* table) {
  for (size_t i = 0; i < kTableEntries; ++i) putChannelEntry(table + i * kChannelEntrySize, -1, 0, 0, false);
}

}  // namespace

void QalvexDevice::dispatchMessage(const uint8_t* message, size_t length) {
  if (message == nullptr || length > kRecvCapacity) return;
  // The extra byte lets the generation 2 parser put a NUL behind a body that fills the buffer.
  if (recvBuf_.size() < size_t(kRecvCapacity) + 1) recvBuf_.assign(size_t(kRecvCapacity) + 1, 0);
  std::memcpy(recvBuf_.data(), message, length);
  if (queue_.QXSessionGetNetVersion() == 2)
    handleResponseV20(length);
  else
    handleResponseV10(length);
}

// Hands a reply to the queue without its body. The length fields are zeroed to agree with that:
// the body length at 8 and, in generation 2 only, the Extension length at 20. It works on a copy,
// so the message in the buffer stays intact for the caller.
void QalvexDevice::toQueueHeaderOnly(int headerSize) {
  uint8_t header[kV20];
  std::memcpy(header, recvBuf_.data(), size_t(headerSize));
  qx::putLE32(header + 8, 0);
  if (headerSize == int(kV20)) qx::putLE32(header + 20, 0);
  queue_.QXSessionResponsed(header, uint32_t(headerSize));
}

bool QalvexDevice::downloadMatches(uint32_t msgHandle) const {
  // Only the low 24 bits of the message handle count. The idle handle 0xFFFFFFFF can therefore
  // match no message, whose masked value is at most 0x00FFFFFF.
  return download_state_.downloading.load() && (msgHandle & 0x00FFFFFFu) == download_state_.handle.load();
}

void QalvexDevice::handleResponseV20(size_t held) {
  if (held < kV20 || recvBuf_.size() < kV20) return;
  uint8_t* msg = recvBuf_.data();
  const uint32_t msgId = qx::getLE32(msg + 4);
  const uint32_t bodyLen = qx::getLE32(msg + 8);
  const uint32_t msgHandle = qx::getLE32(msg + 12);
  const uint32_t status = qx::getLE32(msg + 16);
  const uint32_t payloadOffset = qx::getLE32(msg + 20);
  // The first check keeps the body within the bytes received; held is at least the header size
  // here, so the subtraction cannot wrap.
  if (bodyLen > held - kV20 || bodyLen > kRecvCapacity - kV20) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. bodyLen(%u)", __func__, __LINE__, bodyLen);
    return;
  }
  // Counts header and body together, including messages that are dropped further down.
  gReceivedBytes.fetch_add(uint64_t(bodyLen) + kV20);
  msg[kV20 + bodyLen] = 0;  // the buffer has one byte beyond the largest message

  // The Extension must lie inside the body, or the body length would wrap.
  if (payloadOffset >= 1024 || payloadOffset > bodyLen) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. extensionLen(%d)", __func__, __LINE__, int(payloadOffset));
    return;
  }
  EXTENSION_PARAM ext = qx_extension_empty();
  if (payloadOffset > 0 &&
      cgi_extension_x2s(reinterpret_cast<const char*>(msg + kV20), payloadOffset, &ext) != 0) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed.", __func__, __LINE__);
    return;
  }
  // The body proper starts behind the Extension; with a body length of 500 and an Extension of
  // 120, 380 bytes are left.
  const uint8_t* body = msg + kV20 + payloadOffset;
  const size_t blen = bodyLen - payloadOffset;

  if (msgId == 3) {
    handleLiveV20(msgHandle, status, body, blen);
    return;
  }

  // The low five bits give the channel, so the index stays within the 32 slots whatever the device
  // sends.
  const int channel = int(msgHandle & 31);
  if (ext.binaryData == 1) {
    switch (msgId) {
      case 5: {
        // Playback media carries the playback id in the status field, while 200 marks the reply
        // that opens the playback. Data with the id from before a seek equals neither and is
        // dropped.
        if (status == currentPlaybackId.load()) {
          if (auto sink = playbackSink(channel)) sink->streamWriteFrame(body, blen);
        } else if (status == kStatusOk) {
          // The playback's own description: the live side of the channel keeps its own.
          if (blen >= sizeof(STREAM_DESC)) {
            STREAM_DESC& desc = playbackDesc_[size_t(channel)];
            desc.assign(body);
            qx::log(kModule, __func__, "replay ok....... channel %2d ........... frameRate(%d)", channel,
                    desc.frameRate());
            // The rate is replaced by 4 when the fourth byte of the description is the character 0
            // or 1 and the last word of this channel's 264-byte playback request is not zero. It
            // happens before the delegate is told, so the delegate gets the replaced rate.
            if ((desc.bytes[3] == '0' || desc.bytes[3] == '1') &&
                qx::getLE32(playbackRequest[size_t(channel)].data() + 260) != 0)
              desc.setFrameRate(4);
            if (auto sink = playbackSink(channel))
              sink->setStreamInfo(desc.version(), desc.width(), desc.height(), desc.frameRate());
          }
          // Sent after the description is stored, and also when the body was too short to hold
          // one, so that the waiting command still gets its reply.
          toQueueHeaderOnly(int(kV20));
        }
        return;
      }
      case 8: {
        if (!downloadMatches(msgHandle)) return;
        DownloadState& d = download_state_;
        // The first message of a download is its reply and holds no file data. Only status 200
        // starts the download; any other goes to the queue as a refusal and leaves it not started.
        if (!d.started.load()) {
          if (status == kStatusOk) {
            d.started.store(true);
            if (blen == sizeof(STREAM_DESC)) {
              d.desc.assign(body);
              if (auto sink = downloadSink())
                sink->setStreamInfo(d.desc.version(), d.desc.width(), d.desc.height(), d.desc.frameRate());
            }
          }
          toQueueHeaderOnly(int(kV20));
          return;
        }
        handleDownloadData(status, body, blen);
        return;
      }
      case 65:
      case 108: {
        const auto kind = msgId == 65 ? QalvexTransferSink::kExport : QalvexTransferSink::kLog;
        // Data that arrives with no transfer of its kind open has nowhere to go and is dropped.
        if (transfer_ == nullptr || !transfer_->busy(kind)) return;
        if (status == kStatusOk) {
          transfer_->append(kind, body, blen);
          if (kind == QalvexTransferSink::kExport) {
            size_t n = 0;
            // The export record is read after the append, so each progress event reflects the
            // chunk just stored.
            const uint8_t* rec = transfer_->exportRecord(&n);
            raiseEvent(E_QX_CMD_EXPORT_PROGRESS, 0, 0, rec, n);
          }
        } else if (status == kStatusEnd) {
          transfer_->finish(kind, msgHandle);
        }
        return;
      }
      case 143:
        return;  // an end marker of a download: nothing is waiting for it
      default:
        qx::log(kModule, __func__, "Func(%s) Line(%d) failed. cmd(%d)", __func__, __LINE__, int(msgId));
        return;
    }
  }

  if (msgId < 1 || msgId > 209) {
    qx::log(kModule, __func__, "other resp type: %d", int(msgId));
    return;
  }
  // Dropped without a log line and without reaching the queue.
  if (msgId == 2 || msgId == 4 || msgId == 93) return;

  // The queue and the pushes get the body as typed parameters after a copy of the header.
  std::vector<uint8_t>& params = paramBuf_;
  // The member buffer is reused from message to message, so its contents hold only until the next
  // one is converted.
  params.resize(PARAM_LIST_MAX_BYTES);
  std::memcpy(params.data(), msg, kV20);
  // The used count starts behind the copied header, so the parameters are appended there and the
  // queue receives header and list as one block.
  PARAM_BUF pbuf{params.size(), kV20, params.data()};
  // The splitter converts at most 24 parameters and leaves the rest.
  PARAM_DESC descs[PARAM_DESC_MAX] = {};
  PARAM_BUF text{0, blen, const_cast<uint8_t*>(body)};
  int n = blen ? cgi_body_x2s(nullptr, 0, descs, PARAM_DESC_MAX, &pbuf, text) : 0;
  if (n < 0 || n > PARAM_DESC_MAX) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. cmd(%d) param_num(%d)", __func__, __LINE__, int(msgId), n);
    return;
  }
  const uint32_t listLen = uint32_t(pbuf.used - kV20);
  std::memset(descs, 0, sizeof descs);
  // The descriptors are rebuilt from the finished list, so the cases below read the same bytes
  // that the queue gets.
  n = cgi_param_list_split(params.data() + kV20, listLen, descs, PARAM_DESC_MAX);
  if (n < 0) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. cmd(%d) param_num(%d)", __func__, __LINE__, int(msgId), n);
    return;
  }
  // The copied header still describes the XML: its body length becomes that of the typed list, and
  // the Extension length becomes 0 because the Extension was not copied.
  qx::putLE32(params.data() + 8, listLen);
  qx::putLE32(params.data() + 20, 0);
  const uint32_t replyLen = uint32_t(pbuf.used);

  switch (msgId) {
    case 1: {
      const PARAM_DESC* info = findParam(descs, n, 1801);
      // The family is kept for configWrite, which needs it to turn resolution codes into sizes.
      // The reply goes to the queue even when the parameter is missing.
      if (status == kStatusOk && info && info->length == 748)
        resolutionFamily_.store(qx::getLE32(info->data + 736));
      else
        qx::log(kModule, __func__, "Func(%s) Line(%d) failed.", __func__, __LINE__);
      queue_.QXSessionResponsed(params.data(), replyLen);
      return;
    }
    case 33: {
      if (status != kStatusOk) return;
      const PARAM_DESC* ev = findParam(descs, n, 1501);
      if (ev == nullptr || ev->length < 16) {
        qx::log(kModule, __func__, "Func(%s) Line(%d) failed.", __func__, __LINE__);
        return;
      }
      if (ev->length % 16 != 0) return;
      for (uint64_t off = 0; off + 16 <= ev->length; off += 16) {
        const int32_t ch = qx::getLE32s(ev->data + off);
        // Only reported channels change; the others keep their last state, and the event carries
        // the table for all 32.
        if (ch >= 0 && ch < kMaxChannels) motion_[size_t(ch)] = ev->data[off + 4] & 1;
      }
      raiseEvent(E_QX_CMD_MOTION_ALARM, 0, 0, motion_.data(), motion_.size());
      return;
    }
    case 65:
    case 108:
      // Only a failure is passed on here. The data of a successful transfer comes in the binary
      // messages handled above.
      if (status != kStatusOk) queue_.QXSessionResponsed(params.data(), replyLen);
      return;
    case 78: {
      const PARAM_DESC* p = findParam(descs, n, 201);
      if (status != kStatusOk || p == nullptr || p->length != 24) return;
      const int32_t ch = qx::getLE32s(p->data);
      if (ch < 0 || ch >= kMaxChannels) return;
      // The parameter is 24 bytes long, but only its first 20 are kept.
      std::memcpy(channelRecords_[size_t(ch)].data(), p->data, kChannelRecordSize);
      return;
    }
    case 79: {
      const PARAM_DESC* p = findParam(descs, n, 4501);
      if (status != kStatusOk || p == nullptr || p->length != kSerialRecordSize) return;
      const int32_t ch = qx::getLE32s(p->data);
      if (ch < 0 || ch >= kMaxChannels) return;
      std::memcpy(serialRecords_[size_t(ch)].data(), p->data, kSerialRecordSize);
      return;
    }
    case 145: {
      qx::log(kModule, __func__, "resp NET_CHANNEL_INFO_REPORT ...");
      const PARAM_DESC* p = findParam(descs, n, 5801);
      if (status != kStatusOk || p == nullptr || p->length != 1536) {
        qx::log(kModule, __func__, "Func(%s) Line(%d) failed.", __func__, __LINE__);
        return;
      }
      uint8_t table[kTableEntries * kChannelEntrySize];
      emptyChannelTable(table);
      // Every reported channel, in index order: a channel without a report is
      // passed over, so the channels after it still reach the application.
      size_t copied = 0;
      // 1536 bytes hold 64 entries of 24 bytes, while the table takes 32, so the loop ends at
      // whichever limit comes first. An unreported channel uses up no table entry.
      for (size_t i = 0; copied < kTableEntries && (i + 1) * 24 <= p->length; ++i) {
        const uint8_t* e = p->data + i * 24;
        const int32_t ch = qx::getLE32s(e);
        if (ch < 0) continue;
        putChannelEntry(table + copied++ * kChannelEntrySize, ch, qx::getLE32(e + 4), qx::getLE32(e + 8),
                        qx::getLE32(e + 20) != 0);
      }
      raiseEvent(E_QX_CMD_DEVICE_CHANNEL_INFO, 0, -1, table, sizeof table);
      return;
    }
    default:
      if (isQueuedReplyV20(msgId))
        queue_.QXSessionResponsed(params.data(), replyLen);
      else
        qx::log(kModule, __func__, "other resp type: %d", int(msgId));
      return;
  }
}

namespace {

// What the receive thread routes one stream message by, taken under the
// stream lock in one step.
struct StreamRoute {
  bool mine = false;      // the state's handle is the message's
  bool opened = false;    // before this message
  bool opening = false;   // this message opened it
  bool toLive = false, toRecord = false, preRecord = false;
  STREAM_DESC liveDesc{}, recordDesc{};
};

}  // namespace

// Takes the routing decision under the stream lock and calls delegates and queue after releasing
// it. The first accepted message of a preview carries the stream description and opens it; later
// ones are media for the live view, the recording or both. Bits 8 to 15 of the handle give the
// stream kind and the low five bits the channel: 0x0103 is kind 1 on channel 3.
void QalvexDevice::handleLiveV20(uint32_t msgHandle, uint32_t status, const uint8_t* body, size_t bodyLen) {
  const int slot = streamKindSlot((msgHandle >> 8) & 0xFF);
  if (slot < 0) return noteStrayStream(msgHandle);
  const int ch = int(msgHandle & 31);
  // These references keep the delegates alive for the whole call, even if a login replaces them
  // meanwhile.
  const std::shared_ptr<QalvexLiveSink> live = liveSink(ch), record = recordSink(ch);
  StreamRoute r;
  {
    std::lock_guard<std::mutex> lock(streamMutex_);
    STREAM_STATE& st = streams_[size_t(ch)][size_t(slot)];
    r.opened = st.opened;
    r.mine = (msgHandle & 0x00FFFFFFu) == st.handle;
    if (status == kStatusOk && r.mine) {
      r.toLive = st.liveUser && live;
      r.toRecord = st.recordUser && record;
      if (!r.opened) {
        // A body of any other size leaves the preview unopened, so a later message can still open
        // it.
        if (bodyLen != sizeof(STREAM_DESC)) return;
        st.opened = 1;
        r.opening = true;
        if (r.toLive) liveDesc_[size_t(ch)].assign(body);
        if (r.toRecord) recordDesc_[size_t(ch)].assign(body);
      } else if (r.toRecord) {
        // The exchange clears the request as it reads it, so the retained data is handed over for
        // one message only.
        r.preRecord = st.preRecord.exchange(0) != 0;
      }
      // Copied while locked, so the calls below use a consistent description even if an open or
      // close changes the shared one.
      r.liveDesc = liveDesc_[size_t(ch)];
      r.recordDesc = recordDesc_[size_t(ch)];
    }
  }
  if (status != kStatusOk) {
    // Once the stream is open its command has been answered, so a later error status is not sent
    // to the queue.
    if (!r.opened) toQueueHeaderOnly(int(kV20));
    return;
  }
  if (!r.mine) return noteStrayStream(msgHandle);
  if (r.opening) {
    qx::log(kModule, __func__, "open success....... channel %2d ...........", ch);
    if (r.toLive) live->setStreamInfo(r.liveDesc.version(), r.liveDesc.width(), r.liveDesc.height());
    if (r.toRecord) record->setStreamInfo(r.recordDesc.version(), r.recordDesc.width(), r.recordDesc.height());
    // The reply goes out last: a consumer that joins on its event finds the
    // description in place.
    toQueueHeaderOnly(int(kV20));
    return;
  }
  if (r.toLive) live->assembleFrame(body, bodyLen, r.liveDesc.frameRate());
  if (r.toRecord) {
    const int fps = r.recordDesc.frameRate();
    if (r.preRecord) {
      const uint8_t* p1 = nullptr;
      const uint8_t* p2 = nullptr;
      size_t n1 = 0, n2 = 0;
      if (live) {
        // The retained data may come in two pieces; they are written in order, and ahead of the
        // current message.
        const int pieces = live->retainedBytes(&p1, &n1, &p2, &n2);
        if (pieces >= 1 && p1 && n1) record->assembleFrame(p1, n1, fps);
        if (pieces >= 2 && p2 && n2) record->assembleFrame(p2, n2, fps);
      }
    }
    record->assembleFrame(body, bodyLen, fps);
  }
}

// Works like the generation 2 handler, except that the opening message is a 12-byte reply without
// a description. The description comes separately in message 6, which fills the live and record
// descriptions.
void QalvexDevice::handleLiveV10(uint32_t msgHandle, uint32_t status, const uint8_t* body, size_t bodyLen) {
  const int slot = streamKindSlot((msgHandle >> 8) & 0xFF);
  if (slot < 0) return noteStrayStream(msgHandle);
  const int ch = int(msgHandle & 31);
  const std::shared_ptr<QalvexLiveSink> live = liveSink(ch), record = recordSink(ch);
  StreamRoute r;
  {
    std::lock_guard<std::mutex> lock(streamMutex_);
    STREAM_STATE& st = streams_[size_t(ch)][size_t(slot)];
    r.opened = st.opened;
    r.mine = (msgHandle & 0x00FFFFFFu) == st.handle;
    if (status == kStatusOk && r.mine) {
      if (!r.opened) {
        if (bodyLen != 12) return;
        st.opened = 1;
        r.opening = true;
      }
      r.toLive = st.liveUser && live;
      r.toRecord = st.recordUser && record;
      r.liveDesc = liveDesc_[size_t(ch)];
      r.recordDesc = recordDesc_[size_t(ch)];
    }
  }
  if (!r.mine && status == kStatusOk) return noteStrayStream(msgHandle);
  if (status != kStatusOk) {
    if (!r.opened) queue_.QXSessionResponsed(recvBuf_.data(), uint32_t(kV10 + bodyLen));
    return;
  }
  if (r.opening) {
    qx::log(kModule, __func__, "open success............. channel %02d .............", ch);
    queue_.QXSessionResponsed(recvBuf_.data(), uint32_t(kV10 + bodyLen));
    return;
  }
  if (r.toLive) {
    // Repeated for every media message, because the description arrives in a message of its own
    // and may come after the stream has opened.
    live->setStreamInfo(r.liveDesc.version(), r.liveDesc.width(), r.liveDesc.height());
    live->assembleFrame(body, bodyLen, r.liveDesc.frameRate());
  }
  if (r.toRecord) {
    record->setStreamInfo(r.recordDesc.version(), r.recordDesc.width(), r.recordDesc.height());
    record->assembleFrame(body, bodyLen, r.recordDesc.frameRate());
  }
}

void QalvexDevice::handleResponseV10(size_t held) {
  if (held < kV10 || recvBuf_.size() < kV10) return;
  uint8_t* msg = recvBuf_.data();
  const uint32_t msgId = qx::getLE32(msg + 4);
  const uint32_t bodyLen = qx::getLE32(msg + 8);
  const uint32_t msgHandle = qx::getLE32(msg + 12);
  const uint32_t status = qx::getLE32(msg + 16);
  if (bodyLen > held - kV10 || bodyLen > kRecvCapacity - kV10) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed. bodyLen(%u)", __func__, __LINE__, bodyLen);
    return;
  }
  gReceivedBytes.fetch_add(uint64_t(bodyLen) + kV10);
  const uint8_t* body = msg + kV10;
  const int channel = int(msgHandle & 31);

  if (msgId < 1 || msgId > 161) {
    qx::log(kModule, __func__, "other resp type: %d", int(msgId));
    return;
  }
  switch (msgId) {
    case 2:
    case 4:
    case 106:
      return;
    case 3:
      handleLiveV10(msgHandle, status, body, bodyLen);
      return;
    case 5: {
      const uint32_t current = currentPlaybackId.load();
      // A device that echoes the id sends it as the status. One that does not sends 200, which
      // counts only once message 6 has marked the channel with the current id.
      const bool accepted =
          status == current || (status == kStatusOk && channelPlaybackId[size_t(channel)].load() == current);
      if (!accepted) {
        // Ids made by a seek are clock seconds and lie far above 499, so a 404 reaches the queue
        // as a reply while media with an outdated id is dropped.
        if (status >= 1 && status <= 499) queue_.QXSessionResponsed(msg, uint32_t(kV10 + bodyLen));
        return;
      }
      // Media under plain 200 shows that the device does not echo ids, so positions could not be
      // told apart after a seek. The exchange raises the event once while the flag is set, and
      // playbackOnSeek refuses from then on.
      if (status == kStatusOk && !seekUnsupported.exchange(true))
        raiseEvent(E_QX_CMD_PLAYBACK_SEEK, E_QX_SESSION_SEEK_UNSUPPORTED, -1, nullptr, 0);
      if (auto sink = playbackSink(channel)) sink->streamWriteFrame(body, bodyLen);
      return;
    }
    case 6: {
      if (status != kStatusOk || bodyLen < sizeof(STREAM_DESC)) return;
      // Tested first, because a download's description arrives under the same message id as those
      // of live streams and playback.
      if (downloadMatches(msgHandle)) {
        // The download's own description; it says nothing about the channel's live stream or playback.
        DownloadState& d = download_state_;
        d.desc.assign(body);
        d.started.store(true);
        if (auto sink = downloadSink())
          sink->setStreamInfo(d.desc.version(), d.desc.width(), d.desc.height(), d.desc.frameRate());
        queue_.QXSessionResponsed(msg, uint32_t(kV10 + bodyLen));
        return;
      }
      STREAM_DESC desc;
      desc.assign(body);
      if (desc.bytes[0] <= 48) std::memset(desc.bytes + 16, 0, 16);
      // A channel waiting for its playback gets the playback's description; the
      // live view of that channel keeps its own. The local recording reads the
      // same stream in this generation, so it takes the description too:
      // without it a recording never learns its frame rate and never starts.
      if (channelPlaybackId[size_t(channel)].load() != 1) {
        std::lock_guard<std::mutex> lock(streamMutex_);
        liveDesc_[size_t(channel)] = desc;
        recordDesc_[size_t(channel)] = desc;
      }
      if (channelPlaybackId[size_t(channel)].load() == 1) {
        // From here on, media with status 200 passes the check in case 5 for this channel.
        channelPlaybackId[size_t(channel)].store(currentPlaybackId.load());
        playbackDesc_[size_t(channel)] = desc;
        if (auto sink = playbackSink(channel))
          sink->setStreamInfo(desc.version(), desc.width(), desc.height(), desc.frameRate());
        queue_.QXSessionResponsed(msg, uint32_t(kV10 + bodyLen));
      }
      return;
    }
    case 8: {
      if (!downloadMatches(msgHandle)) return;
      if (!download_state_.started.load()) {
        // Message 6 starts the download in this generation, so data that comes earlier is dropped
        // and only a refusal goes to the queue.
        if (status != kStatusOk) {
          toQueueHeaderOnly(int(kV10));
          qx::log(kModule, __func__, "download is failed!!! handle:%d", int(download_state_.handle.load()));
        }
        return;
      }
      handleDownloadData(status, body, bodyLen);
      return;
    }
    case 37: {
      // 32 entries of 12 bytes from byte 116.
      constexpr size_t kTable = 116, kEntry = 12;
      if (status != kStatusOk) return;
      if (bodyLen < kTable + kTableEntries * kEntry) {
        qx::log(kModule, __func__, "Func(%s) Line(%d) failed. bodyLen(%u)", __func__, __LINE__, bodyLen);
        return;
      }
      // The state is bit 1 of each entry's first word: 2 or 3 gives 1, while 0 or 1 gives 0. The
      // length check above asks for 116 + 32 * 12 = 500 bytes.
      for (size_t i = 0; i < kTableEntries; ++i) motion_[i] = (qx::getLE32(body + kTable + i * kEntry) >> 1) & 1;
      raiseEvent(E_QX_CMD_MOTION_ALARM, 0, 0, motion_.data(), motion_.size());
      return;
    }
    case 74:
    case 121: {
      const auto kind = msgId == 74 ? QalvexTransferSink::kExport : QalvexTransferSink::kLog;
      if (transfer_ == nullptr || !transfer_->busy(kind)) return;
      // The device may lead with its 272-byte description of the file; a
      // first chunk of data of that size is still data.
      if (transfer_->received(kind) == 0 && looksLikeFileDescription(body, bodyLen)) return;
      if (status == kStatusEnd) {
        transfer_->finish(kind, msgHandle);
      } else if (status == kStatusOk) {
        transfer_->append(kind, body, bodyLen);
        if (kind == QalvexTransferSink::kExport) {
          size_t n = 0;
          const uint8_t* rec = transfer_->exportRecord(&n);
          raiseEvent(E_QX_CMD_EXPORT_PROGRESS, 0, 0, rec, n);
        }
      } else {
        // Neither data nor end marker: the queue gets the whole message as the command's failure.
        queue_.QXSessionResponsed(msg, uint32_t(kV10 + bodyLen));
      }
      return;
    }
    case 91: {
      if (status != kStatusOk || bodyLen < kChannelRecordSize) return;
      const int32_t ch = qx::getLE32s(body);
      if (ch < 0 || ch >= kMaxChannels) return;
      std::memcpy(channelRecords_[size_t(ch)].data(), body, kChannelRecordSize);
      return;
    }
    case 92: {
      // 20 bytes of fields and three names of 256 bytes make 788. The record built from them is 36
      // + 3 * 256 = 804 bytes, the size that generation 2 delivers directly.
      constexpr size_t kSerialBody = 788;
      if (status != kStatusOk || bodyLen < kSerialBody) return;
      const int32_t ch = qx::getLE32s(body);
      if (ch < 0 || ch >= kMaxChannels) return;
      uint8_t* rec = serialRecords_[size_t(ch)].data();
      std::memset(rec, 0, kSerialRecordSize);
      qx::putLE32(rec, uint32_t(ch));
      qx::putLE32(rec + 4, qx::getLE32(body + 4));
      // Four signed bytes are widened to 32-bit words at 8, 12, 16 and 20, so 0xFF becomes -1 and
      // not 255.
      for (int i = 0; i < 4; ++i) qx::putLE32(rec + 8 + 4 * i, uint32_t(int32_t(int8_t(body[8 + i]))));
      qx::putLE32(rec + 24, qx::getLE32(body + 12));
      qx::putLE32(rec + 28, 0);
      qx::putLE32(rec + 32, qx::getLE32(body + 16));
      for (int i = 0; i < 3; ++i) {
        char text[256];
        // At most 255 characters are taken, so a name that fills its field still gets a NUL and
        // stays within its 256-byte slot.
        qx::copyFixedText(text, sizeof text, body + 20 + 256 * i, 255);
        std::memcpy(rec + 36 + 256 * i, text, std::strlen(text) + 1);
      }
      return;
    }
    case 153: {
      qx::log(kModule, __func__, "resp NET_CHANNEL_INFO_REPORT ...");
      if (bodyLen < 1024) return;
      uint8_t table[kTableEntries * kChannelEntrySize];
      emptyChannelTable(table);
      for (size_t i = 0; i < kTableEntries; ++i) {
        const uint8_t* e = body + i * kChannelEntrySize;
        const int32_t ch = qx::getLE32s(e);
        // In this generation the first negative channel ends the list, and the entries behind it
        // keep their -1.
        if (ch < 0) break;
        // Bits 7 and 1 must both be set: 0x82 and 0x83 count, 0x80 does not.
        putChannelEntry(table + i * kChannelEntrySize, ch, qx::getLE32(e + 4), qx::getLE32(e + 8),
                        (e[12] & 0x82) == 0x82);
      }
      raiseEvent(E_QX_CMD_DEVICE_CHANNEL_INFO, 0, -1, table, sizeof table);
      return;
    }
    default:
      if (isQueuedReplyV10(msgId))
        queue_.QXSessionResponsed(msg, uint32_t(kV10 + bodyLen));
      else
        qx::log(kModule, __func__, "other resp type: %d", int(msgId));
      return;
  }
}
