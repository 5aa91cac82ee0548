/*
 * Runs both sides of a login and the sending side of a logout on one connection.
 * _QX_LoginContinueV10 sends hashed credentials at step 2; loginReplyV10 reads the answer, settles
 * protocol generation 1 or 2 and leaves step 1, so the next call sends the second message in the
 * form of that generation. A reply with status done goes through loginResultV10 or loginReplyV20,
 * which append device information and a profile table to the request slot and then mark the queue
 * as logged in. gPlainLogins carries one fact from login to logout: whether the plain credentials
 * went out. Buffers that held credentials are wiped after use.
 */
#include "Session/LoginSession.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include "Body/BodySplitter.h"
#include "Body/LoginBodies.h"
#include "Body/SystemParams.h"
#include "Net/NetMsgClient.h"
#include "Protocol/NetMsgFrame.h"
#include "Protocol/QxCommand.h"
#include "Protocol/XmlPrinter.h"
#include "QXConfigRecords.h"
#include "Session/EncProfileTable.h"
#include "Session/Md5.h"
#include "Session/ResolutionTable.h"
#include "log/QxLog.h"
#include "util/ByteOrder.h"

namespace {

constexpr const char* kModule = "Net";
constexpr size_t kDataHeader = sizeof(SESSION_DATA_HEADER);
constexpr size_t kLoginBody = 1836;
constexpr size_t kLogoutBody = 1792;
// One byte less than the 32-byte field, so a terminator always fits.
constexpr size_t kPlainMax = 31;     // characters of a plain credential in a binary body
// Two bytes less than the 64-byte field, so a field filled by appendNonce still ends in zeros.
constexpr size_t kNonceFieldMax = 62;  // characters of a credential with its nonce
constexpr size_t kProfileSize = 420;
// Generation-1 body layout: 132 bytes of device information, then records of 420 bytes, at most
// ten of which are read.
constexpr size_t kProfileStart = 132;
constexpr size_t kProfileMax = 10;
constexpr size_t kAbilityMessage = 6424;
constexpr size_t kEncryptionSize = sizeof(ENCRYPTION_PARAM);

// Atomic because the setter may run on another thread than the one handling a reply; each switch
// loads it once.
std::atomic<int> gSwitchWaitMs{5000};

// Connections whose login went out with the plain credentials: only their
// logout may carry them too; every other logout sends the hashed form.
std::mutex gPlainMutex;
// The pointers serve only as keys and are not followed, so an entry does not keep its client
// alive.
std::set<const NetMsgClient*> gPlainLogins;

// Sets or clears the mark in one call. Step 2 of a login clears it, so a mark left by an earlier
// login, or by another client at the same address, does not reach the next logout.
void notePlainLogin(const NetMsgClient* client, bool plain) {
  std::lock_guard<std::mutex> lock(gPlainMutex);
  if (plain)
    gPlainLogins.insert(client);
  else
    gPlainLogins.erase(client);
}

// Tests and removes the mark under one lock. erase returns 1 for a marked client and 0 otherwise,
// so a second call for the same login answers false and selects the hashed form.
bool takePlainLogin(const NetMsgClient* client) {
  std::lock_guard<std::mutex> lock(gPlainMutex);
  return gPlainLogins.erase(client) != 0;
}

// A credential of the request data: at most 63 characters of its 64-byte field.
void credential(const uint8_t* data, size_t offset, char out[QX_LOGIN_TEXT_FIELD]) {
  qx::copyFixedText(out, QX_LOGIN_TEXT_FIELD, data + offset, QX_LOGIN_TEXT_FIELD);
}

void wipe(void* p, size_t n) {
  // Writing through a volatile pointer keeps the compiler from dropping the stores to a buffer
  // that is about to go out of scope.
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n--) *v++ = 0;
}

