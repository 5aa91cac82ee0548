/*
 * Sends the messages that start remote playback and downloads and stop a download, and builds the
 * bodies of the playback stop and seek. The two start commands work in rounds on one SESSION_BUF:
 * at step 2 they ask the device to describe the file, and at step 1 they expect that description
 * behind the caller's record and put it into the play or download message. A successful send
 * lowers the step, which selects the next round. Generation 1 uses fixed binary bodies, generation
 * 2 XML. The encoders at the end work on plain records and touch no slot.
 */
#include "Session/TransferCommands.h"

#include <algorithm>
#include <cstring>

#include "Body/StreamBodies.h"
#include "Protocol/QxCommand.h"
#include "Session/FileMessageSupport.h"
#include "Session/QXSessionQueue.h"
#include "Session/RecordFileCommands.h"

namespace {

using namespace qx::filemsg;

constexpr uint32_t kMsgDescribe = 13, kMsgPlay = 5, kMsgDownload = 8, kMsgDownloadStop = 9;
constexpr size_t kLegacyNameChars = 31;

void logSize(const char* func, int line, uint64_t size) {
  qx::log(kModule, func, "Func(%s) Line(%d) inSize(%lu)\n", func, line, (unsigned long)size);
}

bool argsOk(NetMsgClient* client, SESSION_BUF* slot, const char* func) {
  if (client != nullptr && slot != nullptr) return true;
  qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) pSessionBuf(%p)\n", func, __LINE__, (void*)client,
          (void*)slot);
  return false;
}

// The name of a request record, within its 256-byte field.
std::string requestName(const uint8_t* p) { return fieldText(p, 255); }

// A generation-1 description naming a file: zeros, the first 31 characters of the name at byte 8.
void legacyDescription(uint8_t body[qx::kLegacyFileInfoSize], const std::string& name) {
  // Zeroing first pads the name: the longest copy fills bytes 8 to 38, so byte 39 stays 0 and ends
  // the text. The caller must provide all kLegacyFileInfoSize bytes.
  std::memset(body, 0, qx::kLegacyFileInfoSize);
  std::memcpy(body + 8, name.data(), std::min(name.size(), kLegacyNameChars));
}

// Passes the send result through and moves the slot on only when it is 0. After a failed send the
// step still names the same round, and a step of 0 is not lowered further.
int lowered(SESSION_BUF* slot, int r) {
  if (r == 0 && slot->step > 0) slot->step--;
  return r;
}

int playbackContinue(NetMsgClient* client, SESSION_BUF* slot, int generation, const char* func) {
  if (!argsOk(client, slot, func)) return -1;
  SlotParts p;
  // A step outside the two rounds sends nothing, yet counts as success: step 3 becomes 2 and step
  // 0 stays 0.
  if (slot->step != 1 && slot->step != 2) {
    if (slot->step > 0) slot->step--;
    return 0;
  }
  if (!slotParts(slot, &p) || p.inSize != qx::kPlaybackRequestSize) {
    logSize(func, __LINE__, p.inSize);
    return -1;
  }
  // The 264-byte record holds the channel at 0, the name field at 4 to 259 and the sub-stream word
  // at 260, which is why its exact size is checked before these reads.
  const uint32_t channel = qx::getLE32(p.record);
  const std::string name = requestName(p.record + 4);
  if (slot->step == 2) {
    if (generation != 2) {
      uint8_t body[qx::kLegacyFileInfoSize];
      legacyDescription(body, name);
      return lowered(slot, sendV10(client, kMsgDescribe, slot->handle, body, sizeof body, func));
    }
    FileInfoDocument doc;
    addInt(doc.info, "channelId", channel);
    addText(doc.info, "name", name);
    return lowered(slot, sendV20(client, kMsgDescribe, slot->handle, *doc.root, func));
  }
  const size_t desc = generation == 2 ? qx::kXmlFileInfoSize : qx::kLegacyFileInfoSize;
  if (p.outSize != desc) {
    logSize(func, __LINE__, p.inSize);
    return -1;
  }
  // Generation 1 returns the device's description unchanged as the body, so its length must match
  // exactly; generation 2 picks single fields out of FILE_INFO instead.
  if (generation != 2) return lowered(slot, sendV10(client, kMsgPlay, slot->handle, p.appended, desc, func));
  FileInfoDocument doc;
  addInt(doc.info, "channelId", qx::getLE32s(p.appended + offsetof(FILE_INFO, channelId)));
  // Any nonzero word becomes 1, so a caller's 5 is sent as 1.
  addInt(doc.info, "supportSub", qx::getLE32(p.record + 260) != 0 ? 1 : 0);
  addTime(doc.info, "startTime", readTime(p.appended + offsetof(FILE_INFO, startTime)));
  return lowered(slot, sendV20(client, kMsgPlay, slot->handle, *doc.root, func));
}

