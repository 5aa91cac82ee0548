/*
 * Plays the device for alarm, IO and PTZ messages by registering one handler per generation and
 * message id on the simulator. Two tables drive four shared handlers for the plain settings, while
 * PTZ commands, presets and cruises have their own. Writes change the state that later reads
 * answer from, and tests set or inspect the same state through the public methods. All of it is
 * guarded by mutex_, which handlers release before they reply. The message ids used as map keys
 * are the read ids, also when a write is handled.
 */
#include "simulator/AlarmPtzDeviceSide.h"

#include <cstdlib>
#include <cstring>

#include "simulator/DeviceSideText.h"

namespace qxsim {

namespace {

using text::le32;
using text::put32;
using text::kDeclaration;
using text::tagText;
using text::tagNumber;
using text::blocks;

constexpr uint32_t kRefusedStatus = 400;
constexpr uint32_t kErrorStatus = 500;
constexpr uint32_t kPtzMsgId = 18;
// The two read ids are also keys into documents_, where a test can place a whole document that
// replaces the generated one.
constexpr uint32_t kPresetRead = 190, kPresetWrite = 19, kCruiseRead = 64, kCruiseWrite = 20;

// What a setting holds before anything was written: switched off, empty schedule.
std::string factoryDocument(uint32_t readId, uint32_t number) {
  const std::string n = std::to_string(number);
  std::string e;
  switch (readId) {
    case 50: e = "<VideoLost version=\"1.1\"><channelId>" + n + "</channelId><enable>0</enable></VideoLost>"; break;
    case 48: e = "<HideAlarm version=\"1.1\"><channelId>" + n + "</channelId><enable>0</enable></HideAlarm>"; break;
    case 46:
      e = "<MD version=\"1.1\"><channelId>" + n + "</channelId><enable>0</enable><width>22</width><height>18</height></MD>";
      break;
    case 60:
      e = "<IOInputPort version=\"1.1\"><id>" + n + "</id><enable>0</enable><triggering>low</triggering></IOInputPort>"
          "<PtzAlarmOut version=\"1.1\" />";
      break;
    case 62: e = "<IOOutputPort version=\"1.1\"><id>" + n + "</id><pulseDuration>10</pulseDuration></IOOutputPort>"; break;
    case 133: e = "<RfAlarm version=\"1.1\"><enable>0</enable><type>none</type></RfAlarm>"; break;
    case 35:
      e = "<Serial version=\"1.1\"><channelId>" + n + "</channelId><baudRate>9600</baudRate>"
          "<controlProtocol>PELCO_D</controlProtocol></Serial>";
      break;
    // Reached by read ids 83, 85, 87 and 89, which share one form and carry no number.
    default: e = "<HandleException version=\"1.1\"><handleType>none</handleType></HandleException>"; break;
  }
  return std::string(kDeclaration) + "<body>\n" + e + "\n</body>\n";
}

}  // namespace

AlarmPtzDeviceSide::AlarmPtzDeviceSide(DeviceSimulator& sim) {
  // Static because the handlers keep references to these entries after the constructor has
  // returned. Columns are read id, write id, record size in bytes, and whether the setting is kept
  // per number; unnumbered ones use number 0.
  static const SettingV10 kV10[] = {
      {54, 55, 8732, true},  {96, 97, 144, false}, {98, 99, 144, false}, {100, 101, 144, false},
      {102, 103, 144, false}, {68, 69, 1072, true}, {70, 71, 716, true},  {141, 142, 40, false},
      {41, 40, 788, true},
  };
  // The third column names the extension tag that holds the number; null means one document for
  // the whole device, kept under number 0.
  static const SettingV20 kV20[] = {
      {50, 51, "channelId"}, {46, 47, "channelId"}, {48, 49, "channelId"}, {83, 84, nullptr},
      {85, 86, nullptr},     {87, 88, nullptr},     {89, 90, nullptr},     {60, 61, "inputId"},
      {62, 63, "outputId"},  {133, 134, nullptr},   {35, 34, "channelId"},
  };
  for (const SettingV10& s : kV10) {
    sim.on(1, s.readId, [this, &s](SimConnection& c, const SimMessage& m) { onReadV10(c, m, s); });
    sim.on(1, s.writeId, [this, &s](SimConnection& c, const SimMessage& m) { onWriteV10(c, m, s); });
  }
  for (const SettingV20& s : kV20) {
    sim.on(2, s.readId, [this, &s](SimConnection& c, const SimMessage& m) { onReadV20(c, m, s); });
    sim.on(2, s.writeId, [this, &s](SimConnection& c, const SimMessage& m) { onWriteV20(c, m, s); });
  }
  sim.on(1, kPtzMsgId, [this](SimConnection& c, const SimMessage& m) { onPtzV10(c, m); });
  sim.on(2, kPtzMsgId, [this](SimConnection& c, const SimMessage& m) { onPtzV20(c, m); });
  sim.on(2, kPresetWrite, [this](SimConnection& c, const SimMessage& m) { onPresetWrite(c, m); });
  sim.on(2, kCruiseWrite, [this](SimConnection& c, const SimMessage& m) { onCruiseWrite(c, m); });
  sim.on(2, kPresetRead, [this](SimConnection& c, const SimMessage& m) {
    const uint32_t ch = uint32_t(tagNumber(m.extension(), "channelId", 0));
    std::string doc;
    {
      std::lock_guard<std::mutex> l(mutex_);
      // A document set for id 190 and this channel hides the preset list, and goes on hiding it
      // after preset writes, since those change only presets_.
      auto it = documents_.find({kPresetRead, ch});
      doc = it != documents_.end() ? it->second : presetDocument(ch);
    }
    c.reply(m, QX_STATUS_DONE, toBytes(doc));
  });
  sim.on(2, kCruiseRead, [this](SimConnection& c, const SimMessage& m) {
    const uint32_t ch = uint32_t(tagNumber(m.extension(), "channelId", 0));
    std::string doc;
    {
      std::lock_guard<std::mutex> l(mutex_);
      // As with presets, a document set by a test takes precedence over the stored cruises.
      auto it = documents_.find({kCruiseRead, ch});
      doc = it != documents_.end() ? it->second : cruiseDocument(ch);
    }
    c.reply(m, QX_STATUS_DONE, toBytes(doc));
  });
}

// The caller must hold mutex_, also while using the returned reference. A missing or empty record
// is created at full size with its number in the first word, so even a read leaves a record behind
// that recordV10() will return.
Bytes& AlarmPtzDeviceSide::recordLocked(uint32_t readId, uint32_t number, uint32_t size) {
  Bytes& r = records_[{readId, number}];
  if (r.empty()) {
    r.assign(size, 0);
    put32(r.data(), number);
  }
  return r;
}

void AlarmPtzDeviceSide::setRecordV10(uint32_t readId, uint32_t number, Bytes record) {
  std::lock_guard<std::mutex> l(mutex_);
  // The size is not checked, so a test can have reads answer with a record of any length. An empty
  // one is replaced by the zeroed default at the next read.
  records_[{readId, number}] = std::move(record);
}

Bytes AlarmPtzDeviceSide::recordV10(uint32_t readId, uint32_t number) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = records_.find({readId, number});
  return it == records_.end() ? Bytes{} : it->second;
}

