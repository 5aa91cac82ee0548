/*
 * Turns the request held in a session slot into one complete protocol message, generation 1 or 2,
 * and queues it on the client. An entry point at the end calls runBuilder, which has
 * buildConfigMessage parse the slot data and pick the builder for the kind, then sends the result
 * and lowers the slot's step. Writes take their record encoders from a process-wide map of cases
 * guarded by one mutex, while body lengths and two-step writes come from constant tables. A
 * two-step write must run with step 2 first, which reads the device's record, and then with step
 * 1, which writes the changed record back.
 */
#include "Session/ConfigBuilders.h"

#include <ctime>
#include <cstring>
#include <map>
#include <mutex>

#include "Body/ExtensionBody.h"
#include "Net/NetMsgClient.h"
#include "Protocol/CommandTable.h"
#include "Protocol/NetMsgFrame.h"
#include "Session/EncodingCommands.h"
#include "Session/FileTransferCommands.h"
#include "Session/ImageCommands.h"
#include "Session/MailFtpWifiCommands.h"
#include "Session/NetworkCommands.h"
#include "Session/AlarmCommands.h"
#include "Session/PreviewBuilders.h"
#include "Session/PtzCommands.h"
#include "Session/TransferCommands.h"
#include "Session/StorageUserCommands.h"
#include "Session/SystemCommands.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace qx {
namespace {

constexpr const char* kModule = "Net";
constexpr size_t kMessageBuffer = QX_NET_MSG_REQUEST_LIMIT;  // 40000
// One below the buffer size, so a message of exactly 40000 bytes is refused and 39999 is the
// longest that finish accepts.
constexpr size_t kMessageMax = QX_NET_MSG_REQUEST_LIMIT - 1;

// One table row: a message id and its generation-1 body length in bytes, without the message
// header.
struct SizeRow {
  uint32_t msgId;
  uint32_t bodyLen;
};

// Read bodies carry the message id in their first four bytes, so a length here is the record plus
// 4: message 54 has 8736 for the 8732-byte record that message 55 writes.
constexpr SizeRow kReadSizesV10[] = {
    {26, 312},   {41, 792},   {43, 1020},   {44, 80},    {46, 88},    {50, 268},  {54, 8736}, {56, 28},
    {58, 100},   {66, 25476}, {68, 1076},   {70, 720},   {77, 368},   {79, 1356}, {89, 116},  {93, 276},
    {94, 1360},  {96, 148},   {98, 148},    {100, 148},  {102, 148},  {104, 1264}, {106, 8},  {110, 8},
    {114, 24},   {115, 208},  {117, 48},    {119, 64},   {127, 68},   {130, 276}, {132, 8},   {141, 44},
    {154, 424},
};

// A length of 0 is a valid entry for a message without a body. An id missing from the table gives
// -1 instead, and the builders refuse it.
constexpr SizeRow kWriteSizesV10[] = {
    {4, 12},     {7, 104},    {18, 32},    {23, 0},     {24, 0},     {25, 308},   {35, 0},    {40, 788},
    {42, 1016},  {45, 76},    {47, 84},    {51, 264},   {55, 8732},  {57, 24},    {59, 96},   {67, 25472},
    {69, 1072},  {71, 716},   {78, 364},   {80, 1352},  {90, 112},   {95, 1356},  {97, 144},  {99, 144},
    {101, 144},  {103, 144},  {105, 1260}, {111, 4},    {112, 32},   {113, 20},   {116, 44},  {118, 44},
    {120, 60},   {128, 64},   {131, 272},  {133, 4},    {137, 32},   {138, 768},  {139, 768}, {142, 40},
    {149, 264},  {157, 1792}, {158, 512},  {161, 4},
};

// Columns: command, read message, caller's record size, device record size, write message. The
// device record size must equal the write message's length in kWriteSizesV10, because
// buildWriteV10 copies that many bytes from the slot. Command 2012 takes a 132-byte record, reads
// with 54, then patches 8732 bytes and writes them with 55.
constexpr ConfigTwoStepV10 kTwoStepV10[] = {
    {2002, 54, 68, 8732, 55},    {2004, 26, 4, 308, 25},      {2006, 54, 780, 8732, 55},
    {2008, 54, 6996, 8732, 55},  {2010, 54, 780, 8732, 55},   {2012, 54, 132, 8732, 55},
    {2018, 50, 696, 264, 51},    {2042, 43, 12, 1016, 42},    {2076, 68, 1040, 1072, 69},
    {2121, 127, 8, 64, 128},     {2124, 66, 64, 25472, 67},   {2132, 66, 284, 25472, 67},
};

// Commands whose plain read carries the channel in the second word of the body. A per-channel read
// left out of this list would send zero there.
constexpr uint32_t kPerChannelReadsV10[] = {2001, 2003, 2005, 2007, 2009, 2011, 2013, 2019,
                                            2027, 2029, 2057, 2066, 2075, 2077, 2130};

template <size_t N>
int lookupSize(const SizeRow (&rows)[N], uint32_t msgId) {
  for (const SizeRow& r : rows)
    if (r.msgId == msgId) return int(r.bodyLen);
  return -1;
}

// Held by each function that calls cases(). It is not recursive and the map is first filled under
// it, so the area functions called during that fill must not register or look up cases themselves.
std::mutex gCasesMutex;
std::map<uint32_t, ConfigWriteCase>& cases() {
  static std::map<uint32_t, ConfigWriteCase> m = [] {
    // Built with assignment, so when two sources bring the same command, the one added later wins.
    // registerConfigWriteCase behaves the other way and keeps the existing case.
    std::map<uint32_t, ConfigWriteCase> built;
    ConfigWriteCase stopAlarmReport;
    stopAlarmReport.qxCmd = E_QX_CMD_STOP_ALARM_REPORT;
    // Any record length passes the size check, since this command sends a generation-2 message
    // with no payload and needs no encoder.
    stopAlarmReport.inSize = kConfigAnyLength;
    stopAlarmReport.v20WithoutBody = true;
    built[stopAlarmReport.qxCmd] = stopAlarmReport;
    ConfigWriteCase previewStop;
    previewStop.qxCmd = E_QX_CMD_PREVIEW_STOP;
    previewStop.inSize = kStreamRequestSize;
    previewStop.encodeV10 = &encodePreviewStopV10;
    previewStop.encodeV20 = &encodePreviewStopV20;
    // Makes buildSetV20 send the channel id in the Extension document, whatever child the command
    // table row names.
    previewStop.v20ChannelExtension = true;
    built[previewStop.qxCmd] = previewStop;
    for (const ConfigWriteCase& c : encodingWriteCases()) built[c.qxCmd] = c;
    for (const ConfigWriteCase& c : imageWriteCases()) built[c.qxCmd] = c;
    for (const ConfigWriteCase& c : alarmWriteCases()) built[c.qxCmd] = c;
    for (const ConfigWriteCase& c : ptzWriteCases()) built[c.qxCmd] = c;
    ConfigWriteCase playbackStop;
    playbackStop.qxCmd = E_QX_CMD_PLAYBACK_STOP;
    playbackStop.inSize = kPlaybackRequestSize;
    playbackStop.encodeV10 = &encodePlaybackStopV10;
    playbackStop.encodeV20 = &encodePlaybackStopV20;
    playbackStop.v20ChannelExtension = true;
    built[playbackStop.qxCmd] = playbackStop;
    ConfigWriteCase playbackSeek;
    playbackSeek.qxCmd = E_QX_CMD_PLAYBACK_SEEK;
    playbackSeek.inSize = kSeekRequestSize;
    playbackSeek.encodeV10 = &encodePlaybackSeekV10;
    playbackSeek.encodeV20 = &encodePlaybackSeekV20;
    built[playbackSeek.qxCmd] = playbackSeek;
    for (const ConfigWriteCase& c : systemWriteCases()) built[c.qxCmd] = c;
    for (const ConfigWriteCase& c : storageUserWriteCases()) built[c.qxCmd] = c;
    for (const ConfigWriteCase& c : fileTransferWriteCases()) built[c.qxCmd] = c;
    for (const ConfigWriteCase& c : networkWriteCases()) built[c.qxCmd] = c;
    for (const ConfigWriteCase& c : mailFtpWifiWriteCases()) built[c.qxCmd] = c;
    return built;
  }();
  return m;
}

// The request data of a slot: its data header, then inSize bytes of the
// caller's record, then outSize bytes of result data.
struct SlotData {
  // Both pointers point into the slot's own buffer, so they are valid only as long as that buffer
  // is.
  const uint8_t* record = nullptr;
  uint64_t inSize = 0;
  const uint8_t* appended = nullptr;
  uint64_t outSize = 0;
};

// Splits the slot's buffer into its parts without copying. A slot with no data at all is accepted
// and gives zero sizes, but a buffer too short for its header is refused.
bool readSlotData(const SESSION_BUF* slot, SlotData* out) {
  *out = SlotData{};
  if (slot->data == nullptr || slot->length < sizeof(SESSION_DATA_HEADER)) return slot->data == nullptr;
  SESSION_DATA_HEADER h;
  std::memcpy(&h, slot->data, sizeof h);
  const uint64_t room = slot->length - sizeof h;
  // Compares by subtraction because the sum of two sizes taken from the header could wrap around.
  // With 100 bytes of room and inSize 68, 32 remain, so an outSize of 40 is refused.
  if (h.inSize > room || h.outSize > room - h.inSize) return false;
  out->record = slot->data + sizeof h;
  out->inSize = h.inSize;
  out->appended = out->record + h.inSize;
  out->outSize = h.outSize;
  return true;
}

void logRefused(const char* func, int line, const SESSION_BUF* slot) {
  qx::log(kModule, func, "Func(%s) Line(%d) step(%d) qxCmd(%d)", func, line, int(slot->step), int(slot->qxCmd));
}

void logSize(const char* func, int line, uint64_t size) {
  qx::log(kModule, func, "Func(%s) Line(%d) inSize(%lu)", func, line, static_cast<unsigned long>(size));
}

// Finds the command's table row for this generation, and rejects it when it names another builder
// or has message id 0. This keeps a slot handed to the wrong entry point from being sent in the
// wrong form.
const SESSION_CMD_ENTRY* rowFor(const SESSION_BUF* slot, int netVersion, QxBuilder builder) {
  const SESSION_CMD_ENTRY* row = findSessionCmd(slot->qxCmd, netVersion);
  if (row == nullptr || row->builder != builder || row->msgId == 0) return nullptr;
  return row;
}

bool sizeMatches(uint32_t expected, uint64_t actual) { return expected == kConfigAnyLength || expected == actual; }

// Common end of the builders: cuts the 40000-byte buffer down to the message length, or empties it
// and returns -1 when the writer failed or the message is too long.
int finish(std::vector<uint8_t>* out, int length) {
  if (length < 0 || size_t(length) > kMessageMax) {
    out->clear();
    return -1;
  }
  out->resize(size_t(length));
  return length;
}

// Needs out already sized by buildConfigMessage, because the message is written straight into it.
int buildGetV10(const SESSION_BUF* slot, std::vector<uint8_t>* out) {
  const SESSION_CMD_ENTRY* row = rowFor(slot, 1, QxBuilder::GetConfigContinueV10);
  const int bodyLen = row ? configReadBodyLenV10(row->msgId) : -1;
  // Also catches the -1 of an unknown message, before the length is used as a vector size and the
  // id is stored in the first four bytes.
  if (bodyLen < 4) {
    logRefused(__func__, __LINE__, slot);
    return -1;
  }
  std::vector<uint8_t> body(size_t(bodyLen), 0);
  putLE32(body.data(), row->msgId);
  // The low six bits of the handle are the channel, so handle 0x45 addresses channel 5. The length
  // test keeps the second word inside the body.
  if (isPerChannelReadV10(slot->qxCmd) && bodyLen >= 8) putLE32(body.data() + 4, slot->handle & 0x3F);
  return finish(out, writeMessageV10(out->data(), out->size(), row->msgId, slot->handle, body.data(), body.size()));
}

// Generation-1 write: the device record of writeMsgId built over `base` (zero
// or the record the device sent first) from the caller's record.
int buildWriteV10(const SESSION_BUF* slot, uint32_t writeMsgId, const SlotData& data, const uint8_t* base,
                  std::vector<uint8_t>* out) {
  const int deviceSize = configWriteBodyLenV10(writeMsgId);
  if (deviceSize < 0) {
    logRefused(__func__, __LINE__, slot);
    return -1;
  }
  std::vector<uint8_t> device(size_t(deviceSize), 0);
  // A message without a body needs no write case, so neither the encoder nor the record length is
  // checked for it.
  if (deviceSize > 0) {
    ConfigWriteCase c;
    if (!findConfigWriteCase(slot->qxCmd, &c) || c.encodeV10 == nullptr) {
      logRefused(__func__, __LINE__, slot);
      return -1;
    }
    if (!sizeMatches(c.inSize, data.inSize) || (data.inSize > 0 && data.record == nullptr)) {
      logSize(__func__, __LINE__, data.inSize);
      return -1;
    }
    // Starting from the device's own record means that fields the encoder does not touch go back
    // unchanged. base must hold at least device.size() bytes; without a base those fields are sent
    // as zero.
    if (base) std::memcpy(device.data(), base, device.size());
    if (c.encodeV10(data.record, slot->handle & 0x3F, device.data(), device.size()) != 0) {
      QX_LOG_FAIL(kModule);
      return -1;
    }
  }
  return finish(out,
                writeMessageV10(out->data(), out->size(), writeMsgId, slot->handle, device.data(), device.size()));
}

int buildSetV10(const SESSION_BUF* slot, const SlotData& data, std::vector<uint8_t>* out) {
  const SESSION_CMD_ENTRY* row = rowFor(slot, 1, QxBuilder::SetConfigContinueV10);
  if (row == nullptr) {
    logRefused(__func__, __LINE__, slot);
    return -1;
  }
  return buildWriteV10(slot, row->msgId, data, nullptr, out);
}

// The slot's step counts down: 2 builds the read, and 1 builds the write over the device record
// that by then follows the caller's record in the slot.
int buildSetMultiV10(const SESSION_BUF* slot, const SlotData& data, std::vector<uint8_t>* out) {
  const ConfigTwoStepV10* two = findConfigTwoStepV10(slot->qxCmd);
  const SESSION_CMD_ENTRY* row = rowFor(slot, 1, QxBuilder::SetConfigMultiContinueV10);
  ConfigWriteCase c;
  if (two == nullptr || row == nullptr || !findConfigWriteCase(slot->qxCmd, &c) || c.encodeV10 == nullptr) {
    logRefused(__func__, __LINE__, slot);
    return -1;
  }
  // The caller's record is checked before the first step too, so a wrong
  // length never reaches the device at all.
  if (data.inSize != two->inSize || !sizeMatches(c.inSize, data.inSize)) {
    logSize(__func__, __LINE__, data.inSize);
    return -1;
  }
  if (slot->step == 2) {
    // The body is laid out as in buildGetV10. Reads other than 54, 26 and 68, such as 50 or 66,
    // leave the second word zero.
    const int bodyLen = configReadBodyLenV10(two->readMsgId);
    if (bodyLen < 8) return -1;
    std::vector<uint8_t> body(size_t(bodyLen), 0);
    putLE32(body.data(), two->readMsgId);
    // The read of the first step addresses the channel (or the input) like a plain read.
    if (two->readMsgId == 54 || two->readMsgId == 26 || two->readMsgId == 68)
      putLE32(body.data() + 4, slot->handle & 0x3F);
    return finish(out,
                  writeMessageV10(out->data(), out->size(), two->readMsgId, slot->handle, body.data(), body.size()));
  }
  // Guards the copy in buildWriteV10: the device record must have arrived in full, for example 308
  // bytes for command 2004, before it serves as the base.
  if (data.outSize != two->outSize) {
    logSize(__func__, __LINE__, data.outSize);
    return -1;
  }
  return buildWriteV10(slot, two->writeMsgId, data, data.appended, out);
}

// The Extension document of a generation-2 message; empty for none.
bool extensionFor(QxExtChild child, uint32_t channel, std::string* text) {
  // Puts the number into the one field that the child selects. None succeeds with empty text, so
  // callers must tell failure by the return value and not by an empty string.
  text->clear();
  if (child == QxExtChild::None) return true;
  EXTENSION_PARAM e = qx_extension_empty();
  if (child == QxExtChild::ChannelId) e.channelId = channel;
  if (child == QxExtChild::InputId) e.inputId = channel;
  if (child == QxExtChild::OutputId) e.outputId = channel;
  if (cgi_extension_s2x(e, text) != 0) return false;
  // Checks header and Extension alone; the payload is not known yet, and finish checks the total.
  return text->size() + QX_NET_MSG_HEADER_SIZE_V20 < QX_NET_MSG_REQUEST_LIMIT;
}

// Generation 2 names the channel in the Extension document instead of a body word, and the read
// itself has no payload.
int buildGetV20(const SESSION_BUF* slot, std::vector<uint8_t>* out) {
  const SESSION_CMD_ENTRY* row = rowFor(slot, 2, QxBuilder::GetConfigContinueV20);
  if (row == nullptr) {
    logRefused(__func__, __LINE__, slot);
    return -1;
  }
  std::string ext;
  if (!extensionFor(row->extChild, slot->handle & 0x3F, &ext)) {
    QX_LOG_FAIL(kModule);
    return -1;
  }
  return finish(out, writeMessageV20(out->data(), out->size(), row->msgId, slot->handle, ext, nullptr, 0));
}

int buildSetV20(const SESSION_BUF* slot, const SlotData& data, std::vector<uint8_t>* out) {
  const SESSION_CMD_ENTRY* row = rowFor(slot, 2, QxBuilder::SetConfigContinueV20);
  ConfigWriteCase c;
  // A case must either have a generation-2 encoder or be marked as having no body.
  if (row == nullptr || !findConfigWriteCase(slot->qxCmd, &c) || (c.encodeV20 == nullptr && !c.v20WithoutBody)) {
    logRefused(__func__, __LINE__, slot);
    return -1;
  }
  // Must come before the encoder and the extension callback, which get the record pointer without
  // its length.
  if (!sizeMatches(c.inSize, data.inSize) || (data.inSize > 0 && data.record == nullptr)) {
    logSize(__func__, __LINE__, data.inSize);
    return -1;
  }
  if (c.v20WithoutBody)
    return finish(out, writeMessageV20(out->data(), out->size(), row->msgId, slot->handle, {}, nullptr, 0));
  const uint32_t channel = slot->handle & 0x3F;
  std::string ext;
  // The case's own extension function takes precedence and works from the caller's record, not
  // from the handle. Otherwise the channel flag decides, and after that the table row's child.
  if (c.extensionV20 != nullptr) {
    EXTENSION_PARAM e = qx_extension_empty();
    if (c.extensionV20(data.record, &e) != 0 || cgi_extension_s2x(e, &ext) != 0 ||
        ext.size() + QX_NET_MSG_HEADER_SIZE_V20 >= QX_NET_MSG_REQUEST_LIMIT) {
      QX_LOG_FAIL(kModule);
      return -1;
    }
  } else if (!extensionFor(c.v20ChannelExtension ? QxExtChild::ChannelId : row->extChild, channel, &ext)) {
    QX_LOG_FAIL(kModule);
    return -1;
  }
  std::string payload;
  if (c.encodeV20(data.record, channel, &payload) != 0) {
    QX_LOG_FAIL(kModule);
    return -1;
  }
  int n = writeMessageV20(out->data(), out->size(), row->msgId, slot->handle, ext, payload.data(), payload.size());
  // Only logs; finish applies the same test and turns the result into -1.
  if (n < 0 || size_t(n) > kMessageMax) QX_LOG_FAIL(kModule);
  return finish(out, n);
}

// Step 0 means nothing is left to send, so it is refused for each kind.
bool stepAccepted(ConfigBuilderKind kind, uint32_t step) {
  return kind == ConfigBuilderKind::SetMultiV10 ? (step == 1 || step == 2) : step == 1;
}

// The step is lowered only after the message was queued. When building or sending fails, the slot
// keeps its step and the same message can be built again.
int runBuilder(ConfigBuilderKind kind, const char* func, NetMsgClient* client, SESSION_BUF* slot) {
  if (client == nullptr || slot == nullptr) {
    qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) pSessionBuf(%p)", func, __LINE__, (void*)client,
            (void*)slot);
    return -1;
  }
  std::vector<uint8_t> message;
  const int length = buildConfigMessage(kind, slot, &message);
  if (length < 0) return -1;
  NET_MSG_DESC desc{};
  desc.queueTime = time(nullptr);
  desc.timeout = 4;
  // Matches the allocation behind message: it was filled to 40000 bytes, and shrinking a vector
  // keeps its capacity.
  desc.capacity = kMessageBuffer;
  desc.length = uint64_t(length);
  desc.data = message.data();
  if (client->netMsgSnd(&desc) < 0) {
    qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) send to msg queue failed.", func, __LINE__,
            (void*)client);
    return -1;
  }
  // Takes a single-step request from 1 to 0, and a two-step write from 2 to 1 and then to 0.
  if (slot->step > 0) slot->step--;
  return 0;
}

}  // namespace