// Runs the same two rounds as playbackContinue, but the record size is checked before the step is
// looked at, and a step other than 2 or 1 fails with -1 instead of being skipped.
int downloadContinue(NetMsgClient* client, SESSION_BUF* slot, int generation, const char* func) {
  if (!argsOk(client, slot, func)) return -1;
  SlotParts p;
  if (!slotParts(slot, &p) || p.inSize != qx::kDownloadRequestSize) return -1;
  const std::string name = requestName(p.record + 4);
  if (slot->step == 2) {
    if (generation != 2) {
      uint8_t body[qx::kLegacyFileInfoSize];
      legacyDescription(body, name);
      return lowered(slot, sendV10(client, kMsgDescribe, slot->handle, body, sizeof body, func));
    }
    FileInfoDocument doc;
    addText(doc.info, "name", name);
    return lowered(slot, sendV20(client, kMsgDescribe, slot->handle, *doc.root, func));
  }
  if (slot->step != 1) return -1;
  const size_t desc = generation == 2 ? qx::kXmlFileInfoSize : qx::kLegacyFileInfoSize;
  if (p.outSize != desc) return -1;
  if (generation != 2) return lowered(slot, sendV10(client, kMsgDownload, slot->handle, p.appended, desc, func));
  const uint8_t* d = p.appended;
  FileInfoDocument doc;
  // The name now comes from the device's description, not from the caller's record that the first
  // round used.
  addText(doc.info, "name", fieldText(d + offsetof(FILE_INFO, name), 32));
  addInt(doc.info, "channelId", qx::getLE32s(d + offsetof(FILE_INFO, channelId)));
  addTime(doc.info, "startTime", readTime(d + offsetof(FILE_INFO, startTime)));
  return lowered(slot, sendV20(client, kMsgDownload, slot->handle, *doc.root, func));
}

}  // namespace

namespace qx {

int encodePlaybackStopV10(const uint8_t* record, uint32_t, uint8_t* device, size_t deviceSize) {
  if (record == nullptr || device == nullptr || deviceSize < kLegacyFileInfoSize) return -1;
  // This must come before the channel is stored, because it zeroes the whole body, including the
  // first four bytes.
  legacyDescription(device, requestName(record + 4));
  putLE32(device, getLE32(record));
  return 0;
}

int encodePlaybackStopV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  FileInfoDocument doc;
  addInt(doc.info, "channelId", getLE32(record));
  addText(doc.info, "name", requestName(record + 4));
  *payload = printXml(*doc.root);
  return 0;
}

int encodePlaybackSeekV10(const uint8_t* record, uint32_t, uint8_t* device, size_t deviceSize) {
  if (record == nullptr || device == nullptr || deviceSize < kSeekBodySizeV10) return -1;
  putLE32(device, getLE32(record));
  // Record bytes 4 to 7 are left out: the 24 bytes from offset 8 land at 4 to 27, and the id word
  // at 28 to 31 completes the 32-byte body.
  std::memcpy(device + 4, record + 8, 24);
  putLE32(device + 28, getLE32(record + 32));  // only the low word of the playback id
  return 0;
}