// Body with two 32-byte fields and zeros to the end.
int composeBinary(uint32_t msgId, uint32_t msgHandle, uint32_t classWord, size_t bodyLen, const char* first,
                  const char* second, std::vector<uint8_t>* out) {
  std::vector<uint8_t> body(bodyLen, 0);
  // strnlen stops at 32 bytes: a text that fills its field goes in without a terminator, and a
  // shorter one leaves the zeros from the vector behind it. The second field starts right after,
  // at offset 32.
  std::memcpy(body.data(), first, strnlen(first, 32));
  std::memcpy(body.data() + 32, second, strnlen(second, 32));
  out->assign(bodyLen + QX_NET_MSG_HEADER_SIZE_V10, 0);
  const int n = qx::writeMessageV10(out->data(), out->size(), msgId, msgHandle, body.data(), bodyLen, classWord);
  // The body is a second copy of the credentials. The copy in out stays until send has handed it
  // over and wiped it.
  wipe(body.data(), body.size());
  if (n < 0) out->clear();
  return n;
}

void plainField(const uint8_t* data, size_t offset, char out[32]) {
  // Cleared first so that bytes behind a short credential go out as zeros and not as old stack
  // contents. A credential of more than 31 characters is cut to 31 here, although the source field
  // holds 64 bytes.
  std::memset(out, 0, 32);
  qx::copyFixedText(out, kPlainMax + 1, data + offset, QX_LOGIN_TEXT_FIELD);
}

void addTextChild(TiXmlElement* parent, const char* name, const char* text) {
  auto* child = new TiXmlElement(name);
  // A null or empty text still yields the element, just without a text node. LinkEndChild hands
  // ownership to the parent, so nothing is deleted here.
  if (text && *text) child->LinkEndChild(new TiXmlText(text));
  parent->LinkEndChild(child);
}

// Both texts are read up to their terminator, so each has to end within the caller's 32-byte
// buffer. The returned element belongs to the caller until it is linked into a document.
TiXmlElement* loginUserElement(const char* user, const char* password) {
  auto* e = new TiXmlElement("LoginUser");
  e->SetAttribute("version", "1.1");
  addTextChild(e, "userName", user);
  addTextChild(e, "password", password);
  return e;
}

int composeXml(uint32_t msgId, uint32_t msgHandle, TiXmlElement& root, std::vector<uint8_t>* out) {
  std::string text = qx::printXml(root);
  // Header and text together must stay below the limit; a sum equal to it is refused as well. On
  // this path out is left as it was, while the printed text, which holds the credentials, is wiped
  // on both paths.
  if (text.size() + QX_NET_MSG_HEADER_SIZE_V20 >= QX_NET_MSG_REQUEST_LIMIT) {
    wipe(text.data(), text.size());
    return -1;
  }
  out->assign(text.size() + QX_NET_MSG_HEADER_SIZE_V20, 0);
  const int n = qx::writeMessageV20(out->data(), out->size(), msgId, msgHandle, {}, text.data(), text.size());
  wipe(text.data(), text.size());
  if (n < 0) out->clear();
  return n;
}

// Hashed credentials of the request data (the nonce, when one came, is already
// part of them).
void hashedCredentials(const uint8_t* data, char user[32], char password[32]) {
  // u and p hold the credentials in the clear, so they are wiped as soon as both hashes exist. The
  // callers wipe the hashes in turn.
  char u[QX_LOGIN_TEXT_FIELD], p[QX_LOGIN_TEXT_FIELD];
  credential(data, QX_LOGIN_USER_OFFSET, u);
  credential(data, QX_LOGIN_PASSWORD_OFFSET, p);
  MD5HexString(u, user);
  MD5HexString(p, password);
  wipe(u, sizeof u);
  wipe(p, sizeof p);
}

int send(NetMsgClient* client, std::vector<uint8_t>& message) {
  // The descriptor points into message and does not own the bytes, so the vector has to stay alive
  // and unchanged until netMsgSnd returns.
  NET_MSG_DESC d{0, int64_t(time(nullptr)), 4, 40000, uint64_t(message.size()), message.data()};
  const int r = client->netMsgSnd(&d);
  // Wiped whether or not the send worked: a retry has to compose the message again.
  wipe(message.data(), message.size());
  return r < 0 ? -1 : 0;
}