// Adds a case only if the command has none. The built-in cases count as well, since the first call
// to cases() fills them in.
bool registerConfigWriteCase(const ConfigWriteCase& c) {
  std::lock_guard<std::mutex> lock(gCasesMutex);
  if (!cases().emplace(c.qxCmd, c).second) {
    qx::log(kModule, __func__, "qxCmd(%u) already has a write case, kept", c.qxCmd);
    return false;
  }
  return true;
}

// Replaces a command's case for the lifetime of this object and remembers the earlier one. Objects
// for the same command must be destroyed in reverse order of creation, or an outer one's case is
// put back after it has ended.
ScopedConfigWriteCase::ScopedConfigWriteCase(const ConfigWriteCase& c) : qxCmd_(c.qxCmd), hadCase_(false) {
  std::lock_guard<std::mutex> lock(gCasesMutex);
  auto it = cases().find(c.qxCmd);
  if (it != cases().end()) {
    hadCase_ = true;
    earlier_ = it->second;
    it->second = c;
  } else {
    cases().emplace(c.qxCmd, c);
  }
}

// Restores the remembered case, or removes the entry if the command had none at construction.
ScopedConfigWriteCase::~ScopedConfigWriteCase() {
  std::lock_guard<std::mutex> lock(gCasesMutex);
  if (hadCase_)
    cases()[qxCmd_] = earlier_;
  else
    cases().erase(qxCmd_);
}

