// The commands that find the recordings of a device: the days with
// recordings of a period (2102) and the paged record-file search (2113):
// their builders in both generations, the reply cases of their answers, the
// page handling that keeps a search's slot across its pages, and the reply
// case of a file description (messages 13 and 14), which playback and
// download share with the search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "QXRecordFiles.h"
#include "Session/QXResponsedProc.h"
#include "Session/SessionBuf.h"

class NetMsgClient;
class QXSessionQueue;

namespace qx {

inline constexpr size_t kLegacyFileInfoSize = 104;
inline constexpr size_t kXmlFileInfoSize = 116;
inline constexpr size_t kRecordDaysBodyV10 = 628;
inline constexpr uint32_t kRecordDaysAsked = 16;  // channels one request can ask for

// Step values the page handling gives a finished search slot so that its
// builder sends the follow-up: the next page request, or the close.
inline constexpr uint32_t kSearchStepNextPage = 0x100;
inline constexpr uint32_t kSearchStepClose = 0x101;

// Record type mappings: application bits (1 schedule, 2 manual, 4 alarm) to
// the device's (1 manual, 2 schedule, 4 motion, 8 alarm input) and back.
uint32_t legacySearchTypeCode(uint32_t appTypes);
uint32_t deviceRecordBits(uint32_t appTypes);
std::string recordTypeText(uint32_t deviceBits);
uint32_t appRecordType(uint32_t deviceBits);

// The high size word of a generation-1 description: the low 16 bits of its
// word at byte 100 when the high 16 bits are 0xCEF1, else 0.
uint32_t normalisedHighWord(uint32_t word100);

// One search entry as the application receives it.
void recFileInfoFromLegacy(const uint8_t entry[kLegacyFileInfoSize], REC_FILE_INFO* out);
void recFileInfoFromXml(const uint8_t entry[kXmlFileInfoSize], REC_FILE_INFO* out);

// Reply cases (bound to the generations' message ids in the reply table).
ReplyEnd fileInfoReplyV10(ReplyContext& ctx);   // 13 and 14
ReplyEnd fileInfoReplyV20(ReplyContext& ctx);   // 13 and 14
ReplyEnd searchPageReplyV10(ReplyContext& ctx);  // 15
ReplyEnd searchPageReplyV20(ReplyContext& ctx);  // 15
ReplyEnd recordDaysReplyV10(ReplyContext& ctx);  // 150
ReplyEnd recordDaysReplyV20(ReplyContext& ctx);  // 142

}  // namespace qx

// Bound to the command tables' rows of 2102 and 2113: 0 when the message went
// to the transport (the step is then lowered), -1 otherwise.
int _QX_GetRecFileDateV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_GetRecFileDateV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_GetSearchRecFilesContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_GetSearchRecFilesContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);

// A finished 2113 request: reports its page (or the failure or end of the
// search) as event 2113 and asks for the next page (0: the request waits for
// it) or closes the search (-1: the request may be freed). Every event of a
// failed or timed-out search carries that result and no data; the normal end
// is an event with result 0 and no data, or a page of fewer than 40 files.
int QXSessionSearchRecFilesCallBack(QXSessionQueue* queue, SESSION_BUF* request);