bool loginData(const SESSION_BUF* slot) {
  // Every reader and writer of the credentials in the slot relies on this check. With 276 bytes
  // behind the header, the password field, which ends at 202 + 64 = 266, lies inside the buffer,
  // also when takeNonce writes to it.
  return slot != nullptr && slot->data != nullptr && slot->capacity >= kDataHeader + QX_LOGIN_DATA_SIZE &&
         qx::requestDataSize(slot) == QX_LOGIN_DATA_SIZE;
}

// Logged in once the result is in place: the flag, the device object's
// channel count and stream objects.
void loggedIn(qx::ReplyContext& ctx, int channels) {
  ctx.queue->setLoggedIn(true);
  if (QXSessionQueueDelegate* d = ctx.queue->delegate()) {
    // A delegate that reports an error is only logged; the login still counts as successful.
    if (d->sessionDidLogin(channels) != 0)
      qx::log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed.", "QXResponsedProc", __LINE__);
  }
  qx::log(kModule, "QXResponsedProc", "login handle=%d,maxChan=%d", int(ctx.header.msgHandle), channels);
}

// The generation-1 device information and profiles into the login result.
qx::ReplyEnd loginResultV10(qx::ReplyContext& ctx) {
  if (ctx.queue->delegate() == nullptr) {
    qx::log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed. _delegate(%p)", "QXResponsedProc", __LINE__,
            (void*)nullptr);
    return qx::ReplyEnd::Failure;
  }
  // Without the channel count there is nothing to log in to.
  if (!ctx.holds(53)) {
    // The channel count is the byte at offset 52, hence the minimum of 53 bytes.
    qx::log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed. bodyLen(%d)", "QXResponsedProc", __LINE__,
            int(ctx.bodyLen));
    return qx::ReplyEnd::Failure;
  }
  // Room is reserved before parsing but written only when both records are complete, so a failure
  // in between leaves no half-filled result.
  uint8_t* room = qx::appendResult(ctx.request, QX_LOGIN_RESULT_SIZE);
  if (room == nullptr) return qx::ReplyEnd::Failure;

  // Fields a short body does not reach read as zero.
  uint8_t head[kProfileStart] = {};
  // With a 60-byte body, for example, the video standard at offset 120 reads as 0 and ntsc below
  // becomes 0. The copy never exceeds 132 bytes, however long the body is.
  std::memcpy(head, ctx.body, std::min(ctx.bodyLen, kProfileStart));
  const uint32_t norm = qx::getLE32(head + 120);
  ctx.queue->setVideoStandard(int(norm));
  const int ntsc = norm == 1 ? 1 : 0;

  tagQX_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  qx::copyFixedText(info.cSerialNumber, sizeof info.cSerialNumber, head, 31);
  // One byte carries two values: 0x84 gives 4 alarm inputs from the low seven bits and an ability
  // of 1 from the top bit.
  info.iAlarmInPortNum = head[48] & 0x7F;
  info.iRfAlarmAbility = head[48] >> 7;
  // These bytes are taken as signed, so 0xFF becomes -1 and not 255.
  info.iAlarmOutPortNum = int8_t(head[49]);
  info.iDiskNum = int8_t(head[50]);
  info.eType = int8_t(head[51]);
  info.iChannelNum = int8_t(head[52]);
  info.iStartChannel = int8_t(head[53]);
  info.iAudioChannelNum = int8_t(head[54]);
  info.iIPChannelNum = int8_t(head[55]);
  info.bSDCard = head[58] != 0;
  info.iPtzMode = head[59] != 0 ? 2 : 0;
  // Four little-endian words at offsets 104 to 119, directly before the video standard at 120.
  for (int i = 0; i < 4; ++i) info.channelTypes[i] = qx::getLE32(head + 104 + 4 * i);
  info.iNorm = int32_t(norm);
  info.i485 = qx::getLE32s(head + 128);

  auto* table = new (std::nothrow) tagQX_ENC_PROFILE_TABLE;
  // The nothrow form turns a lack of memory into a failed reply instead of an exception.
  if (table == nullptr) return qx::ReplyEnd::Failure;
  std::memset(table, 0, sizeof *table);
  // A body that ends before the first profile is still a valid login; its profile table stays all
  // zero.
  if (ctx.bodyLen < kProfileStart) {
    qx::log(kModule, "QXResponsedProc", "Func(%s) Line(%d) Login old device.", "QXResponsedProc", __LINE__);
  } else {
    // The division drops an incomplete record at the end: a body of 132 + 2 * 420 + 100 bytes
    // gives 2. raw is kept apart from the capped count because the ability test below needs to
    // know that the full ten were there.
    const size_t raw = (ctx.bodyLen - kProfileStart) / kProfileSize;
    const size_t count = std::min(raw, kProfileMax);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* p = ctx.body + kProfileStart + i * kProfileSize;
      // The first record with a zero word at offset 0 or 48 ends the list, even if filled records
      // follow.
      if (qx::getLE32(p) == 0 || qx::getLE32(p + 48) == 0) break;
      tagQX_ENC_PROFILE e;
      qx::encProfileFromV10(p, ntsc, &e);
      qx::insertEncProfile(table, e);
    }
    // The ability block starts at 132 + 10 * 420 = 4332. Ten records prove only that many bytes,
    // so the exact message length is what admits the reads at 265 and 520 behind it, which are
    // body offsets 4597 and 4852.
    if (raw >= kProfileMax && ctx.messageLen == kAbilityMessage) {
      const uint8_t* ability = ctx.body + kProfileStart + kProfileMax * kProfileSize;
      if (ability[265] & 1) info.iIframeReplay = 1;
      if (ability[520] & 2) info.iIframePreview = 1;
    }
  }
  std::memcpy(room, &info, sizeof info);
  std::memcpy(room + QX_LOGIN_RESULT_ENC_TABLE_OFFSET, table, sizeof *table);
  delete table;
  loggedIn(ctx, info.iChannelNum);
  return qx::ReplyEnd::Success;
}