void AlarmPtzDeviceSide::setDocumentV20(uint32_t readId, uint32_t number, std::string document) {
  std::lock_guard<std::mutex> l(mutex_);
  documents_[{readId, number}] = std::move(document);
}

std::string AlarmPtzDeviceSide::documentV20(uint32_t readId, uint32_t number) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = documents_.find({readId, number});
  // Empty also means never set or written, although a read would then answer with the factory
  // form.
  return it == documents_.end() ? std::string{} : it->second;
}

std::vector<SimPtzCommand> AlarmPtzDeviceSide::ptzCommands() const {
  std::lock_guard<std::mutex> l(mutex_);
  // Returns a copy, so the caller can go through it while handlers keep adding commands.
  return ptz_;
}

std::vector<SimPreset> AlarmPtzDeviceSide::presets(uint32_t channel) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = presets_.find(channel);
  return it == presets_.end() ? std::vector<SimPreset>{} : it->second;
}

std::vector<SimPresetOp> AlarmPtzDeviceSide::presetOps() const {
  std::lock_guard<std::mutex> l(mutex_);
  return presetOps_;
}

std::map<int, SimCruise> AlarmPtzDeviceSide::cruises(uint32_t channel) const {
  std::lock_guard<std::mutex> l(mutex_);
  auto it = cruises_.find(channel);
  return it == cruises_.end() ? std::map<int, SimCruise>{} : it->second;
}

