// The authenticated calls: which security modes meet on a connected
// session, and the certification exchange that runs when both want it.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "Aes256.h"
#include "Engine.h"

namespace pplb {
namespace {

enum : uint16_t {
  kStepChallenge = 0x0701,
  kStepResponse = 0x0702,
  kStepOk = 0x0703,
  kStepFail = 0x0704,
};

constexpr int kCertifyBudgetMs = 15000;  // the rounds of a certification fill this time
constexpr int kDefaultIntervalMs = 100;  // when the connect time was not measured

// 57 letters and digits, without the ones that read alike.
constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
static_assert(sizeof kAlphabet - 1 == 57);

// 32 characters from the kernel's generator; bytes from 228 (4 x 57) up are
// drawn again, so every character is equally likely.
bool randomCharacters(std::array<uint8_t, 32>& out) {
  size_t filled = 0;
  uint8_t buf[64];
  while (filled < out.size()) {
    ssize_t r = getrandom(buf, sizeof buf, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t i = 0; i < r && filled < out.size(); ++i)
      if (buf[i] < 4 * 57) out[filled++] = uint8_t(kAlphabet[buf[i] % 57]);
  }
  return true;
}

// A mode the peer should not have sent is taken as the strictest.
uint16_t peerMode(uint16_t word6) { return word6 > 2 ? 1 : word6; }

}  // namespace

void Engine::beginCertification(int sid, const char* key) {
  certKey_ = {};
  if (key) std::memcpy(certKey_.data(), key, strnlen(key, certKey_.size()));
  certSid_ = sid;
  certState_ = 3;
}

void Engine::endCertification() {
  std::lock_guard lock(mainMutex_);
  certState_ = 0;
  certSid_ = -1;
  certKey_ = {};
  challenge_ = {};
}

// The modes decide even when the peer has closed again meanwhile, as the
// listen and the connect may return such a session.
int Engine::connectedOrClosed(int sid, uint16_t* peer) {
  std::lock_guard lock(mainMutex_);
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  if (sid < 0 || sid >= sessionCount() || sid >= int(table_.size()) ||
      (table_[size_t(sid)].state != 2 && table_[size_t(sid)].state != 3))
    return PPLB_RESULT_INVALID_SESSION;
  *peer = peerMode(table_[size_t(sid)].peerSecurity);
  return 0;
}

int Engine::retryInterval(int sid) {
  std::lock_guard lock(mainMutex_);
  if (int c = commonChecks(sid)) return c;
  const Session& s = table_[size_t(sid)];
  if (s.connectTimeState != 1) return 0;
  int32_t t = s.connectTimeMs;
  if (t > 1000) return 500;
  if (t < 3) return 10;
  return t + 10;
}

int Engine::missedKeepAlives(int sid) {
  std::lock_guard lock(mainMutex_);
  if (int c = commonChecks(sid)) return c;
  return table_[size_t(sid)].missed;
}

int Engine::listenAuth(uint32_t timeoutMs, const char* key, uint32_t mode) {
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  if (mode > 2) return PPLB_RESULT_BAD_SECURITY_MODE;
  {
    std::lock_guard lock(mainMutex_);
    securityMode_ = mode;
    peerSecurityMode_ = 0;
  }
  int sid = listen(timeoutMs);
  if (sid >= 0) {
    std::lock_guard cert(certMutex_);
    sid = certifyAsDevice(sid, key, mode);
  }
  securityMode_ = 0;
  return sid;
}

int Engine::connectByUidAuth(const char* uid, const char* key, uint32_t mode) {
  if (!running()) return PPLB_RESULT_NOT_INITIALIZED;
  if (mode > 2) return PPLB_RESULT_BAD_SECURITY_MODE;
  std::lock_guard cert(certMutex_);
  {
    std::lock_guard lock(mainMutex_);
    peerSecurityMode_ = 0;
    securityMode_ = mode;
  }
  int sid = connectByUid(uid);
  if (sid >= 0) sid = certifyAsClient(sid, key, mode, true);
  securityMode_ = 0;
  return sid;
}

int Engine::certifyAsClient(int sid, const char* key, uint32_t mode, bool ownSlot) {
  if (mode > 2) return PPLB_RESULT_BAD_SECURITY_MODE;
  // The caller gets no id with a failure, so nothing it could close stays.
  auto fail = [&](int code) {
    close(sid);
    return code;
  };
  uint16_t peer;
  if (int c = connectedOrClosed(sid, &peer)) return c;
  if (peer == 0) return mode == 1 ? fail(PPLB_RESULT_DEVICE_NOT_CERTIFYING) : sid;
  if (mode == 0) return peer == 1 ? fail(PPLB_RESULT_DEVICE_CERTIFYING) : sid;

  int interval = retryInterval(sid);
  if (interval < 0) return fail(PPLB_RESULT_DEVICE_NOT_CERTIFYING);
  if (interval == 0) interval = kDefaultIntervalMs;
  const int rounds = kCertifyBudgetMs / interval;
  {
    std::lock_guard lock(mainMutex_);
    beginCertification(sid, key);
  }
  Participant part(*clock_);
  std::array<uint8_t, 32> response{};
  bool responding = false;
  int result = 0;
  for (int steps = 0; result == 0;) {
    clock_->sleepForMs(uint64_t(interval), &stop_);
    std::lock_guard lock(mainMutex_);
    if (!running()) {
      result = PPLB_RESULT_NOT_INITIALIZED;
    } else if (abortedLocked(sid, ownSlot)) {
      result = PPLB_RESULT_ABORTED;
    } else if (commonChecks(sid) != 0) {
      result = PPLB_RESULT_DEVICE_NOT_CERTIFYING;
    } else if (certState_ == -1) {
      result = PPLB_RESULT_CERTIFICATION_FAILED;
    } else if (responding && (certState_ == 1 || certState_ == 0)) {
      Session& s = table_[size_t(sid)];
      if (!s.sessionKey) {
        result = PPLB_RESULT_CERTIFICATION_FAILED;
      } else {
        s.enciphered = true;
        result = 1;
      }
    } else if (++steps > rounds) {
      result = PPLB_RESULT_DEVICE_NOT_CERTIFYING;
    } else if (certState_ == 2) {
      if (!responding) {
        response = challenge_;
        Aes256(certKey_.data()).encryptEcb(response.data(), response.size());
        responding = true;
      }
      sendCertifyLocked(table_[size_t(sid)], kStepResponse, response.data());
    }
  }
  endCertification();
  return result == 1 ? sid : fail(result);
}

int Engine::certifyAsDevice(int sid, const char* key, uint32_t mode) {
  auto fail = [&](int code) {
    close(sid);
    return code;
  };
  if (mode > 2) return fail(PPLB_RESULT_BAD_SECURITY_MODE);
  uint16_t peer;
  if (int c = connectedOrClosed(sid, &peer)) return c;
  if (peer == 0) return mode == 1 ? fail(PPLB_RESULT_CLIENT_NOT_CERTIFYING) : sid;
  if (mode == 0) return peer == 1 ? fail(PPLB_RESULT_CLIENT_CERTIFYING) : sid;

  int interval = retryInterval(sid);
  if (interval < 0) return fail(PPLB_RESULT_CERTIFICATION_FAILED);
  if (interval == 0) interval = kDefaultIntervalMs;
  const int rounds = kCertifyBudgetMs / interval;
  std::array<uint8_t, 32> challenge{}, sessionKey{};
  if (!randomCharacters(challenge)) return fail(PPLB_RESULT_CERTIFICATION_FAILED);
  {
    std::lock_guard lock(mainMutex_);
    beginCertification(sid, key);
    challenge_ = challenge;
  }
  Participant part(*clock_);
  bool matched = false;
  int result = 0;
  for (int steps = 0; result == 0;) {
    {
      std::lock_guard lock(mainMutex_);
      Session& s = table_[size_t(sid)];
      if (!running()) {
        result = PPLB_RESULT_NOT_INITIALIZED;
      } else if (commonChecks(sid) != 0) {
        result = PPLB_RESULT_CERTIFICATION_FAILED;
      } else if (certState_ == -1) {
        sendCertifyLocked(s, kStepFail, nullptr);
        result = PPLB_RESULT_CERTIFICATION_FAILED;
      } else if (certState_ == 0) {
        // The client's CERTIFY_DONE: after a match the session enciphers.
        if (matched) {
          s.enciphered = true;
          result = 1;
        } else {
          result = PPLB_RESULT_CERTIFICATION_FAILED;
        }
      } else if (++steps > rounds) {
        result = PPLB_RESULT_CERTIFICATION_FAILED;
      } else if (certState_ == 3) {
        sendCertifyLocked(s, kStepChallenge, challenge_.data());
      } else if (certState_ == 2) {
        if (!matched) {
          // The session key: new random characters enciphered with the key.
          if (!randomCharacters(sessionKey)) {
            result = PPLB_RESULT_CERTIFICATION_FAILED;
            break;
          }
          Aes256(certKey_.data()).encryptEcb(sessionKey.data(), sessionKey.size());
          // Deciphering may start now; this side enciphers once the client
          // said it has the key.
          s.sessionKey = sessionKey;
          matched = true;
        }
        sendCertifyLocked(s, kStepOk, sessionKey.data());
      } else if (certState_ == 1) {
        sendCertifyLocked(s, kStepFail, nullptr);
      }
    }
    if (result == 0) clock_->sleepForMs(uint64_t(interval), &stop_);
  }
  endCertification();
  return result == 1 ? sid : fail(result);
}

}  // namespace pplb