// Moves the connection to generation 2 once the receive thread has finished
// the read it had under way with the old framing. False when it did not
// within the bound (the thread may be gone).
bool switchToGeneration2(QXSessionQueue& queue) {
  // The version is set before the wait, so the queue already reports 2 if the wait then times out
  // and the login fails. The wait is armed before the framing changes and entered last.
  queue.QXSessionSetNetVersion(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  queue.setVersionSwitchWait(true);
  queue.link().setFramingVersion(2);
  return queue.waitVersionSwitch(gSwitchWaitMs.load());
}

// The nonce of a generation-2 answer (its XML body), appended to the slot's credentials.
void takeNonce(qx::ReplyContext& ctx) {
  // Each early return leaves the credentials untouched, and the caller does not treat that as an
  // error: the second message then carries hashes made without a nonce.
  if (ctx.bodyLen == 0) return;
  // Backs the buffer the conversion fills, so it has to live until the nonce has been copied out
  // of it.
  std::vector<uint8_t> records(PARAM_LIST_MAX_BYTES);
  PARAM_BUF buf{records.size(), 0, records.data()};
  PARAM_DESC descs[PARAM_DESC_MAX] = {};
  PARAM_BUF text{0, ctx.bodyLen, const_cast<uint8_t*>(ctx.body)};
  const int n = cgi_body_x2s(nullptr, 0, descs, PARAM_DESC_MAX, &buf, text);
  if (n <= 0) return;
  const int i = cgi_param_list_find(descs, n, PARAM_TYPE_ENCRYPTION);
  if (i < 0 || descs[i].length != kEncryptionSize || descs[i].data == nullptr) return;
  const char* nonce = reinterpret_cast<const char*>(descs[i].data + offsetof(ENCRYPTION_PARAM, nonce));
  // The nonce may fill its array without a terminator, so its length is bounded by the array size.
  const size_t len = strnlen(nonce, sizeof(ENCRYPTION_PARAM::nonce));
  uint8_t* data = ctx.request->data + kDataHeader;
  // The slot's own request data changes here. That is how the nonce reaches composeLoginSecondV20,
  // which hashes the extended fields without knowing about it.
  qx::appendNonce(data + QX_LOGIN_USER_OFFSET, nonce, len);
  qx::appendNonce(data + QX_LOGIN_PASSWORD_OFFSET, nonce, len);
  wipe(records.data(), records.size());
}

}  // namespace

