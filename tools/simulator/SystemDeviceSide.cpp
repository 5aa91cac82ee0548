/*
 * Plays the device's part for system commands: the constructor loads default state, then registers
 * one handler per generation and message id. A settings write replaces the stored form that the
 * paired read returns; generation 1 records and generation 2 documents are separate stores, while
 * disks and users are shared by both. Tests or tools can preset state through the setters and
 * inspect it through the getters and the write log. One non-recursive mutex guards the state, and
 * record() and the accessors take it themselves, so code already holding it must not call them.
 */
#include "simulator/SystemDeviceSide.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "simulator/DeviceSideText.h"

namespace qxsim {

namespace {

using text::le32;
using text::put32;
using text::kDeclaration;
using text::tagText;
using text::blocks;

// Answers bodies of the wrong length and user changes that match no entry.
constexpr uint32_t kRefusedStatus = 400;
// An entry holds the name in bytes 0 to 31, the password in 32 to 47 and other device bytes up to
// 795. The whole list is 796 * 32 = 25472 bytes, the only length a list write may have.
constexpr size_t kUserEntry = 796, kUsers = 32, kUserList = kUserEntry * kUsers;
constexpr uint32_t kHddReadV10 = 115, kHddReadV20 = 102, kHddInitV10 = 116, kHddInitV20 = 103;
constexpr uint32_t kUserReadV10 = 66, kUserWriteV10 = 67, kUserChangeV20 = 59;
constexpr uint32_t kAbilityV20 = 151, kSupportV20 = 199;
constexpr uint32_t kGeneralWriteV10 = 118, kGeneralWriteV20 = 105;

// A general settings document written with <year>0</year> keeps the date
// and time of the one it replaces.
std::string keepClockOnYearZero(const std::string& before, const std::string& written) {
  const std::string zero = "<year>0</year>";
  const size_t at = written.find(zero);
  if (at == std::string::npos) return written;
  std::string clock;
  for (const char* name : {"year", "month", "day", "hour", "minute", "second"})
    clock += std::string("<") + name + ">" + tagText(before, name) + "</" + name + ">";
  std::string doc = written;
  doc.replace(at, zero.size(), clock);
  return doc;
}

std::string document(const std::string& elements) { return std::string(kDeclaration) + "<body>\n" + elements + "\n</body>\n"; }

// Builds a record of consecutive 32-bit words, so five values give 20 bytes. A negative value
// keeps its two's complement bits.
Bytes words(std::initializer_list<int32_t> ws) {
  Bytes b(ws.size() * 4);
  size_t at = 0;
  for (int32_t w : ws) {
    put32(b.data() + at, uint32_t(w));
    at += 4;
  }
  return b;
}

// Eight texts in 32-byte slots fill 256 bytes and the last 16 stay zero. Text i starts at 32 * i,
// so the third is at byte 64; each is shorter than its slot, so the zero fill terminates it.
Bytes versionRecordV10() {
  Bytes r(272, 0);
  const char* texts[] = {"SimDevice", "IPC", "SIM0001", "20261222", "HW1.0", "CFG1", "FW1.2.3", "simulated"};
  for (size_t i = 0; i < 8; ++i) std::memcpy(r.data() + 32 * i, texts[i], std::strlen(texts[i]));
  return r;
}

}  // namespace

SystemDeviceSide::SystemDeviceSide(DeviceSimulator& sim) {
  // Columns are read id, write id and, for generation 1, the exact body length of a write. The
  // tables are static because the handlers below keep references to their rows long after the
  // constructor returns. Ids are meaningful only within a generation: 118 is a write in the first
  // table and a read in the second.
  static const SettingV10 kV10[] = {{119, 120, 60}, {117, 118, 44}, {114, 113, 20}, {132, 133, 4}};
  static const SettingV20 kV20[] = {{106, 107}, {104, 105}, {101, 100}, {118, 119}};
  // Factory forms: daylight saving from the last Sunday of March to the last of October,
  // a clock at 2026-12-22 01:02:03, reboot off, no start-up password.
  records_[119] = words({1, 60, 0, 3, 5, 0, 2, 0, 0, 10, 5, 0, 3, 0, 0});
  records_[117] = words({0, 8, 1, 2026, 12, 22, 1, 2, 3, 7, 1});
  records_[114] = words({0, 0, 3, 0, 0});
  records_[132] = words({0});
  records_[93] = versionRecordV10();
  // Stored under the generation 2 read id. A generation 1 write does not change these documents,
  // nor the other way round.
  documents_[106] = document(
      "<Dst version=\"1.1\"><enable>1</enable><offset>60</offset><startMonth>3</startMonth>"
      "<startWeekIndex>5</startWeekIndex><startWeekday>Sunday</startWeekday><startHour>2</startHour>"
      "<startMinute>0</startMinute><startSecond>0</startSecond><endMonth>10</endMonth><endWeekIndex>5</endWeekIndex>"
      "<endWeekday>Sunday</endWeekday><endHour>3</endHour><endMinute>0</endMinute><endSecond>0</endSecond></Dst>");
  documents_[104] = document(
      "<SystemGeneral version=\"1.1\"><timeZone>8</timeZone><osdFormat>YMD</osdFormat><year>2026</year>"
      "<month>12</month><day>22</day><hour>1</hour><minute>2</minute><second>3</second><deviceId>7</deviceId>"
      "<language>English</language><deviceName>Front door</deviceName></SystemGeneral>"
      "<Norm version=\"1.1\"><norm>PAL</norm></Norm>");
  documents_[101] = document(
      "<AutoReboot version=\"1.1\"><enable>0</enable><weekDay>everyday</weekDay><hour>3</hour><minute>0</minute>"
      "<second>0</second></AutoReboot>");
  documents_[118] = document("<PasswordOnBoot version=\"1.1\"><enable>0</enable></PasswordOnBoot>");
  documents_[80] = document(
      "<VersionInfo version=\"1.1\"><name>SimDevice</name><type>IPC</type><serialNumber>SIM0001</serialNumber>"
      "<buildDay>20261222</buildDay><hardwareVersion>HW1.0</hardwareVersion><cfgVersion>CFG1</cfgVersion>"
      "<firmwareVersion>FW1.2.3</firmwareVersion><detail>simulated</detail></VersionInfo>");
  // Fields are number, capacity, formatted, mounted, freeLarge, freeSmall. Disk 2 starts
  // unformatted with nothing free, so initialising it visibly changes the next read.
  disks_ = {{1, 1000, true, true, 400, 512}, {2, 2000, false, false, 0, 0}};
  abilityDocument_ = document(
      "<AbilityInfo version=\"1.1\"><record><subModule><channelId>0</channelId><abilityValue>subStreamRecord_rw"
      "</abilityValue></subModule></record><alarm><subModule><abilityValue>rfAlarm_ro</abilityValue></subModule>"
      "</alarm><video><subModule><channelId>1</channelId><abilityValue>cameraMode_rw</abilityValue></subModule>"
      "</video><image><subModule><channelId>2</channelId><abilityValue>ledState_rw</abilityValue></subModule>"
      "</image></AbilityInfo>");
  supportDocument_ = document(
      "<Support version=\"1.1\"><IOInputPortNum>2</IOInputPortNum><IOOutputPortNum>1</IOOutputPortNum>"
      "<diskNum>2</diskNum><channelNum>4</channelNum><audioNum>1</audioNum><ptzMode>pt</ptzMode>"
      "<autoUpdate>1</autoUpdate><pushAlarm>1</pushAlarm><ftp>1</ftp><ftpTest>0</ftpTest><email>1</email>"
      "<wifi>0</wifi><record>1</record><wifiTest>0</wifiTest><rtsp>1</rtsp><onvif>1</onvif></Support>");
  setUsers({{"admin", "admin123"}, {"guest", "guestpw"}, {"operator", "op-secret"}});

  for (const SettingV10& s : kV10) {
    sim.on(1, s.readId, [this, &s](SimConnection& c, const SimMessage& m) {
      // The answer is the read id as one word followed by the record: 4 + 60 = 64 bytes for id
      // 119.
      Bytes body(4, 0);
      put32(body.data(), s.readId);
      const Bytes r = recordV10(s.readId);
      body.insert(body.end(), r.begin(), r.end());
      c.reply(m, QX_STATUS_DONE, body);
    });
    sim.on(1, s.writeId, [this, &s](SimConnection& c, const SimMessage& m) {
      // Logged before the length check, so refused writes appear in writes() too. It must also
      // come before the lock below, which record() takes itself.
      record(s.writeId, m.body);
      if (m.body.size() != s.size) {
        c.reply(m, kRefusedStatus);
        return;
      }
      {
        std::lock_guard<std::mutex> l(mutex_);
        Bytes next = m.body;
        // A year of 0 leaves the clock alone: the date and time stay the device's.
        const Bytes& now = records_[s.readId];
        // Bytes 12 to 35 are the six words from year to second. The length check above guarantees
        // they exist in the new body; comparing sizes guards the old record, which setRecordV10
        // may have replaced with a shorter one. With year 0, time zone and the other words still
        // change.
        if (s.writeId == kGeneralWriteV10 && le32(next.data() + 12) == 0 && now.size() == next.size())
          std::copy(now.begin() + 12, now.begin() + 36, next.begin() + 12);
        records_[s.readId] = std::move(next);
      }
      c.reply(m, QX_STATUS_DONE);
    });
  }
  for (const SettingV20& s : kV20) {
    sim.on(2, s.readId, [this, &s](SimConnection& c, const SimMessage& m) {
      c.reply(m, QX_STATUS_DONE, toBytes(documentV20(s.readId)));
    });
    sim.on(2, s.writeId, [this, &s](SimConnection& c, const SimMessage& m) {
      record(s.writeId, m.payload());
      std::string doc = m.payloadText();
      // The stored document is fetched through documentV20, which locks for itself, so this
      // handler holds no lock here.
      if (s.writeId == kGeneralWriteV20) doc = keepClockOnYearZero(documentV20(s.readId), doc);
      setDocumentV20(s.readId, doc);
      c.reply(m, QX_STATUS_DONE);
    });
  }
  sim.on(1, 93, [this](SimConnection& c, const SimMessage& m) {
    Bytes body(4, 0);
    put32(body.data(), 93);
    const Bytes r = recordV10(93);
    body.insert(body.end(), r.begin(), r.end());
    c.reply(m, QX_STATUS_DONE, body);
  });
  sim.on(2, 80, [this](SimConnection& c, const SimMessage& m) { c.reply(m, QX_STATUS_DONE, toBytes(documentV20(80))); });

  // Commands that only act: recorded and done.
  for (uint32_t id : {23u, 24u, 112u, 161u})
    sim.on(1, id, [this, id](SimConnection& c, const SimMessage& m) {
      // The id is captured by value, since the loop variable is gone by the time a request
      // arrives. Apart from the log no state changes: settings survive these commands.
      record(id, m.body);
      c.reply(m, QX_STATUS_DONE);
    });
  for (uint32_t id : {23u, 99u, 191u})
    sim.on(2, id, [this, id](SimConnection& c, const SimMessage& m) {
      record(id, m.payload());
      c.reply(m, QX_STATUS_DONE);
    });

  sim.on(1, kHddReadV10, [this](SimConnection& c, const SimMessage& m) {
    // Fixed size whatever the number of disks: id word, count word and ten entries of 20 bytes, 4
    // + 4 + 200 = 208. Unused entries stay zero.
    Bytes body(208, 0);
    std::lock_guard<std::mutex> l(mutex_);
    put32(body.data(), kHddReadV10);
    // The count can deliberately disagree with the entries below, for instance announcing 5 while
    // two are filled in.
    put32(body.data() + 4, uint32_t(announcedDisks_ >= 0 ? announcedDisks_ : int32_t(disks_.size())));
    // Stops at ten entries, as an eleventh would be written past the end of body.
    for (size_t i = 0; i < disks_.size() && i < 10; ++i) {
      uint8_t* e = body.data() + 8 + 20 * i;
      const SimDisk& d = disks_[i];
      put32(e, uint32_t(d.number));
      put32(e + 4, uint32_t(d.capacity));
      put32(e + 8, d.formatted ? 1 : 0);
      put32(e + 12, d.mounted ? 1 : 0);
      put32(e + 16, uint32_t(d.freeLarge));
    }
    c.reply(m, QX_STATUS_DONE, body);
  });
  sim.on(2, kHddReadV20, [this](SimConnection& c, const SimMessage& m) {
    c.reply(m, QX_STATUS_DONE, toBytes(hddDocument()));
  });
  sim.on(1, kHddInitV10, [this](SimConnection& c, const SimMessage& m) { onHddInit(c, m); });
  sim.on(2, kHddInitV20, [this](SimConnection& c, const SimMessage& m) { onHddInit(c, m); });

  sim.on(1, kUserReadV10, [this](SimConnection& c, const SimMessage& m) {
    Bytes body(4, 0);
    put32(body.data(), kUserReadV10);
    const Bytes list = userListV10();
    body.insert(body.end(), list.begin(), list.end());
    c.reply(m, QX_STATUS_DONE, body);
  });
  sim.on(1, kUserWriteV10, [this](SimConnection& c, const SimMessage& m) { onUserListWriteV10(c, m); });
  sim.on(2, kUserChangeV20, [this](SimConnection& c, const SimMessage& m) { onUserChangeV20(c, m); });

  sim.on(2, kAbilityV20, [this](SimConnection& c, const SimMessage& m) {
    // The document is copied under the lock and sent after its release, so a setter is not held up
    // by the reply.
    std::string doc;
    {
      std::lock_guard<std::mutex> l(mutex_);
      doc = abilityDocument_;
    }
    c.reply(m, QX_STATUS_DONE, toBytes(doc));
  });
  sim.on(2, kSupportV20, [this](SimConnection& c, const SimMessage& m) {
    std::string doc;
    uint32_t status;
    {
      std::lock_guard<std::mutex> l(mutex_);
      doc = supportDocument_;
      status = supportStatus_;
    }
    // With any status but QX_STATUS_DONE the document is withheld and the body is empty.
    c.reply(m, status, status == QX_STATUS_DONE ? toBytes(doc) : Bytes{});
  });
}

void SystemDeviceSide::record(uint32_t msgId, Bytes body) {
  std::lock_guard<std::mutex> l(mutex_);
  writes_.emplace_back(msgId, std::move(body));
}

// Serves both generations: each form of request is reduced to a list of disk numbers, then applied
// by the same code.
void SystemDeviceSide::onHddInit(SimConnection& c, const SimMessage& m) {
  std::vector<int32_t> ids;
  if (m.generation == 1) {
    record(m.header.msgId, m.body);
    // A count word and ten number slots, 4 + 10 * 4 = 44 bytes, required even when fewer disks are
    // named.
    if (m.body.size() != 44) {
      c.reply(m, kRefusedStatus);
      return;
    }
    const uint32_t n = le32(m.body.data());
    // The count comes from the client, so it is capped at the ten slots that the body holds.
    for (uint32_t i = 0; i < n && i < 10; ++i) ids.push_back(int32_t(le32(m.body.data() + 4 + 4 * i)));
  } else {
    record(m.header.msgId, m.payload());
    for (const std::string& b : blocks(m.payloadText(), "HddInit"))
      ids.push_back(int32_t(std::strtol(tagText(b, "initId").c_str(), nullptr, 10)));
  }
  std::lock_guard<std::mutex> l(mutex_);
  for (int32_t id : ids) {
    // A number matching no disk is still noted and the request still succeeds; a repeated number
    // is noted each time.
    initialised_.push_back(id);
    for (SimDisk& d : disks_)
      if (d.number == id) {
        // Disk 2 of the defaults goes from unformatted with 0 free to formatted with 2000 free.
        // The mounted flag is left as it was.
        d.formatted = true;
        d.freeLarge = d.capacity;
        d.freeSmall = 0;
      }
  }
  c.reply(m, QX_STATUS_DONE);
}

void SystemDeviceSide::onUserListWriteV10(SimConnection& c, const SimMessage& m) {
  record(m.header.msgId, m.body);
  // Keeps userList_ at exactly 32 entries, which the loops in users() and onUserChangeV20 rely on
  // when they index it.
  if (m.body.size() != kUserList) {
    c.reply(m, kRefusedStatus);
    return;
  }
  {
    std::lock_guard<std::mutex> l(mutex_);
    // The list is replaced whole, the device's own bytes included, so a client must send back the
    // entries it wants to keep.
    userList_ = m.body;
  }
  c.reply(m, QX_STATUS_DONE);
}

void SystemDeviceSide::onUserChangeV20(SimConnection& c, const SimMessage& m) {
  record(m.header.msgId, m.body);
  const std::string payload = m.payloadText();
  const std::string name = tagText(payload, "userName");
  const std::string password = tagText(payload, "password");
  // The user must be named alike in the Extension and in the payload, otherwise the loop never
  // runs and the change is refused.
  const bool named = tagText(m.extension(), "userName") == name;
  std::lock_guard<std::mutex> l(mutex_);
  for (size_t i = 0; i < kUsers && named && tagText(payload, "userSetState") == "modify"; ++i) {
    uint8_t* e = userList_.data() + i * kUserEntry;
    // An empty name is skipped because it would match the first unused entry, whose name bytes are
    // zero.
    if (std::strncmp(reinterpret_cast<const char*>(e), name.c_str(), 32) != 0 || name.empty()) continue;
    if (password.size() > 31) break;
    // Clears the whole field first: otherwise a 3-character password written over one of 8 would
    // keep the old one's last 5 characters.
    std::memset(e + 32, 0, 16);
    std::memcpy(e + 32, password.data(), password.size() < 16 ? password.size() : 16);
    c.reply(m, QX_STATUS_DONE);
    return;
  }
  c.reply(m, kRefusedStatus);
}

// Lists every disk, with no limit of ten, and ignores the announced count. The small-unit free
// space appears here but not in the generation 1 answer.
std::string SystemDeviceSide::hddDocument() const {
  std::lock_guard<std::mutex> l(mutex_);
  std::string list = "<HddInfoList version=\"1.1\">";
  for (const SimDisk& d : disks_)
    list += "<HddInfo><number>" + std::to_string(d.number) + "</number><capacity>" + std::to_string(d.capacity) +
            "</capacity><format>" + (d.formatted ? "1" : "0") + "</format><mount>" + (d.mounted ? "1" : "0") +
            "</mount><remainSize>" + std::to_string(d.freeLarge) + "</remainSize><remainSizeM>" +
            std::to_string(d.freeSmall) + "</remainSizeM></HddInfo>";
  return document(list + "</HddInfoList>");
}

// The length is not checked, so a record of unusual size is served as given until a write of the
// proper length replaces it.
void SystemDeviceSide::setRecordV10(uint32_t readId, Bytes record) {
  std::lock_guard<std::mutex> l(mutex_);
  records_[readId] = std::move(record);
}
Bytes SystemDeviceSide::recordV10(uint32_t readId) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = records_.find(readId);
  // An unknown id gives no bytes, so a generation 1 read would then carry its id word alone.
  return it == records_.end() ? Bytes{} : it->second;
}
void SystemDeviceSide::setDocumentV20(uint32_t readId, std::string document) {
  std::lock_guard<std::mutex> l(mutex_);
  documents_[readId] = std::move(document);
}
std::string SystemDeviceSide::documentV20(uint32_t readId) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = documents_.find(readId);
  // An unknown id still gives a well-formed document, with an empty body element.
  return it == documents_.end() ? document("") : it->second;
}
void SystemDeviceSide::setDisks(std::vector<SimDisk> disks) {
  // Replaces the disks only; the numbers noted by earlier initialisations remain.
  std::lock_guard<std::mutex> l(mutex_);
  disks_ = std::move(disks);
}
std::vector<SimDisk> SystemDeviceSide::disks() const {
  std::lock_guard<std::mutex> l(mutex_);
  return disks_;
}
void SystemDeviceSide::setAnnouncedDiskCount(int32_t count) {
  std::lock_guard<std::mutex> l(mutex_);
  announcedDisks_ = count;
}
std::vector<int32_t> SystemDeviceSide::initialised() const {
  std::lock_guard<std::mutex> l(mutex_);
  // Returns a copy made under the lock, so the caller can walk it while handlers keep adding.
  return initialised_;
}

