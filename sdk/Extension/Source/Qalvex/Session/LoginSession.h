// Login and logout: the messages of each step in both protocol generations,
// the negotiation of the generation from the device's first answer, and the
// login result (device information and encode profile table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Session/QXResponsedProc.h"
#include "Session/SessionBuf.h"

class NetMsgClient;

// Request data of a login or logout: the head of the open record.
inline constexpr size_t QX_LOGIN_DATA_SIZE = 276;
inline constexpr size_t QX_LOGIN_USER_OFFSET = 138;
inline constexpr size_t QX_LOGIN_PASSWORD_OFFSET = 202;
inline constexpr size_t QX_LOGIN_TEXT_FIELD = 64;

// Builders of 2087 (both tables) and 2088: send the message of the slot's
// current step and lower the step. 0 or -1.
int _QX_LoginContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_LogoutContinueV10(NetMsgClient* client, SESSION_BUF* slot, int netVersion);
int _QX_LogoutContinueV20(NetMsgClient* client, SESSION_BUF* slot, int netVersion);

namespace qx {

// Whole messages (header and body), from the 276 request data bytes. Each
// returns the message length, or -1. The generation-1 second message carries
// the plain credentials: only devices that refused the hashed form get it.
int composeLoginFirst(const uint8_t* data, uint32_t msgHandle, std::vector<uint8_t>* out);
int composeLoginSecondV10(const uint8_t* data, uint32_t msgHandle, std::vector<uint8_t>* out);
int composeLoginSecondV20(const uint8_t* data, uint32_t msgHandle, std::vector<uint8_t>* out);
// A logout repeats the form its login was accepted in: plain only after a
// plain login, hashed otherwise.
int composeLogoutV10(const uint8_t* data, uint32_t msgHandle, bool plain, std::vector<uint8_t>* out);
int composeLogoutV20(const uint8_t* data, uint32_t msgHandle, std::vector<uint8_t>* out);

// Login reply cases (message id 1) of both generations.
ReplyEnd loginReplyV10(ReplyContext& ctx);
ReplyEnd loginReplyV20(ReplyContext& ctx);

// Appends a nonce to a credential field of 64 bytes, keeping at most 62 characters.
void appendNonce(uint8_t* field, const char* nonce, size_t nonceLen);

// How long the generation switch waits for the receive thread to finish the
// read it had under way (the thread may be gone). Tests shorten it.
void setVersionSwitchWaitMs(int ms);
int versionSwitchWaitMs();

}  // namespace qx