namespace qx {

// A negative wait is stored as 0.
void setVersionSwitchWaitMs(int ms) { gSwitchWaitMs.store(ms < 0 ? 0 : ms); }
int versionSwitchWaitMs() { return gSwitchWaitMs.load(); }

void appendNonce(uint8_t* field, const char* nonce, size_t nonceLen) {
  size_t cur = strnlen(reinterpret_cast<const char*>(field), QX_LOGIN_TEXT_FIELD);
  // Credential and nonce share 62 characters. A 60-character password with a 16-character nonce
  // takes only the first 2 of it; a 63-character one loses its last character and takes none. The
  // rest of the field is then zeroed, at least two bytes.
  if (cur > kNonceFieldMax) cur = kNonceFieldMax;
  const size_t take = std::min(nonceLen, kNonceFieldMax - cur);
  std::memcpy(field + cur, nonce, take);
  std::memset(field + cur + take, 0, QX_LOGIN_TEXT_FIELD - cur - take);
}

// Hashes the credentials as the caller gave them, since no nonce has arrived yet. data must reach
// past the password field, to offset 266; only null is checked.
int composeLoginFirst(const uint8_t* data, uint32_t msgHandle, std::vector<uint8_t>* out) {
  if (data == nullptr || out == nullptr) return -1;
  char user[32], password[32];
  hashedCredentials(data, user, password);
  const int n = composeBinary(1, msgHandle, QX_CLASS_LOGIN_FIRST, kLoginBody, user, password, out);
  wipe(user, sizeof user);
  wipe(password, sizeof password);
  return n;
}

// Same message id and body length as the first message; only the class word and the plain fields
// differ.
int composeLoginSecondV10(const uint8_t* data, uint32_t msgHandle, std::vector<uint8_t>* out) {
  if (data == nullptr || out == nullptr) return -1;
  char user[32], password[32];
  plainField(data, QX_LOGIN_USER_OFFSET, user);
  plainField(data, QX_LOGIN_PASSWORD_OFFSET, password);
  const int n = composeBinary(1, msgHandle, QX_CLASS_V10, kLoginBody, user, password, out);
  wipe(user, sizeof user);
  wipe(password, sizeof password);
  return n;
}

int composeLoginSecondV20(const uint8_t* data, uint32_t msgHandle, std::vector<uint8_t>* out) {
  if (data == nullptr || out == nullptr) return -1;
  char user[32], password[32];
  hashedCredentials(data, user, password);
  TiXmlElement root("body");
  root.LinkEndChild(loginUserElement(user, password));
  auto* net = new TiXmlElement("LoginNet");
  net->SetAttribute("version", "1.1");
  addTextChild(net, "type", "LAN");
  addTextChild(net, "udpPort", "0");
  root.LinkEndChild(net);
  // The document holds its own copies of the texts, so the local hashes can go before it is
  // printed.
  wipe(user, sizeof user);
  wipe(password, sizeof password);
  return composeXml(1, msgHandle, root, out);
}

// The body is shorter than that of a login, 1792 against 1836 bytes, but has the same two leading
// fields. plain comes from takePlainLogin by way of logoutContinue.
int composeLogoutV10(const uint8_t* data, uint32_t msgHandle, bool plain, std::vector<uint8_t>* out) {
  if (data == nullptr || out == nullptr) return -1;
  char user[32], password[32];
  if (plain) {
    plainField(data, QX_LOGIN_USER_OFFSET, user);
    plainField(data, QX_LOGIN_PASSWORD_OFFSET, password);
  } else {
    hashedCredentials(data, user, password);
  }
  const int n = composeBinary(2, msgHandle, QX_CLASS_V10, kLogoutBody, user, password, out);
  wipe(user, sizeof user);
  wipe(password, sizeof password);
  return n;
}

int composeLogoutV20(const uint8_t* data, uint32_t msgHandle, std::vector<uint8_t>* out) {
  if (data == nullptr || out == nullptr) return -1;
  // The login of this generation never sent the password in the clear, so
  // neither does its logout: the same hashed form.
  char user[32], password[32];
  hashedCredentials(data, user, password);
  // The same LoginUser element as in the login, without the LoginNet part.
  TiXmlElement root("body");
  root.LinkEndChild(loginUserElement(user, password));
  wipe(user, sizeof user);
  wipe(password, sizeof password);
  return composeXml(2, msgHandle, root, out);
}

ReplyEnd loginReplyV10(ReplyContext& ctx) {
  SESSION_BUF* req = ctx.request;
  if (req->qxCmd != E_QX_CMD_LOGIN || !loginData(req)) {
    log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed. qxCmd(%d)", "QXResponsedProc", __LINE__,
        int(req->qxCmd));
    return ReplyEnd::Failure;
  }
  QXSessionQueue& q = *ctx.queue;
  const uint32_t status = ctx.header.rspCode;
  if (status == QX_STATUS_DONE) {
    // A device may accept the first message outright. Clearing the step keeps the second message
    // from going out after that.
    req->step = 0;
    const ReplyEnd end = loginResultV10(ctx);
    // Version 0 means not settled yet; a generation that is already set is not overwritten.
    if (end == ReplyEnd::Success && q.QXSessionGetNetVersion() == 0) q.QXSessionSetNetVersion(1);
    return end;
  }
  // The generation is settled by the answer to the first message only.
  if (req->step != 1) {
    // A plain refusal of the second message is an ordinary end of a login and is not logged; other
    // statuses are.
    if (status != QX_STATUS_REFUSED_V10)
      log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed. _netVersion(%d)", "QXResponsedProc", __LINE__,
          q.QXSessionGetNetVersion());
    return ReplyEnd::Failure;
  }
  // The refusal of the hashed form is what leads to generation 1, where the second message repeats
  // the login with the plain credentials.
  if (status == QX_STATUS_REFUSED_V10) {
    q.QXSessionSetNetVersion(1);
  } else if (isNegotiationAnswer(status)) {
    if (announcesGeneration2(status)) {
      // The switch must succeed before the nonce is taken, so a timeout leaves the credentials in
      // the slot unchanged.
      if (!switchToGeneration2(q)) {
        log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed. _netVersion(%d)", "QXResponsedProc", __LINE__,
            q.QXSessionGetNetVersion());
        return ReplyEnd::Failure;
      }
      takeNonce(ctx);
    } else {
      q.QXSessionSetNetVersion(1);
    }
  } else {
    log(kModule, "QXResponsedProc", "Func(%s) Line(%d) failed. _netVersion(%d)", "QXResponsedProc", __LINE__,
        q.QXSessionGetNetVersion());
    return ReplyEnd::Failure;
  }
  log(kModule, "QXResponsedProc", "Func(%s) Line(%d) _netVersion(%d)", "QXResponsedProc", __LINE__,
      q.QXSessionGetNetVersion());
  return ReplyEnd::Success;  // step 1 left: the second message goes out next
}