int encodePlaybackSeekV20(const uint8_t* record, uint32_t, std::string* payload) {
  if (record == nullptr || payload == nullptr) return -1;
  auto root = std::make_unique<TiXmlElement>("body");
  // LinkEndChild hands this element to root, which then deletes it, so it must not be freed here.
  auto* seek = new TiXmlElement("ReplaySeek");
  seek->SetAttribute("version", "1.1");
  addInt(seek, "channelId", getLE32(record));
  addInt(seek, "seq", getLE32(record + 32));
  addTime(seek, "seekTime", readTime(record + 8));
  root->LinkEndChild(seek);
  *payload = printXml(*root);
  return 0;
}

// A missing description fails the request whatever the command. The delegate is told only for the
// start of a download by time; other commands succeed without a notice.
ReplyEnd downloadTimeInfoReplyV20(ReplyContext& ctx) {
  const PARAM_DESC* p = ctx.param(PARAM_TYPE_FILE_INFO_LIST, kXmlFileInfoSize);
  if (p == nullptr) return ReplyEnd::Failure;
  if (ctx.request->qxCmd == E_QX_CMD_DOWNLOAD_BY_TIME_START && ctx.queue && ctx.queue->delegate()) {
    uint8_t record[kDownloadTimeRecordSize] = {};
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // With sizeH 1 and sizeL 0 the total is 4294967296 + 32 = 4294967328.
    const uint64_t total = ((uint64_t(getLE32(p->data + offsetof(FILE_INFO, sizeH))) << 32) |
                            getLE32(p->data + offsetof(FILE_INFO, sizeL))) + 32;
    putLE64(record + 312, total);
    // The record lives on this stack frame, so its pointer is valid only during the call; apart
    // from the total at byte 312 it is all zeros.
    ctx.queue->delegate()->sessionDidReceiveDownloadTimeInfo(record, int(sizeof record));
  }
  return ReplyEnd::Success;
}

}  // namespace qx

// The generation is fixed by the entry point, not taken from the last argument, and the name is
// passed down so that log lines show which command failed.
int _QX_PlayBackContinueV10(NetMsgClient* client, SESSION_BUF* slot, int) {
  return playbackContinue(client, slot, 1, "_QX_PlayBackContinueV10");
}

int _QX_PlayBackContinueV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  return playbackContinue(client, slot, 2, "_QX_PlayBackContinueV20");
}

int _QX_DownloadContinueV10(NetMsgClient* client, SESSION_BUF* slot, int) {
  return downloadContinue(client, slot, 1, "_QX_DownloadContinueV10");
}

int _QX_DownloadContinueV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  return downloadContinue(client, slot, 2, "_QX_DownloadContinueV20");
}

int _QX_DownloadStopContinueV10(NetMsgClient* client, SESSION_BUF* slot, int) {
  const char* func = "_QX_DownloadStopContinueV10";
  // The argument check must stay first, as the step is read through slot.
  if (!argsOk(client, slot, func) || slot->step != 1) return -1;
  // The generation 1 stop has no body, so the caller's record is not looked at.
  return lowered(slot, sendV10(client, kMsgDownloadStop, slot->handle, nullptr, 0, func));
}

int _QX_DownloadStopContinueV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  const char* func = "_QX_DownloadStopContinueV20";
  if (!argsOk(client, slot, func) || slot->step != 1) return -1;
  SlotParts p;
  // Unlike generation 1, this stop names the file, so the record must have the full download
  // request size before its name is read.
  if (!slotParts(slot, &p) || p.inSize != qx::kDownloadRequestSize) return -1;
  FileInfoDocument doc;
  addText(doc.info, "name", requestName(p.record + 4));
  return lowered(slot, sendV20(client, kMsgDownloadStop, slot->handle, *doc.root, func));
}
