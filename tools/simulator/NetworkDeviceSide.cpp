/*
 * Answers a simulated device's network-settings messages from in-memory stores laid over fixed
 * factory values. The constructor binds a handler to the ids in the tables below; reads go through
 * recordV10 or documentV20, which fall back to the factory builders until something is stored
 * under the key. Write handlers log the message first and then store it, so a later read returns
 * what was written. The generations have separate stores, so a generation 1 write doesn't show in
 * a generation 2 read. One non-recursive mutex guards the stores, log, test statuses and access
 * points, so a locking method must not be called while holding it.
 */
#include "simulator/NetworkDeviceSide.h"

#include <cstdlib>
#include <cstring>

#include "simulator/DeviceSideText.h"

namespace qxsim {

namespace {

using text::kDeclaration;
using text::le32;
using text::put32;
using text::tagText;

// Sent when a generation 1 write has the wrong length or a generation 2 write carries no root
// element.
constexpr uint32_t kRefusedStatus = 400;

// The size is in bytes. A read's record is padded or cut to it, and a write is accepted at exactly
// this length.
struct SettingV10 {
  uint32_t readId, writeId, size;
};
// LAN, UPnP, ports, NTP, DDNS, ONVIF and UID, mail, FTP, FTP schedule, Wi-Fi.
constexpr SettingV10 kV10[] = {{89, 90, 112},  {110, 111, 4},  {43, 42, 1016}, {44, 45, 76},
                               {46, 47, 84},   {127, 128, 64}, {50, 51, 264},  {77, 78, 364},
                               {79, 80, 1352}, {130, 131, 272}};
// This pair is the one generation 1 setting kept per channel; the handlers file the others under
// channel 0.
constexpr uint32_t kFtpTaskReadV10 = 79, kFtpTaskWriteV10 = 80;

// Generation 2: the root elements each read answers with.
struct SettingV20 {
  // The elements are sent in the order listed.
  uint32_t readId;
  std::vector<std::string> elements;
};
// Built on first use and then kept, so the returned reference stays valid while handlers run. The
// constructor walks it to register reads, documentV20 to assemble the replies.
const std::vector<SettingV20>& settingsV20() {
  static const std::vector<SettingV20> s = {
      {76, {"Dhcp", "AutoDns", "Ip", "Dns", "LinkType", "Pppoe", "Net3g"}},
      {97, {"Upnp"}},
      {37, {"ServerPort", "HttpPort", "RtspPort", "OnvifPort"}},
      {38, {"Ntp"}},
      {40, {"Ddns"}},
      {114, {"Uid"}},
      {42, {"Email"}},
      {68, {"Ftp"}},
      {70, {"FtpTask"}},
      {116, {"Wifi"}},
      {198, {"ScanAp"}},
  };
  return s;
}
// One handler serves all of these: elements are stored by their own names, and the message id
// matters just for the log.
constexpr uint32_t kWritesV20[] = {77, 98, 36, 39, 41, 43, 69, 71, 117};
constexpr uint32_t kTestV10 = 149;
constexpr uint32_t kTestsV20[] = {141, 194, 200};

// Copies no terminating zero. The records start zero-filled, so the bytes after the text end it;
// the caller picks an offset with enough room.
void putText(uint8_t* p, const char* text) { std::memcpy(p, text, std::strlen(text)); }

// The elements at the top of a text (from `at` up to a closing tag), whole, with their names.
std::vector<std::pair<std::string, std::string>> elementsIn(const std::string& doc, size_t at) {
  // A scan for plain elements, not a full XML parser. The first matching closing tag ends an
  // element, so one must not contain another of its own name. Malformed text stops the scan and
  // leaves what was found so far.
  std::vector<std::pair<std::string, std::string>> out;
  while ((at = doc.find('<', at)) != std::string::npos) {
    // A closing tag at this point belongs to the parent, so the list is complete.
    if (doc.compare(at, 2, "</") == 0) break;
    size_t nameEnd = doc.find_first_of(" />", at + 1);
    if (nameEnd == std::string::npos) break;
    const std::string name = doc.substr(at + 1, nameEnd - at - 1);
    const size_t open = doc.find('>', at);
    if (open == std::string::npos) break;
    size_t end;
    // A self-closed element such as <Ntp/> has no closing tag to search for.
    if (doc[open - 1] == '/') {
      end = open + 1;
    } else {
      const size_t close = doc.find("</" + name + ">", open);
      if (close == std::string::npos) break;
      // The 3 covers the two characters before the name and the one after it: "</Ntp>" is 3 + 3 =
      // 6 long.
      end = close + name.size() + 3;
    }
    out.emplace_back(name, doc.substr(at, end - at));
    // Going on behind the whole element keeps its children out of the list.
    at = end;
  }
  return out;
}

// The root elements of a body document.
std::vector<std::pair<std::string, std::string>> rootElements(const std::string& doc) {
  const size_t at = doc.find("<body>");
  // An empty result makes onWriteV20 refuse the message.
  if (at == std::string::npos) return {};
  return elementsIn(doc, at + 6);
}

// A written element keeps the children of the stored one that the write does
// not carry (what the device reports but takes no setting for).
std::string merged(const std::string& stored, const std::string& written) {
  // With the factory Ntp stored, writing <Ntp><enable>0</enable></Ntp> gives enable 0 followed by
  // the stored server, interval and port.
  const size_t open = written.find('>'), close = written.rfind("</");
  const size_t storedOpen = stored.find('>');
  // Without an opening and a closing tag on the written side there is nowhere to insert children,
  // so the write replaces the stored element as it is.
  if (open == std::string::npos || close == std::string::npos || close < open || storedOpen == std::string::npos ||
      written[open - 1] == '/')
    return written;
  std::string kept;
  const auto carried = elementsIn(written, open + 1);
  for (const auto& [name, text] : elementsIn(stored, storedOpen + 1)) {
    bool found = false;
    // Children match by name alone: one written child displaces every stored child of that name.
    for (const auto& c : carried) found |= c.first == name;
    if (!found) kept += text;
  }
  return written.substr(0, close) + kept + written.substr(close);
}

// Text with no leading digits gives channel 0, which is what strtoul returns then.
uint32_t channelOf(const SimMessage& m) { return uint32_t(std::strtoul(tagText(m.extension(), "channelId").c_str(), nullptr, 10)); }

// These elements are stored under the message's channel and replaced whole; the others go under 0
// and are merged.
bool perChannel(const std::string& element) { return element == "FtpTask"; }

// What a generation 1 read returns before any write: zero bytes of the table's size with some
// fields filled in. An id outside the table gives empty bytes. The channel shows in the FTP
// schedule alone.
Bytes factoryRecord(uint32_t readId, uint32_t channel) {
  for (const SettingV10& s : kV10) {
    if (s.readId != readId) continue;
    Bytes r(s.size, 0);
    switch (readId) {
      case 89:  // static address
        putText(r.data() + 8, "192.168.1.64");
        putText(r.data() + 24, "255.255.255.0");
        putText(r.data() + 40, "192.168.1.1");
        putText(r.data() + 56, "00:1a:2b:3c:4d:5e");
        putText(r.data() + 80, "192.168.1.1");
        putText(r.data() + 96, "8.8.8.8");
        break;
      case 110: put32(r.data(), 1); break;
      case 43:  // the device's own values around the two ports
        // Neighbouring bytes differ by 13, so a shifted or cleared run shows in a comparison.
        // Values wrap at 256: index 19 gives 252, index 20 gives 265 - 256 = 9. The ports must be
        // put in afterwards or this loop would overwrite them.
        for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i * 13 + 5);
        put32(r.data() + 288, 9000);
        put32(r.data() + 948, 80);
        break;
      case 44:
        putText(r.data(), "pool.ntp.example");
        put32(r.data() + 64, 24);
        put32(r.data() + 68, 123);
        put32(r.data() + 72, 1);
        break;
      case 46:
        r[0] = 1;
        r[1] = 2;
        putText(r.data() + 4, "ddnsuser");
        putText(r.data() + 36, "ddns-secret-1");
        putText(r.data() + 52, "cam.ddns.example");
        break;
      case 127:
        // Two bytes for each port, low byte first: 554 is 0x022A, stored as 0x2A, 0x02.
        r[0] = 554 & 0xFF;
        r[1] = 554 >> 8;
        r[2] = 8899 & 0xFF;
        r[3] = 8899 >> 8;
        putText(r.data() + 4, "SIMUID00000000000001");
        for (size_t i = 36; i < 64; ++i) r[i] = uint8_t(0xA0 + i);
        break;
      case 50:
        putText(r.data(), "alarm@mail.example");
        putText(r.data() + 32, "mail-secret-2");
        putText(r.data() + 64, "smtp.mail.example");
        putText(r.data() + 112, "one@mail.example");
        putText(r.data() + 160, "two@mail.example");
        put32(r.data() + 256, 465);
        r[260] = 1;
        r[261] = 1;
        r[262] = 5;
        r[263] = 0x5A;  // the device's own byte
        break;
      case 77:
        putText(r.data(), "ftp.example");
        put32(r.data() + 32, 21);
        putText(r.data() + 40, "ftpuser");
        putText(r.data() + 72, "ftp-secret-3");
        putText(r.data() + 104, "/upload");
        put32(r.data() + 360, 1024);
        break;
      case 79:
        put32(r.data(), channel);
        put32(r.data() + 4, 1);
        // After 8 bytes of head come 7 rows of 24 entries, 8 bytes each: 8 + 168 * 8 = 1352, the
        // size in the table. The value sits in an entry's second word. Row 1 from column 8 on,
        // entries 32 to 47, gets 1; the others get 32768.
        for (size_t i = 0; i < 168; ++i) put32(r.data() + 8 + 8 * i + 4, i / 24 == 1 && i % 24 >= 8 ? 1 : 32768);
        break;
      case 130:
        putText(r.data() + 4, "SimNet");
        put32(r.data() + 132, 6);
        put32(r.data() + 136, 3);
        put32(r.data() + 140, 3);
        putText(r.data() + 144, "wifi-secret-4");
        break;
      default: break;
    }
    return r;
  }
  return {};
}

// The closing tag carries the bare name, which elementsIn and documentV20 search for.
std::string element(const std::string& name, const std::string& children) {
  return "<" + name + " version=\"1.1\">" + children + "</" + name + ">";
}

// Generation 2's counterpart of factoryRecord. Values that both hold, such as port 9000, must be
// changed in both places to keep the generations in agreement. An unlisted name gives an empty
// string, which adds nothing to a document.
std::string factoryElement(const std::string& name, uint32_t channel) {
  if (name == "Dhcp") return element(name, "<enable>0</enable>");
  if (name == "AutoDns") return element(name, "<enable>0</enable>");
  if (name == "Ip")
    return element(name, "<ip>192.168.1.64</ip><mask>255.255.255.0</mask><mac>00:1a:2b:3c:4d:5e</mac>"
                         "<gateway>192.168.1.1</gateway>");
  if (name == "Dns") return element(name, "<dns1>192.168.1.1</dns1><dns2>8.8.8.8</dns2>");
  if (name == "LinkType") return element(name, "<type>LAN</type>");
  if (name == "Pppoe") return element(name, "<userName>dialup</userName><password>pppoe-secret-5</password>");
  if (name == "Net3g")
    return element(name, "<autoApn>1</autoApn><apn>internet</apn><phone>*99#</phone><userName>mobile</userName>"
                         "<password>net3g-secret-6</password>");
  if (name == "Upnp") return element(name, "<enable>1</enable>");
  if (name == "ServerPort") return element(name, "<serverPort>9000</serverPort>");
  if (name == "HttpPort") return element(name, "<httpPort>80</httpPort>");
  if (name == "RtspPort") return element(name, "<rtspPort>554</rtspPort>");
  if (name == "OnvifPort") return element(name, "<onvifPort>8899</onvifPort>");
  if (name == "Ntp")
    return element(name, "<enable>1</enable><server>pool.ntp.example</server>"
                         "<synchronizeInterval>24</synchronizeInterval><port>123</port>");
  if (name == "Ddns")
    return element(name, "<enable>1</enable><ddnsType>" + std::string("dyndns") +
                             "</ddnsType><ddnsName>cam.ddns.example</ddnsName><userName>ddnsuser</userName>"
                             "<password>ddns-secret-1</password>");
  if (name == "Uid") return element(name, "<uid>SIMUID00000000000001</uid>");
  if (name == "Email")
    return element(name, "<smtpServer>smtp.mail.example</smtpServer><userName>alarm@mail.example</userName>"
                         "<password>mail-secret-2</password><address1>one@mail.example</address1>"
                         "<address2>two@mail.example</address2><address3></address3><smtpPort>465</smtpPort>"
                         "<attachment>1</attachment><attachmentType>picture</attachmentType>"
                         "<textType>withText</textType><ssl>1</ssl><interval>5</interval>");
  if (name == "Ftp")
    return element(name, "<server>ftp.example</server><port>21</port><nonymous>0</nonymous>"
                         "<remoteDir>/upload</remoteDir><userName>ftpuser</userName><password>ftp-secret-3</password>"
                         "<fileLen>1024</fileLen><supportTest>1</supportTest>");
  if (name == "FtpTask")
    return element(name, "<channelId>" + std::to_string(channel) +
                             "</channelId><enable>1</enable><ScheduleList><Schedule><alarmType>MD</alarmType>"
                             "<timeBlockList><timeBlock><enable>1</enable><weekDay>Monday</weekDay>"
                             "<beginHour>8</beginHour><endHour>23</endHour></timeBlock></timeBlockList></Schedule>"
                             "</ScheduleList>");
  if (name == "Wifi")
    return element(name, "<mode>station</mode><authMode>wpa2psk</authMode><encryptType>aes</encryptType>"
                         "<ssid>SimNet</ssid><key>wifi-secret-4</key><channel>6</channel>");
  return {};
}

}  // namespace

