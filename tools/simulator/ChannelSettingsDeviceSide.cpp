/*
 * Serves settings on a DeviceSimulator and remembers what clients write to them. A message reaches
 * onRead or onWrite with its setting's index; channelOf finds the channel, and recordLocked or
 * documentLocked finds the value under that index and channel. Generation 1 records and generation
 * 2 documents are separate stores, so a write in one generation does not show in the other. mutex_
 * guards the values, the write log and the answer mode, and replies go out after it is released.
 */
#include "simulator/ChannelSettingsDeviceSide.h"

#include <cstdlib>

#include "simulator/DeviceSideText.h"

namespace qxsim {

namespace {

using text::le32;

constexpr uint32_t kRefusedStatus = 400;
constexpr uint32_t kErrorStatus = 500;

void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Parsing stops at the first character that is not part of a number, so "<channelId>3</channelId>"
// gives 3. A tag without digits gives 0, not -1.
long long simChannelId(const std::string& text) {
  const std::string open = "<channelId>";
  const size_t at = text.find(open);
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + open.size(), nullptr, 10);
}

ChannelSetting simChannelSetting(uint32_t readIdV10, uint32_t writeIdV10, uint32_t readIdV20, uint32_t writeIdV20,
                                 std::function<Bytes(uint32_t)> initialV10,
                                 std::function<std::string(uint32_t)> initialV20) {
  ChannelSetting s;
  s.readIdV10 = readIdV10;
  s.writeIdV10 = writeIdV10;
  s.readIdV20 = readIdV20;
  s.writeIdV20 = writeIdV20;
  s.initialV10 = std::move(initialV10);
  s.initialV20 = std::move(initialV20);
  return s;
}

ChannelSetting simDeviceWide(ChannelSetting setting) {
  setting.perChannel = false;
  return setting;
}

ChannelSettingsDeviceSide::ChannelSettingsDeviceSide(DeviceSimulator& sim, std::vector<ChannelSetting> settings)
    : settings_(std::move(settings)) {
  using Handler = std::function<void(SimConnection&, const SimMessage&, size_t)>;
  // Both lambdas are wrapped in Handler because serveSettingIds takes one type for the two, and
  // each lambda has its own. The indexes it binds point into settings_, whose order must therefore
  // stay as it is.
  serveSettingIds(
      sim, settings_, Handler([this](SimConnection& c, const SimMessage& m, size_t i) { onRead(c, m, i); }),
      Handler([this](SimConnection& c, const SimMessage& m, size_t i) { onWrite(c, m, i); }));
}

// Returns settings_.size() when no setting matches, which callers must test before indexing. With
// duplicate ids the first setting wins.
size_t ChannelSettingsDeviceSide::indexOf(uint32_t readId, int generation) const {
  for (size_t i = 0; i < settings_.size(); ++i)
    if ((generation == 2 ? settings_[i].readIdV20 : settings_[i].readIdV10) == readId) return i;
  return settings_.size();
}

void ChannelSettingsDeviceSide::setRecordV10(uint32_t readId, uint32_t channel, Bytes record) {
  std::lock_guard<std::mutex> l(mutex_);
  const size_t index = indexOf(readId, 1);
  // The new record's size also becomes the size that later writes must match in onWrite. An
  // unknown read id changes nothing.
  if (index < settings_.size()) recordLocked(index, channel) = std::move(record);
}

// The caller must hold mutex_ for as long as it uses the returned reference. The initial function
// runs under that lock too, so it must not call this object's locking methods.
Bytes& ChannelSettingsDeviceSide::recordLocked(size_t index, uint32_t channel) {
  // Folding the channel to 0 gives a device-wide setting a single map entry, and its initial
  // function sees channel 0.
  if (!settings_[index].perChannel) channel = 0;
  auto key = std::make_pair(index, channel);
  auto it = records_.find(key);
  if (it == records_.end())
    it = records_.emplace(key, settings_[index].initialV10 ? settings_[index].initialV10(channel) : Bytes{}).first;
  return it->second;
}

std::string& ChannelSettingsDeviceSide::documentLocked(size_t index, uint32_t channel) {
  if (!settings_[index].perChannel) channel = 0;
  auto key = std::make_pair(index, channel);
  auto it = documents_.find(key);
  if (it == documents_.end())
    it = documents_.emplace(key, settings_[index].initialV20 ? settings_[index].initialV20(channel) : std::string{})
             .first;
  return it->second;
}

Bytes ChannelSettingsDeviceSide::recordV10(uint32_t readId, uint32_t channel) {
  std::lock_guard<std::mutex> l(mutex_);
  const size_t i = indexOf(readId, 1);
  return i < settings_.size() ? recordLocked(i, channel) : Bytes{};
}

std::string ChannelSettingsDeviceSide::documentV20(uint32_t readId, uint32_t channel) {
  std::lock_guard<std::mutex> l(mutex_);
  const size_t i = indexOf(readId, 2);
  return i < settings_.size() ? documentLocked(i, channel) : std::string{};
}

// Takes no lock itself, because recordV10 does and mutex_ is not recursive.
Bytes ChannelSettingsDeviceSide::answerV10(uint32_t readId, uint32_t channel) {
  Bytes body(4, 0);
  putLe32(body.data(), readId);
  const Bytes record = recordV10(readId, channel);
  body.insert(body.end(), record.begin(), record.end());
  return body;
}

std::vector<SimWrite> ChannelSettingsDeviceSide::writes() const {
  std::lock_guard<std::mutex> l(mutex_);
  return writes_;
}

uint32_t ChannelSettingsDeviceSide::channelOf(const SimMessage& m, size_t index, bool write) const {
  const ChannelSetting& s = settings_[index];
  if (!s.perChannel) return 0;
  if (m.generation == 2) {
    long long c = simChannelId(m.extension());
    // A read looks in the Extension alone; a write may name its channel in the payload instead.
    // With neither, channel 0 is used.
    if (c < 0 && write) c = simChannelId(m.payloadText());
    return c < 0 ? 0 : uint32_t(c);
  }
  // A read names the channel after its message word; a write's record may start with it.
  const size_t at = write ? 0 : 4;
  // The size test keeps le32 inside the body: a read needs 8 bytes, a write 4. A read body whose
  // bytes 4 to 7 are 02 00 00 00 names channel 2; a shorter one falls back to 0.
  if ((write && !s.writeNamesChannel) || m.body.size() < at + 4) return 0;
  return le32(m.body.data() + at);
}

void ChannelSettingsDeviceSide::setAnswer(ConfigAnswer answer) {
  std::lock_guard<std::mutex> l(mutex_);
  answer_ = answer;
}

void ChannelSettingsDeviceSide::onRead(SimConnection& c, const SimMessage& m, size_t index) {
  Bytes body;
  ConfigAnswer answer;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // The mode is copied under the same lock as the value, so a concurrent setAnswer cannot change
    // it halfway through this answer.
    answer = answer_;
    const uint32_t channel = channelOf(m, index, false);
    if (m.generation == 2) {
      body = toBytes(documentLocked(index, channel));
    } else {
      body.assign(4, 0);
      putLe32(body.data(), m.header.msgId);
      const Bytes& record = recordLocked(index, channel);
      body.insert(body.end(), record.begin(), record.end());
    }
  }
  if (answer == ConfigAnswer::Silent) return;
  if (answer == ConfigAnswer::ErrorStatus) {
    c.reply(m, kErrorStatus);
    return;
  }
  if (answer == ConfigAnswer::WrongLength) {
    if (m.generation == 2)
      body = toBytes(std::string(text::kDeclaration) + "<body />\n");
    else if (!body.empty())
      body.pop_back();
  }
  c.reply(m, QX_STATUS_DONE, body);
}

