/*
 * Decides from a scrambled reply whether a device's push registration went through. The callback
 * looks up the key for each reply, then has a copy of the payload descrambled and searched for the
 * success marker. Only a match touches the device and its file.
 */
#include "QXPushServerReply.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "QXDevice.h"
#include "QXDeviceManager.h"
#include "Settings.h"

namespace {

constexpr char kSuccess[] = "<rspcode>0</rspcode>";

}  // namespace

std::optional<QXPushServerKey> qxPushServerKey() {
  const QByteArray text = Settings::value(kQXPushServerReplyKeySetting, QString()).toString().trimmed().toLatin1();
  if (text.size() != 16) return std::nullopt;
  // Needed before the decoding, because fromHex skips invalid characters instead of failing.
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const QByteArray bytes = QByteArray::fromHex(text);
  if (bytes.size() != 8) return std::nullopt;
  QXPushServerKey key{};
  std::memcpy(key.data(), bytes.constData(), key.size());
  return key;
}

std::vector<uint8_t> qxDescramblePushServerReply(const uint8_t* reply, size_t length, const QXPushServerKey& key) {
  if (reply == nullptr || length <= kQXPushServerReplyHeader) return {};
  std::vector<uint8_t> b(reply + kQXPushServerReplyHeader, reply + length);
  // The key index counts from the payload's start, not the reply's: payload byte 8 meets key[0]
  // again.
  for (size_t i = 0; i < b.size(); ++i) b[i] ^= key[i % key.size()];
  // The payload as one bit string, rotated left by 5: each byte takes the
  // top bits of the next one, the last byte those of the first.
  const uint8_t first = b[0];
  // Going upwards reads b[i + 1] before it is overwritten; b[0] was saved for the last byte. For
  // example, 12 34 (hex) becomes 46 82.
  for (size_t i = 0; i + 1 < b.size(); ++i) b[i] = uint8_t(b[i] << 5 | b[i + 1] >> 3);
  b.back() = uint8_t(b.back() << 5 | first >> 3);
  return b;
}

bool qxPushServerReplySucceeded(const uint8_t* reply, size_t length, const QXPushServerKey& key) {
  const std::vector<uint8_t> payload = qxDescramblePushServerReply(reply, length, key);
  // Leaves out the literal's terminating zero, which would otherwise have to follow the marker in
  // the payload.
  const size_t n = sizeof kSuccess - 1;
  return std::search(payload.begin(), payload.end(), kSuccess, kSuccess + n) != payload.end();
}

void parsePushServerReply(void*, int, const QByteArray*, const QByteArray* data, void* context) {
  // The cast is unchecked: context must have been passed as a QXDevice pointer.
  auto* device = static_cast<QXDevice*>(context);
  if (data == nullptr || device == nullptr || size_t(data->size()) <= kQXPushServerReplyHeader) return;
  const std::optional<QXPushServerKey> key = qxPushServerKey();
  if (!key) return;  // no key installed: no reply can be read
  if (!qxPushServerReplySucceeded(reinterpret_cast<const uint8_t*>(data->constData()), size_t(data->size()), *key))
    return;
  device->setPush(false);
  QXDeviceManager::shared().writeUserDevicesMessageToFile();
}
