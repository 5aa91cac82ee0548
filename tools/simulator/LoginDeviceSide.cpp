/*
 * Plays the device's half of the login in both generations. serveLogin() installs two handlers
 * that share one copy of the device. The generation 1 handler either answers the login itself or,
 * for a generation 2 device, replies with the nonce and switches the connection over; the second
 * handler then checks the hashed name and password sent as XML. A successful login is answered
 * with the device description, as a fixed binary layout or an XML document, both built from the
 * same SimLoginDevice.
 */
#include "simulator/LoginDeviceSide.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qxsim {

namespace {

// A plain MD5 of its own: the device does not share the client's code.
struct Digest {
  // The state carries over from block to block, so one Digest serves one text.
  uint32_t h[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  void block(const uint8_t* p) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int r[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    uint32_t m[16];
    // MD5 reads its words low byte first. The top byte is widened to unsigned before the shift,
    // since shifting it as an int could reach the sign bit.
    for (int i = 0; i < 16; ++i) m[i] = p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 | uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      const int round = i / 16;
      uint32_t f;
      int g;
      switch (round) {
        case 0: f = d ^ (b & (c ^ d)); g = i; break;
        // Each round visits the 16 message words in another order: steps 16 and 17 take words 1
        // and 6, while step 32 takes word 5.
        case 1: f = c ^ (d & (b ^ c)); g = (5 * i + 1) & 15; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) & 15; break;
        default: f = c ^ (b | ~d); g = (7 * i) & 15; break;
      }
      const int s = r[round][i & 3];
      const uint32_t t = a + f + k[i] + m[g];
      a = d;
      d = c;
      c = b;
      // A left rotation by s. The table holds 4 to 23, so neither shift reaches 32, which would be
      // undefined.
      b += (t << s) | (t >> (32 - s));
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d;
  }
};

void putWord(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The text between <name> and </name> in an XML document, or "" (also for <name />).
std::string childText(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const size_t a = xml.find(open);
  if (a == std::string::npos) return {};
  const size_t b = xml.find(close, a + open.size());
  if (b == std::string::npos) return {};
  return xml.substr(a + open.size(), b - a - open.size());
}

// The form the client sends: 31 digits of the hex digest, nothing for an empty text.
std::string hashed31(const std::string& text) { return text.empty() ? std::string() : simMd5Hex(text).substr(0, 31); }

// Reads a zero-padded 32-byte field. strnlen stops at the field's end when no zero is there, and a
// body too short for the field gives an empty text.
std::string field32(const Bytes& body, size_t at) {
  if (body.size() < at + 32) return {};
  const char* p = reinterpret_cast<const char*>(body.data() + at);
  return std::string(p, strnlen(p, 32));
}

// Consecutive numbers joined by commas: rates(3, 256) gives "256,257,258".
std::string rates(int count, uint32_t first) {
  std::string s;
  for (int i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string(first + uint32_t(i));
  return s;
}

std::string encodeTable(const char* type, uint32_t w, uint32_t h, uint32_t fps) {
  return std::string("<encodeTable><type>") + type + "</type><resolution><width>" + std::to_string(w) +
         "</width><height>" + std::to_string(h) + "</height></resolution><defaultFramerate>" + std::to_string(fps) +
         "</defaultFramerate><defaultBitrate>2048</defaultBitrate><framerateTable>" + rates(25, 1) +
         "</framerateTable><bitrateTable>" + rates(16, 256) + "</bitrateTable></encodeTable>";
}

// Held by shared pointer in both handlers, so it lives as long as either of them.
struct LoginState {
  SimLoginDevice device;
};

}  // namespace

std::string simMd5Hex(const std::string& text) {
  Digest d;
  Bytes msg(text.begin(), text.end());
  const uint64_t bits = uint64_t(text.size()) * 8;
  // Padding is a 0x80 byte, zeros up to 56 modulo 64, then the bit count in eight bytes, low byte
  // first. A 3-byte text fits one 64-byte block; a 56-byte text has no room left for the count and
  // takes two.
  msg.push_back(0x80);
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 0; i < 8; ++i) msg.push_back(uint8_t(bits >> (8 * i)));
  for (size_t off = 0; off < msg.size(); off += 64) d.block(msg.data() + off);
  std::string hex;
  char two[3];
  for (uint32_t w : d.h)
    for (int i = 0; i < 4; ++i) {
      // The upper-case digits matter: hashed31 results are compared with the client's text
      // character by character.
      std::snprintf(two, sizeof two, "%02X", unsigned((w >> (8 * i)) & 0xFF));
      hex += two;
    }
  return hex;
}

Bytes loginBodyV10(const SimLoginDevice& device) {
  // A 132-byte head plus 420 bytes per profile, so two profiles make 972. Whatever is not set
  // below stays zero.
  Bytes b(132 + 420 * device.profiles.size(), 0);
  // Cut at 31 so that byte 31 stays zero and ends the text.
  std::memcpy(b.data(), device.serial.data(), std::min<size_t>(device.serial.size(), 31));
  b[48] = uint8_t(device.alarmInputs & 0x7F);
  b[49] = uint8_t(device.alarmOutputs);
  b[50] = uint8_t(device.disks);
  b[51] = uint8_t(device.deviceType);
  b[52] = uint8_t(device.channels);
  b[54] = 1;  // audio channels
  b[58] = device.sdCard ? 1 : 0;
  b[59] = device.ptz ? 1 : 0;
  putWord(b, 120, device.norm);
  for (size_t i = 0; i < device.profiles.size(); ++i) {
    const SimProfile& p = device.profiles[i];
    const size_t at = 132 + 420 * i;
    // After the channel bits come two halves of 208 bytes with the same layout, main stream at +4
    // and sub stream at +212. Each holds a code, the frame rate at +36, a bit rate at +40, 25
    // frame rates from +44 and 16 bit rates from +144. The second half ends exactly at 420, so a
    // longer table would run into the next profile.
    putWord(b, at, p.channelBits);
    putWord(b, at + 4, p.mainCode);
    putWord(b, at + 40, p.frameRate);
    putWord(b, at + 44, 4096);
    for (int k = 0; k < 25; ++k) putWord(b, at + 48 + 4 * size_t(k), uint32_t(k + 1));
    // Steps of 256 up to 4096; the sub stream's table below steps by 64 up to 1024.
    for (int k = 0; k < 16; ++k) putWord(b, at + 148 + 4 * size_t(k), uint32_t(256 * (k + 1)));
    putWord(b, at + 212, p.subCode);
    putWord(b, at + 248, p.frameRate);
    putWord(b, at + 252, 512);
    for (int k = 0; k < 25; ++k) putWord(b, at + 256 + 4 * size_t(k), uint32_t(k + 1));
    for (int k = 0; k < 16; ++k) putWord(b, at + 356 + 4 * size_t(k), uint32_t(64 * (k + 1)));
  }
  return b;
}

std::string loginBodyV20(const SimLoginDevice& device) {
  // Generation 2 names the type; a recorder of the default type stays "nvr".
  static const char* const kTypes[] = {"dvr", "ipc", "nvr", "wifi_ipc", "wifi_nvr", "nxp_ipc", "wifi_solo_ipc"};
  // Types count from 1, hence the index minus one: 2 gives "ipc" and 7 gives "wifi_solo_ipc". Type
  // 1 and values out of range give "nvr".
  const std::string type = device.deviceType >= 2 && device.deviceType <= 7 ? kTypes[device.deviceType - 1] : "nvr";
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<DeviceInfo version=\"1.1\"><firmVersion>" +
                  device.serial + "</firmVersion><IOInputPortNum>4</IOInputPortNum><IOOutputPortNum>1</IOOutputPortNum>"
                  "<diskNum>1</diskNum><type>" + type + "</type><channelNum>" + std::to_string(device.channels) +
                  "</channelNum><audioNum>1</audioNum><sdCard>0</sdCard><ptzMode>af</ptzMode><norm>" +
                  (device.norm == 1 ? "NTSC" : "PAL") + "</norm><B485>1</B485></DeviceInfo>\n<StreamInfoList version=\"1.1\">";
  for (const SimProfile& p : device.profiles)
    x += "<StreamInfo><channelBits>" + std::to_string(p.channelBits) + "</channelBits>" +
         encodeTable("mainStream", p.width, p.height, p.frameRate) +
         encodeTable("subStream", p.subWidth, p.subHeight, p.frameRate) + "</StreamInfo>";
  x += "</StreamInfoList>\n</body>\n";
  return x;
}

// The device is copied here, so later changes to the caller's object have no effect. A password
// that changes while serving has to come through currentPassword.
void serveLogin(DeviceSimulator& sim, const SimLoginDevice& device) {
  auto state = std::make_shared<LoginState>();
  state->device = device;

  sim.on(1, 1, [state](SimConnection& c, const SimMessage& m) {
    const SimLoginDevice& d = state->device;
    switch (d.behaviour) {
      case LoginBehaviour::Silent:
        return;
      case LoginBehaviour::CloseOnLogin:
        c.close();
        return;
      default:
        break;
    }
    // The response code field of the request tells the first login form, with hashed fields, from
    // the plain one.
    const bool first = m.header.rspCode == QX_CLASS_LOGIN_FIRST;
    if (first && d.behaviour == LoginBehaviour::Generation2) {
      std::string answer;
      // Without a nonce the negotiation is answered with an empty body.
      if (!d.nonce.empty())
        answer = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n<Encryption version=\"1.1\"><type>md5</type>"
                 "<nonce>" + d.nonce + "</nonce></Encryption>\n</body>\n";
      c.reply(m, d.negotiationStatus, toBytes(answer));
      // A negotiation status of another kind keeps the device in generation 1.
      if ((d.negotiationStatus >> 16) == 0x6614) c.setGeneration(2);
      return;
    }
    // Asked again at each login, so a changed password counts from the next attempt. It takes
    // precedence over the fixed one.
    const std::string password = d.currentPassword ? d.currentPassword() : d.password;
    bool ok;
    if (d.anyCredentials) {
      // Even with any credentials accepted, the first form succeeds only on a Generation1 device;
      // the plain form then always does.
      ok = first ? d.behaviour == LoginBehaviour::Generation1 : true;
    } else if (first) {
      ok = d.behaviour == LoginBehaviour::Generation1 && field32(m.body, 0) == hashed31(d.user) &&
           field32(m.body, 32) == hashed31(password);
    } else {
      // The plain form keeps at most 31 characters of each.
      ok = m.body.size() >= 64 && field32(m.body, 0) == d.user.substr(0, 31) &&
           field32(m.body, 32) == password.substr(0, 31);
    }
    if (ok)
      c.reply(m, QX_STATUS_DONE, loginBodyV10(d));
    else
      c.reply(m, QX_STATUS_REFUSED_V10);
  });

  sim.on(2, 1, [state](SimConnection& c, const SimMessage& m) {
    const SimLoginDevice& d = state->device;
    const std::string xml = m.payloadText();
    const std::string password = d.currentPassword ? d.currentPassword() : d.password;
    // The nonce is appended before hashing: user "admin" with nonce "abc" must arrive as the first
    // 31 digits of the MD5 of "adminabc". An empty nonce leaves the hash of the bare text.
    const bool ok = d.anyCredentials || (childText(xml, "userName") == hashed31(d.user + d.nonce) &&
                                         childText(xml, "password") == hashed31(password + d.nonce));
    if (ok)
      c.reply(m, QX_STATUS_DONE, toBytes(loginBodyV20(d)));
    else
      c.reply(m, QX_STATUS_REFUSED_V20);
  });
}

}  // namespace qxsim