// There is nothing left to negotiate here, so each status but done is a failure. Both parameters
// are checked before room for the result is reserved.
ReplyEnd loginReplyV20(ReplyContext& ctx) {
  SESSION_BUF* req = ctx.request;
  if (req->qxCmd != E_QX_CMD_LOGIN || ctx.header.rspCode != QX_STATUS_DONE) return ReplyEnd::Failure;
  req->step = 0;
  if (ctx.queue->delegate() == nullptr) {
    log(kModule, "QXResponsedProcV20", "Func(%s) Line(%d) failed. _delegate(%p)", "QXResponsedProcV20", __LINE__,
        (void*)nullptr);
    return ReplyEnd::Failure;
  }
  const PARAM_DESC* infoDesc = ctx.param(PARAM_TYPE_DEVICE_INFO, sizeof(DEVICE_INFO_PARAM));
  if (infoDesc == nullptr) {
    log(kModule, "QXResponsedProcV20", "Func(%s) Line(%d) failed.", "QXResponsedProcV20", __LINE__);
    return ReplyEnd::Failure;
  }
  const int s = cgi_param_list_find(ctx.params, ctx.paramCount, PARAM_TYPE_STREAM_INFO_LIST);
  const PARAM_DESC* list = s >= 0 ? &ctx.params[s] : nullptr;
  // The list must be a whole number of STREAM_INFO records. Length 0 passes, even with a null
  // pointer, and gives a login with an empty profile table.
  if (list == nullptr || list->length % sizeof(STREAM_INFO) != 0 || (list->length && list->data == nullptr)) {
    log(kModule, "QXResponsedProcV20", "Func(%s) Line(%d) failed. err(%d) size(%d)", "QXResponsedProcV20", __LINE__,
        s, list ? int(list->length) : 0);
    return ReplyEnd::Failure;
  }
  uint8_t* room = appendResult(req, QX_LOGIN_RESULT_SIZE);
  if (room == nullptr) return ReplyEnd::Failure;

  DEVICE_INFO_PARAM d;
  // Copied into a local object because the descriptor offers only a byte pointer, which promises
  // no alignment.
  std::memcpy(&d, infoDesc->data, sizeof d);
  tagQX_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  // In this generation the serial number field is filled from the firmVersion text, at most 31
  // characters.
  copyFixedText(info.cSerialNumber, sizeof info.cSerialNumber, reinterpret_cast<const uint8_t*>(d.firmVersion.text),
                31);
  info.iAlarmInPortNum = d.IOInputPortNum;
  info.iAlarmOutPortNum = d.IOOutputPortNum;
  info.iDiskNum = d.diskNum;
  info.eType = int32_t(d.type);
  info.iChannelNum = d.channelNum;
  info.iAudioChannelNum = d.audioNum;
  info.bSDCard = d.sdCard != 0;
  info.iPtzMode = int32_t(d.ptzMode);
  // Mode 1 is reported as 2 for device types 1, 3 and 5; with the other types it stays 1.
  if (d.ptzMode == 1 && (d.type == 1 || d.type == 3 || d.type == 5)) info.iPtzMode = 2;
  info.iNorm = int32_t(d.norm);
  info.i485 = int32_t(d.B485);
  // Set for each generation-2 login, whereas loginResultV10 takes both flags from the ability
  // block.
  info.iIframePreview = 1;
  info.iIframeReplay = 1;
  ctx.queue->setVideoStandard(int(d.norm));

  auto* table = new (std::nothrow) tagQX_ENC_PROFILE_TABLE;
  if (table == nullptr) return ReplyEnd::Failure;
  std::memset(table, 0, sizeof *table);
  // Entries beyond the table's capacity are dropped without an error.
  const size_t entries = std::min<size_t>(size_t(list->length / sizeof(STREAM_INFO)), QX_ENC_PROFILE_MAX);
  for (size_t i = 0; i < entries; ++i) {
    STREAM_INFO si;
    std::memcpy(&si, list->data + i * sizeof si, sizeof si);
    tagQX_ENC_PROFILE e;
    std::memset(&e, 0, sizeof e);
    e.iChnBits = si.channelBits;
    qx::encStreamFromV20(si.mainStream, &e.mainstream);
    qx::encStreamFromV20(si.subStream, &e.substream);
    qx::insertEncProfile(table, e);
  }
  std::memcpy(room, &info, sizeof info);
  std::memcpy(room + QX_LOGIN_RESULT_ENC_TABLE_OFFSET, table, sizeof *table);
  delete table;
  loggedIn(ctx, info.iChannelNum);
  return ReplyEnd::Success;
}

}  // namespace qx