NetworkDeviceSide::NetworkDeviceSide(DeviceSimulator& sim) {
  // Set before a handler is registered, so no lock is needed yet.
  points_ = {{"SimNet", 80}, {"Neighbour", 42}};
  for (const SettingV10& s : kV10) {
    // Each lambda captures this copy by value and so carries its own record size and read id.
    const SettingV10 setting = s;
    sim.on(1, s.readId, [this, setting](SimConnection& c, const SimMessage& m) { onReadV10(c, m, setting.size); });
    sim.on(1, s.writeId, [this, setting](SimConnection& c, const SimMessage& m) {
      onWriteV10(c, m, setting.readId, setting.size);
    });
  }
  for (const SettingV20& s : settingsV20())
    sim.on(2, s.readId, [this](SimConnection& c, const SimMessage& m) { onReadV20(c, m); });
  // The generation is part of the registration because ids overlap: 43 is a read in generation 1
  // and a write here.
  for (uint32_t id : kWritesV20) sim.on(2, id, [this](SimConnection& c, const SimMessage& m) { onWriteV20(c, m); });
  sim.on(1, kTestV10, [this](SimConnection& c, const SimMessage& m) { onTest(c, m); });
  for (uint32_t id : kTestsV20) sim.on(2, id, [this](SimConnection& c, const SimMessage& m) { onTest(c, m); });
}