void ChannelSettingsDeviceSide::onWrite(SimConnection& c, const SimMessage& m, size_t index) {
  bool refused = false;
  ConfigAnswer answer;
  {
    std::lock_guard<std::mutex> l(mutex_);
    answer = answer_;
    const uint32_t channel = channelOf(m, index, true);
    SimWrite w{m.generation, m.header.msgId, channel, m.generation == 2 ? toBytes(m.payloadText()) : m.body};
    // Logged before the mode and size are looked at, so refused and unanswered writes appear in
    // writes() as well.
    writes_.push_back(w);
    if (answer != ConfigAnswer::Normal) {
      // A spoiled answer leaves the device's value as it was.
    } else if (m.generation == 2) {
      documentLocked(index, channel) = m.payloadText();
    } else {
      Bytes& record = recordLocked(index, channel);
      // The whole body is compared and stored, including a leading channel word. Against a 12-byte
      // record, an 11-byte body is refused with 400 and the old record stays.
      if (m.body.size() == record.size())
        record = m.body;
      else
        refused = true;
    }
  }
  if (answer == ConfigAnswer::Silent) return;
  if (answer == ConfigAnswer::ErrorStatus) {
    c.reply(m, kErrorStatus);
    return;
  }
  c.reply(m, refused ? kRefusedStatus : QX_STATUS_DONE);
}

}  // namespace qxsim