// Sends the message that the slot's step calls for and lowers the step only after a successful
// send, so a failure leaves it as it was. netVersion matters at step 1 alone, where the reply to
// the first message has settled it.
int _QX_LoginContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion) {
  if (client == nullptr || !loginData(slot)) {
    qx::log(kModule, __func__, "Func(%s) Line(%d) failed.", __func__, __LINE__);
    return -1;
  }
  const uint8_t* data = slot->data + kDataHeader;
  std::vector<uint8_t> message;
  if (slot->step == 2) {
    notePlainLogin(client, false);
    if (qx::composeLoginFirst(data, slot->handle, &message) < 0 || send(client, message) != 0) {
      qx::log(kModule, __func__, "Func(%s) Line(%d) netVersion(%d) failed.", __func__, __LINE__, netVersion);
      return -1;
    }
    slot->step = 1;
    return 0;
  }
  if (slot->step == 1) {
    int n = -1;
    if (netVersion == 2) {
      n = qx::composeLoginSecondV20(data, slot->handle, &message);
    } else if (netVersion == 1) {
      n = qx::composeLoginSecondV10(data, slot->handle, &message);
      // Recorded ahead of the send, so the mark is in place before any answer to this message can
      // arrive.
      notePlainLogin(client, true);
    } else if (netVersion == 0) {
      qx::log(kModule, __func__, "Func(%s) Line(%d) netVersion(%d)", __func__, __LINE__, netVersion);
      return -1;
    } else {
      qx::log(kModule, __func__, "Func(%s) Line(%d) error netVersion(%d)", __func__, __LINE__, netVersion);
      return -1;
    }
    if (n < 0 || send(client, message) != 0) {
      qx::log(kModule, __func__, "Func(%s) Line(%d) netVersion(%d) failed.", __func__, __LINE__, netVersion);
      return -1;
    }
    slot->step = 0;
    return 0;
  }
  // Steps above 2 are counted down without sending: from 4, two calls pass before the first
  // message goes out. At 0 the call does nothing and succeeds.
  if (slot->step > 0) slot->step--;
  return 0;
}