// Removes built-in cases too, and they are not filled in again later. An unknown command is
// ignored.
void unregisterConfigWriteCase(uint32_t qxCmd) {
  std::lock_guard<std::mutex> lock(gCasesMutex);
  cases().erase(qxCmd);
}

// Hands out a copy made under the lock, so the caller can run the encoder after the lock is
// released even if the case is replaced meanwhile. On false, out is left unchanged.
bool findConfigWriteCase(uint32_t qxCmd, ConfigWriteCase* out) {
  std::lock_guard<std::mutex> lock(gCasesMutex);
  auto it = cases().find(qxCmd);
  if (it == cases().end()) return false;
  *out = it->second;
  return true;
}

int configReadBodyLenV10(uint32_t msgId) { return lookupSize(kReadSizesV10, msgId); }
int configWriteBodyLenV10(uint32_t msgId) { return lookupSize(kWriteSizesV10, msgId); }

// The pointer refers to a constant table and stays valid for the whole run; null means the command
// is not a two-step write.
const ConfigTwoStepV10* findConfigTwoStepV10(uint32_t qxCmd) {
  for (const ConfigTwoStepV10& t : kTwoStepV10)
    if (t.qxCmd == qxCmd) return &t;
  return nullptr;
}

bool isPerChannelReadV10(uint32_t qxCmd) {
  for (uint32_t c : kPerChannelReadsV10)
    if (c == qxCmd) return true;
  return false;
}