// Takes the lock itself, so callers must not hold it.
void NetworkDeviceSide::record(uint32_t msgId, Bytes body) {
  std::lock_guard<std::mutex> l(mutex_);
  writes_.emplace_back(msgId, std::move(body));
}

void NetworkDeviceSide::onReadV10(SimConnection& c, const SimMessage& m, uint32_t size) {
  const uint32_t id = m.header.msgId;
  // A schedule read names its channel in the second word; a body under 8 bytes means channel 0.
  const uint32_t channel = id == kFtpTaskReadV10 && m.body.size() >= 8 ? le32(m.body.data() + 4) : 0;
  Bytes body(4, 0);
  put32(body.data(), id);
  Bytes r = recordV10(id, channel);
  // setRecordV10 accepts any length, so the reply is brought to the table's size here. A LAN read
  // answers with 4 + 112 = 116 bytes.
  r.resize(size, 0);
  body.insert(body.end(), r.begin(), r.end());
  c.reply(m, QX_STATUS_DONE, body);
}

void NetworkDeviceSide::onWriteV10(SimConnection& c, const SimMessage& m, uint32_t readId, uint32_t size) {
  // Logged before the length check, so refused writes appear in writes() and countWrites() too.
  record(m.header.msgId, m.body);
  if (m.body.size() != size) {
    c.reply(m, kRefusedStatus);
    return;
  }
  // The length check guarantees that this word exists. A write has the channel in its first word,
  // a read request in its second.
  const uint32_t channel = m.header.msgId == kFtpTaskWriteV10 ? le32(m.body.data()) : 0;
  // Filed under the read id, since that is the key a later read looks up.
  setRecordV10(readId, m.body, channel);
  c.reply(m, QX_STATUS_DONE);
}