// Users beyond the 32nd are dropped.
void SystemDeviceSide::setUsers(const std::vector<SimUser>& users) {
  Bytes list(kUserList, 0);
  for (size_t i = 0; i < kUsers; ++i) {
    uint8_t* e = list.data() + i * kUserEntry;
    // The device's own bytes of each entry: rights, addresses and the like.
    for (size_t b = 48; b < kUserEntry; ++b) e[b] = uint8_t(b * 7 + i * 3 + 1);
    e[776] = 0;
    if (i < users.size()) {
      // At most 31 name bytes and 15 password bytes are copied, so the zero fill always leaves a
      // terminator in both fields.
      std::memcpy(e, users[i].name.data(), users[i].name.size() < 31 ? users[i].name.size() : 31);
      std::memcpy(e + 32, users[i].password.data(), users[i].password.size() < 15 ? users[i].password.size() : 15);
    }
  }
  std::lock_guard<std::mutex> l(mutex_);
  userList_ = std::move(list);
}

std::vector<SimUser> SystemDeviceSide::users() const {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<SimUser> out;
  for (size_t i = 0; i < kUsers; ++i) {
    const char* e = reinterpret_cast<const char*>(userList_.data() + i * kUserEntry);
    // An entry counts as used when its name is not empty, so gaps are skipped and positions in the
    // result can differ from those in the list.
    if (e[0] == 0) continue;
    // The lengths are bounded because a client's list may fill a field completely, without a
    // terminating zero.
    out.push_back({std::string(e, strnlen(e, 32)), std::string(e + 32, strnlen(e + 32, 16))});
  }
  return out;
}

Bytes SystemDeviceSide::userListV10() const {
  std::lock_guard<std::mutex> l(mutex_);
  return userList_;
}

void SystemDeviceSide::setAbilityDocument(std::string document) {
  std::lock_guard<std::mutex> l(mutex_);
  abilityDocument_ = std::move(document);
}
void SystemDeviceSide::setSupportDocument(std::string document) {
  std::lock_guard<std::mutex> l(mutex_);
  supportDocument_ = std::move(document);
}
void SystemDeviceSide::setSupportStatus(uint32_t status) {
  std::lock_guard<std::mutex> l(mutex_);
  supportStatus_ = status;
}
std::vector<std::pair<uint32_t, Bytes>> SystemDeviceSide::writes() const {
  std::lock_guard<std::mutex> l(mutex_);
  return writes_;
}
size_t SystemDeviceSide::countWrites(uint32_t msgId) const {
  std::lock_guard<std::mutex> l(mutex_);
  size_t n = 0;
  // Adds 1 per matching entry, refused writes included. The generation is not stored, so id 23,
  // which both generations log, is counted for both together.
  for (const auto& w : writes_) n += w.first == msgId;
  return n;
}

}  // namespace qxsim