std::vector<std::pair<uint32_t, Bytes>> AlarmPtzDeviceSide::writes() const {
  std::lock_guard<std::mutex> l(mutex_);
  return writes_;
}

void AlarmPtzDeviceSide::setAnswer(ConfigAnswer answer) {
  std::lock_guard<std::mutex> l(mutex_);
  answer_ = answer;
}

void AlarmPtzDeviceSide::setWriteStatusV10(uint32_t readId, uint32_t number, uint32_t status) {
  std::lock_guard<std::mutex> l(mutex_);
  // Keyed by the read id although it acts on writes: setting 500 for read id 54, number 2 makes
  // writes with id 55 for number 2 answer 500.
  if (status == 0)
    writeStatus_.erase({readId, number});
  else
    writeStatus_[{readId, number}] = status;
}

// False when the spoiled answer was given (or withheld) already.
bool AlarmPtzDeviceSide::answerNormally(SimConnection& c, const SimMessage& m, ConfigAnswer answer) {
  // WrongLength passes as normal here: the read handlers spoil the body themselves, and a write in
  // that mode is answered as done though nothing was kept.
  if (answer == ConfigAnswer::Silent) return false;
  if (answer == ConfigAnswer::ErrorStatus) {
    c.reply(m, kErrorStatus);
    return false;
  }
  return true;
}

void AlarmPtzDeviceSide::onReadV10(SimConnection& c, const SimMessage& m, const SettingV10& s) {
  // A read request carries the number in its second word, a write in its first. A body too short
  // to hold it means number 0.
  const uint32_t number = s.numbered && m.body.size() >= 8 ? le32(m.body.data() + 4) : 0;
  Bytes body(4, 0);
  put32(body.data(), s.readId);
  ConfigAnswer answer;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // Copied under the lock, so one request sees one mode even if a test changes it meanwhile.
    answer = answer_;
    const Bytes& r = recordLocked(s.readId, number, s.size);
    body.insert(body.end(), r.begin(), r.end());
  }
  if (!answerNormally(c, m, answer)) return;
  // For read id 98 the normal body is 4 + 144 = 148 bytes, and this makes it 147.
  if (answer == ConfigAnswer::WrongLength) body.pop_back();
  c.reply(m, QX_STATUS_DONE, body);
}

void AlarmPtzDeviceSide::onWriteV10(SimConnection& c, const SimMessage& m, const SettingV10& s) {
  bool refused = false;
  uint32_t status = QX_STATUS_DONE;
  ConfigAnswer answer;
  {
    std::lock_guard<std::mutex> l(mutex_);
    answer = answer_;
    // Logged before anything is decided, so writes() also lists those that are refused or left
    // unanswered.
    writes_.push_back({m.header.msgId, m.body});
    const uint32_t number = s.numbered && m.body.size() >= 4 ? le32(m.body.data()) : 0;
    // The order matters: a scripted status comes before the spoiled modes and the size check, and
    // only a write that passes all three is stored. Silent and ErrorStatus still override the
    // scripted status when the reply is sent.
    auto failing = writeStatus_.find({s.readId, number});
    if (failing != writeStatus_.end()) {
      status = failing->second;
    } else if (answer != ConfigAnswer::Normal) {
      // A spoiled answer leaves the device's record as it was.
    } else if (m.body.size() != s.size) {
      // The size must match the table exactly: 143 bytes for write id 99 gives status 400 and
      // leaves the old record.
      refused = true;
    } else {
      records_[{s.readId, number}] = m.body;
    }
  }
  if (!answerNormally(c, m, answer)) return;
  c.reply(m, refused ? kRefusedStatus : status);
}