void NetworkDeviceSide::onReadV20(SimConnection& c, const SimMessage& m) {
  c.reply(m, QX_STATUS_DONE, toBytes(documentV20(m.header.msgId, channelOf(m))));
}

void NetworkDeviceSide::onWriteV20(SimConnection& c, const SimMessage& m) {
  record(m.header.msgId, m.payload());
  const uint32_t channel = channelOf(m);
  const auto elements = rootElements(m.payloadText());
  // A refused write is already in the log but leaves the stored elements untouched.
  if (elements.empty()) {
    c.reply(m, kRefusedStatus);
    return;
  }
  for (const auto& [name, text] : elements) {
    const uint32_t at = perChannel(name) ? channel : 0;
    // An FtpTask is stored as it came, so a child left out of the write is gone; elsewhere such a
    // child is kept from the stored element.
    setElementV20(name, perChannel(name) ? text : merged(elementV20(name, at), text), at);
  }
  c.reply(m, QX_STATUS_DONE);
}

void NetworkDeviceSide::onTest(SimConnection& c, const SimMessage& m) {
  record(m.header.msgId, m.generation == 2 ? m.payload() : m.body);
  // A test id without a configured status succeeds.
  uint32_t status = QX_STATUS_DONE;
  {
    // Held for the lookup alone, so the reply is sent with the mutex free.
    std::lock_guard<std::mutex> l(mutex_);
    auto it = testStatus_.find(m.header.msgId);
    if (it != testStatus_.end()) status = it->second;
  }
  c.reply(m, status);
}

