/*
 * Acts as the recording side of a device: it answers day queries, searches and file descriptions
 * from a fixed catalogue and streams recordings as playback or download. Both generations share
 * the handlers, which parse the request in its own form and then mostly follow one path. A search
 * is opened, paged and closed by handle; a generation 2 playback needs a file description first,
 * because that binds a recording to the channel. Each stream has its own thread, which handlers
 * steer and stop through mutex_ and wake_. Threads read the catalogue without locking, since
 * nothing here changes it after construction.
 */
#include "simulator/RecordDeviceSide.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "simulator/DeviceSideText.h"

namespace qxsim {

namespace {

using text::le32;
using text::put32;

using Clock = std::chrono::steady_clock;

// Generation 1's file description, used in requests and replies: channel at 0, handle at 4, name
// at 8, start at 40, end at 64, record type bits at 88, size at 96 and 100.
constexpr size_t kDescSize = 104;
constexpr const char* kBinaryExtension = "<Extension><binaryData>1</binaryData></Extension>";
constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body>\n";
constexpr const char* kXmlTail = "</body>\n";

// Reads six 32-bit words, 24 bytes, without range checks; the caller has checked the length.
SimTime timeAt(const uint8_t* p) {
  SimTime t;
  t.year = int(le32(p));
  t.month = int(le32(p + 4));
  t.day = int(le32(p + 8));
  t.hour = int(le32(p + 12));
  t.minute = int(le32(p + 16));
  t.second = int(le32(p + 20));
  return t;
}

void putTime(uint8_t* p, const SimTime& t) {
  const int v[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
  for (int i = 0; i < 6; ++i) put32(p + 4 * i, uint32_t(v[i]));
}

// Each month counts as 31 days. That orders times correctly and gives exact differences within one
// month, which seek offsets build on.
long long seconds(const SimTime& t) {
  // Days of a plain calendar count are enough to order and subtract times.
  return ((((long long)t.year * 12 + t.month) * 31 + t.day) * 24 + t.hour) * 3600LL + t.minute * 60LL + t.second;
}

// <name>...</name> of an XML text, from position from on.
std::optional<std::string> xmlText(const std::string& text, const std::string& name, size_t from = 0) {
  // Matches the bare tag, so an opening tag with attributes is not found. An empty element gives
  // an empty string, a missing one nullopt.
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const size_t a = text.find(open, from);
  if (a == std::string::npos) return std::nullopt;
  const size_t b = text.find(close, a + open.size());
  if (b == std::string::npos) return std::nullopt;
  return text.substr(a + open.size(), b - a - open.size());
}

// The fallback applies to a missing element; one that is present without digits gives 0.
long long xmlNumber(const std::string& text, const std::string& name, long long otherwise = -1) {
  const auto t = xmlText(text, name);
  return t ? std::strtoll(t->c_str(), nullptr, 10) : otherwise;
}

// The parts are looked up inside the named element, so the year of endTime can't come from
// startTime. A missing element gives all zeros.
SimTime xmlTime(const std::string& text, const std::string& name) {
  SimTime t{};
  const auto s = xmlText(text, name);
  if (!s) return t;
  t.year = int(xmlNumber(*s, "year", 0));
  t.month = int(xmlNumber(*s, "month", 0));
  t.day = int(xmlNumber(*s, "day", 0));
  t.hour = int(xmlNumber(*s, "hour", 0));
  t.minute = int(xmlNumber(*s, "minute", 0));
  t.second = int(xmlNumber(*s, "second", 0));
  return t;
}

std::string xmlTimeText(const char* name, const SimTime& t) {
  return std::string("<") + name + "><year>" + std::to_string(t.year) + "</year><month>" + std::to_string(t.month) +
         "</month><day>" + std::to_string(t.day) + "</day><hour>" + std::to_string(t.hour) + "</hour><minute>" +
         std::to_string(t.minute) + "</minute><second>" + std::to_string(t.second) + "</second></" + name + ">";
}

// The words follow the table's order, not the bit values: 6 becomes "md, sched".
std::string recordTypeText(uint32_t bits) {
  std::string s;
  const std::pair<uint32_t, const char*> words[] = {{1, "manual"}, {8, "io"}, {4, "md"}, {2, "sched"}};
  for (const auto& [bit, word] : words) {
    if ((bits & bit) == 0) continue;
    if (!s.empty()) s += ", ";
    s += word;
  }
  return s.empty() ? "none" : s;
}

// Searches for words, so their order and separators don't matter. "none" or empty text gives 0,
// which matches no recording in a search.
uint32_t recordTypeBits(const std::string& text) {
  uint32_t bits = 0;
  if (text.find("manual") != std::string::npos) bits |= 1;
  if (text.find("sched") != std::string::npos) bits |= 2;
  if (text.find("md") != std::string::npos) bits |= 4;
  if (text.find("io") != std::string::npos) bits |= 8;
  return bits;
}

// The name field is 32 bytes and may be full without a terminating zero, so the length is bounded
// here.
std::string legacyName(const uint8_t* p) {
  size_t n = 0;
  while (n < 32 && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The version goes in as decimal text, cut to four characters. The frame rate has one byte and
// keeps its low 8 bits.
Bytes streamDescription(uint32_t version, const LiveClip& clip) {
  Bytes d(32, 0);
  const std::string v = std::to_string(version);
  std::memcpy(d.data(), v.data(), std::min<size_t>(v.size(), 4));
  put32(d.data() + 8, clip.width);
  put32(d.data() + 12, clip.height);
  d[17] = uint8_t(clip.frameRate);
  return d;
}

// A binary message of the connection's generation (marked binary in generation 2).
Bytes binaryMessage(int generation, uint32_t msgId, uint32_t msgHandle, uint32_t status, const uint8_t* p, size_t n) {
  // A null pointer makes an empty body, which is how a refused download is sent.
  const Bytes body = p ? Bytes(p, p + n) : Bytes{};
  if (generation == 2) return frameV20(msgId, msgHandle, status, kBinaryExtension, body);
  return frameV10(msgId, msgHandle, status, body);
}

}  // namespace

RecordDeviceSide::RecordDeviceSide(DeviceSimulator& sim, std::vector<SimRecording> catalogue,
                                   SimRecordOptions options)
    : sim_(sim), catalogue_(std::move(catalogue)), options_(options) {
  // Tags each clip once, so playback just sends prepared bytes. tagged_ runs parallel to
  // catalogue_, and its frames parallel to the clip's; servePlayback uses one index for both.
  for (const SimRecording& r : catalogue_) {
    std::vector<Bytes> frames;
    const uint8_t code = resolutionCodeFor(r.clip.width, r.clip.height);
    const uint8_t audioByte = audioByteFor(r.clip);
    for (const ClipFrame& f : r.clip.frames) frames.push_back(f.audio ? tagAudio(f, true) : tagVideo(f, code, 0, audioByte));
    tagged_.push_back(std::move(frames));
  }
  // The generations differ in two ids, the day query and the seek.
  for (int gen = 1; gen <= 2; ++gen) {
    sim_.on(gen, gen == 2 ? 142 : 150, [this](SimConnection& c, const SimMessage& m) { onDays(c, m); });
    sim_.on(gen, 14, [this](SimConnection& c, const SimMessage& m) { onOpen(c, m); });
    sim_.on(gen, 15, [this](SimConnection& c, const SimMessage& m) { onPage(c, m); });
    sim_.on(gen, 16, [this](SimConnection& c, const SimMessage& m) { onClose(c, m); });
    sim_.on(gen, 13, [this](SimConnection& c, const SimMessage& m) { onDescribe(c, m); });
    sim_.on(gen, 5, [this](SimConnection& c, const SimMessage& m) { onPlay(c, m); });
    sim_.on(gen, 7, [this](SimConnection& c, const SimMessage& m) { onPlayStop(c, m); });
    sim_.on(gen, gen == 2 ? 123 : 137, [this](SimConnection& c, const SimMessage& m) { onSeek(c, m); });
    sim_.on(gen, 8, [this](SimConnection& c, const SimMessage& m) { onDownload(c, m); });
    sim_.on(gen, 9, [this](SimConnection& c, const SimMessage& m) { onDownloadStop(c, m); });
  }
}

// The threads use this object, so they must be joined before its members go away.
RecordDeviceSide::~RecordDeviceSide() { stopAll(); }

// Position 0 to 30 is the day's index. 0 means no recording, 2 is told as alarm and other values
// as normal in generation 2; generation 1 gets the low byte of each value.
void RecordDeviceSide::setDays(uint32_t channel, const std::array<int, 31>& kinds) {
  std::lock_guard<std::mutex> l(mutex_);
  days_[channel] = kinds;
}

// A recording with its own stream is sent as those bytes, otherwise its clip is tagged. An unknown
// name gives no bytes.
Bytes RecordDeviceSide::downloadBytes(const std::string& name) const {
  const auto i = findByName(name);
  if (!i) return {};
  const SimRecording& r = catalogue_[*i];
  return r.stream.empty() ? tagClip(r.clip) : r.stream;
}

// A configured size wins over the real one, so the size told can differ from the bytes a download
// sends.
uint64_t RecordDeviceSide::announced(size_t i) const {
  const SimRecording& r = catalogue_[i];
  if (r.announcedSize) return *r.announcedSize;
  return r.stream.empty() ? tagClip(r.clip).size() : r.stream.size();
}

// The first match wins, so recordings need distinct names, and distinct first 31 characters for
// generation 1.
std::optional<size_t> RecordDeviceSide::findByName(const std::string& name) const {
  for (size_t i = 0; i < catalogue_.size(); ++i) {
    const std::string& n = catalogue_[i].name;
    // Generation 1 carries at most 31 characters of a name.
    if (n == name || (name.size() == 31 && n.compare(0, 31, name) == 0)) return i;
  }
  return std::nullopt;
}

// A handler gets a plain reference, but a stream thread must share ownership to keep the
// connection alive. This asks the simulator for a client without waiting and accepts it when the
// ids match; on null the callers refuse the request.
std::shared_ptr<SimConnection> RecordDeviceSide::connectionOf(const SimConnection& c) const {
  std::shared_ptr<SimConnection> keep = sim_.waitForClient(std::chrono::milliseconds(0));
  return keep && keep->id() == c.id() ? keep : nullptr;
}

Bytes RecordDeviceSide::legacyDescription(size_t i, uint32_t handle) const {
  const SimRecording& r = catalogue_[i];
  Bytes d(kDescSize, 0);
  put32(d.data(), r.channel);
  put32(d.data() + 4, handle);
  // At most 31 of the 32 bytes are filled, so the name ends in a zero.
  std::memcpy(d.data() + 8, r.name.data(), std::min<size_t>(r.name.size(), 31));
  putTime(d.data() + 40, r.start);
  putTime(d.data() + 64, r.end);
  put32(d.data() + 88, r.deviceType);
  d[92] = 0x5A;
  const uint64_t size = announced(i);
  put32(d.data() + 96, uint32_t(size));
  // The low 16 bits carry bits 32 to 47 of the size; the upper half is fixed and has to be masked
  // off by the reader. A size of 0x100000005 gives the words 5 and 0xCEF10001.
  put32(d.data() + 100, 0xCEF10000u | uint32_t((size >> 32) & 0xFFFF));
  return d;
}

std::string RecordDeviceSide::xmlDescription(size_t i, uint32_t handle) const {
  const SimRecording& r = catalogue_[i];
  // Sent as two full 32-bit halves: 5368709120 bytes become sizeL 1073741824 and sizeH 1.
  const uint64_t size = announced(i);
  // Indexed by fileType; values from 3 up are told as h264, which keeps the index inside the
  // array.
  static const char* kTypes[] = {"h264", "mp4", "flv"};
  return "<FileInfo><channelId>" + std::to_string(r.channel) + "</channelId><handle>" + std::to_string(handle) +
         "</handle><name>" + r.name + "</name><recordType>" + recordTypeText(r.deviceType) + "</recordType><sizeL>" +
         std::to_string(uint32_t(size)) + "</sizeL><sizeH>" + std::to_string(uint32_t(size >> 32)) + "</sizeH>" +
         xmlTimeText("startTime", r.start) + xmlTimeText("endTime", r.end) + "<fileType>" +
         kTypes[r.fileType < 3 ? r.fileType : 0] + "</fileType><containsAudio>" + (r.audio ? "1" : "0") +
         "</containsAudio></FileInfo>";
}

// ---- record days ----

void RecordDeviceSide::onDays(SimConnection& c, const SimMessage& m) {
  if (options_.daysStatus != 200) return (void)c.reply(m, options_.daysStatus);
  std::vector<uint32_t> asked;
  SimTime start{}, end{};
  if (m.generation == 2) {
    const std::string text = m.payloadText();
    start = xmlTime(text, "startTime");
    end = xmlTime(text, "endTime");
    // Collects the channels in document order. The 11 is the length of "<channelId>", so each
    // round resumes behind the tag just read.
    for (size_t at = 0;;) {
      const size_t p = text.find("<channelId>", at);
      if (p == std::string::npos) break;
      asked.push_back(uint32_t(std::strtoul(text.c_str() + p + 11, nullptr, 10)));
      at = p + 11;
    }
  } else {
    // 4 bytes of head, two times of 24 and 16 entries of 36 make 628.
    if (m.body.size() < 628) return (void)c.reply(m, 400);
    start = timeAt(m.body.data() + 4);
    end = timeAt(m.body.data() + 28);
    for (size_t i = 0; i < 16; ++i) {
      const uint32_t ch = le32(m.body.data() + 52 + 36 * i);
      // This value marks an unused entry.
      if (ch != 0xFFFFFFFFu) asked.push_back(ch);
    }
  }
  // Copied under the lock so that the reply is built without holding it.
  std::map<uint32_t, std::array<int, 31>> days;
  {
    std::lock_guard<std::mutex> l(mutex_);
    days = days_;
  }
  auto kindsOf = [&](uint32_t ch) {
    auto it = days.find(ch);
    // A channel that setDays never named reports no recordings.
    return it == days.end() ? std::array<int, 31>{} : it->second;
  };
  if (m.generation == 2) {
    std::string x = std::string(kXmlHead) + "<DayRecords version=\"1.1\">" + xmlTimeText("startTime", start) +
                    xmlTimeText("endTime", end) + "<DayRecordList>";
    // Generation 2 answers at most 16 channels too, the number of entries generation 1 has.
    for (size_t i = 0; i < asked.size() && i < 16; ++i) {
      x += "<DayRecord><index>" + std::to_string(i) + "</index><channelId>" + std::to_string(asked[i]) +
           "</channelId><dayTypeList>";
      const auto kinds = kindsOf(asked[i]);
      for (int d = 0; d < 31; ++d)
        if (kinds[size_t(d)] != 0)
          x += "<dayType><index>" + std::to_string(d) + "</index><type>" + (kinds[size_t(d)] == 2 ? "alarm" : "normal") +
               "</type></dayType>";
      x += "</dayTypeList></DayRecord>";
    }
    x += "</DayRecordList></DayRecords>\n";
    x += kXmlTail;
    c.reply(m, 200, toBytes(x));
    return;
  }
  Bytes body(628, 0);
  put32(body.data(), 150);
  putTime(body.data() + 4, start);
  putTime(body.data() + 28, end);
  // An entry is the channel word, 31 day bytes and one spare byte. Channels fill the entries from
  // the front, so gaps in the request close up.
  for (size_t i = 0; i < 16; ++i) {
    uint8_t* e = body.data() + 52 + 36 * i;
    if (i >= asked.size()) {
      put32(e, 0xFFFFFFFFu);
      continue;
    }
    put32(e, asked[i]);
    const auto kinds = kindsOf(asked[i]);
    for (int d = 0; d < 31; ++d) e[4 + d] = uint8_t(kinds[size_t(d)]);
  }
  c.reply(m, 200, body);
}

// ---- search ----

void RecordDeviceSide::onOpen(SimConnection& c, const SimMessage& m) {
  uint32_t channel = 0, bits = 15;
  SimTime start{}, end{};
  if (m.generation == 2) {
    const std::string text = m.payloadText();
    channel = uint32_t(xmlNumber(text, "channelId", 0));
    bits = recordTypeBits(xmlText(text, "recordType").value_or(""));
    start = xmlTime(text, "startTime");
    end = xmlTime(text, "endTime");
  } else {
    if (m.body.size() < kDescSize) return (void)c.reply(m, 400);
    channel = le32(m.body.data());
    bits = le32(m.body.data() + 88);
    start = timeAt(m.body.data() + 40);
    end = timeAt(m.body.data() + 64);
  }
  Search s;
  for (size_t i = 0; i < catalogue_.size(); ++i) {
    const SimRecording& r = catalogue_[i];
    // A recording needs one type bit in common with the request: type 4 matches 6 but not 2.
    if (r.channel != channel || (r.deviceType & bits) == 0) continue;
    // Keeps recordings that overlap the asked span, both ends included: one ending at 10:30:00 is
    // found by a search starting at 10:30:00.
    if (seconds(r.end) < seconds(start) || seconds(r.start) > seconds(end)) continue;
    s.hits.push_back(i);
  }
  uint32_t id;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // The connection id is part of the key, so a handle works on the connection that opened it and
    // on no other.
    id = nextSearch_++;
    searchesById_[{c.id(), id}] = std::move(s);
  }
  searches_.fetch_add(1);
  if (m.generation == 2) {
    const std::string x = std::string(kXmlHead) + "<FileInfoList version=\"1.1\"><FileInfo><channelId>" +
                          std::to_string(channel) + "</channelId><handle>" + std::to_string(id) + "</handle>" +
                          "<recordType>" + recordTypeText(bits) + "</recordType>" + xmlTimeText("startTime", start) +
                          xmlTimeText("endTime", end) + "</FileInfo></FileInfoList>\n" + kXmlTail;
    c.reply(m, 200, toBytes(x));
  } else {
    // Generation 1 gets its own request back with the handle filled in.
    Bytes d(m.body.begin(), m.body.begin() + kDescSize);
    put32(d.data() + 4, id);
    put32(d.data() + 100, 0x12345678u);  // no size here: the client keeps 0 for this word
    c.reply(m, 200, d);
  }
}

void RecordDeviceSide::onPage(SimConnection& c, const SimMessage& m) {
  uint32_t id = 0;
  if (m.generation == 2) {
    id = uint32_t(xmlNumber(m.payloadText(), "handle", 0));
  } else {
    if (m.body.size() < kDescSize) return (void)c.reply(m, 400);
    id = le32(m.body.data() + 4);
  }
  std::vector<size_t> page;
  int number = 0;
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = searchesById_.find({c.id(), id});
    if (it == searchesById_.end()) {
      c.reply(m, 404);
      return;
    }
    Search& s = it->second;
    // Pages count from 1. The number and the position advance before the configured silence or
    // failure is applied, so asking again after one of those gives the next page, not the same
    // one.
    number = ++s.page;
    // With a page size of 2, five hits come as 2, 2 and 1, and further pages are empty. The
    // subtraction can't wrap because next never passes the number of hits.
    const size_t n = std::min(options_.pageSize, s.hits.size() - s.next);
    page.assign(s.hits.begin() + long(s.next), s.hits.begin() + long(s.next + n));
    s.next += n;
  }
  pages_.fetch_add(1);
  if (number == options_.silentPage) return;
  if (number == options_.failPage) return (void)c.reply(m, options_.failStatus);
  // A page that isn't full carries the configured closing status. With four hits and a page size
  // of 2, that is the empty third page.
  const uint32_t status = page.size() < options_.pageSize ? options_.shortPageStatus : 200;
  if (m.generation == 2) {
    // An empty page is answered with the status alone, without a document.
    if (page.empty()) return (void)c.reply(m, status);
    std::string x = std::string(kXmlHead) + "<FileInfoList version=\"1.1\">";
    for (size_t i : page) x += xmlDescription(i, id);
    x += "</FileInfoList>\n";
    x += kXmlTail;
    c.reply(m, status, toBytes(x));
    return;
  }
  Bytes body;
  for (size_t i : page) {
    const Bytes d = legacyDescription(i, id);
    body.insert(body.end(), d.begin(), d.end());
  }
  c.reply(m, status, body);
}

void RecordDeviceSide::onClose(SimConnection& c, const SimMessage& m) {
  uint32_t id = 0;
  if (m.generation == 2)
    id = uint32_t(xmlNumber(m.payloadText(), "handle", 0));
  else if (m.body.size() >= kDescSize)
    id = le32(m.body.data() + 4);
  {
    std::lock_guard<std::mutex> l(mutex_);
    // An unknown handle erases nothing and still gets 200.
    searchesById_.erase({c.id(), id});
  }
  closes_.fetch_add(1);
  c.reply(m, 200);
}

// ---- file description, playback ----

void RecordDeviceSide::onDescribe(SimConnection& c, const SimMessage& m) {
  std::string name;
  long long channel = -1;
  if (m.generation == 2) {
    const std::string text = m.payloadText();
    name = xmlText(text, "name").value_or("");
    channel = xmlNumber(text, "channelId", -1);
  } else {
    if (m.body.size() < kDescSize) return (void)c.reply(m, 400);
    name = legacyName(m.body.data() + 8);
  }
  const auto i = findByName(name);
  // A configured status overrides everything, even for a known name. Otherwise an unknown name
  // gets 404 in generation 2 and 400 in generation 1.
  if (!i || options_.describeStatus != 200) {
    c.reply(m, options_.describeStatus != 200 ? options_.describeStatus : (m.generation == 2 ? 404 : 400));
    return;
  }
  {
    std::lock_guard<std::mutex> l(mutex_);
    lastDescribed_[c.id()] = *i;
    // This binding is what a generation 2 play request looks up; a later description for the same
    // channel replaces it. Without a channelId, as in generation 1, channel is still -1 and
    // nothing is bound.
    if (channel >= 0) described_[{c.id(), uint32_t(channel)}] = *i;
  }
  if (m.generation == 2)
    c.reply(m, 200, toBytes(std::string(kXmlHead) + "<FileInfoList version=\"1.1\">" + xmlDescription(*i, 0) +
                            "</FileInfoList>\n" + kXmlTail));
  else
    c.reply(m, 200, legacyDescription(*i, 0));
}

void RecordDeviceSide::onPlay(SimConnection& c, const SimMessage& m) {
  std::optional<size_t> index;
  // The low five bits of the handle give the channel: 69 gives 5. The stream is filed under it,
  // while a generation 2 stop goes by channelId, so a client has to use matching values for the
  // stop to find it.
  uint32_t channel = m.header.msgHandle & 31;
  if (m.generation == 2) {
    const long long ch = xmlNumber(m.payloadText(), "channelId", -1);
    std::lock_guard<std::mutex> l(mutex_);
    auto it = described_.find({c.id(), uint32_t(ch)});
    if (it != described_.end()) index = it->second;
  } else if (m.body.size() >= kDescSize) {
    index = findByName(legacyName(m.body.data() + 8));
  }
  auto keep = connectionOf(c);
  if (!index || !keep) return (void)c.reply(m, m.generation == 2 ? 404 : 400);
  playbackStarts_.fetch_add(1);
  // Joins an earlier playback on this channel first, so none of its frames can follow the new
  // description. It takes mutex_, so it can't be called under the lock.
  endStreams(c.id(), int(channel), false);
  const SimRecording& r = catalogue_[*index];
  const Bytes desc = streamDescription(options_.version, r.clip);
  // The description must go out before startStream, or frames could overtake it. Generation 1
  // sends it under id 6, though its frames use 5.
  if (m.generation == 2)
    c.send(binaryMessage(2, 5, m.header.msgHandle, 200, desc.data(), desc.size()));
  else
    c.send(frameV10(6, m.header.msgHandle, 200, desc));
  auto s = std::make_unique<Stream>();
  s->connection = c.id();
  s->channel = channel;
  s->msgHandle = m.header.msgHandle;
  s->recording = *index;
  s->conn = std::move(keep);
  {
    std::lock_guard<std::mutex> l(mutex_);
    // A seek made before this start still numbers the frames; without one the new map entry is 0.
    s->playbackId = playbackIds_[c.id()];
  }
  startStream(std::move(s));
}

void RecordDeviceSide::onPlayStop(SimConnection& c, const SimMessage& m) {
  uint32_t channel = m.header.msgHandle & 31;
  if (m.generation == 2)
    channel = uint32_t(xmlNumber(m.payloadText(), "channelId", channel));
  else if (m.body.size() >= 4)
    channel = le32(m.body.data());
  playbackStops_.fetch_add(1);
  // Joins the thread before the reply, so no frame of this playback follows the 200.
  endStreams(c.id(), int(channel), false);
  c.reply(m, 200);
}

void RecordDeviceSide::onSeek(SimConnection& c, const SimMessage& m) {
  SimTime at{};
  uint32_t seq = 0;
  if (m.generation == 2) {
    const std::string text = m.payloadText();
    seq = uint32_t(std::strtoul(xmlText(text, "seq").value_or("0").c_str(), nullptr, 10));
    at = xmlTime(text, "seekTime");
  } else {
    // A word, the 24-byte time and the sequence number: 4 + 24 + 4 = 32.
    if (m.body.size() < 32) return (void)c.reply(m, 400);
    at = timeAt(m.body.data() + 4);
    seq = le32(m.body.data() + 28);
  }
  seeks_.fetch_add(1);
  // Answered before the streams learn of the seek, so the reply precedes the frames with the new
  // number.
  c.reply(m, 200);
  std::lock_guard<std::mutex> l(mutex_);
  playbackIds_[c.id()] = seq;
  for (auto& s : streams_) {
    // Moves every playback of the connection, whatever its channel, and leaves downloads alone.
    if (s->download || s->connection != c.id()) continue;
    s->seekPending = true;
    // Offset from the recording's start, negative for an earlier time; servePlayback raises that
    // to 0.
    s->seekSeconds = double(seconds(at) - seconds(catalogue_[s->recording].start));
    s->playbackId = seq;
  }
  // The streams share one condition variable, so all are woken and each checks its own flags.
  wake_.notify_all();
}

void RecordDeviceSide::startStream(std::unique_ptr<Stream> s) {
  // Held until the thread member is assigned, so endStreams can't take a stream whose thread isn't
  // set yet. The raw pointer stays valid when the unique_ptr moves, and the object is destroyed
  // after the join.
  std::lock_guard<std::mutex> l(mutex_);
  Stream* raw = s.get();
  streams_.push_back(std::move(s));
  raw->thread = std::thread([this, raw] { raw->download ? serveDownload(raw) : servePlayback(raw); });
}

// Connection 0 and a negative channel match everything; download always selects one kind. Call it
// without mutex_ and never from a stream's own thread, since it waits for that thread.
void RecordDeviceSide::endStreams(uint64_t connection, int channel, bool download) {
  std::vector<std::unique_ptr<Stream>> ending;
  {
    std::lock_guard<std::mutex> l(mutex_);
    for (auto it = streams_.begin(); it != streams_.end();) {
      Stream& s = **it;
      const bool match = (connection == 0 || s.connection == connection) && s.download == download &&
                         (channel < 0 || s.channel == uint32_t(channel));
      if (match) {
        // Set under the mutex so that a thread about to wait can't miss it.
        s.stop = true;
        ending.push_back(std::move(*it));
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
    wake_.notify_all();
  }
  // Joined with the mutex free, because a thread needs it to see its stop flag. A thread that
  // ended by itself is still joinable and is collected here.
  for (auto& s : ending)
    if (s->thread.joinable()) s->thread.join();
}

void RecordDeviceSide::stopAll() {
  // Two calls, since one call ends either playbacks or downloads.
  endStreams(0, -1, false);
  endStreams(0, -1, true);
}

// Each round picks the next frame under the lock, waiting until it is due, and sends it with the
// lock free so that a slow send doesn't block the handlers. The pace is measured from t0, the
// moment when the frame stamped baseUs was due.
void RecordDeviceSide::servePlayback(Stream* s) {
  const SimRecording& r = catalogue_[s->recording];
  const std::vector<Bytes>& frames = tagged_[s->recording];
  const int gen = s->conn->generation();
  size_t i = 0;
  uint64_t baseUs = 0;
  auto t0 = Clock::now();
  uint32_t id = 0;
  bool afterSeek = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> l(mutex_);
      if (s->stop) return;
      if (s->seekPending) {
        s->seekPending = false;
        // From the first key frame at or after the seek time.
        const uint64_t targetUs = uint64_t(std::max(0.0, s->seekSeconds) * 1e6);
        // Stays at the end when no key frame follows the target; the thread then waits as if the
        // recording had finished.
        i = r.clip.frames.size();
        for (size_t k = 0; k < r.clip.frames.size(); ++k) {
          const ClipFrame& f = r.clip.frames[k];
          if (!f.audio && f.key && f.timestamp >= targetUs) {
            i = k;
            break;
          }
        }
        // Restarts the pace here, so the key frame found is due at once.
        baseUs = i < r.clip.frames.size() ? r.clip.frames[i].timestamp : 0;
        t0 = Clock::now();
        afterSeek = true;
      }
      // Copied under the lock; the frame carries it in its status field, which tells frames from
      // before and after a seek apart.
      id = s->playbackId;
      // The thread stays alive at the end, so a later seek can start the recording again.
      if (i >= frames.size()) {
        // The end of the recording: wait for a seek or the stop.
        wake_.wait(l, [&] { return s->stop || s->seekPending; });
        continue;
      }
      const ClipFrame& f = r.clip.frames[i];
      // Audio isn't timed and follows the frame before it directly. A speed of 0 or less turns
      // waiting off.
      if (!f.audio && options_.playbackSpeed > 0) {
        // At speed 2 with baseUs 2000000, a frame stamped 2400000 is due 200 ms after t0. A stamp
        // below the base is due at once.
        const uint64_t dueUs = f.timestamp >= baseUs ? f.timestamp - baseUs : 0;
        const auto due = t0 + std::chrono::microseconds(int64_t(double(dueUs) / options_.playbackSpeed));
        // True means stop or seek, so the frame is dropped and the flags are looked at again; a
        // plain timeout goes on to send it.
        if (wake_.wait_until(l, due, [&] { return s->stop || s->seekPending; })) continue;
      }
    }
    const ClipFrame& f = r.clip.frames[i];
    // A failed send ends the thread; its entry stays in the list until endStreams removes it.
    if (!s->conn->send(binaryMessage(gen, 5, s->msgHandle, id, frames[i].data(), frames[i].size()))) return;
    if (!f.audio) {
      if (afterSeek) {
        // Counts pictures, not frames: with video and audio alternating from frame 0, a seek to
        // frame 4 gives 2.
        int64_t picture = 0;
        for (size_t k = 0; k < i; ++k) picture += r.clip.frames[k].audio ? 0 : 1;
        firstAfterSeek_.store(picture);
        afterSeek = false;
      }
      playbackFrames_.fetch_add(1);
    }
    ++i;
  }
}

// ---- download ----

void RecordDeviceSide::onDownload(SimConnection& c, const SimMessage& m) {
  std::string name;
  if (m.generation == 2)
    name = xmlText(m.payloadText(), "name").value_or("");
  else if (m.body.size() >= kDescSize)
    name = legacyName(m.body.data() + 8);
  const auto i = findByName(name);
  auto keep = connectionOf(c);
  if (!i || !keep || options_.downloadStartStatus != 200) {
    // The answer to a download start is a binary message, a refusal too.
    const uint32_t status = options_.downloadStartStatus != 200 ? options_.downloadStartStatus : 404;
    c.send(binaryMessage(m.generation, 8, m.header.msgHandle, status, nullptr, 0));
    return;
  }
  downloads_.fetch_add(1);
  // One download at a time on a connection, whatever the channel. Playbacks go on.
  endStreams(c.id(), -1, true);
  const Bytes desc = streamDescription(options_.version, catalogue_[*i].clip);
  // As with playback, generation 1 gets the description under id 6 and the data under the
  // request's id, here 8.
  if (m.generation == 2)
    c.send(binaryMessage(2, 8, m.header.msgHandle, 200, desc.data(), desc.size()));
  else
    c.send(frameV10(6, m.header.msgHandle, 200, desc));
  auto s = std::make_unique<Stream>();
  s->connection = c.id();
  s->msgHandle = m.header.msgHandle;
  s->recording = *i;
  s->download = true;
  s->conn = std::move(keep);
  startStream(std::move(s));
}

void RecordDeviceSide::onDownloadStop(SimConnection& c, const SimMessage& m) {
  downloadStops_.fetch_add(1);
  // The thread is joined before the reply, so no data follows the 200. A stop without a running
  // download is answered the same way.
  endStreams(c.id(), -1, true);
  c.reply(m, 200);
}

void RecordDeviceSide::serveDownload(Stream* s) {
  const Bytes bytes = downloadBytes(catalogue_[s->recording].name);
  const int gen = s->conn->generation();
  // A configured chunk of 0 would keep the loop from advancing, so at least one byte is sent each
  // time.
  const size_t chunk = std::max<size_t>(1, options_.downloadChunk);
  // 1000 bytes in chunks of 400 go out as 400, 400 and 200. No closing message follows, so a
  // client has to tell the end from the announced size.
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    {
      // Looked at before each chunk, so a stop waits for one send at most.
      std::lock_guard<std::mutex> l(mutex_);
      if (s->stop) return;
    }
    const size_t n = std::min(chunk, bytes.size() - at);
    if (!s->conn->send(binaryMessage(gen, 8, s->msgHandle, 200, bytes.data() + at, n))) return;
  }
}

}  // namespace qxsim