void AlarmPtzDeviceSide::onReadV20(SimConnection& c, const SimMessage& m, const SettingV20& s) {
  // The number comes from the message's extension, not from the document in its payload; without
  // the tag it is 0.
  const uint32_t number = s.numberTag ? uint32_t(tagNumber(m.extension(), s.numberTag, 0)) : 0;
  std::string doc;
  ConfigAnswer answer;
  {
    std::lock_guard<std::mutex> l(mutex_);
    answer = answer_;
    auto it = documents_.find({s.readId, number});
    doc = it != documents_.end() ? it->second : factoryDocument(s.readId, number);
  }
  if (!answerNormally(c, m, answer)) return;
  // A document cannot usefully be cut by one byte, so this mode sends one with an empty body
  // instead.
  if (answer == ConfigAnswer::WrongLength) doc = std::string(kDeclaration) + "<body />\n";
  c.reply(m, QX_STATUS_DONE, toBytes(doc));
}

void AlarmPtzDeviceSide::onWriteV20(SimConnection& c, const SimMessage& m, const SettingV20& s) {
  const uint32_t number = s.numberTag ? uint32_t(tagNumber(m.extension(), s.numberTag, 0)) : 0;
  ConfigAnswer answer;
  {
    std::lock_guard<std::mutex> l(mutex_);
    answer = answer_;
    writes_.push_back({m.header.msgId, m.payload()});
    // The payload is kept whole and unparsed, so the next read returns the text just as it was
    // written.
    if (answer == ConfigAnswer::Normal) documents_[{s.readId, number}] = m.payloadText();
  }
  if (!answerNormally(c, m, answer)) return;
  c.reply(m, QX_STATUS_DONE);
}

void AlarmPtzDeviceSide::onPtzV10(SimConnection& c, const SimMessage& m) {
  // Only the first 12 of the 32 bytes are used: channel, speed and code. A body of another size
  // gets 400 and is not recorded.
  if (m.body.size() != 32) {
    c.reply(m, kRefusedStatus);
    return;
  }
  SimPtzCommand p;
  p.generation = 1;
  p.channel = le32(m.body.data());
  p.speed = le32(m.body.data() + 4);
  p.code = int(le32(m.body.data() + 8));
  {
    std::lock_guard<std::mutex> l(mutex_);
    ptz_.push_back(p);
  }
  c.reply(m, QX_STATUS_DONE);
}

void AlarmPtzDeviceSide::onPtzV20(SimConnection& c, const SimMessage& m) {
  const std::string text = m.payloadText();
  SimPtzCommand p;
  p.generation = 2;
  // The channel is taken from the payload here, while preset and cruise writes take it from the
  // extension.
  p.channel = uint32_t(tagNumber(text, "channelId", 0));
  p.speed = uint32_t(tagNumber(text, "speed", 0));
  p.word = tagText(text, "command");
  // -1 marks a command without a patrol, since 0 could be a real id.
  p.patrolId = int(tagNumber(text, "patrolId", -1));
  {
    std::lock_guard<std::mutex> l(mutex_);
    ptz_.push_back(p);
  }
  c.reply(m, QX_STATUS_DONE);
}

void AlarmPtzDeviceSide::onPresetWrite(SimConnection& c, const SimMessage& m) {
  const std::string text = m.payloadText();
  const uint32_t ch = uint32_t(tagNumber(m.extension(), "channelId", 0));
  {
    std::lock_guard<std::mutex> l(mutex_);
    writes_.push_back({m.header.msgId, m.payload()});
    std::vector<SimPreset>& list = presets_[ch];
    for (const std::string& b : blocks(text, "preset")) {
      SimPresetOp op{ch, int(tagNumber(b, "id", -1)), tagText(b, "command")};
      // Logged even when it changes nothing, as with toPos or the deletion of an unknown preset.
      presetOps_.push_back(op);
      bool named = false;
      const std::string name = tagText(b, "name", &named);
      auto it = list.begin();
      while (it != list.end() && it->id != op.id) ++it;
      // setPos creates or updates, delPos removes, and an empty command only renames a preset that
      // exists. Other commands leave the list alone.
      if (op.command == "delPos") {
        if (it != list.end()) list.erase(it);
      } else if (op.command == "setPos" || (op.command.empty() && it != list.end())) {
        // Takes the iterator that insert returns, because growing the vector invalidates the old
        // one and the next line uses it. A new preset 5 is called "preset 5" unless a name came
        // with it.
        if (it == list.end()) it = list.insert(list.end(), SimPreset{op.id, "preset " + std::to_string(op.id)});
        if (named) it->name = name;
      }
    }
  }
  c.reply(m, QX_STATUS_DONE);
}