namespace {

int logoutContinue(NetMsgClient* client, SESSION_BUF* slot, int generation, const char* func) {
  if (client == nullptr || !loginData(slot)) {
    qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) send to msg queue failed.", func, __LINE__,
            (void*)client);
    return -1;
  }
  // A logout is a single message, sent at step 1; at other steps the call succeeds and changes
  // nothing.
  if (slot->step != 1) return 0;
  std::vector<uint8_t> message;
  const uint8_t* data = slot->data + kDataHeader;
  // Taken for generation 2 as well, which ignores the value, so that the mark is gone after the
  // logout in either case.
  const bool plain = takePlainLogin(client);
  const int n = generation == 2 ? qx::composeLogoutV20(data, slot->handle, &message)
                                : qx::composeLogoutV10(data, slot->handle, plain, &message);
  if (n < 0 || send(client, message) != 0) {
    qx::log(kModule, func, "Func(%s) Line(%d) pNetMsgClient(%p) send to msg queue failed.", func, __LINE__,
            (void*)client);
    return -1;
  }
  slot->step = 0;
  return 0;
}

}  // namespace

// The entry point fixes the generation; the version argument is not used.
int _QX_LogoutContinueV10(NetMsgClient* client, SESSION_BUF* slot, int) {
  return logoutContinue(client, slot, 1, "_QX_LogoutContinueV10");
}

int _QX_LogoutContinueV20(NetMsgClient* client, SESSION_BUF* slot, int) {
  return logoutContinue(client, slot, 2, "_QX_LogoutContinueV20");
}
