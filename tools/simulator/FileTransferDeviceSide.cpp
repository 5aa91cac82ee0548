/*
 * Plays the device's half of uploads, downloads, push registration and alarm subscription through
 * handlers registered on the simulator, and sends motion and channel reports when a test asks for
 * them. Handlers run on the connections' reader threads while tests call the setters and getters
 * from their own, so mutex_ guards the recorded lists, the counter and the bytes to serve.
 * options_ is set once in the constructor and read without needing the lock. Replies and file data
 * are sent after the lock is released, so a slow client does not hold up the getters.
 */
#include "simulator/FileTransferDeviceSide.h"

#include <algorithm>
#include <cstring>

namespace qxsim {
namespace {

// Writes the low byte first and checks no bounds; callers size the body beforehand.
void putWord(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A word that does not lie wholly inside the buffer reads as 0, so a short body yields zeros
// instead of an access past its end.
uint32_t word(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Stops at the first zero byte, after n bytes or at the end of the buffer, whichever comes first,
// so a field filled to the brim needs no terminator.
std::string textAt(const Bytes& b, size_t at, size_t n) {
  std::string s;
  for (size_t i = at; i < at + n && i < b.size() && b[i] != 0; ++i) s.push_back(char(b[i]));
  return s;
}

// The text of the first <name>...</name> in a document.
std::string element(const std::string& doc, const std::string& name) {
  // Matches the bare opening tag only: an element written with attributes is not found. A missing
  // opening or closing tag gives an empty string, the same as an empty element.
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const size_t a = doc.find(open);
  if (a == std::string::npos) return {};
  const size_t b = doc.find(close, a + open.size());
  return b == std::string::npos ? std::string() : doc.substr(a + open.size(), b - a - open.size());
}

const char kBinaryExtension[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Extension version=\"1.1\">"
                                "<binaryData>1</binaryData></Extension>\n";

}  // namespace

// The handlers capture this, so the object must stay alive for as long as the simulator may still
// dispatch messages to them.
FileTransferDeviceSide::FileTransferDeviceSide(DeviceSimulator& sim, SimTransferOptions options)
    : sim_(sim), options_(std::move(options)) {
  // The same operation has a different id in each generation. The flag picks the target: true is
  // firmware for uploads and the export for downloads, false is a configuration import or the log.
  sim.on(1, 76, [this](SimConnection& c, const SimMessage& m) { onUpload(c, m, true); });
  sim.on(1, 75, [this](SimConnection& c, const SimMessage& m) { onUpload(c, m, false); });
  sim.on(2, 67, [this](SimConnection& c, const SimMessage& m) { onUpload(c, m, true); });
  sim.on(2, 66, [this](SimConnection& c, const SimMessage& m) { onUpload(c, m, false); });
  sim.on(1, 74, [this](SimConnection& c, const SimMessage& m) { serveFile(c, m, true); });
  sim.on(1, 121, [this](SimConnection& c, const SimMessage& m) { serveFile(c, m, false); });
  sim.on(2, 65, [this](SimConnection& c, const SimMessage& m) { serveFile(c, m, true); });
  sim.on(2, 108, [this](SimConnection& c, const SimMessage& m) { serveFile(c, m, false); });
  auto alarmStart = [this](SimConnection& c, const SimMessage& m) {
    {
      // The inner scope ends the lock before the reply goes out.
      std::lock_guard<std::mutex> l(mutex_);
      ++alarmReports_;
    }
    c.reply(m, QX_STATUS_DONE);
  };
  sim.on(1, 35, alarmStart);
  sim.on(2, 192, alarmStart);
  // The empty handler still counts as taking the message, which keeps it away from the simulator's
  // onUnhandled callback.
  sim.on(2, 31, [](SimConnection&, const SimMessage&) {});  // the second message is not answered
  sim.on(2, 193, [](SimConnection& c, const SimMessage& m) { c.reply(m, QX_STATUS_DONE); });
  // The I-frame modes are recorded with every message; the device only confirms them.
  for (auto [generation, id] : {std::pair{1, 157u}, std::pair{1, 158u}, std::pair{2, 149u}, std::pair{2, 150u}})
    sim.on(generation, id, [](SimConnection& c, const SimMessage& m) { c.reply(m, QX_STATUS_DONE); });
  sim.on(1, 138, [this](SimConnection& c, const SimMessage& m) { onPush(c, m, true); });
  sim.on(1, 139, [this](SimConnection& c, const SimMessage& m) { onPush(c, m, false); });
  sim.on(2, 124, [this](SimConnection& c, const SimMessage& m) { onPush(c, m, true); });
  sim.on(2, 125, [this](SimConnection& c, const SimMessage& m) { onPush(c, m, false); });
}

// Affects downloads that start afterwards; serveFile works on its own copy of the bytes.
void FileTransferDeviceSide::setExport(Bytes data) {
  std::lock_guard<std::mutex> l(mutex_);
  export_ = std::move(data);
}

void FileTransferDeviceSide::setLog(Bytes data) {
  std::lock_guard<std::mutex> l(mutex_);
  log_ = std::move(data);
}

std::vector<SimUpload> FileTransferDeviceSide::firmware() const {
  std::lock_guard<std::mutex> l(mutex_);
  return firmware_;
}

std::vector<SimUpload> FileTransferDeviceSide::imports() const {
  std::lock_guard<std::mutex> l(mutex_);
  return imports_;
}

std::vector<std::string> FileTransferDeviceSide::pushTokens() const {
  std::lock_guard<std::mutex> l(mutex_);
  return pushTokens_;
}

int FileTransferDeviceSide::alarmReportStarts() const {
  std::lock_guard<std::mutex> l(mutex_);
  return alarmReports_;
}

void FileTransferDeviceSide::onUpload(SimConnection& c, const SimMessage& m, bool upgrade) {
  uint32_t status = QX_STATUS_DONE;
  {
    std::lock_guard<std::mutex> l(mutex_);
    std::vector<SimUpload>& list = upgrade ? firmware_ : imports_;
    // Generation 2 marks data by this exact text in the Extension part, and a message without it
    // is a header. Generation 1 has no such mark, so the test below goes by size and progress.
    const bool binary = m.generation != 2 || m.extension().find("<binaryData>1</binaryData>") != std::string::npos;
    // Generation 1: a header is a 272-byte record opening a new upload (or any
    // message while none is open); the rest are chunks.
    const bool header = m.generation == 2 ? !binary
                                          : (list.empty() || list.back().data.size() >= list.back().announced) &&
                                                m.body.size() == 272;
    // In generation 1, after a header announcing 600 bytes, a 272-byte message is a chunk, because
    // 0 of 600 have arrived. Once 600 are stored, the next 272-byte message opens a new upload.
    if (header) {
      SimUpload u;
      if (m.generation == 2) {
        const std::string doc = m.payloadText();
        u.name = element(doc, "fileName");
        // The leading 0 keeps std::stoul from throwing when the element is missing or empty: that
        // gives 0, while 1234 becomes 01234 and still reads as decimal 1234.
        u.announced = uint32_t(std::stoul("0" + element(doc, "fileSize")));
        u.updateParameter = uint32_t(std::stoul("0" + element(doc, "updateParameter")));
      } else {
        u.name = textAt(m.body, 0, 256);
        u.announced = word(m.body, 256);
        u.updateParameter = word(m.body, 264);
      }
      list.push_back(std::move(u));
    } else if (!list.empty()) {
      // Data go to the newest upload, whichever connection sent them. Data that arrive before any
      // header are not stored, yet they are still acknowledged as done.
      const Bytes data = m.payload();
      SimUpload& u = list.back();
      u.data.insert(u.data.end(), data.begin(), data.end());
      u.chunks.push_back(data.size());
      // Chunks are counted per upload, since each header starts an empty list. With failChunk 2
      // the first chunk is answered done, the second 500 and the third done again; the refused
      // chunk's bytes stay recorded.
      if (options_.failChunk > 0 && int(u.chunks.size()) == options_.failChunk) status = 500;
    }
    if (options_.silentUploads) return;
  }
  c.reply(m, status);
}

void FileTransferDeviceSide::serveFile(SimConnection& c, const SimMessage& m, bool exportFile) {
  Bytes data;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // The copy lets the transfer run without the lock, and a setExport or setLog in the middle
    // cannot change what is being sent.
    data = exportFile ? export_ : log_;
  }
  const std::string name = exportFile ? "config.tgz" : "log.log";
  const uint32_t h = m.header.msgHandle, id = m.header.msgId;
  if (m.generation != 2) {
    if (options_.describeFirst) {
      // Uses the layout onUpload reads from a generation 1 header: the name at 0 and the size at
      // 256. The zero fill terminates the name.
      Bytes info(272, 0);
      std::memcpy(info.data(), name.data(), name.size());
      putWord(info, 256, uint32_t(data.size()));
      c.sendMessage(id, h, QX_STATUS_DONE, info);
    }
  } else {
    const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body><ConfigFileInfo version=\"1.1\">"
                            "<fileName>" + name + "</fileName><fileSize>" + std::to_string(data.size()) +
                            "</fileSize></ConfigFileInfo></body>\n";
    c.sendMessage(id, h, QX_STATUS_DONE, toBytes(doc));
  }
  const std::string ext = kBinaryExtension;
  auto sendData = [&](uint32_t status, const Bytes& part) {
    if (m.generation != 2) return c.sendMessage(id, h, status, part);
    Bytes body(ext.begin(), ext.end());
    body.insert(body.end(), part.begin(), part.end());
    // The offset is the Extension part's length, which tells the client where the XML ends and the
    // file bytes begin.
    return c.sendMessage(id, h, status, body, uint32_t(ext.size()));
  };
  // A chunk size of 0 is raised to 1, or the loop below would never advance. With 20480, a file of
  // 50000 bytes goes out as 20480, 20480 and 9040; an empty file sends no data message at all.
  const size_t step = std::max<size_t>(1, options_.exportChunk);
  for (size_t at = 0; at < data.size(); at += step) {
    const size_t n = std::min(step, data.size() - at);
    // A failed send means the connection is gone, so the rest and the end message are dropped.
    if (!sendData(QX_STATUS_DONE, Bytes(data.begin() + long(at), data.begin() + long(at + n)))) return;
  }
  // The end is told by the status, not by a size: the message carries no file bytes, though in
  // generation 2 it still has its Extension part.
  if (options_.endTransfer) sendData(QX_STATUS_DONE_ALT, {});
}

void FileTransferDeviceSide::onPush(SimConnection& c, const SimMessage& m, bool add) {
  std::string token;
  if (m.generation == 2) token = element(m.payloadText(), "token");
  else token = textAt(m.body, 0, 512);
  {
    std::lock_guard<std::mutex> l(mutex_);
    // Removal takes out every copy, so a token registered twice is gone after one removal. An
    // unknown token changes nothing and is still confirmed.
    if (add) pushTokens_.push_back(token);
    else pushTokens_.erase(std::remove(pushTokens_.begin(), pushTokens_.end(), token), pushTokens_.end());
  }
  if (!add) {
    c.reply(m, QX_STATUS_DONE);
    return;
  }
  if (m.generation != 2) {
    Bytes body(392, 0);
    putWord(body, 0, uint32_t(options_.pushHandle));
    // The uid field runs from 4 to 131 and the key starts at 132. Copying at most 127 bytes leaves
    // a zero at the end of each 128-byte field, however long the option is.
    std::memcpy(body.data() + 4, options_.pushUid.data(), std::min<size_t>(options_.pushUid.size(), 127));
    std::memcpy(body.data() + 132, options_.pushUidKey.data(), std::min<size_t>(options_.pushUidKey.size(), 127));
    c.reply(m, QX_STATUS_DONE, body);
    return;
  }
  const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body><PushRspInfo version=\"1.1\">"
                          "<registerHandle>" + std::to_string(options_.pushHandle) + "</registerHandle><uid>" +
                          options_.pushUid + "</uid><uidKey>" + options_.pushUidKey + "</uidKey></PushRspInfo></body>\n";
  c.reply(m, QX_STATUS_DONE, toBytes(doc));
}

bool FileTransferDeviceSide::sendMotion(uint32_t motionBits) {
  // Waits up to a second for a connection. The result is false when none came or when the send
  // failed.
  auto conn = sim_.waitForClient(1s);
  if (!conn) return false;
  if (conn->generation() != 2) {
    Bytes body(116 + 32 * 12, 0);
    // One 12-byte entry per channel starts at 116. With motionBits 5, channels 0 and 2 get the
    // value 2 at 116 and 140, and channel 1 gets 0 at 128.
    for (size_t i = 0; i < 32; ++i) putWord(body, 116 + i * 12, ((motionBits >> i) & 1) << 1);
    return conn->sendMessage(37, 0, QX_STATUS_DONE, body);
  }
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body><AlarmEventList version=\"1.1\">";
  // Lists all 32 channels, the quiet ones with none, so one report gives the complete state.
  for (int i = 0; i < 32; ++i) {
    doc += "<AlarmEvent><channelId>" + std::to_string(i) + "</channelId><status>" +
           (((motionBits >> i) & 1) ? "MD" : "none") + "</status></AlarmEvent>";
  }
  doc += "</AlarmEventList></body>\n";
  return conn->sendMessage(33, 0, QX_STATUS_DONE, toBytes(doc));
}

bool FileTransferDeviceSide::sendChannelReport(const std::vector<ChannelReport>& entries) {
  auto conn = sim_.waitForClient(1s);
  if (!conn) return false;
  if (conn->generation() != 2) {
    Bytes body(1024, 0);
    size_t i = 0;
    // Generation 1 sends at most 32 entries and drops the rest; the generation 2 document below
    // lists them all.
    for (; i < entries.size() && i < 32; ++i) {
      putWord(body, i * 16, uint32_t(entries[i].channel));
      putWord(body, i * 16 + 4, entries[i].connected ? 1 : 0);
      putWord(body, i * 16 + 8, entries[i].changed ? 1 : 0);
      body[i * 16 + 12] = entries[i].externStream ? 0x82 : 0x80;
    }
    // Marks the end of the list in the channel word after the last entry, at byte 0 for an empty
    // list. Without it the zero-filled remainder would look like more entries for channel 0. The
    // limit of 64 is what 1024 bytes hold at 16 bytes an entry.
    if (i < 64) putWord(body, i * 16, 0xFFFFFFFFu);
    return conn->sendMessage(153, 0, QX_STATUS_DONE, body);
  }
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<body><ChannelInfoList version=\"1.1\">";
  for (const ChannelReport& e : entries) {
    doc += "<ChannelInfo><channelId>" + std::to_string(e.channel) + "</channelId><state>" +
           (e.connected ? "connect" : "disconnect") + "</state><changed>" + (e.changed ? "1" : "0") +
           "</changed><streamSupport>mainStream,subStream" + (e.externStream ? ",externStream" : "") +
           "</streamSupport></ChannelInfo>";
  }
  doc += "</ChannelInfoList></body>\n";
  return conn->sendMessage(145, 0, QX_STATUS_DONE, toBytes(doc));
}

}  // namespace qxsim
