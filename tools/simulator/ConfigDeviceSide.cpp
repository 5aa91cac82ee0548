/*
 * Answers reads and writes of whole settings, holding one current value per setting and
 * generation. The index bound by serveSettingIds leads onRead and onWrite straight to an entry of
 * settings_, while recordV10 and documentV20 search the same entries by read id. Both handlers
 * copy the answer mode and do their work under mutex_, then send after releasing it.
 */
#include "simulator/ConfigDeviceSide.h"

namespace qxsim {

namespace {
constexpr uint32_t kErrorStatus = 500;
constexpr uint32_t kRefusedStatus = 400;
}  // namespace

ConfigDeviceSide::ConfigDeviceSide(DeviceSimulator& sim, std::vector<SimSetting> settings)
    : settings_(std::move(settings)) {
  using Handler = std::function<void(SimConnection&, const SimMessage&, size_t)>;
  serveSettingIds(
      sim, settings_, Handler([this](SimConnection& c, const SimMessage& m, size_t i) { onRead(c, m, i); }),
      Handler([this](SimConnection& c, const SimMessage& m, size_t i) { onWrite(c, m, i); }));
}

void ConfigDeviceSide::setAnswer(ConfigAnswer answer) {
  std::lock_guard<std::mutex> l(mutex_);
  answer_ = answer;
}

Bytes ConfigDeviceSide::recordV10(uint32_t readId) const {
  std::lock_guard<std::mutex> l(mutex_);
  // The first setting with the id wins, and an unknown id gives an empty record, the same as a
  // setting whose record is empty.
  for (const SimSetting& s : settings_)
    if (s.readIdV10 == readId) return s.recordV10;
  return {};
}

std::string ConfigDeviceSide::documentV20(uint32_t readId) const {
  std::lock_guard<std::mutex> l(mutex_);
  for (const SimSetting& s : settings_)
    if (s.readIdV20 == readId) return s.documentV20;
  return {};
}

int ConfigDeviceSide::refusedWrites() const {
  std::lock_guard<std::mutex> l(mutex_);
  return refused_;
}

void ConfigDeviceSide::onRead(SimConnection& c, const SimMessage& m, size_t index) {
  ConfigAnswer answer;
  Bytes body;
  {
    std::lock_guard<std::mutex> l(mutex_);
    answer = answer_;
    const SimSetting& s = settings_[index];
    if (m.generation == 2) {
      body = answer == ConfigAnswer::WrongLength ? toBytes("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body />\n")
                                                  : toBytes(s.documentV20);
    } else {
      // The body is a copy, so shortening it leaves the stored record whole for the next read.
      body = s.recordV10;
      if (answer == ConfigAnswer::WrongLength && !body.empty()) body.pop_back();
    }
  }
  if (answer == ConfigAnswer::Silent) return;
  if (answer == ConfigAnswer::ErrorStatus) {
    c.reply(m, kErrorStatus);
    return;
  }
  c.reply(m, QX_STATUS_DONE, body);
}

void ConfigDeviceSide::onWrite(SimConnection& c, const SimMessage& m, size_t index) {
  ConfigAnswer answer;
  bool refused = false;
  {
    std::lock_guard<std::mutex> l(mutex_);
    answer = answer_;
    SimSetting& s = settings_[index];
    // In the other modes the write is dropped before its size is checked, so it does not count in
    // refused_ either.
    if (answer == ConfigAnswer::Normal) {
      if (m.generation == 2) {
        s.documentV20 = m.payloadText();
      } else if (m.body.size() == s.recordV10.size()) {
        s.recordV10 = m.body;
      } else {
        refused = true;
        ++refused_;
      }
    }
  }
  if (answer == ConfigAnswer::Silent) return;
  // A refusal arises in Normal mode alone, so it never competes with ErrorStatus for the status
  // sent.
  if (answer == ConfigAnswer::ErrorStatus || refused) {
    c.reply(m, refused ? kRefusedStatus : kErrorStatus);
    return;
  }
  // A spoiled write answer still says done; its length is not what the device side varies.
  c.reply(m, QX_STATUS_DONE);
}

}  // namespace qxsim
