#pragma once
// The check of a push-notification server's reply for a device: a 16-byte
// header, then a payload scrambled with the server's 8-byte key (an XOR
// with the key, then the whole payload rotated right by 5 bits). When the
// descrambled payload reports "<rspcode>0</rspcode>", the device's push
// registration is done: its `push` flag is cleared and the device file
// written. Nothing in the program calls it yet; it is kept ready for the
// push registration.
//
// The key is not built in: it is the setting "QalvexPushServerReplyKey"
// (16 hex digits), which the deployment installs. Without it no reply is
// taken.
//
// Thread use: any thread; the reply's bytes are the caller's and only read.

#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QXDevice;

using QXPushServerKey = std::array<uint8_t, 8>;

constexpr const char* kQXPushServerReplyKeySetting = "QalvexPushServerReplyKey";
constexpr size_t kQXPushServerReplyHeader = 16;

// The key from the settings; none when unset or not exactly 16 hex digits.
std::optional<QXPushServerKey> qxPushServerKey();

// The payload after the header, descrambled; empty for a reply of 16 bytes
// or less.
std::vector<uint8_t> qxDescramblePushServerReply(const uint8_t* reply, size_t length, const QXPushServerKey& key);

// True when the descrambled payload holds "<rspcode>0</rspcode>" within its
// own length.
bool qxPushServerReplySucceeded(const uint8_t* reply, size_t length, const QXPushServerKey& key);

// Shaped as a socket's data callback: `data` is the received reply and
// `context` the QXDevice it belongs to. A success clears the device's
// `push` and writes the device file; anything else changes nothing.
void parsePushServerReply(void* socket, int callbackType, const QByteArray* address, const QByteArray* data,
                          void* context);
