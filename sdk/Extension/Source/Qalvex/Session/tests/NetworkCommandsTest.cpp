// The network, mail, FTP and Wi-Fi command cases without a device: answers of
// both generations through the reply frame (shared message ids told apart by
// the request, short and missing answers failing), the bodies each write
// sends, the two-step legacy writes changing only their own fields, and the
// caller's values refused before anything is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Protocol/CommandTable.h"
#include "Protocol/QxCommand.h"
#include "Session/ConfigBuilders.h"
#include "Session/MailFtpWifiCommands.h"
#include "Session/NetworkCommands.h"
#include "Session/tests/ReplyFrameSupport.h"

namespace {

// A legacy read answer: the message id word, then the record.
Bytes legacyAnswer(uint32_t msgId, const Bytes& record) {
  Bytes b = words({msgId});
  b.insert(b.end(), record.begin(), record.end());
  return b;
}

// Copies only the characters, never a terminating NUL. Text shorter than its field ends at the
// zeros the record was filled with, and text as long as its field leaves it unterminated on
// purpose. There is no bounds check, so the record must already reach at + text.size().
void putText(Bytes& b, size_t at, const std::string& text) { std::memcpy(b.data() + at, text.data(), text.size()); }

// A caller's record in a slot, for the builders.
struct WriteSlot {
  // Lays the slot out as the builders read it: the record's size as a 64-bit little-endian number
  // at byte 8, the record itself from byte 24, and length counting both. A 12-byte ports record
  // therefore gives a length of 36.
  WriteSlot(uint32_t cmd, uint32_t step, const void* record, size_t size, uint32_t handle = 0xFFFFFFFFu)
      : mem(40020, 0) {
    buf.qxCmd = cmd;
    buf.step = step;
    buf.handle = handle;
    buf.capacity = mem.size();
    // Points into this object's own vector, so a copied WriteSlot would still point at the first
    // one's memory. Code that copies mem and buf has to set data again, as the two-step test does.
    buf.data = mem.data();
    qx::putLE64(buf.data + 8, size);
    std::memcpy(buf.data + 24, record, size);
    buf.length = 24 + size;
  }
  std::vector<uint8_t> mem;
  SESSION_BUF buf{};
};

// gtest allows one fixture class per suite, so the tests that feed answers to a request sit in
// this suite, while those that only call encoders or builders use plain suites with other names.
class NetworkReplies : public Replies {};

// Takes the whole message, binary header included. Building from the iterators keeps the zero
// bytes of the header, so a later find still reaches the XML behind them.
std::string text(const std::vector<uint8_t>& message) { return std::string(message.begin(), message.end()); }

// Each block builds a device record with values at fixed offsets, answers a fresh request with it
// and checks the caller's struct. The odd values (5 for a flag, 0xFF for a type, fields filled to
// their last byte) show how the decoder normalises, extends signs and ends strings.
TEST_F(NetworkReplies, LegacyNetworkReadsAndSharedMessage127) {
  Bytes lan(112, 0);
  qx::putLE32(lan.data(), 2);
  // The automatic DNS word counts as a flag: 5 comes back as 1. The word before it is passed
  // through as a number, so its 2 stays 2.
  qx::putLE32(lan.data() + 4, 5);
  putText(lan, 8, "192.168.1.64");
  putText(lan, 56, "00:1a:2b:3c:4d:5e");
  lan[95] = 'X';  // a full DNS field without its NUL: read within the field
  // The DNS field takes bytes 80 to 95, and all 16 are now digits. The caller's field has room for
  // 16 characters and a NUL, hence the length of 16 expected below.
  std::memset(lan.data() + 80, '9', 16);
  Slot req = request(E_QX_CMD_GET_NETWORK_CFG, 0);
  ASSERT_EQ(answerV10(req, 89, legacyAnswer(89, lan)), E_QX_SESSION_OK);
  auto l = req.record<tagQX_LOCAL_CFG>();
  EXPECT_EQ(l.eIpObtain, 2);
  EXPECT_EQ(l.eAutodns, 1);
  EXPECT_STREQ(l.cIp, "192.168.1.64");
  EXPECT_STREQ(l.cMac, "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(std::strlen(l.cDns1), 16u);
  // One byte less than the id word and the 112-byte record, 115 in place of 116, is enough for the
  // answer to fail. A partial record is not decoded up to where it ends.
  Bytes shortLan = legacyAnswer(89, lan);
  shortLan.pop_back();
  req = request(E_QX_CMD_GET_NETWORK_CFG, 0);
  EXPECT_EQ(answerV10(req, 89, shortLan), E_QX_SESSION_FAILED);

  // The filler makes a wrong offset visible: a port read from any other place would come out as
  // 0x77777777. It also shows that the HTTPS port does not come from this record, since it reads
  // as 0.
  Bytes ports(1016, 0x77);
  qx::putLE32(ports.data() + 288, 9000);
  qx::putLE32(ports.data() + 948, 8080);
  req = request(E_QX_CMD_GET_NET_NORMAL_PORT, 0);
  ASSERT_EQ(answerV10(req, 43, legacyAnswer(43, ports)), E_QX_SESSION_OK);
  auto p = req.record<tagQX_NET_NORMAL_PORT>();
  EXPECT_EQ(p.iSurvPort, 9000);
  EXPECT_EQ(p.iHttpPort, 8080);
  EXPECT_EQ(p.iHttpsPort, 0);

  Bytes onvif(64, 0);
  // Both ports are 16-bit words here, RTSP first, and are read as unsigned: 65535 must not turn
  // into -1.
  qx::putLE16(onvif.data(), 554);
  qx::putLE16(onvif.data() + 2, 65535);
  putText(onvif, 4, std::string(32, 'U'));  // the whole field, no NUL
  req = request(E_QX_CMD_GET_ONVIF_PORT, 0);
  ASSERT_EQ(answerV10(req, 127, legacyAnswer(127, onvif)), E_QX_SESSION_OK);
  auto o = req.record<tagQX_NET_ONVIF_PORT>();
  EXPECT_EQ(o.iRtspPort, 554);
  EXPECT_EQ(o.iOnvifPort, 65535);
  // The same 64 bytes under the same message id now answer another command, so only the request
  // can decide which decoder runs.
  req = request(E_QX_CMD_GET_UID_INFO, 0);
  ASSERT_EQ(answerV10(req, 127, legacyAnswer(127, onvif)), E_QX_SESSION_OK);
  // The device field holds 32 characters without a NUL, while the caller's string keeps 31 and its
  // terminator, so the last character is cut.
  EXPECT_EQ(std::string(req.record<tagQX_UID_INFO>().cUid), std::string(31, 'U'));

  Bytes ddns(84, 0);
  ddns[0] = 7;
  // The type is a signed byte, so 0xFF arrives as -1 and not as 255. The enable byte before it is
  // a flag, for which 7 is simply true.
  ddns[1] = 0xFF;
  std::memset(ddns.data() + 36, 'p', 16);  // a full password field
  req = request(E_QX_CMD_GET_DDNS, 0);
  ASSERT_EQ(answerV10(req, 46, legacyAnswer(46, ddns)), E_QX_SESSION_OK);
  auto d = req.record<tagQX_DDNS_CFG>();
  EXPECT_TRUE(d.bEnable);
  EXPECT_EQ(d.eType, -1);
  EXPECT_EQ(std::string(d.cPassword), std::string(16, 'p'));

  Bytes ntp(76, 0);
  putText(ntp, 0, "time.example");
  qx::putLE32(ntp.data() + 64, 60);
  qx::putLE32(ntp.data() + 68, 123);
  // The enable word is read as a flag too: 9 gives true.
  qx::putLE32(ntp.data() + 72, 9);
  req = request(E_QX_CMD_GET_NTP, 0);
  ASSERT_EQ(answerV10(req, 44, legacyAnswer(44, ntp)), E_QX_SESSION_OK);
  auto n = req.record<tagQX_NTPPARA>();
  EXPECT_TRUE(n.bEnable);
  EXPECT_STREQ(n.cServer, "time.example");
  EXPECT_EQ(n.iInterval, 60);
  EXPECT_EQ(n.iPort, 123);
}

// The XML answers are made from separate blocks so that one can be left out. A missing required
// block fails the command, a missing optional one leaves a marker value, and text longer than the
// caller's field is cut.
TEST_F(NetworkReplies, XmlNetworkReadsRequireTheirParameters) {
  const std::string lan = "<Dhcp version=\"1.1\"><enable>1</enable></Dhcp><AutoDns version=\"1.1\"><enable>1</enable>"
                          "</AutoDns><Ip version=\"1.1\"><ip>10.0.0.2</ip><mask>255.0.0.0</mask>"
                          "<mac>00:11:22:33:44:55</mac><gateway>10.0.0.1</gateway></Ip>";
  const std::string dns = "<Dns version=\"1.1\"><dns1>10.0.0.1</dns1><dns2></dns2></Dns>";
  Slot req = request(E_QX_CMD_GET_NETWORK_CFG, 0);
  ASSERT_EQ(answerV20(req, 76, xmlBody(lan + dns)), E_QX_SESSION_OK);
  auto l = req.record<tagQX_LOCAL_CFG>();
  EXPECT_EQ(l.eIpObtain, 1);
  EXPECT_STREQ(l.cGateway, "10.0.0.1");
  EXPECT_STREQ(l.cDns1, "10.0.0.1");
  req = request(E_QX_CMD_GET_NETWORK_CFG, 0);
  // Without the Dns block the answer fails, although every other block is present and valid.
  EXPECT_EQ(answerV20(req, 76, xmlBody(lan)), E_QX_SESSION_FAILED);
  EXPECT_EQ(req.outSize(), sizeof(tagQX_LOCAL_CFG)) << "zeroed record, length set";

  const std::string server = "<ServerPort version=\"1.1\"><serverPort>9000</serverPort></ServerPort>";
  const std::string http = "<HttpPort version=\"1.1\"><httpPort>80</httpPort></HttpPort>";
  const std::string rtsp = "<RtspPort version=\"1.1\"><rtspPort>554</rtspPort></RtspPort>";
  const std::string onvif = "<OnvifPort version=\"1.1\"><onvifPort>8899</onvifPort></OnvifPort>";
  req = request(E_QX_CMD_GET_NET_NORMAL_PORT, 0);
  ASSERT_EQ(answerV20(req, 37, xmlBody(server + http + rtsp + onvif)), E_QX_SESSION_OK);
  EXPECT_EQ(req.outSize(), 12u);
  auto p = req.record<tagQX_NET_NORMAL_PORT>();
  // A device that sends no HttpsPort block gives -1 here, while the legacy read gives 0. Callers
  // have to treat both as no known HTTPS port.
  EXPECT_EQ(p.iHttpsPort, -1);
  EXPECT_EQ(p.iHttpPort, 80);
  req = request(E_QX_CMD_GET_NET_NORMAL_PORT, 0);
  // The HTTPS port may be missing, but the server port alone is not enough for this read.
  EXPECT_EQ(answerV20(req, 37, xmlBody(server)), E_QX_SESSION_FAILED);
  req = request(E_QX_CMD_GET_ONVIF_PORT, 0);
  // The answer that served the port read also serves the ONVIF read. The command picks the blocks
  // it needs, and the output shrinks from three 32-bit ports to two.
  ASSERT_EQ(answerV20(req, 37, xmlBody(server + http + rtsp + onvif)), E_QX_SESSION_OK);
  EXPECT_EQ(req.outSize(), 8u);
  EXPECT_EQ(req.record<tagQX_NET_ONVIF_PORT>().iOnvifPort, 8899);
  req = request(E_QX_CMD_GET_UPNP, 0);
  EXPECT_EQ(answerV20(req, 37, xmlBody(server + http)), E_QX_SESSION_FAILED) << "37 answers only the port reads";

  req = request(E_QX_CMD_GET_DDNS, 0);
  ASSERT_EQ(answerV20(req, 40, xmlBody("<Ddns version=\"1.1\"><enable>1</enable><ddnsType>dyndns</ddnsType>"
                                       "<userName>u</userName><password>" + std::string(40, 'p') +
                                       "</password></Ddns>")),
            E_QX_SESSION_OK);
  auto d = req.record<tagQX_DDNS_CFG>();
  // The word dyndns becomes type 1, and the 40-character password is cut to 31 so that the field
  // keeps its terminator.
  EXPECT_EQ(d.eType, 1);
  EXPECT_EQ(std::strlen(d.cPassword), 31u);
  req = request(E_QX_CMD_GET_UID_INFO, 0);
  ASSERT_EQ(answerV20(req, 114, xmlBody("<Uid version=\"1.1\"><uid>" + std::string(60, 'A') + "</uid></Uid>")),
            E_QX_SESSION_OK);
  EXPECT_EQ(std::strlen(req.record<tagQX_UID_INFO>().cUid), 31u);
}

TEST(NetworkWrites, LanAddressesCheckedAndFlagsAsWritten) {
  tagQX_LOCAL_CFG l{};
  l.eIpObtain = 2;
  // Only the DNS mode is reduced to a flag on writing: its 2 goes out as 0 in both generations,
  // while the address mode beside it goes out as 2.
  l.eAutodns = 2;
  std::strcpy(l.cIp, "192.168.1.64");
  std::strcpy(l.cMask, "255.255.255.0");
  std::strcpy(l.cGateway, "192.168.1.1");
  std::strcpy(l.cMac, "00:1a:2b:3c:4d:5e");
  std::strcpy(l.cDns1, "8.8.8.8");
  std::string xml;
  ASSERT_EQ(qx::encodeLanV20(bytes(l), 0, &xml), 0);
  EXPECT_EQ(children(xml, "Dhcp"), std::vector<std::string>{"enable=2"});
  EXPECT_EQ(children(xml, "AutoDns"), std::vector<std::string>{"enable=0"});
  EXPECT_EQ(children(xml, "Ip"), (std::vector<std::string>{"ip=192.168.1.64", "mask=255.255.255.0",
                                                          "mac=00:1a:2b:3c:4d:5e", "gateway=192.168.1.1"}));
  EXPECT_EQ(children(xml, "Dns"), (std::vector<std::string>{"dns1=8.8.8.8", "dns2="}));
  // Filled with 0xEE so that bytes the encoder leaves alone can be told from bytes it clears.
  Bytes device(112, 0xEE);
  ASSERT_EQ(qx::encodeLanV10(bytes(l), 0, device.data(), device.size()), 0);
  EXPECT_EQ(qx::getLE32(device.data()), 2u);
  EXPECT_EQ(qx::getLE32(device.data() + 4), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(device.data() + 8)), "192.168.1.64");
  // The last byte of the 16-byte address field. The address has 12 characters, so a zero here
  // shows that the rest of the field was cleared and not only one NUL written.
  EXPECT_EQ(device[8 + 15], 0);

  // Each row changes one field of a record that was just accepted, so a refusal can only come from
  // that value. Empty DNS and mask are allowed, and a MAC may use dashes, but partial addresses,
  // trailing text and a mask whose ones are not contiguous are refused.
  struct Case {
    const char* what;
    char* field;
    const char* value;
    bool ok;
  } cases[] = {
      {"address part above 255", l.cIp, "192.168.1.256", false},
      {"three parts", l.cIp, "192.168.1", false},
      {"trailing text", l.cGateway, "10.0.0.1 ; x", false},
      {"empty DNS", l.cDns2, "", true},
      {"holes in the mask", l.cMask, "255.0.255.0", false},
      {"empty mask", l.cMask, "", true},
      {"short MAC", l.cMac, "00:1a:2b:3c:4d", false},
      {"dashed MAC", l.cMac, "00-1A-2B-3C-4D-5E", true},
  };
  for (const Case& c : cases) {
    tagQX_LOCAL_CFG edited = l;
    // The table's pointers lead into l, not into the copy. The distance from l.cIp finds the same
    // field in edited and leaves l unchanged for the next row.
    std::strcpy(edited.cIp + (c.field - l.cIp), c.value);
    EXPECT_EQ(qx::encodeLanV20(bytes(edited), 0, &xml) == 0, c.ok) << c.what;
    EXPECT_EQ(qx::encodeLanV10(bytes(edited), 0, device.data(), device.size()) == 0, c.ok) << c.what;
  }
}

// Plays the two steps by hand. At step 2 the builder sends a read. The device's answer is stored
// in the slot beside the caller's record. At step 1 the builder sends that answer back with the
// caller's fields laid over it. Bytes the caller has no field for must return exactly as the
// device sent them.
TEST_F(NetworkReplies, TwoStepLegacyWritesChangeOnlyTheirFields) {
  struct Case {
    uint32_t cmd, readId, writeId;
    size_t deviceSize;
    Bytes record;
    std::vector<std::pair<size_t, Bytes>> changed;  // offset and new bytes
  };
  tagQX_NET_NORMAL_PORT ports{8000, 8081, 443};
  // The caller's struct has the ONVIF port first and the RTSP port second. The device record has
  // them the other way round, so the expected bytes below start with 10554.
  tagQX_NET_ONVIF_PORT onvif{8999, 10554};
  auto mail = std::make_unique<tagQX_EMAIL_CFG>();
  std::memset(mail.get(), 0, sizeof *mail);
  std::strcpy(mail->sender.byAccount, "me@example");
  std::strcpy(mail->sender.byPassword, "pw");
  std::strcpy(mail->bySmtpServer, "smtp.example");
  mail->iSmtpPort = 587;
  mail->iAttachment = 2;
  mail->bSSL = true;
  mail->byMailInterval = -3;
  // The legacy mail record as the device should get it. Text fields the caller left empty stay
  // zero here, so they are expected to overwrite the device's text and not to keep it.
  const auto mailBytes = [&] {
    Bytes b(264, 0);
    putText(b, 0, "me@example");
    putText(b, 32, "pw");
    putText(b, 64, "smtp.example");
    qx::putLE32(b.data() + 256, 587);
    // Three single bytes: attachment code, SSL flag and interval, with -3 stored as 0xFD. The last
    // byte, 263, is not the caller's, which is why the table below compares only the first 263 as
    // changed.
    b[260] = 2, b[261] = 1, b[262] = 0xFD;
    return b;
  }();
  // Every row names the read and write message ids, the size of the device's record and the byte
  // ranges that may differ. For ONVIF, 10554 is 0x293A and 8999 is 0x2327, so the four bytes are
  // 3A 29 27 23.
  const Case cases[] = {
      {E_QX_CMD_SET_NET_NORMAL_PORT, 43, 42, 1016, Bytes(bytes(ports), bytes(ports) + 12),
       {{288, words({8000})}, {948, words({8081})}}},
      {E_QX_CMD_SET_ONVIF_PORT, 127, 128, 64, Bytes(bytes(onvif), bytes(onvif) + 8),
       {{0, Bytes{uint8_t(10554 & 0xFF), uint8_t(10554 >> 8), uint8_t(8999 & 0xFF), uint8_t(8999 >> 8)}}}},
      {E_QX_CMD_SET_EMAIL_CFG, 50, 51, 264, Bytes(bytes(*mail), bytes(*mail) + sizeof *mail),
       {{0, Bytes(mailBytes.begin(), mailBytes.begin() + 263)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    // A two-step write starts with a step count of 2, which makes the builder produce the read
    // first.
    WriteSlot slot(c.cmd, 2, c.record.data(), c.record.size());
    std::vector<uint8_t> out;
    ASSERT_GT(qx::buildConfigMessage(qx::ConfigBuilderKind::SetMultiV10, &slot.buf, &out), 0);
    EXPECT_EQ(qx::getLE32(out.data() + 4), c.readId);
    // The device's record: its own bytes everywhere.
    Bytes device(c.deviceSize);
    // Seven is odd, so the pattern repeats only after 256 bytes. A record that was shifted or
    // partly cleared would not match.
    for (size_t i = 0; i < device.size(); ++i) device[i] = uint8_t(i * 7 + 3);
    Slot req;
    req.mem = slot.mem;
    req.buf = slot.buf;
    // The copied buf still points at slot.mem, so it is turned to the copy before the answer is
    // written into it.
    req.buf.data = req.mem.data();
    // Nothing is really sent here, so the count is lowered by hand to where it stands while the
    // answer is awaited.
    req.buf.step = 1;
    ASSERT_EQ(answerV10(req, c.readId, legacyAnswer(c.readId, device)), E_QX_SESSION_OK);
    // The stored answer is the bare record: the 4-byte message id in front of it has been taken
    // off.
    EXPECT_EQ(req.outSize(), c.deviceSize);
    ASSERT_GT(qx::buildConfigMessage(qx::ConfigBuilderKind::SetMultiV10, &req.buf, &out), 0);
    EXPECT_EQ(qx::getLE32(out.data() + 4), c.writeId);
    Bytes expected = device;
    for (const auto& [at, b] : c.changed) std::memcpy(expected.data() + at, b.data(), b.size());
    // The payload follows a 20-byte header. Comparing it whole proves both that the changes are
    // there and that nothing else moved.
    EXPECT_EQ(Bytes(out.begin() + 20, out.end()), expected);
  }

  // Ports the device's field cannot hold are refused in both generations, not wrapped.
  tagQX_NET_ONVIF_PORT wide{70000, 554};
  Bytes device(64, 0);
  std::string xml;
  // Cut to 16 bits, 70000 would become 4464, a port that looks valid, so the encoder has to check
  // the range before it stores the value.
  EXPECT_EQ(qx::encodeOnvifV10(bytes(wide), 0, device.data(), device.size()), -1);
  EXPECT_EQ(qx::encodeOnvifV20(bytes(wide), 0, &xml), -1);
  tagQX_NET_NORMAL_PORT zero{0, 80, 0};
  // The HTTP port of 80 is fine, and still the zeros around it make the encoder refuse the record.
  EXPECT_EQ(qx::encodePortsV20(bytes(zero), 0, &xml), -1);
  // The XML ONVIF write carries the ONVIF port beside the RTSP port.
  ASSERT_EQ(qx::encodeOnvifV20(bytes(onvif), 0, &xml), 0);
  EXPECT_EQ(children(xml, "RtspPort"), std::vector<std::string>{"rtspPort=10554"});
  EXPECT_EQ(children(xml, "OnvifPort"), std::vector<std::string>{"onvifPort=8999"});
  ASSERT_EQ(qx::encodePortsV20(bytes(ports), 0, &xml), 0);
  EXPECT_EQ(children(xml, "ServerPort"), std::vector<std::string>{"serverPort=8000"});
  EXPECT_EQ(xml.find("443"), std::string::npos) << "the HTTPS port is never sent";
}

// The legacy field has 16 bytes and needs its NUL, so 15 characters is its limit for writing, even
// though a read accepts a full field. XML is limited only by the caller's 32-byte field, which
// gives 31.
TEST(NetworkWrites, DdnsPasswordLengthsAndType) {
  tagQX_DDNS_CFG d{};
  d.bEnable = true;
  d.eType = 3;
  std::strcpy(d.cDomainName, "cam.example");
  std::strcpy(d.cUserName, "user");
  struct Case {
    size_t passwordChars;
    bool legacy, xml;
  } cases[] = {{15, true, true}, {16, false, true}, {31, false, true}};
  for (const Case& c : cases) {
    std::memset(d.cPassword, 0, sizeof d.cPassword);
    std::memset(d.cPassword, 'p', c.passwordChars);
    Bytes device(84, 0);
    std::string xml;
    EXPECT_EQ(qx::encodeDdnsV10(bytes(d), 0, device.data(), device.size()) == 0, c.legacy) << c.passwordChars;
    EXPECT_EQ(qx::encodeDdnsV20(bytes(d), 0, &xml) == 0, c.xml) << c.passwordChars;
  }
  std::memset(d.cPassword, 'p', sizeof d.cPassword);  // no NUL at all
  std::string xml;
  // A caller's string has to end within its field. Without a NUL it is refused and not read on
  // into whatever follows.
  EXPECT_EQ(qx::encodeDdnsV20(bytes(d), 0, &xml), -1);
  // Writes p, w and a NUL over the filled field. The letters left behind the NUL must not be sent,
  // as the password element below confirms.
  std::strcpy(d.cPassword, "pw");
  ASSERT_EQ(qx::encodeDdnsV20(bytes(d), 0, &xml), 0);
  EXPECT_EQ(children(xml, "Ddns"), (std::vector<std::string>{"enable=1", "ddnsType=3322", "ddnsName=cam.example",
                                                             "userName=user", "password=pw"}));
  d.eType = 4;
  // Type 3 has the word 3322, but 4 has no word. The whole write is refused, unlike an unknown
  // mail attachment code, which is only left out.
  EXPECT_EQ(qx::encodeDdnsV20(bytes(d), 0, &xml), -1);
}

TEST(MailFtpWifiWrites, MailAttachmentAndTextType) {
  auto m = std::make_unique<tagQX_EMAIL_CFG>();
  std::memset(m.get(), 0, sizeof *m);
  std::strcpy(m->bySmtpServer, "smtp.example");
  m->iSmtpPort = 25;
  m->byMailInterval = -2;
  // The rows show which elements depend on what. The attachment type is sent for a known code, and
  // the attachment flag and text type only go to devices that support the text type. Code 5 drops
  // both attachment elements without failing the write, and a withText value of 7 counts as
  // withoutText.
  struct Case {
    int32_t attachment;
    bool supportText;
    int32_t withText;
    std::vector<std::string> tail;
  } cases[] = {
      {2, false, 1, {"smtpPort=25", "attachmentType=video", "ssl=0", "interval=-2"}},
      {1, true, 1, {"smtpPort=25", "attachment=1", "attachmentType=picture", "textType=withText", "ssl=0", "interval=-2"}},
      {0, true, 0, {"smtpPort=25", "attachment=0", "attachmentType=none", "textType=withoutText", "ssl=0", "interval=-2"}},
      {5, true, 7, {"smtpPort=25", "textType=withoutText", "ssl=0", "interval=-2"}},
  };
  for (const Case& c : cases) {
    m->iAttachment = c.attachment;
    m->bSupportTextType = c.supportText;
    m->iWithText = c.withText;
    std::string xml;
    ASSERT_EQ(qx::encodeMailV20(bytes(*m), 0, &xml), 0);
    auto got = children(xml, "Email");
    // Stops the test before the slices below would step past the end of a short list.
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6),
              (std::vector<std::string>{"smtpServer=smtp.example", "userName=", "password=", "address1=", "address2=",
                                        "address3="}));
    EXPECT_EQ(std::vector<std::string>(got.begin() + 6, got.end()), c.tail) << c.attachment;
  }
  // Fills the password to its last byte, which leaves no NUL, so both generations must refuse the
  // record.
  std::memset(m->sender.byPassword, 'x', sizeof m->sender.byPassword);
  std::string xml;
  Bytes device(264, 0);
  EXPECT_EQ(qx::encodeMailV20(bytes(*m), 0, &xml), -1);
  EXPECT_EQ(qx::encodeMailV10(bytes(*m), 0, device.data(), device.size()), -1);
}

TEST_F(NetworkReplies, MailFtpAndScheduleReads) {
  Slot req = request(E_QX_CMD_GET_EMAIL_CFG, 0);
  ASSERT_EQ(answerV20(req, 42, xmlBody("<Email version=\"1.1\"><userName>me</userName><password>pw</password>"
                                       "<smtpPort>25</smtpPort><attachment>1</attachment><interval>300</interval>"
                                       "</Email>")),
            E_QX_SESSION_OK);
  auto m = req.record<tagQX_EMAIL_CFG>();
  EXPECT_FALSE(m.bSupportTextType) << "no textType";
  EXPECT_EQ(m.iAttachment, 1);
  // The interval field is a signed byte, so 300 keeps only its low 8 bits and arrives as 44.
  EXPECT_EQ(m.byMailInterval, int8_t(300 & 0xFF));
  EXPECT_STREQ(m.sender.byPassword, "pw");
  req = request(E_QX_CMD_GET_EMAIL_CFG, 0);
  ASSERT_EQ(answerV20(req, 42, xmlBody("<Email version=\"1.1\"><textType>withoutText</textType></Email>")),
            E_QX_SESSION_OK);
  m = req.record<tagQX_EMAIL_CFG>();
  // The textType element does two jobs: its presence means the device supports the setting, and
  // its word gives the value.
  EXPECT_TRUE(m.bSupportTextType);
  EXPECT_EQ(m.iWithText, 0);

  Bytes mail(264, 0);
  // Read as a signed byte, as the DDNS type is, so 0xFF becomes -1.
  mail[260] = 0xFF;
  req = request(E_QX_CMD_GET_EMAIL_CFG, 0);
  ASSERT_EQ(answerV10(req, 50, legacyAnswer(50, mail)), E_QX_SESSION_OK);
  EXPECT_EQ(req.record<tagQX_EMAIL_CFG>().iAttachment, -1);

  Bytes ftp(364, 0);
  putText(ftp, 0, "ftp.example");
  qx::putLE32(ftp.data() + 36, 3);
  req = request(E_QX_CMD_GET_FTP_CFG, 0);
  ASSERT_EQ(answerV10(req, 77, legacyAnswer(77, ftp)), E_QX_SESSION_OK);
  auto f = req.record<tagQX_FTP_CFG>();
  EXPECT_TRUE(f.bAnonymous);
  EXPECT_FALSE(f.bSupportTest);
  req = request(E_QX_CMD_GET_FTP_CFG, 0);
  ASSERT_EQ(answerV20(req, 68, xmlBody("<Ftp version=\"1.1\"><supportTest>1</supportTest><port>2121</port></Ftp>")),
            E_QX_SESSION_OK);
  // This flag comes from the XML element. The legacy answer above leaves it false.
  EXPECT_TRUE(req.record<tagQX_FTP_CFG>().bSupportTest);

  Bytes task(1352, 0);
  qx::putLE32(task.data() + 4, 1);
  // After the channel and enable words come 7 x 24 pairs of words, 8 + 168 x 8 = 1352 bytes, with
  // the hour's value second in its pair. Numbering the pairs makes the order checkable: day 6,
  // hour 23 is pair 6 x 24 + 23 = 167.
  for (size_t i = 0; i < 168; ++i) qx::putLE32(task.data() + 8 + 8 * i + 4, uint32_t(i));
  req = request(E_QX_CMD_GET_FTP_TASK, 0);
  ASSERT_EQ(answerV10(req, 79, legacyAnswer(79, task)), E_QX_SESSION_OK);
  auto t = req.record<tagQX_FTP_TASK>();
  EXPECT_EQ(t.iInvalid, 32768);
  EXPECT_EQ(t.iTimeTable[6][23], 167);
  req = request(E_QX_CMD_GET_FTP_TASK, 0);
  ASSERT_EQ(answerV20(req, 70, xmlBody("<FtpTask version=\"1.1\"><channelId>9</channelId><enable>1</enable>"
                                       "</FtpTask>")),
            E_QX_SESSION_OK);
  t = req.record<tagQX_FTP_TASK>();
  EXPECT_EQ(t.iInvalid, 32768);
  // The answer has no time table, so its hours hold the same 32768 as iInvalid. Zero would not do,
  // as it can be a real value.
  EXPECT_EQ(t.iTimeTable[0][0], 32768);
  req = request(E_QX_CMD_GET_FTP_TASK, 0);
  EXPECT_EQ(answerV20(req, 70, xmlBody("<Ftp version=\"1.1\"/>")), E_QX_SESSION_FAILED);
}

TEST(MailFtpWifiWrites, UploadScheduleGoesWithItsChannelInBothGenerations) {
  tagQX_FTP_TASK t{};
  t.bEnable = true;
  for (auto& day : t.iTimeTable)
    for (int32_t& h : day) h = 32768;
  t.iTimeTable[1][8] = 1;
  // The low byte of the handle gives the channel. The record's other values are zero, 1 or 32768,
  // so each 3 checked below comes from the handle.
  WriteSlot v20(E_QX_CMD_SET_FTP_TASK, 1, &t, sizeof t, 0x00000003u);
  std::vector<uint8_t> out;
  ASSERT_GT(qx::buildConfigMessage(qx::ConfigBuilderKind::SetV20, &v20.buf, &out), 0);
  const std::string message = text(out);
  const size_t ext = message.find("<Extension"), body = message.find("<body>");
  ASSERT_NE(ext, std::string::npos);
  ASSERT_NE(body, std::string::npos);
  EXPECT_LT(ext, body);
  EXPECT_NE(message.find("<channelId>3</channelId>", ext), std::string::npos);
  EXPECT_NE(message.find("<FtpTask version=\"1.1\">\n<channelId>3</channelId>\n<enable>1</enable>", body),
            std::string::npos);
  // The one hour set to 1 is sent as the word MD.
  EXPECT_NE(message.find("<alarmType>MD</alarmType>"), std::string::npos);

  WriteSlot v10(E_QX_CMD_SET_FTP_TASK, 1, &t, sizeof t, 0x00000003u);
  ASSERT_GT(qx::buildConfigMessage(qx::ConfigBuilderKind::SetV10, &v10.buf, &out), 0);
  ASSERT_EQ(out.size(), 20u + 1352);
  EXPECT_EQ(qx::getLE32(out.data() + 20), 3u);
  EXPECT_EQ(qx::getLE32(out.data() + 24), 1u);
  // Day 1, hour 8 is pair 32, so it starts at 28 + 256 = 284. Its first word is 0 and its value
  // follows at 288. An hour left at 32768 goes out as it is, as the next check shows.
  EXPECT_EQ(qx::getLE32(out.data() + 28 + 8 * 32), 0u);
  EXPECT_EQ(qx::getLE32(out.data() + 28 + 8 * 32 + 4), 1u);
  EXPECT_EQ(qx::getLE32(out.data() + 28 + 4), 32768u);
}

TEST_F(NetworkReplies, WifiReadsScanAndWrites) {
  std::string list = "<udidList>";
  for (int i = 0; i < 200; ++i)
    list += "<udid><name>ap" + std::to_string(i) + "</name><signal>" + std::to_string(-i) + "</signal></udid>";
  list += "</udidList>";
  Slot req = request(E_QX_CMD_GET_WIFI_CFG, 0);
  ASSERT_EQ(answerV20(req, 116, xmlBody("<Wifi version=\"1.1\"><mode>ap</mode><ssid>net</ssid><key>k</key>"
                                        "<channel>11</channel>" + list + "</Wifi>")),
            E_QX_SESSION_OK);
  auto w = std::make_unique<tagQX_WIFI_CFG>(req.record<tagQX_WIFI_CFG>());
  EXPECT_EQ(w->mode, 1);
  EXPECT_EQ(w->channel, 11);
  // The caller's list has room for 128 entries. Of the 200 sent, the first 128 are kept in order,
  // so the last one is ap127 with its signal of -127, and the rest are dropped without failing the
  // read.
  EXPECT_EQ(w->udidList.size, 128);
  EXPECT_STREQ(w->udidList.udids[127].udid, "ap127");
  EXPECT_EQ(w->udidList.udids[127].iSignal, -127);

  req = request(E_QX_CMD_SCAN_AP, 0);
  ASSERT_EQ(answerV20(req, 198, xmlBody("<ScanAp version=\"1.1\">" + list + "</ScanAp>")), E_QX_SESSION_OK);
  auto scan = std::make_unique<tagQX_SCAN_AP>(req.record<tagQX_SCAN_AP>());
  EXPECT_EQ(scan->udidList.size, 128);
  req = request(E_QX_CMD_SCAN_AP, 0);
  // A body without a ScanAp block is a failure, not an empty list.
  EXPECT_EQ(answerV20(req, 198, xmlBody("")), E_QX_SESSION_FAILED);

  Bytes legacy(272, 0);
  putText(legacy, 4, "net");
  qx::putLE32(legacy.data() + 132, 6);
  putText(legacy, 144, "key");
  req = request(E_QX_CMD_GET_WIFI_CFG, 0);
  ASSERT_EQ(answerV10(req, 130, legacyAnswer(130, legacy)), E_QX_SESSION_OK);
  *w = req.record<tagQX_WIFI_CFG>();
  // The legacy record carries no access points, so the list must come back empty even though the
  // struct has room for it.
  EXPECT_EQ(w->udidList.size, 0);
  EXPECT_STREQ(w->key, "key");

  // Writes: words for known codes only, the access points never sent.
  w->mode = 3;
  w->authmod = 4;
  w->enccrypttype = 1;
  w->udidList.size = 1;
  std::strcpy(w->udidList.udids[0].udid, "never");
  std::string xml;
  ASSERT_EQ(qx::encodeWifiV20(reinterpret_cast<const uint8_t*>(w.get()), 0, &xml), 0);
  // The list is compared whole, which shows what is missing as well: mode 3 has no word and is
  // left out, and no access point appears although the list size is 1.
  EXPECT_EQ(children(xml, "Wifi"),
            (std::vector<std::string>{"authMode=detect", "encryptType=wep", "ssid=net", "key=key", "channel=6"}));
  Bytes device(272, 0xEE);
  ASSERT_EQ(qx::encodeWifiV10(reinterpret_cast<const uint8_t*>(w.get()), 0, device.data(), device.size()), 0);
  // The zero after the key was 0xEE before, so the encoder wrote the terminator itself.
  EXPECT_EQ(Bytes(device.begin() + 144, device.begin() + 148), (Bytes{'k', 'e', 'y', 0}));
  std::memset(w->key, 'k', sizeof w->key);
  EXPECT_EQ(qx::encodeWifiV20(reinterpret_cast<const uint8_t*>(w.get()), 0, &xml), -1);

  // The tests and the scan: generation 2 only; the Wi-Fi test is not long-running.
  for (uint32_t cmd : {E_QX_CMD_WIFI_TEST, E_QX_CMD_FTP_TEST, E_QX_CMD_SCAN_AP}) {
    EXPECT_EQ(qx::findSessionCmd(cmd, 1), nullptr) << cmd;
    EXPECT_NE(qx::findSessionCmd(cmd, 2), nullptr) << cmd;
  }
  EXPECT_FALSE(qx::isLongRunningCmd(E_QX_CMD_WIFI_TEST));
  EXPECT_TRUE(qx::isLongRunningCmd(E_QX_CMD_FTP_TEST));
}

}  // namespace