// Reads points_ without locking: the caller must hold mutex_, and taking it here would deadlock
// documentV20.
std::string NetworkDeviceSide::accessPointList() const {
  std::string list = "<udidList>";
  for (const SimAccessPoint& p : points_)
    list += "<udid><name>" + p.name + "</name><signal>" + std::to_string(p.signal) + "</signal></udid>";
  return list + "</udidList>";
}

// An id missing from the table gives a document with an empty body.
std::string NetworkDeviceSide::documentV20(uint32_t readId, uint32_t channel) const {
  std::string body;
  for (const SettingV20& s : settingsV20()) {
    if (s.readId != readId) continue;
    for (const std::string& name : s.elements) {
      std::string e;
      // Built from the current access points on each call; an element stored under this name is
      // not consulted.
      if (name == "ScanAp") {
        std::lock_guard<std::mutex> l(mutex_);
        e = element(name, accessPointList());
      } else {
        // elementV20 takes the mutex itself, so this call has to come before the lock below.
        e = elementV20(name, perChannel(name) ? channel : 0);
        if (name == "Wifi") {
          std::lock_guard<std::mutex> l(mutex_);
          // The list goes in just before the closing tag. A stored element without that tag is
          // sent unchanged.
          const size_t close = e.rfind("</Wifi>");
          if (close != std::string::npos) e.insert(close, accessPointList());
        }
      }
      body += e;
    }
  }
  return std::string(kDeclaration) + "<body>\n" + body + "\n</body>\n";
}

void NetworkDeviceSide::setRecordV10(uint32_t readId, Bytes record, uint32_t channel) {
  std::lock_guard<std::mutex> l(mutex_);
  records_[{readId, channel}] = std::move(record);
}

// Returns a copy, which stays valid when another thread replaces the record.
Bytes NetworkDeviceSide::recordV10(uint32_t readId, uint32_t channel) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = records_.find({readId, channel});
  return it == records_.end() ? factoryRecord(readId, channel) : it->second;
}

// For elements other than FtpTask use channel 0; the message handlers look under no other channel
// for them.
void NetworkDeviceSide::setElementV20(const std::string& name, std::string text, uint32_t channel) {
  std::lock_guard<std::mutex> l(mutex_);
  elements_[{name, channel}] = std::move(text);
}

std::string NetworkDeviceSide::elementV20(const std::string& name, uint32_t channel) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = elements_.find({name, channel});
  return it == elements_.end() ? factoryElement(name, channel) : it->second;
}

// Replaces the whole list; the next scan or Wi-Fi read shows it.
void NetworkDeviceSide::setAccessPoints(std::vector<SimAccessPoint> points) {
  std::lock_guard<std::mutex> l(mutex_);
  points_ = std::move(points);
}

// Stays in force for every later test with this id until it is set again.
void NetworkDeviceSide::setTestStatus(uint32_t msgId, uint32_t status) {
  std::lock_guard<std::mutex> l(mutex_);
  testStatus_[msgId] = status;
}

std::vector<std::pair<uint32_t, Bytes>> NetworkDeviceSide::writes() const {
  std::lock_guard<std::mutex> l(mutex_);
  return writes_;
}

// Counts refused writes as well, and both generations together where they share an id.
size_t NetworkDeviceSide::countWrites(uint32_t msgId) const {
  std::lock_guard<std::mutex> l(mutex_);
  size_t n = 0;
  for (const auto& w : writes_) n += w.first == msgId;
  return n;
}

}  // namespace qxsim