// Builds without sending and leaves the slot unchanged. Returns the message length, or -1 with out
// emptied; with a null slot or out it returns before touching either.
int buildConfigMessage(ConfigBuilderKind kind, const SESSION_BUF* slot, std::vector<uint8_t>* out) {
  if (slot == nullptr || out == nullptr) return -1;
  // The writers get this size as their limit, so the buffer must have its full length before a
  // builder runs.
  out->assign(kMessageBuffer, 0);
  if (!stepAccepted(kind, slot->step)) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) step(%d)", __func__, __LINE__, int(slot->step));
    out->clear();
    return -1;
  }
  SlotData data;
  // Runs for reads as well, so malformed slot data refuses a read that would not use it.
  if (!readSlotData(slot, &data)) {
    logSize(__func__, __LINE__, slot->length);
    out->clear();
    return -1;
  }
  int r = -1;
  switch (kind) {
    case ConfigBuilderKind::GetV10: r = buildGetV10(slot, out); break;
    case ConfigBuilderKind::SetV10: r = buildSetV10(slot, data, out); break;
    case ConfigBuilderKind::SetMultiV10: r = buildSetMultiV10(slot, data, out); break;
    case ConfigBuilderKind::GetV20: r = buildGetV20(slot, out); break;
    case ConfigBuilderKind::SetV20: r = buildSetV20(slot, data, out); break;
  }
  if (r < 0) out->clear();
  return r;
}

}  // namespace qx

// The five entry points differ only in the kind they pass on. They ignore the last argument and
// return 0 once the message is queued, or -1.
int _QX_GetConfigContinueV10(NetMsgClient* client, SESSION_BUF* slot, int) {
  return qx::runBuilder(qx::ConfigBuilderKind::GetV10, __func__, client, slot);
}
int _QX_SetConfigContinueV10(NetMsgClient* client, SESSION_BUF* slot, int) {
  return qx::runBuilder(qx::ConfigBuilderKind::SetV10, __func__, client, slot);
}
// Called once for each step of a two-step write; the slot's step decides whether the read or the
// write goes out.
int _QX_SetConfigMultiContinueV10(NetMsgClient* client, SESSION_BUF* slot, int) {
  return qx::runBuilder(qx::ConfigBuilderKind::SetMultiV10, __func__, client, slot);
}
int _QX_GetConfigContinueV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  return qx::runBuilder(qx::ConfigBuilderKind::GetV20, __func__, client, slot);
}
int _QX_SetConfigContinueV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  return qx::runBuilder(qx::ConfigBuilderKind::SetV20, __func__, client, slot);
}