void AlarmPtzDeviceSide::onCruiseWrite(SimConnection& c, const SimMessage& m) {
  const std::string text = m.payloadText();
  const uint32_t ch = uint32_t(tagNumber(m.extension(), "channelId", 0));
  {
    std::lock_guard<std::mutex> l(mutex_);
    writes_.push_back({m.header.msgId, m.payload()});
    // Each block replaces the stored cruise with the same patrolId completely; key positions are
    // not merged with the old ones. Cruises the message doesn't mention stay.
    for (const std::string& b : blocks(text, "cruise")) {
      SimCruise cr;
      cr.patrolId = int(tagNumber(b, "patrolId", 0));
      cr.enabled = tagNumber(b, "enable", 0) != 0;
      cr.name = tagText(b, "name");
      for (const std::string& k : blocks(b, "keyPos")) {
        SimKeyPos kp{int(tagNumber(k, "presetId", -1)), int(tagNumber(k, "speed", 0)),
                     int(tagNumber(k, "dwellTime", 0))};
        // A key position without a presetId reads as -1 and is left out. Two with the same
        // keyPosId leave the later one.
        if (kp.presetId >= 0) cr.keyPos[int(tagNumber(k, "keyPosId", 0))] = kp;
      }
      cruises_[ch][cr.patrolId] = cr;
    }
  }
  c.reply(m, QX_STATUS_DONE);
}

// Reads presets_ without locking, so the caller must hold mutex_; locking here again would
// deadlock. A channel without presets gets an empty list.
std::string AlarmPtzDeviceSide::presetDocument(uint32_t channel) const {
  std::string d = std::string(kDeclaration) + "<body>\n<PtzPreset version=\"1.1\">\n<channelId>" +
                  std::to_string(channel) + "</channelId>\n<presetList>\n";
  auto it = presets_.find(channel);
  if (it != presets_.end())
    for (const SimPreset& p : it->second)
      d += "<preset>\n<id>" + std::to_string(p.id) + "</id>\n<name>" + p.name + "</name>\n</preset>\n";
  return d + "</presetList>\n</PtzPreset>\n</body>\n";
}

// Needs mutex_ held by the caller, like presetDocument(). The maps give cruises and key positions
// in ascending id order, whatever order they were written in.
std::string AlarmPtzDeviceSide::cruiseDocument(uint32_t channel) const {
  std::string d = std::string(kDeclaration) + "<body>\n<PtzCruise version=\"1.1\">\n<channelId>" +
                  std::to_string(channel) + "</channelId>\n<cruiseList>\n";
  auto it = cruises_.find(channel);
  if (it != cruises_.end()) {
    for (const auto& [id, c] : it->second) {
      d += "<cruise>\n<patrolId>" + std::to_string(id) + "</patrolId>\n<enable>" + (c.enabled ? "1" : "0") +
           "</enable>\n";
      // A disabled cruise is listed with its id and enable 0 only; its name and key positions stay
      // stored and visible through cruises().
      if (c.enabled) {
        // The starting value is fixed at 0: patrol commands are only recorded and do not show up
        // here.
        d += "<starting>0</starting>\n<name>" + c.name + "</name>\n<keyPosList>\n";
        for (const auto& [k, kp] : c.keyPos)
          d += "<keyPos>\n<keyPosId>" + std::to_string(k) + "</keyPosId>\n<presetId>" +
               std::to_string(kp.presetId) + "</presetId>\n<speed>" + std::to_string(kp.speed) +
               "</speed>\n<dwellTime>" + std::to_string(kp.dwellTime) + "</dwellTime>\n</keyPos>\n";
        d += "</keyPosList>\n";
      }
      d += "</cruise>\n";
    }
  }
  return d + "</cruiseList>\n</PtzCruise>\n</body>\n";
}

}  // namespace qxsim
